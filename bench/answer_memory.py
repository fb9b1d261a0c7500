#!/usr/bin/env python3
"""What the page's process keeps of big clip lists it has let go: the real
program on a big library (native/tests/e2e/big_library.py), the list of the
whole library asked for N times through the command channel and each answer
dropped at once, then the same answer's text parsed N times in the page
(JSON.parse, no channel) and dropped. After each step the memory (PSS) of the
page's process and of the program is printed at once and some seconds later,
so that what the engine gives back on its own, and when, can be seen.

    cmake --build build && (cd web && npm run build)
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- python3 bench/answer_memory.py build [OTHER_BUILD ...]

TALVO_BENCH_SIZE (100000) the library's size; TALVO_BENCH_ANSWERS (3) how
many answers each step asks for; TALVO_BENCH_ROUNDS (2) the starts of each
build, alternating which goes first.
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native", "tests", "e2e"))
from harness import Failure, Machine, comm, tree, wait_for  # noqa: E402
from big_library import ASK_WHOLE_LISTS, prepare  # noqa: E402

SIZE = int(os.environ.get("TALVO_BENCH_SIZE", "100000"))
ANSWERS = int(os.environ.get("TALVO_BENCH_ANSWERS", "3"))
ROUNDS = int(os.environ.get("TALVO_BENCH_ROUNDS", "2"))
LATER_S = (5, 15, 35)

# The text is made once (and kept: its size is printed) before the parses.
KEEP_TEXT = """
    const done = arguments[arguments.length - 1];
    window.__TALVO__.invoke('list_clips', {query: {view: 'all', sort: 'newest'}})
      .then((list) => { window.__answerText = JSON.stringify(list); done(window.__answerText.length); }, (e) => done(String(e)));"""

PARSE = """
    const done = arguments[arguments.length - 1];
    (async () => {
      for (let i = 0; i < arguments[0]; i++) {
        if (!Array.isArray(JSON.parse(window.__answerText))) throw new Error('no list');
        await new Promise((r) => setTimeout(r, 50));
      }
    })().then(() => done(null), (e) => done(String(e)));"""


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def pss(m):
    """(page process, program) PSS in MiB."""
    web = program = 0.0
    for p in tree(m.pid()):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                kib = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, StopIteration):
            continue
        name = comm(p)
        if name.startswith("WebKitWebProces"):
            web = max(web, kib / 1024)
        elif name.startswith("talvo-dedor"):
            program = kib / 1024
    return web, program


def run(page, script, *args):
    got = page.call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=900)
    if isinstance(got, str):
        raise Failure(got)
    return got


def step(m, label, figures):
    began = time.monotonic()
    row = [pss(m)]
    for s in LATER_S:
        time.sleep(max(0.0, began + s - time.monotonic()))
        row.append(pss(m))
    figures.setdefault(label, []).append(row)


def session(build, folder, figures):
    m = Machine(build, folder=folder)
    try:
        page = m.start(timeout=180)
        page.call("POST", "/timeouts", {"script": 900_000})
        wait_for("the first cards", lambda: page.count(".lib-list .card") > 0, 180, 0.2)
        time.sleep(15)
        figures.setdefault("started, 15 s later", []).append([pss(m)])
        run(page, ASK_WHOLE_LISTS, ANSWERS)
        step(m, "%d answers asked for and dropped" % ANSWERS, figures)
        chars = run(page, KEEP_TEXT)
        figures["answer text (MB)"] = chars / 1e6
        step(m, "its text kept in the page", figures)
        run(page, PARSE, ANSWERS)
        step(m, "the text parsed %d times in the page, dropped" % ANSWERS, figures)
    finally:
        m.stop()


def main():
    builds = sys.argv[1:]
    if not builds:
        sys.exit("usage: answer_memory.py BUILD [OTHER_BUILD ...]")
    print("%d CPUs; %s; builds: %s" % (os.cpu_count(), load(), ", ".join(builds)), flush=True)
    folder = prepare(builds[0], SIZE)
    results = {b: {} for b in builds}
    try:
        for r in range(ROUNDS):
            for b in builds[r % len(builds):] + builds[:r % len(builds)]:
                print("  round %d, %s; %s" % (r + 1, b, load()), flush=True)
                try:
                    session(b, folder, results[b])
                except (Failure, OSError) as e:
                    print("    failed: %s" % e, flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("\n%d clips; PSS in MiB, page process / program, each round; at once, then %s s later; %s" %
          (SIZE, ", ".join(str(s) for s in LATER_S), load()))
    for b in builds:
        print("%s (answer text %.1f MB)" % (b, results[b].get("answer text (MB)", 0)))
        for label, rounds in results[b].items():
            if label == "answer text (MB)":
                continue
            print("  %s" % label)
            for row in rounds:
                print("    " + "  ".join("%4.0f/%-4.0f" % cell for cell in row))


if __name__ == "__main__":
    main()
