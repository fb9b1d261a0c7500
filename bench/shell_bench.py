#!/usr/bin/env python3
"""Figures of the desktop shell, measured on the real program under one X
server (run it through xvfb-run): command-channel throughput (raw bodies
page->native in 8 MiB chunks, raw answers native->page of 32 MiB, JSON call
latency) and the time from process start to the main page's first paint
(median of 10 runs, embedded pages).

    xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/shell_bench.py build/native/talvo_shell_smoke
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    program = sys.argv[1]
    tmp = tempfile.mkdtemp()
    env = dict(os.environ, XDG_DATA_HOME=tmp + "/data", XDG_CACHE_HOME=tmp + "/cache", XDG_RUNTIME_DIR=tmp)
    os.chmod(tmp, 0o700)

    out = subprocess.run([program, "--bench"], env=env, capture_output=True, text=True, timeout=300).stdout
    figures = json.loads([l for l in out.splitlines() if l.startswith("{")][-1])
    print("raw bodies page->native (8 MiB chunks): %.1f MiB/s" % figures["rawBodyMiBps"])
    print("raw answers native->page (32 MiB):     %.1f MiB/s" % figures["rawAnswerMiBps"])
    print("JSON command round trip:               %.3f ms" % figures["jsonCallMs"])

    paints = []
    for _ in range(10):
        start = time.monotonic()
        proc = subprocess.Popen([program, "--pages=embedded", "--check-main"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for line in proc.stdout:
            if line.startswith("painted"):
                paints.append((time.monotonic() - start) * 1000)
        proc.wait(60)
    print("process start to first paint, median of %d: %.0f ms (min %.0f, max %.0f)" %
          (len(paints), statistics.median(paints), min(paints), max(paints)))


if __name__ == "__main__":
    main()
