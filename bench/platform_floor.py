#!/usr/bin/env python3
"""The program against the platform floor: the real program (talvo-dedor,
with the demo recorder) and a bare WebKitGTK window (bench/floor_window.cpp:
one web view loading a one-line page from a custom scheme), in one run under
one X server, each started through WebKitWebDriver the same way. The floor
runs twice: with the engine's defaults, and drawn without GL compositing, as
the program draws where no GPU can be reached (as under Xvfb).

The figures that lead compare like with like: the program's own first frame
against the floor drawn the way the program draws on this machine (GL
compositing only where a GPU can be reached, the rule of gpu_reachable() in
native/src/shell/app.cpp; no GL under Xvfb).

Start-up, median of TALVO_BENCH_RUNS (10) starts of each, alternating:
- the moment the app's own first frame, with the first state, is committed
  (the page's "app-ready" mark; the program only, against the floor's first
  paint), cold (a fresh HOME and data folder) and warm (the same folders
  again), from the moment the process is started;
- first paint cold and warm, to the page's first contentful paint (the
  program's: the bare frame its document draws before any script runs);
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

Then, for each size of TALVO_BENCH_LIBRARIES ("10000,100000"; empty for
none), a generated library of realistic clips (bench/realistic_library.sql:
the recorder's names and markers, a file and a thumbnail for every clip):
the program from its start to its first clip cards painted, against the
floor (drawn like the program) to its first paint, alternating, cold (the
library as it was left, the web view's folders fresh) and warm, median of
TALVO_BENCH_RUNS; then the memory of the program's tree before and after
browsing every view in every order, and 30 s later. Making a library of
100,000 takes a minute or two.

    cmake --build build && (cd web && npm run build)
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- python3 bench/platform_floor.py build [OTHER_BUILD ...]

TALVO_BENCH_MEMORY=0 leaves the memory figures out (start-up figures only).

With more than one build folder, each build's program takes its turn in the
same run (for before/after figures); the floor comes from the first one.
"""
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native", "tests", "e2e"))
from harness import IDENTIFIER, Machine, comm, tree, wait_for  # noqa: E402
from program_bench import finish_onboarding, save_clips  # noqa: E402

RUNS = int(os.environ.get("TALVO_BENCH_RUNS", "10"))
IDLE_S = int(os.environ.get("TALVO_BENCH_IDLE_S", "60"))
CLIPS = int(os.environ.get("TALVO_BENCH_CLIPS", "500"))
SETTLE_S = int(os.environ.get("TALVO_BENCH_SETTLE_S", "60"))
LIBRARIES = [int(n) for n in os.environ.get("TALVO_BENCH_LIBRARIES", "10000,100000").split(",") if n.strip()]
MEMORY = os.environ.get("TALVO_BENCH_MEMORY", "1") != "0"
FLOOR, FLOOR_NO_GL = "floor window", "floor window, no GL"
HERE = os.path.dirname(os.path.abspath(__file__))


def draws_with_gl():
    """Whether the program draws with GL compositing on this machine: only
    where this user can open a DRM device or the NVIDIA control device (the
    rule of gpu_reachable() in native/src/shell/app.cpp)."""
    if os.access("/dev/nvidiactl", os.R_OK | os.W_OK):
        return True
    try:
        names = os.listdir("/dev/dri")
    except OSError:
        return False
    return any((n.startswith("renderD") or n.startswith("card")) and
               os.access(os.path.join("/dev/dri", n), os.R_OK | os.W_OK) for n in names)


FLOOR_LIKE_PROGRAM = FLOOR if draws_with_gl() else FLOOR_NO_GL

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
    like = "the floor drawn like the program (%s)" % FLOOR_LIKE_PROGRAM
    rows = [("the app's first frame (its app-ready mark) against %s, cold" % like, "ready cold"),
            ("the app's first frame (its app-ready mark) against %s, warm" % like, "ready warm"),
            ("first paint, cold", "paint cold"), ("first paint, warm", "paint warm"),
            ("first document response end, cold", "response cold"),
            ("first document response end, warm", "response warm"),
            ("navigation start after process start, cold", "navigation cold"),
            ("navigation start after process start, warm", "navigation warm")]
    for title, key in rows:
        print("%s (median of %d, ms):" % (title, RUNS))
        # The floor has no app of its own: its first paint is the mark to beat.
        fkey = key.replace("ready", "paint")
        # The floor drawn like the program first: the ratio that counts.
        names = [FLOOR_LIKE_PROGRAM] + [n for n in (FLOOR, FLOOR_NO_GL) if n != FLOOR_LIKE_PROGRAM]
        floors = [(n, statistics.median(by_name[n].figures[fkey])) for n in names if by_name[n].figures.get(fkey)]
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


