#!/usr/bin/env python3
"""The library in the real program with a big library: each view and sort,
search typing and clearing, fast scrolling and opening the viewer, measured
the user's way (from the click or the key to the frame that shows the new
list painted), and the memory the program holds after browsing.

The libraries (native/tests/e2e/big_library.py: realistic rows, a file and a thumbnail
per clip) are made once per size before anything is measured. Each round
starts every build given once on them (alternating which goes first), so
before/after figures come from the same minutes of the machine; figures are
medians over the rounds, printed with the load average.

"Painted" is the second animation frame after the page shows the expected
list (its count in the toolbar and its first card's picture): the first
frame is the one that draws it, the second starts once that one is done.

    cmake --build build && (cd web && npm run build)
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- python3 bench/library_view_bench.py build [OTHER_BUILD ...]

TALVO_BENCH_SIZES (10000,100000) and TALVO_BENCH_ROUNDS (3) change the sizes
and the rounds; TALVO_BENCH_SETTLE_S (20) the wait before memory is read the
second time; TALVO_BENCH_PARTS (views,sorts,search,scroll,viewer,memory) what
is measured.
"""
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native", "tests", "e2e"))
from harness import Failure, Machine, comm, tree, wait_for  # noqa: E402
from big_library import listed, prepare  # noqa: E402

SIZES = [int(s) for s in os.environ.get("TALVO_BENCH_SIZES", "10000,100000").split(",") if s]
ROUNDS = int(os.environ.get("TALVO_BENCH_ROUNDS", "3"))
SETTLE_S = int(os.environ.get("TALVO_BENCH_SETTLE_S", "20"))
VIEWS = ["all", "clips", "auto", "sessions", "screenshots", "favorites", "trash"]
SORTS = ["newest", "oldest", "longest", "largest"]
PARTS = set(os.environ.get("TALVO_BENCH_PARTS", "views,sorts,search,scroll,viewer,memory").split(","))
SCROLL_FRAMES = 240
SCROLL_STEP = 900


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


# ---------------------------------------------------------------- what the page should show

def expected(db_path, view="all", sort="newest", search=""):
    """(count, first item's thumbnail path) of a query, as the library answers it."""
    rows = listed(db_path, view, sort, search)
    return len(rows), rows[0]["thumbnail_path"] if rows else None


# ---------------------------------------------------------------- in the page

# Installed once per start. watch(count, thumb) resolves once the page shows
# a list of `count` items whose first card has that picture, with the moment
# it was seen and the moment of the second frame after it.
PAGE_TOOLS = r"""
if (!window.__lvb) {
  const digits = (el) => (el ? el.textContent.replace(/[^0-9]/g, "") : "");
  const shows = (count, thumb) => {
    if (digits(document.querySelector(".lib-toolbar__count")) !== String(count)) return false;
    if (count === 0) return !!document.querySelector(".lib-scroll .empty") && !document.querySelector(".lib-scroll .card");
    const img = document.querySelector(".lib-list .card img");
    return !!img && (img.getAttribute("src") || "").endsWith("/" + encodeURIComponent(thumb));
  };
  const frames = (n) => new Promise((r) => { const f = (k) => k === 0 ? r(performance.now()) : requestAnimationFrame(() => f(k - 1)); f(n); });
  window.__lvb = {
    keys: [],
    watch(count, thumb, limitMs) {
      return new Promise((resolve) => {
        let done = false;
        const finish = (seen) => {
          if (done) return;
          done = true;
          observer.disconnect();
          clearTimeout(timer);
          if (seen === null) return resolve(null);
          frames(2).then((painted) => resolve({ seen, painted }));
        };
        const observer = new MutationObserver(() => { if (shows(count, thumb)) finish(performance.now()); });
        observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        const timer = setTimeout(() => finish(null), limitMs);
        if (shows(count, thumb)) finish(performance.now());
      });
    },
    frames,
    top() {
      const s = document.querySelector(".lib-scroll");
      if (s) s.scrollTop = 0;
      return frames(3);
    },
    // One list entry for the list call of the page, when the engine keeps it.
    listAnswer(after) {
      const got = performance.getEntriesByType("resource").filter((e) => e.name.includes("list_clips") && e.startTime >= after);
      performance.clearResourceTimings();
      return got.length ? got[got.length - 1].responseEnd : null;
    },
  };
}
"""

CLICK_AND_WATCH = r"""
const done = arguments[arguments.length - 1];
const [css, index, count, thumb, limitMs] = arguments;
(async () => {
  await window.__lvb.top();
  const el = document.querySelectorAll(css)[index];
  if (!el) return done({ error: "no element " + css + "[" + index + "]" });
  performance.clearResourceTimings();
  const clicked = performance.now();
  const seen = window.__lvb.watch(count, thumb, limitMs);
  el.click();
  const got = await seen;
  if (!got) return done({ error: "the expected list never showed" });
  done({ ms: got.painted - clicked, seenMs: got.seen - clicked, answerMs: (a => a === null ? null : a - clicked)(window.__lvb.listAnswer(clicked)) });
})();
"""

