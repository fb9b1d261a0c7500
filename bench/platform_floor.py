#!/usr/bin/env python3
"""The program against the platform floor: the real program (talvo-dedor,
with the demo recorder) and a bare WebKitGTK window (bench/floor_window.cpp:
one web view loading a one-line page from a custom scheme), in one run under
one X server, each started through WebKitWebDriver the same way. The floor
runs twice: with the engine's defaults, and drawn without GL compositing, as
the program draws where no GPU can be reached (as under Xvfb).

Start-up, median of TALVO_BENCH_RUNS (10) starts of each, alternating:
- first paint cold (a fresh HOME and data folder) and warm (the same folders
  again), from the moment the process is started to the page's first
  contentful paint (the program's: the bare frame its document draws before
  any script runs);
- the moment the app's own first frame, with the first state, is committed
  (the page's "app-ready" mark; the program only, against the floor's first
  paint);
- the first document's response end, from its navigation start;
- the navigation start itself, from the moment the process is started.
Memory, each program beside both floors: PSS, RSS and private dirty memory
of every process after TALVO_BENCH_IDLE_S (60) s idle, again 5 s after
TALVO_BENCH_CLIPS (500) clips saved through the page's "save clip now"
command, and once more when TALVO_BENCH_SETTLE_S (60) s more have passed
(what stays). PSS shares a library's pages among every process that maps it, on
the whole machine, so on a busy machine it moves with what others run; the
private dirty figure (the process's own heap, stacks and written pages) does
not.
Each figure of the program comes with its ratio to the floor's, and the
machine's load average is printed at every phase.

    cmake --build build && (cd web && npm run build)
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- python3 bench/platform_floor.py build [OTHER_BUILD ...]

With more than one build folder, each build's program takes its turn in the
same run (for before/after figures); the floor comes from the first one.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native", "tests", "e2e"))
from harness import Machine, comm, tree, wait_for  # noqa: E402
from program_bench import finish_onboarding, save_clips  # noqa: E402

RUNS = int(os.environ.get("TALVO_BENCH_RUNS", "10"))
IDLE_S = int(os.environ.get("TALVO_BENCH_IDLE_S", "60"))
CLIPS = int(os.environ.get("TALVO_BENCH_CLIPS", "500"))
SETTLE_S = int(os.environ.get("TALVO_BENCH_SETTLE_S", "60"))
FLOOR, FLOOR_NO_GL = "floor window", "floor window, no GL"

# What the page knows about its own load: times in milliseconds from its
# time origin (the navigation start), which is wall-clock time.
LOAD_TIMES = """
    const done = arguments[arguments.length - 1];
    const nav = performance.getEntriesByType('navigation')[0];
    const ready = performance.getEntriesByName('app-ready')[0];
    const report = fcp => done({origin: performance.timeOrigin, fcp,
                                responseEnd: nav ? nav.responseEnd : null,
                                ready: ready ? ready.startTime : null});
    new PerformanceObserver(list => {
      const paint = list.getEntries().find(e => e.name === 'first-contentful-paint');
      if (paint) report(paint.startTime);
    }).observe({type: 'paint', buffered: true});
    setTimeout(() => report(null), 10000);"""


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


class FloorMachine(Machine):
    """The bare window, started like the program (its own fresh folders, the
    driver's launcher), without the program's waits."""

    def __init__(self, build, no_gl=False):
        super().__init__(build, program=os.path.join(build, "bench", "floor_window"))
        self.args = ["--automation"] + (["--no-gl"] if no_gl else [])

    def start(self, timeout=60):
        page = super().start(timeout, wait_ready=False)
        wait_for("the page", lambda: page.js("return document.readyState === 'complete'"), 30)
        return page


class Subject:
    def __init__(self, name, make, ready):
        self.name, self.make, self.ready = name, make, ready
        self.figures = {}


def program_subject(build, label):
    return Subject(label, lambda: Machine(build),
                   lambda page: wait_for("the library", lambda: page.count(".lib-side") > 0, 60))


def floor_subject(build, no_gl):
    return Subject(FLOOR_NO_GL if no_gl else FLOOR, lambda: FloorMachine(build, no_gl), lambda page: True)


def one_start(subject, m, kind):
    page = m.start()
    started = m.moment("start")
    subject.ready(page)
    got = page.js_async(LOAD_TIMES)
    figures = subject.figures
    if got["fcp"] is not None:
        figures.setdefault("paint " + kind, []).append(((got["origin"] + got["fcp"]) / 1000 - started) * 1000)
    if got["ready"] is not None:
        figures.setdefault("ready " + kind, []).append(((got["origin"] + got["ready"]) / 1000 - started) * 1000)
    if got["responseEnd"] is not None:
        figures.setdefault("response " + kind, []).append(got["responseEnd"])
    figures.setdefault("navigation " + kind, []).append((got["origin"] / 1000 - started) * 1000)


def ratios(value, floors):
    return "".join("  %.2fx %s" % (value / f, name) for name, f in floors if f)


def start_up(subjects):
    print("start-up, %d rounds; %s" % (RUNS, load()), flush=True)
    for i in range(RUNS):
        # Each round in another order, so that no subject always follows the same one.
        order = subjects[i % len(subjects):] + subjects[:i % len(subjects)]
        for s in order:
            m = s.make()
            try:
                one_start(s, m, "cold")
                m.stop(keep=True)
                one_start(s, m, "warm")
            finally:
                m.stop()
    print("start-up done; %s" % load())
    by_name = {s.name: s for s in subjects}
    rows = [("first paint, cold", "paint cold"), ("first paint, warm", "paint warm"),
            ("the app's first frame (its app-ready mark), cold", "ready cold"),
            ("the app's first frame (its app-ready mark), warm", "ready warm"),
            ("first document response end, cold", "response cold"),
            ("first document response end, warm", "response warm"),
            ("navigation start after process start, cold", "navigation cold"),
            ("navigation start after process start, warm", "navigation warm")]
    for title, key in rows:
        print("%s (median of %d, ms):" % (title, RUNS))
        # The floor has no app of its own: its first paint is the mark to beat.
        fkey = key.replace("ready", "paint")
        floors = [(n, statistics.median(by_name[n].figures[fkey])) for n in (FLOOR, FLOOR_NO_GL)
                  if by_name[n].figures.get(fkey)]
        for s in subjects:
            got = s.figures.get(key)
            if not got:
                if s.name not in (FLOOR, FLOOR_NO_GL) or not key.startswith("ready"):
                    print("  %-28s no figure" % s.name)
                continue
            med = statistics.median(got)
            extra = "" if s.name in (FLOOR, FLOOR_NO_GL) else ratios(med, floors)
            print("  %-28s %6.0f (min %.0f, max %.0f)%s" % (s.name, med, min(got), max(got), extra))


def processes(pid):
    """(name, pid, PSS, RSS, private dirty) in MiB of every process of the tree below pid."""
    out = []
    for p in tree(pid):
        got = {"Rss:": 0, "Pss:": 0, "Private_Dirty:": 0}
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    key = line.split(None, 1)[0]
                    if key in got:
                        got[key] = int(line.split()[1])
        except OSError:
            continue
        out.append((comm(p), p, got["Pss:"] / 1024, got["Rss:"] / 1024, got["Private_Dirty:"] / 1024))
    return out


def print_trees(title, machines):
    """Every process of each tree; gives each tree's (PSS, RSS, private dirty) totals."""
    print("%s; %s" % (title, load()))
    totals = {}
    for name, m in machines:
        procs = processes(m.pid())
        total = tuple(sum(p[i] for p in procs) for i in (2, 3, 4))
        totals[name] = total
        print("  %-28s PSS %4.0f MiB  RSS %4.0f MiB  dirty %4.0f MiB" % ((name,) + total))
        for proc in procs:
            print("    %-18s %7d  PSS %6.1f  RSS %6.1f  dirty %6.1f" % proc)
    return totals


def memory_of(build, label, floor_build):
    """One program beside both floors, so that the floors see the same load."""
    program = Machine(build, demo="seconds=6,size=1280x720,reuse=1")
    floors = [(FLOOR, FloorMachine(floor_build)), (FLOOR_NO_GL, FloorMachine(floor_build, no_gl=True))]
    everyone = [(label, program)] + floors
    try:
        page = program.start()
        finish_onboarding(page)
        wait_for("the recorder", lambda: page.invoke("recorder_status")[1]["connected"], 30)
        for _, f in floors:
            f.start()
        time.sleep(IDLE_S)
        idle = print_trees("%s: memory after %d s idle" % (label, IDLE_S), everyone)
        seconds, refused = save_clips(program, CLIPS)
        print("%s: %d clips saved and stored in %.1f s (%d refused)" % (label, CLIPS, seconds, refused))
        time.sleep(5)  # the page's refreshes settle
        after = print_trees("%s: memory after %d saved clips" % (label, CLIPS), everyone)
        time.sleep(SETTLE_S)
        settled = print_trees("%s: memory %d s later" % (label, SETTLE_S), everyone)
    finally:
        for _, m in everyone:
            m.stop()
    print("%s against the floors (whole trees):" % label)
    for when, totals in (("idle", idle), ("after clips", after), ("settled", settled)):
        p = totals[label]
        for floor in (FLOOR, FLOOR_NO_GL):
            f = totals[floor]
            print("  %-12s vs %-20s PSS %.2fx (%+.0f MiB)  RSS %.2fx (%+.0f MiB)  dirty %.2fx (%+.0f MiB)" %
                  (when, floor, p[0] / f[0], p[0] - f[0], p[1] / f[1], p[1] - f[1], p[2] / f[2], p[2] - f[2]))
    for when, totals in (("after %d clips" % CLIPS, after), ("%d s later" % SETTLE_S, settled)):
        print("  growth %-15s PSS %+.0f MiB, RSS %+.0f MiB, dirty %+.0f MiB" %
              ((when,) + tuple(totals[label][i] - idle[label][i] for i in range(3))))


def main():
    builds = sys.argv[1:]
    if not builds:
        sys.exit("usage: platform_floor.py BUILD [OTHER_BUILD ...]")
    labels = ["program" if len(builds) == 1 else "program (%s)" % b for b in builds]
    subjects = [program_subject(b, l) for b, l in zip(builds, labels)]
    subjects += [floor_subject(builds[0], False), floor_subject(builds[0], True)]
    print("%d CPUs; %s" % (os.cpu_count(), load()))
    start_up(subjects)
    for b, label in zip(builds, labels):
        memory_of(b, label, builds[0])


if __name__ == "__main__":
    main()
