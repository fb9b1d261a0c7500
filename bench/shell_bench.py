#!/usr/bin/env python3
"""Figures of the desktop shell, measured on the real program under one X
server (run it through xvfb-run): command-channel throughput (raw bodies
page->native in 8 MiB chunks, raw answers native->page of 32 MiB, JSON call
latency), the clip list of generated libraries of 10,000 and 100,000 clips
from the page's call to its parsed array, and the time from process start to
the main page's first paint (median of 10 runs, embedded pages).

Each channel figure is printed beside the same transfer through a bare scheme
handler in the same page, measured in turns with it so both meet the same
load: bytes served from memory with nothing checked. For the list, the floor
is the native answer time plus the bare transfer of the same bytes as text
plus JSON.parse of that text.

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

    print("load average: %.2f %.2f %.2f" % os.getloadavg())
    out = subprocess.run([program, "--bench"], env=env, capture_output=True, text=True, timeout=900).stdout
    figures = json.loads([l for l in out.splitlines() if l.startswith("{")][-1])
    bare = figures.get("bare", {})
    for key, label in (("rawBodyMiBps", "raw bodies page->native (8 MiB chunks):"),
                       ("rawAnswerMiBps", "raw answers native->page (32 MiB):    ")):
        line = "%s %.1f MiB/s" % (label, figures[key])
        if key in bare:
            line += " (bare handler %.1f MiB/s, %.0f%%)" % (bare[key], 100 * figures[key] / bare[key])
        print(line)
    print("JSON command round trip:               %.3f ms" % figures["jsonCallMs"])
    for size, got in sorted(figures.get("lists", {}).items(), key=lambda kv: int(kv[0])):
        b = bare.get("lists", {}).get(size)
        print("list_clips, %s clips, from the page: %.0f ms (native answer %.1f ms)" %
              (got["clips"], got["pageMs"], got["nativeMs"]))
        if b:
            floor = got["nativeMs"] + b["textMs"] + b["parseMs"]
            print("  bare handler, same %.1f MB: bytes %.0f ms, as text %.0f ms, JSON.parse %.0f ms, "
                  "fetch json() %.0f ms" % (b["bytes"] / 1e6, b["bytesMs"], b["textMs"], b["parseMs"], b["jsonMs"]))
            print("  floor (native + bare text + parse): %.0f ms; page / floor = %.2f" %
                  (floor, got["pageMs"] / floor))
    print("load average: %.2f %.2f %.2f" % os.getloadavg())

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
