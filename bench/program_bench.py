#!/usr/bin/env python3
"""Figures of the real program (talvo-dedor) with the demo recorder, driven
through WebKitWebDriver under one X server:

- cold start to first paint, median of 10 starts, each on a fresh data folder
  (from the moment the process is started to the page's first contentful
  paint: the page paints nothing with content before its first view);
- resident memory of the whole process tree (the program, its web processes
  and the recorder) after 60 s idle, and after 500 clips saved through the
  page's "save clip now" command (sum of RSS, and of PSS, which counts shared
  pages once);
- list_clips on 10,000 clips as the page sees it (from the call in the page
  to its answer), median of 10 calls.

    scripts/setup && cmake --build build
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- python3 bench/program_bench.py build

TALVO_BENCH_IDLE_S and TALVO_BENCH_CLIPS change the 60 s and the 500 clips.
"""
import os
import sqlite3
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native", "tests", "e2e"))
from harness import Machine, comm, tree, wait_for  # noqa: E402

QUERY = {"query": {"view": "all", "search": "", "sort": "newest", "gameId": None}}


def finish_onboarding(page):
    if page.count(".dialog.onboarding"):
        for _ in range(4):
            page.click_css(".onboarding__actions .btn--primary")


def memory(pid):
    """(RSS, PSS) in MiB summed over the process tree, and the processes."""
    rss = pss = 0
    names = []
    for p in tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
            names.append(comm(p))
        except OSError:
            pass
    return rss / 1024, pss / 1024, names


def first_paint(build):
    m = Machine(build)
    try:
        page = m.start()
        started = m.moment("start")
        wait_for("the library", lambda: page.count(".lib-side") > 0, 30)
        # Entries the page keeps about its own load; times are milliseconds
        # since its time origin, which is wall-clock time.
        got = page.js_async("""
            const done = arguments[arguments.length - 1];
            new PerformanceObserver(list => {
              const paint = list.getEntries().find(e => e.name === 'first-contentful-paint');
              if (paint) done({origin: performance.timeOrigin, fcp: paint.startTime});
            }).observe({type: 'paint', buffered: true});
            setTimeout(() => done({origin: performance.timeOrigin, fcp: null}), 5000);""")
        return None if got["fcp"] is None else (got["origin"] + got["fcp"]) / 1000 - started
    finally:
        m.stop()


def save_clips(m, clips):
    """`clips` clips saved through the page's "save clip now", one after the
    other, until the library holds them: (seconds taken, calls refused)."""
    began = time.monotonic()
    refused = m.page.js_async("""
        const done = arguments[arguments.length - 1];
        (async () => {
          let bad = 0;
          for (let i = 0; i < arguments[0]; i++) {
            try { await window.__TALVO__.invoke('save_clip_now'); } catch (e) { bad++; }
          }
          done(bad);
        })();""", clips)
    wait_for("%d clips stored" % clips, lambda: len(m.rows()) >= clips, 1800, 0.5)
    return time.monotonic() - began, refused


def rss_line(label, figures):
    rss, pss, names = figures
    print("%s: RSS %.0f MiB, PSS %.0f MiB over %d processes (%s)" % (label, rss, pss, len(names), ", ".join(sorted(names))))


def add_rows(m, total):
    """Fills the library up to `total` rows, each its own (hard-linked) file."""
    db = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"))
    try:
        cols = [r[1] for r in db.execute("PRAGMA table_info(clips)")]
        rows = db.execute("SELECT * FROM clips ORDER BY created_at").fetchall()
        have = len(rows)
        folder = os.path.join(m.clip_folder(), "bench")
        os.makedirs(folder, exist_ok=True)
        base = dict(zip(cols, rows[0]))
        batch = []
        for i in range(total - have):
            r = dict(base)
            r["id"] = "bench%08x" % i
            r["path"] = os.path.join(folder, "clip %05d.mp4" % i)
            os.link(base["path"], r["path"])
            r["created_at"] = base["created_at"] - (i + 1) * 60_000
            r["title"] = "Clip %d" % i if i % 3 == 0 else None
            batch.append([r[c] for c in cols])
        db.executemany("INSERT INTO clips (%s) VALUES (%s)" % (",".join(cols), ",".join("?" * len(cols))), batch)
        db.commit()
        return db.execute("SELECT COUNT(*) FROM clips").fetchone()[0]
    finally:
        db.close()


def main():
    build = sys.argv[1]
    idle_s = int(os.environ.get("TALVO_BENCH_IDLE_S", "60"))
    clips = int(os.environ.get("TALVO_BENCH_CLIPS", "500"))

    fcps = []
    for _ in range(10):
        fcp = first_paint(build)
        if fcp is not None:
            fcps.append(fcp * 1000)
    if fcps:
        print("cold start to first paint, median of %d: %.0f ms (min %.0f, max %.0f)" %
              (len(fcps), statistics.median(fcps), min(fcps), max(fcps)))
    else:
        print("cold start to first paint: the web view keeps no paint timing")

    m = Machine(build, demo="seconds=6,size=1280x720,reuse=1")
    try:
        page = m.start()
        finish_onboarding(page)
        wait_for("the recorder", lambda: page.invoke("recorder_status")[1]["connected"], 30)
        time.sleep(idle_s)
        rss_line("resident memory after %d s idle" % idle_s, memory(m.pid()))

        seconds, answers = save_clips(m, clips)
        print("%d clips saved and stored in %.1f s (%d refused)" % (clips, seconds, answers))
        time.sleep(5)  # the page's refreshes settle
        rss_line("resident memory after %d saved clips" % clips, memory(m.pid()))

        m.stop(keep=True)
        total = add_rows(m, 10_000)
        page = m.start()
        wait_for("the library", lambda: page.count(".lib-side") > 0, 60)
        timing = page.js_async("""
            const done = arguments[arguments.length - 1];
            (async () => {
              const times = [];
              let n = 0;
              for (let i = 0; i < 11; i++) {
                const t0 = performance.now();
                const list = await window.__TALVO__.invoke('list_clips', arguments[0]);
                times.push(performance.now() - t0);
                n = list.length;
              }
              done({times: times.slice(1), n});
            })();""", QUERY)
        times = sorted(timing["times"])
        print("list_clips on %d clips (%d answered), from the page, median of 10: %.1f ms (min %.1f, max %.1f)" %
              (total, timing["n"], statistics.median(times), times[0], times[-1]))
    finally:
        m.stop()


if __name__ == "__main__":
    main()