# Types `text` into the search field one key every `gapMs`, as a quick typist
# does (each key restarts the page's pause), then waits for the list; the
# figure runs from the last key.
TYPE_AND_WATCH = r"""
const done = arguments[arguments.length - 1];
const [text, gapMs, count, thumb, limitMs] = arguments;
(async () => {
  await window.__lvb.top();
  const input = document.querySelector(".lib-search input");
  if (!input) return done({ error: "no search field" });
  input.focus();
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const seen = window.__lvb.watch(count, thumb, limitMs);
  let last = 0;
  for (let i = input.value.length; i < text.length; i++) {
    if (i > input.value.length || last) await new Promise((r) => setTimeout(r, gapMs));
    last = performance.now();
    setter.call(input, text.slice(0, i + 1));
    input.dispatchEvent(new InputEvent("input", { bubbles: true, data: text[i], inputType: "insertText" }));
  }
  const got = await seen;
  if (!got) return done({ error: "the searched list never showed" });
  done({ ms: got.painted - last, seenMs: got.seen - last });
})();
"""

SCROLL = r"""
const done = arguments[arguments.length - 1];
const [step, most] = arguments;
(async () => {
  await window.__lvb.top();
  const area = document.querySelector(".lib-scroll");
  const frames = [];
  let last = 0;
  await new Promise((resolve) => {
    const tick = (now) => {
      if (last) frames.push(now - last);
      last = now;
      if (frames.length >= most || area.scrollTop + area.clientHeight >= area.scrollHeight - 1) return resolve();
      area.scrollTop += step;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const cards = document.querySelectorAll(".card").length;
  await window.__lvb.top();
  done({ frames, cards });
})();
"""

OPEN_VIEWER = r"""
const done = arguments[arguments.length - 1];
const limitMs = arguments[0];
(async () => {
  await window.__lvb.top();
  const media = document.querySelector(".lib-list .card .card__media");
  if (!media) return done({ error: "no card" });
  const clicked = performance.now();
  media.click();
  const end = clicked + limitMs;
  while (!document.querySelector(".viewer")) {
    if (performance.now() > end) return done({ error: "no viewer" });
    await new Promise((r) => setTimeout(r, 0));
  }
  const shown = performance.now();
  const painted = await window.__lvb.frames(2);
  let ready = null;
  while (performance.now() < end) {
    const v = document.querySelector(".viewer video");
    if (v && v.readyState >= 2) { ready = performance.now(); break; }
    await new Promise((r) => setTimeout(r, 5));
  }
  done({ ms: painted - clicked, shownMs: shown - clicked, videoMs: ready === null ? null : ready - clicked });
})();
"""


def run_js(page, script, *args):
    got = page.call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=900)
    if isinstance(got, dict) and got.get("error"):
        raise Failure(got["error"])
    return got


# ---------------------------------------------------------------- one start of one build

def processes(pid):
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
        out.append((comm(p), got["Pss:"] / 1024, got["Rss:"] / 1024, got["Private_Dirty:"] / 1024))
    return out


def memory_figures(m, figures, when):
    procs = processes(m.pid())
    figures.setdefault("tree PSS " + when, []).append(sum(p[1] for p in procs))
    figures.setdefault("tree private dirty " + when, []).append(sum(p[3] for p in procs))
    web = [p for p in procs if p[0].startswith("WebKitWebProces")]
    if web:
        figures.setdefault("web process PSS " + when, []).append(max(p[1] for p in web))
    main = [p for p in procs if p[0].startswith("talvo-dedor")]
    if main:
        figures.setdefault("program PSS " + when, []).append(main[0][1])