# From the first look at the page to its first clip cards painted: the time
# the next frame after they are in the document has been drawn. A page that
# has its cards already at the first look gives an upper bound (`already`).
CARDS = """
    const done = arguments[arguments.length - 1];
    const already = !!document.querySelector('.card');
    const mark = name => { const e = performance.getEntriesByName(name)[0]; return e ? e.startTime : null; };
    const report = () => done({origin: performance.timeOrigin, cards: performance.now(), already,
                               ready: mark('app-ready')});
    const look = () => {
      if (document.querySelector('.card')) {
        requestAnimationFrame(() => setTimeout(report, 0));
        return;
      }
      setTimeout(look, 4);
    };
    look();"""


class Library:
    """A generated library of `size` realistic clips (bench/realistic_library.sql)
    with every file and thumbnail on disk (hard links to one small video and
    one small picture), in a HOME and a data folder of its own that every
    start of the program shares. `schema` is a database the program made."""

    def __init__(self, size, schema, settings):
        self.size = size
        self.base = tempfile.mkdtemp(prefix="talvo-bench-library-")
        self.home = os.path.join(self.base, "home")
        self.data_home = os.path.join(self.base, "data")
        self.data_dir = os.path.join(self.data_home, IDENTIFIER)
        self.clip_folder = os.path.join(self.home, "Videos", "TALVO Clips")
        self.import_folder = os.path.join(self.home, "Videos", "Medal")
        self.template = os.path.join(self.base, "talvo.db")
        for folder in (self.clip_folder, self.import_folder, self.data_dir):
            os.makedirs(folder)
        began = time.monotonic()
        source = sqlite3.connect(schema)
        source.execute("VACUUM INTO ?", (self.template,))
        source.close()
        settings = dict(settings, clipFolder=self.clip_folder, libraryFolders=[self.import_folder],
                        onboardingDone=True, autoUpdate=False)
        with open(os.path.join(HERE, "realistic_library.sql")) as f:
            rows = f.read()
        db = sqlite3.connect(self.template)
        try:
            db.execute("DELETE FROM clips")
            db.execute("INSERT OR REPLACE INTO settings(key, value) VALUES ('app', ?)", (json.dumps(settings),))
            db.execute(rows, (size, self.clip_folder, int(time.time() * 1000) - size * 420000, self.data_dir,
                              self.import_folder))
            db.commit()
            files = db.execute("SELECT path, thumbnail_path FROM clips").fetchall()
        finally:
            db.close()
        self._make_files(files)
        print("library of %d clips made in %.0f s" % (size, time.monotonic() - began), flush=True)

    def _make_files(self, files):
        video = os.path.join(self.base, "source.mp4")
        picture = os.path.join(self.base, "source.jpg")
        ffmpeg = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi"]
        subprocess.run(ffmpeg + ["-i", "testsrc=size=640x360:rate=30", "-t", "1", "-pix_fmt", "yuv420p", video],
                       check=True)
        subprocess.run(ffmpeg + ["-i", "testsrc=size=480x270:rate=1", "-frames:v", "1", picture], check=True)
        links = {}
        made = set()
        for path, thumb in files:
            for target in (path, thumb):
                if not target or target in made:
                    continue
                made.add(target)
                source = picture if target.endswith(".jpg") else video
                # A file takes some 65,000 links: a fresh copy of the source every 60,000.
                n = links.get(source, 0)
                links[source] = n + 1
                copy = "%s.%d" % (source, n // 60000)
                if n % 60000 == 0:
                    shutil.copyfile(source, copy)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                os.link(copy, target)

    def schema_of(self, schema):
        """The library's database with the indexes and the version of the
        schema a build makes (`schema`, a database that build made), so that
        each program opens it as its own."""
        own = sqlite3.connect(schema)
        try:
            version = own.execute("PRAGMA user_version").fetchone()[0]
            wanted = dict(own.execute("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))
        finally:
            own.close()
        path = os.path.join(self.base, "talvo-v%d.db" % version)
        if os.path.exists(path):
            return path
        shutil.copyfile(self.template, path)
        db = sqlite3.connect(path)
        try:
            have = dict(db.execute("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))
            for name, sql in have.items():
                if wanted.get(name) != sql:
                    db.execute("DROP INDEX %s" % name)
            for name, sql in wanted.items():
                if have.get(name) != sql:
                    db.execute(sql)
            db.execute("PRAGMA user_version = %d" % version)
            db.commit()
        finally:
            db.close()
        return path

    def reset(self, schema=None):
        """The data folder as the library left it: its database as made (for
        the schema of `schema` when given), the thumbnails kept, everything
        else the program wrote there gone."""
        for name in os.listdir(self.data_dir):
            if name == "thumbnails":
                continue
            path = os.path.join(self.data_dir, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        source = self.schema_of(schema) if schema else self.template
        shutil.copyfile(source, os.path.join(self.data_dir, "talvo.db"))

    def remove(self):
        shutil.rmtree(self.base, ignore_errors=True)


class LibraryMachine(Machine):
    """The program on a library's HOME and data folder; the rest (cache,
    configuration, runtime folder) fresh as for any Machine."""

    def __init__(self, build, library):
        super().__init__(build)
        self.library = library
        self.env.update({"HOME": library.home, "XDG_DATA_HOME": library.data_home})

    def data_dir(self):
        return self.library.data_dir

    def clip_folder(self):
        return self.library.clip_folder


def cards_start(m, figures, kind):
    """One start of the program to its first clip cards painted."""
    page = m.start(timeout=300, wait_ready=False)
    started = m.moment("start")
    wait_for("the main page", lambda: page.js("return location.protocol === 'app:' && "
                                              "document.readyState !== 'loading'"), 300, 0.01)
    page.call("POST", "/timeouts", {"script": 600000})
    got = page.call("POST", "/execute/async", {"script": CARDS, "args": []}, timeout=600)
    figures.setdefault("cards " + kind, []).append(((got["origin"] + got["cards"]) / 1000 - started) * 1000)
    if got["already"]:
        figures.setdefault("already " + kind, []).append(1)
    if got["ready"] is not None:
        figures.setdefault("ready " + kind, []).append(((got["origin"] + got["ready"]) / 1000 - started) * 1000)


def library_starts(builds, labels, size, schemas, settings):
    """`schemas`: a database each build made."""
    library = Library(size, schemas[builds[0]], settings)
    subjects = [(label, build) for build, label in zip(builds, labels)] + [(FLOOR_LIKE_PROGRAM, None)]
    figures = {name: {} for name, _ in subjects}
    print("library of %d clips, %d rounds; %s" % (size, RUNS, load()), flush=True)
    try:
        for i in range(RUNS):
            order = subjects[i % len(subjects):] + subjects[:i % len(subjects)]
            for name, build in order:
                if build is None:
                    subject = floor_subject(builds[0], FLOOR_LIKE_PROGRAM == FLOOR_NO_GL)
                    subject.figures = figures[name]
                    m = subject.make()
                    try:
                        one_start(subject, m, "cold")
                        m.stop(keep=True)
                        one_start(subject, m, "warm")
                    finally:
                        m.stop()
                    continue
                library.reset(schemas[build])
                m = LibraryMachine(build, library)
                try:
                    cards_start(m, figures[name], "cold")
                    m.stop(keep=True)
                    cards_start(m, figures[name], "warm")
                finally:
                    m.stop()
        for name, build in subjects:
            if build is not None and MEMORY:
                library_memory(build, name, library, schemas[build])
    finally:
        library.remove()
    print("library of %d clips done; %s" % (size, load()))
    goal = 500 if size <= 10000 else 1500
    for kind in ("cold", "warm"):
        floor = figures[FLOOR_LIKE_PROGRAM].get("paint " + kind)
        floor_med = statistics.median(floor) if floor else None
        print("start to first clip cards painted, %d clips, %s (median of %d, ms):" % (size, kind, RUNS))
        if floor_med is not None:
            print("  %-28s %6.0f (min %.0f, max %.0f) first paint" %
                  (FLOOR_LIKE_PROGRAM, floor_med, min(floor), max(floor)))
        for name, build in subjects:
            if build is None:
                continue
            got = figures[name].get("cards " + kind)
            if not got:
                print("  %-28s no figure" % name)
                continue
            med = statistics.median(got)
            extra = "" if floor_med is None else "  %+.0f ms against the floor (goal %+d)" % (med - floor_med, goal)
            early = len(figures[name].get("already " + kind, []))
            if early:
                extra += "  (%d starts had their cards at the first look: upper bounds)" % early
            ready = figures[name].get("ready " + kind)
            if ready:
                extra += "  app-ready %.0f" % statistics.median(ready)
            print("  %-28s %6.0f (min %.0f, max %.0f)%s" % (name, med, min(got), max(got), extra))


# Every view in every order, as a user browsing the library asks for them
# (the lists are read by the page and dropped).
BROWSE = """
    const done = arguments[arguments.length - 1];
    (async () => {
      let items = 0;
      for (const view of arguments[0]) for (const sort of arguments[1]) {
        const list = await window.__TALVO__.invoke('list_clips', {query: {view, sort, search: '', gameId: null}});
        items += list.length;
      }
      done(items);
    })();"""
VIEWS = ["all", "clips", "auto", "sessions", "screenshots", "favorites", "trash"]
SORTS = ["newest", "oldest", "longest", "largest"]


def library_memory(build, label, library, schema):
    """The program's tree after browsing the library: right after, and once
    the memory kept for large answers has had time to go back (30 s)."""
    library.reset(schema)
    m = LibraryMachine(build, library)
    try:
        page = m.start(timeout=300)
        wait_for("the clip cards", lambda: page.count(".card") > 0, 300)
        time.sleep(5)
        print_trees("%s, %d clips: memory before browsing" % (label, library.size), [(label, m)])
        page.call("POST", "/timeouts", {"script": 1200000})
        began = time.monotonic()
        items = page.call("POST", "/execute/async", {"script": BROWSE, "args": [VIEWS, SORTS]}, timeout=1200)
        print("%s: every view in every order (%d lists, %d items) in %.1f s" %
              (label, len(VIEWS) * len(SORTS), items, time.monotonic() - began))
        print_trees("%s, %d clips: memory after browsing" % (label, library.size), [(label, m)])
        time.sleep(30)
        print_trees("%s, %d clips: memory 30 s after browsing" % (label, library.size), [(label, m)])
    finally:
        m.stop()


def library_settings(build):
    """A database the program made and its settings, from one start of its own."""
    m = Machine(build)
    try:
        page = m.start()
        ok, settings = page.invoke("get_settings")
        if ok != "ok":
            raise RuntimeError("get_settings: %r" % (settings,))
        m.stop(keep=True)
        folder = tempfile.mkdtemp(prefix="talvo-bench-schema-")
        schema = os.path.join(folder, "talvo.db")
        source = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"))
        source.execute("VACUUM INTO ?", (schema,))
        source.close()
        return schema, settings
    finally:
        m.stop()


def main():
    builds = sys.argv[1:]
    if not builds:
        sys.exit("usage: platform_floor.py BUILD [OTHER_BUILD ...]")
    labels = ["program" if len(builds) == 1 else "program (%s)" % b for b in builds]
    subjects = [program_subject(b, l) for b, l in zip(builds, labels)]
    subjects += [floor_subject(builds[0], False), floor_subject(builds[0], True)]
    print("%d CPUs; %s; the program draws %s here" % (os.cpu_count(), load(),
                                                       "with GL" if draws_with_gl() else "without GL"))
    start_up(subjects)
    if LIBRARIES:
        made = {b: library_settings(b) for b in builds}
        schemas = {b: schema for b, (schema, _) in made.items()}
        try:
            for size in LIBRARIES:
                library_starts(builds, labels, size, schemas, made[builds[0]][1])
        finally:
            for schema in schemas.values():
                shutil.rmtree(os.path.dirname(schema), ignore_errors=True)
    for b, label in zip(builds, labels):
        if MEMORY:
            memory_of(b, label, builds[0])


if __name__ == "__main__":
    main()
