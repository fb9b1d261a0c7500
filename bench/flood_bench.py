#!/usr/bin/env python3
"""The real program (talvo-dedor) while its recorder floods it: for each of
perfSample, state, warning and clipFailed in turn, the fake recorder sends
20,000 notifications a second for a while (TALVO_BENCH_FLOOD_S, 15 s), and
meanwhile the page calls a command every 50 ms:

- suspend_hotkeys, which goes to the recorder and back over the same pipe the
  flood fills, and get_settings, answered by the program itself;
- round trips as the page sees them (from the call to its answer): p50, p99
  and the slowest, per command and per flood;
- the same calls for as long without a flood first, as the machine's own
  figure to compare with;
- resident memory of the whole process tree (the program, its web processes
  and the recorder) before, during (the highest sample) and 5 s after each
  flood, summed RSS and PSS;
- the rate the recorder reached (it writes as fast as the program reads, at
  most 20,000 a second).

Goals: p99 under 100 ms, memory flat (after ≈ before).

    scripts/setup && cmake --build build
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- python3 bench/flood_bench.py build
"""
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native", "tests", "e2e"))
from harness import Machine, wait_for  # noqa: E402
from program_bench import finish_onboarding, memory  # noqa: E402

RATE = 20000
KINDS = [
    ("perfSample", {"captureFps": 60, "encodeFps": 60, "encodeLatencyMs": 3.5, "droppedFrames": 2, "bufferMb": 12,
                    "bufferSeconds": 30}),
    # The state the demo recorder reports anyway: a "recording" state would
    # make the page animate its recording mark and slow every phase after.
    ("state", {"state": "idle"}),
    ("warning", {"kind": "diskLow", "message": "Queda poco espacio en el disco"}),
    ("clipFailed", {"reason": "No queda espacio en el disco"}),
]

CALLS = """
const done = arguments[arguments.length - 1];
const [until, every] = [performance.now() + arguments[0], arguments[1]];
const times = {suspend_hotkeys: [], get_settings: []};
let failed = 0;
(async () => {
  while (performance.now() < until) {
    for (const [cmd, args] of [["suspend_hotkeys", {suspended: false}], ["get_settings", undefined]]) {
      const t0 = performance.now();
      try { await window.__TALVO__.invoke(cmd, args); } catch (e) { failed++; }
      times[cmd].push(performance.now() - t0);
    }
    await new Promise(r => setTimeout(r, every));
  }
  done({times, failed});
})();
"""


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def print_calls(got):
    for cmd, times in got["times"].items():
        print("  %-15s %4d calls: p50 %6.1f ms, p99 %6.1f ms, max %6.1f ms" %
              (cmd, len(times), percentile(times, 50), percentile(times, 99), max(times)))
    if got["failed"]:
        print("  %d calls failed" % got["failed"])


def flood_results(m):
    return {l["method"]: l for l in m.recorder_lines() if "flooded" in l}


def main():
    build = sys.argv[1]
    seconds = int(os.environ.get("TALVO_BENCH_FLOOD_S", "15"))
    replies = [{"result": None, "after": [{"notify": kind, "params": params, "perSecond": RATE,
                                          "forMs": seconds * 1000}]} for kind, params in KINDS]
    m = Machine(build, script={"methods": {"saveClip": replies}})
    try:
        page = m.start()
        finish_onboarding(page)
        wait_for("the recorder", lambda: page.invoke("recorder_status")[1]["connected"], 30)
        page.call("POST", "/timeouts", {"script": (seconds + 120) * 1000})
        time.sleep(5)
        quiet = page.js_async(CALLS, seconds * 1000, 50)
        print("no flood (the machine's own figure)")
        print_calls(quiet)
        for kind, _ in KINDS:
            before = memory(m.pid())
            peak = [before[0], before[1]]
            stop = threading.Event()

            def sample():
                while not stop.wait(1.0):
                    rss, pss, _ = memory(m.pid())
                    peak[0], peak[1] = max(peak[0], rss), max(peak[1], pss)

            sampler = threading.Thread(target=sample)
            sampler.start()
            answer = page.invoke("save_clip_now")
            if answer[0] != "ok":
                raise SystemExit("save_clip_now: %r" % (answer,))
            got = page.js_async(CALLS, seconds * 1000, 50)
            wait_for("the %s flood to end" % kind, lambda: kind in flood_results(m), seconds + 60, 0.2)
            time.sleep(5)
            stop.set()
            sampler.join()
            after = memory(m.pid())
            sent = flood_results(m)[kind]
            print("%s flood: %d sent in %.1f s (%.0f a second)" %
                  (kind, sent["flooded"], sent["ms"] / 1000, sent["flooded"] / max(sent["ms"], 1) * 1000))
            print_calls(got)
            print("  memory: before RSS %.0f / PSS %.0f MiB, highest during RSS %.0f / PSS %.0f MiB, "
                  "5 s after RSS %.0f / PSS %.0f MiB" % (before[0], before[1], peak[0], peak[1], after[0], after[1]))
    finally:
        m.stop()


if __name__ == "__main__":
    main()