def session(build, folder, size, figures):
    m = Machine(build, folder=folder)
    db = os.path.join(m.data_dir(), "talvo.db")
    limit = 120_000
    try:
        page = m.start(timeout=180)
        started = m.moment("start")
        page.call("POST", "/timeouts", {"script": 600_000})
        wait_for("the first cards", lambda: page.count(".lib-list .card") > 0, 180, 0.2)
        figures.setdefault("start: first cards in the page (s)", []).append(time.time() - started)
        page.js(PAGE_TOOLS)
        count, thumb = expected(db)
        run_js(page, "const d = arguments[arguments.length - 1]; window.__lvb.watch(arguments[0], arguments[1], 120000).then(d)",
               count, thumb)

        def view_click(view, key):
            n, first = expected(db, view)
            got = run_js(page, CLICK_AND_WATCH, ".lib-side__scroll .side-item", VIEWS.index(view), n, first, limit)
            figures.setdefault(key, []).append(got["ms"])
            if got.get("answerMs") is not None:
                figures.setdefault(key + ", answer arrived", []).append(got["answerMs"])

        # Every view in turn and "all" last (after another view), twice: the
        # second pass comes back to views the page has shown before.
        for rnd in ("first visit", "again") if "views" in PARTS else ():
            for view in VIEWS[1:] + ["all"]:
                view_click(view, "view %s (%s)" % (view, rnd))

        for sort in SORTS[1:] + ["newest"] if "sorts" in PARTS else ():
            n, first = expected(db, "all", sort)
            run_js(page, "const d = arguments[arguments.length - 1]; document.querySelector('.lib-toolbar__count + .icon-btn').click(); window.__lvb.frames(2).then(d)")
            got = run_js(page, CLICK_AND_WATCH, ".menu .menu__item", SORTS.index(sort), n, first, limit)
            figures.setdefault("sort %s" % sort, []).append(got["ms"])

        searches = (("search 'jugada 12' typed", "jugada 12"), ("search 'game 0' typed", "game 0"))
        for label, text in searches if "search" in PARTS else ():
            n, first = expected(db, "all", "newest", text)
            got = run_js(page, TYPE_AND_WATCH, text, 60, n, first, limit)
            figures.setdefault(label + ", last key", []).append(got["ms"])
            n, first = expected(db, "all", "newest", text + "7")
            got = run_js(page, TYPE_AND_WATCH, text + "7", 60, n, first, limit)
            figures.setdefault(label + ", one more key", []).append(got["ms"])
            n, first = expected(db)
            got = run_js(page, CLICK_AND_WATCH, ".lib-search__clear", 0, n, first, limit)
            figures.setdefault(label + ", cleared", []).append(got["ms"])

        got = run_js(page, SCROLL, SCROLL_STEP, SCROLL_FRAMES) if "scroll" in PARTS else {"frames": []}
        frames = sorted(got["frames"])
        if frames:
            figures.setdefault("fast scroll frame, median", []).append(statistics.median(frames))
            figures.setdefault("fast scroll frame, p95", []).append(frames[min(len(frames) - 1, int(len(frames) * 0.95))])
            figures.setdefault("fast scroll frame, longest", []).append(frames[-1])

        for when in ("first", "second") if "viewer" in PARTS else ():
            got = run_js(page, OPEN_VIEWER, limit)
            figures.setdefault("viewer open (%s), painted" % when, []).append(got["ms"])
            if got.get("videoMs") is not None:
                figures.setdefault("viewer open (%s), first video frame ready" % when, []).append(got["videoMs"])
            page.js("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
            wait_for("the viewer closed", lambda: page.count(".viewer") == 0, 30)

        if "memory" in PARTS:
            memory_figures(m, figures, "after browsing")
            time.sleep(SETTLE_S)
            memory_figures(m, figures, "%d s later" % SETTLE_S)
    finally:
        m.stop(keep=True)


def print_figures(size, builds, results):
    print("\n%d clips; %s" % (size, load()))
    keys = []
    for b in builds:
        for k in results[b]:
            if k not in keys:
                keys.append(k)
    for k in keys:
        unit = "MiB" if ("PSS" in k or "dirty" in k) else ("s" if "(s)" in k else "ms")
        cells = []
        for b in builds:
            got = results[b].get(k)
            if not got:
                cells.append("%24s" % "-")
                continue
            cells.append("%8.1f %s (%s)" % (statistics.median(got), unit, "/".join("%.0f" % v if unit != "s" else "%.1f" % v for v in got)))
        print("  %-52s %s" % (k, "   ".join(cells)))


def main():
    builds = sys.argv[1:]
    if not builds:
        sys.exit("usage: library_view_bench.py BUILD [OTHER_BUILD ...]")
    print("%d CPUs; %s; builds: %s" % (os.cpu_count(), load(), ", ".join(builds)))
    for size in SIZES:
        began = time.monotonic()
        folder = prepare(builds[0], size)
        print("%d clips prepared in %.0f s; %s" % (size, time.monotonic() - began, load()), flush=True)
        results = {b: {} for b in builds}
        try:
            for r in range(ROUNDS):
                order = builds[r % len(builds):] + builds[:r % len(builds)]
                for b in order:
                    print("  round %d, %s; %s" % (r + 1, b, load()), flush=True)
                    try:
                        session(b, folder, size, results[b])
                    except (Failure, OSError) as e:
                        print("    failed: %s" % e, flush=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print_figures(size, builds, results)
        print("  (median (each round); %s)" % load(), flush=True)


if __name__ == "__main__":
    main()
