#!/usr/bin/env python3
"""The library with a few thousand clips in the real program: the grid shows
the right cards wherever it is scrolled (also right after a fling, which never
shows a blank), every view and sort (and a game's, by date and by length)
opens at its top with its first card and holds the list's own cards down to
its last, a search shows its matches and clearing it shows the view again, and a card's
menu works on a card built during a scroll, and the viewer's video gives its
media back once the viewer is closed. The cases share one generated
library (big_library.py), which none of them changes; the page's process
giving back the big lists it let go once the window is left alone has a
library of its own, large enough for that; a page process killed is
replaced by one that can collect as well.

    library_road.py BUILD_DIR [CASE_NAME ...]

Prints one line per case and a closing summary; exits non-zero on failure."""
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from big_library import ASK_WHOLE_LISTS, listed, prepare  # noqa: E402
from harness import ELEMENT, Failure, alive, check, comm, run_cases, tree, wait_for  # noqa: E402

CLIPS = 3000
BIG = 30000
VIEWS = ["all", "clips", "auto", "sessions", "screenshots", "favorites", "trash"]

# The clip ids of the cards in view, in the page's order, and how many
# stand-ins are in view; a card's id is its thumbnail's file name.
IN_VIEW = """
const area = document.querySelector('.lib-scroll');
const box = area.getBoundingClientRect();
const meets = (el) => { const r = el.getBoundingClientRect(); return r.bottom > box.top + 1 && r.top < box.bottom - 1; };
const ids = [...area.querySelectorAll('.card')].filter(meets).map((card) => {
  const img = card.querySelector('.card__media img');
  const name = img ? decodeURIComponent(img.getAttribute('src').split('/').pop()).split('/').pop() : '';
  return name.replace(/\\.jpg$/, '');
});
return {ids, standIns: [...area.querySelectorAll('.card-standin')].filter(meets).length,
        top: area.scrollTop, height: area.scrollHeight - area.clientHeight};
"""


def db_path(m):
    return os.path.join(m.data_dir(), "talvo.db")


def start(m):
    page = m.start(timeout=120)
    wait_for("the first cards", lambda: page.count(".lib-list .card") > 0, 120)
    return page


def settled(page):
    """What the view shows once its cards have followed the scroll."""
    def look():
        got = page.js(IN_VIEW)
        return got if got["ids"] and not got["standIns"] else None
    return wait_for("cards in view", look, 30)


def check_run(order, ids, where):
    """The cards in view are a run of the list, in its order."""
    check(ids, "no card in view %s" % where)
    check(ids[0] in order, "a card in view %s is not in the list: %s" % (where, ids[0]))
    at = order.index(ids[0])
    check(order[at:at + len(ids)] == ids, "the cards in view %s are not the list's run from %d" % (where, at))
    return at


def count_shown(page):
    return page.js("const c = document.querySelector('.lib-toolbar__count'); return c ? c.textContent.replace(/[^0-9]/g, '') : ''")


def shows_list(page, rows):
    """The toolbar counts the rows and the first card is the first row's (an empty state for none)."""
    def look():
        if count_shown(page) != str(len(rows)):
            return None
        if not rows:
            return page.count(".lib-scroll .empty") > 0 and page.count(".lib-scroll .card") == 0
        got = page.js(IN_VIEW)
        return got["ids"][:1] == [rows[0]["id"]] and got["top"] == 0
    return wait_for("the list of %d starting at %s" % (len(rows), rows[0]["id"] if rows else "-"), look, 60)


def shows_whole_list(page, rows):
    """shows_list, and the cards halfway down and at the bottom are the
    list's own there too (views and sorts are often worked out by the page
    from a list it holds, with no answer asked for to correct them)."""
    shows_list(page, rows)
    if not rows:
        return
    order = [r["id"] for r in rows]
    height = page.js(IN_VIEW)["height"]
    for share in (0.5, 1.0):
        page.js("document.querySelector('.lib-scroll').scrollTop = arguments[0]", int(height * share))
        ids = settled(page)["ids"]
        at = check_run(order, ids, "at %d%% of %d" % (share * 100, len(rows)))
        if share == 1.0:
            check(at + len(ids) == len(order), "the last card in view is the list's last")


# ---------------------------------------------------------------- the cases

def case_scroll(m):
    order = [r["id"] for r in listed(db_path(m))]
    page = start(m)
    check_run(order, settled(page)["ids"], "at the start")
    height = page.js(IN_VIEW)["height"]
    for share in (0.25, 0.5, 0.9, 1.0):
        page.js("document.querySelector('.lib-scroll').scrollTop = arguments[0]", int(height * share))
        check_run(order, settled(page)["ids"], "at %d%%" % (share * 100))
    # A fling, 900 px a frame: every frame shows cards or their stand-ins, never a blank.
    blanks = page.js_async("""
        const done = arguments[arguments.length - 1];
        const area = document.querySelector('.lib-scroll');
        area.scrollTop = 0;
        let frames = 0, blank = 0;
        const tick = () => {
          const box = area.getBoundingClientRect();
          const any = [...area.querySelectorAll('.card, .card-standin')].some((el) => {
            const r = el.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom; });
          if (!any) blank++;
          if (++frames > 40) return done([frames, blank]);
          area.scrollTop += 900;
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);""")
    check(blanks[1] == 0, "%d of %d frames of a fling showed no card" % (blanks[1], blanks[0]))
    check_run(order, settled(page)["ids"], "after a fling")


def case_views_sorts_search(m):
    db = db_path(m)
    page = start(m)
    page.js("document.querySelector('.lib-scroll').scrollTop = 5000")
    for i, view in enumerate(VIEWS[1:] + ["all"]):
        page.click(page.find_all(".lib-side__scroll .side-item")[VIEWS.index(view)])
        shows_whole_list(page, listed(db, view))
        page.js("document.querySelector('.lib-scroll').scrollTop = 3000")
    for sort in ("longest", "oldest", "largest", "newest"):
        page.click_css(".lib-toolbar__count + .icon-btn")
        items = wait_for("the sort menu", lambda: page.find_all(".menu .menu__item"))
        page.click(items[["newest", "oldest", "longest", "largest"].index(sort)])
        shows_whole_list(page, listed(db, "all", sort))
    # A view in another sort, worked out from the lists held.
    page.click(page.find_all(".lib-side__scroll .side-item")[VIEWS.index("clips")])
    shows_whole_list(page, listed(db, "clips", "newest"))
    page.click_css(".lib-toolbar__count + .icon-btn")
    items = wait_for("the sort menu", lambda: page.find_all(".menu .menu__item"))
    page.click(items[2])
    shows_whole_list(page, listed(db, "clips", "longest"))
    page.click(page.find_all(".lib-side__scroll .side-item")[VIEWS.index("all")])
    shows_whole_list(page, listed(db, "all", "longest"))
    page.click_css(".lib-toolbar__count + .icon-btn")
    items = wait_for("the sort menu", lambda: page.find_all(".menu .menu__item"))
    page.click(items[0])
    shows_list(page, listed(db))
    # A game's lists, by date and by length.
    page.click_css(".lib-side .side-item", "Game 07")
    shows_whole_list(page, listed(db, "all", "newest", game="game-07"))
    page.click_css(".lib-toolbar__count + .icon-btn")
    items = wait_for("the sort menu", lambda: page.find_all(".menu .menu__item"))
    page.click(items[2])
    shows_whole_list(page, listed(db, "all", "longest", game="game-07"))
    page.click_css(".lib-toolbar__count + .icon-btn")
    items = wait_for("the sort menu", lambda: page.find_all(".menu .menu__item"))
    page.click(items[0])
    page.click(page.find_all(".lib-side__scroll .side-item")[VIEWS.index("all")])
    shows_list(page, listed(db))
    field = page.find(".lib-search input")
    page.call("POST", "/element/%s/value" % field, {"text": "jugada 12"})
    found = listed(db, "all", "newest", "jugada 12")
    check(0 < len(found) < CLIPS // 10, "the search matches a few clips (%d)" % len(found))
    shows_list(page, found)
    check(settled(page)["ids"] == [r["id"] for r in found][:len(settled(page)["ids"])], "the matches in order")
    page.click_css(".lib-search__clear")
    shows_list(page, listed(db))
    # A search that matches nothing, then the view again.
    page.call("POST", "/element/%s/value" % field, {"text": "ninguna coincidencia"})
    shows_list(page, [])
    page.click_css(".lib-search__clear")
    shows_list(page, listed(db))


def case_menu_after_scroll(m):
    rows = {r["id"]: r for r in listed(db_path(m))}
    page = start(m)
    height = page.js(IN_VIEW)["height"]
    page.js("document.querySelector('.lib-scroll').scrollTop = arguments[0]", int(height * 0.6))
    ids = settled(page)["ids"]
    target = ids[len(ids) // 2]
    card = page.js("""
        const want = arguments[0];
        return [...document.querySelectorAll('.lib-scroll .card')].find((c) => {
          const img = c.querySelector('.card__media img');
          return img && decodeURIComponent(img.getAttribute('src')).endsWith('/' + want + '.jpg'); });""", target)
    title = page.text(page.js("return arguments[0].querySelector('.card__title')", card)[ELEMENT])
    box = page.js("const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height * 0.8]", card)
    page.actions({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "origin": "viewport", "x": int(box[0]), "y": int(box[1])},
        {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]})
    page.click_css(".menu .menu__item", "Renombrar")
    field = page.find(".dialog.rename input")
    value, placeholder = page.js("return [arguments[0].value, arguments[0].placeholder]", {ELEMENT: field})
    check(value == (rows[target]["title"] or ""), "the dialog renames the card's clip")
    # Its shade covers the whole window, above the sidebar and the toolbar,
    # not only the scrolled list, and the list's scroll does not move it.
    shade = page.js("""
        const r = document.querySelector('.dialog-backdrop').getBoundingClientRect();
        const hit = document.elementFromPoint(5, 5);
        return [r.left, r.top, r.width - innerWidth, r.height - innerHeight, !!hit && !!hit.closest('.dialog-backdrop')];""")
    check(shade == [0, 0, 0, 0, True], "the rename dialog's shade covers the window: %r" % (shade,))
    if rows[target]["title"] is None:
        check(placeholder == title, "an untitled clip's name as the placeholder")
    page.press("\ue00c")  # Escape
    wait_for("the dialog closed", lambda: page.count(".dialog.rename") == 0)


def case_viewer_gives_back_its_video(m):
    page = start(m)
    page.click_css(".lib-list .card .card__media")
    wait_for("the viewer's video playing", lambda: page.js(
        "const v = document.querySelector('.viewer video'); return !!v && !v.error && v.readyState >= 2"), 60)
    page.js("window.__closedVideo = document.querySelector('.viewer video')")
    page.press("\ue00c")  # Escape
    wait_for("the viewer closed", lambda: page.count(".viewer") == 0, 30)
    # The element left the page with the viewer: emptied, it holds no media
    # (a kept source keeps the decoder and its frames until a collection).
    wait_for("the closed viewer's video emptied", lambda: page.js(
        "const v = window.__closedVideo; return !v.isConnected && !v.hasAttribute('src') && "
        "v.networkState === HTMLMediaElement.NETWORK_EMPTY && v.readyState === 0"), 30)
    # The next viewer plays as before.
    page.click_css(".lib-list .card .card__media")
    wait_for("the viewer's video playing again", lambda: page.js(
        "const v = document.querySelector('.viewer video'); return !!v && v !== window.__closedVideo && "
        "!v.error && v.readyState >= 2"), 60)


def page_processes(m):
    return [p for p in tree(m.pid()) if comm(p).startswith("WebKitWebProces")]


def page_process_dirty(m):
    """Private dirty memory of the page's process, MiB (its own heap; what
    other processes map does not move it)."""
    for p in page_processes(m):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                return sum(int(line.split()[1]) for line in f
                           if line.startswith(("Private_Dirty:", "Private_Hugetlb:"))) / 1024
        except OSError:
            pass
    raise Failure("no page process")


def collects(p):
    """Whether the page process loaded the program's extension that collects."""
    try:
        with open("/proc/%d/maps" % p) as f:
            return "/page-extension/libtalvo-page-extension.so" in f.read()
    except OSError:
        return False


def case_page_gives_back_big_lists(m):
    page = start(m)
    page.call("POST", "/timeouts", {"script": 300_000})
    time.sleep(15)  # started and settled
    before = page_process_dirty(m)
    # Lists of the whole library asked for and dropped, in two bursts (too
    # close for a collection between them): what the page parsed stays in its
    # process until the engine collects it, which a page at rest never starts
    # on its own.
    for _ in range(2):
        got = page.js_async(ASK_WHOLE_LISTS, 2)
        check(got is None, "the lists: %s" % got)
        time.sleep(0.5)
    held = page_process_dirty(m)
    # Left alone (no input, no requests), the page gives them back.
    kept = wait_for("the page's process giving back the lists it let go",
                    lambda: (lambda d: d if d <= before + 15 else None)(page_process_dirty(m)), 120, 1)
    # And it works as before: another view shows its cards.
    page.click(page.find_all(".lib-side__scroll .side-item")[VIEWS.index("clips")])
    shows_whole_list(page, listed(db_path(m), "clips"))
    return "page process private dirty: %.0f MiB settled, %.0f after the lists, %.0f left alone" % (
        before, held, kept)


def case_page_process_killed_its_successor_collects(m):
    start(m)
    program = m.pid()
    first = wait_for("the page's process, able to collect", lambda: [p for p in page_processes(m) if collects(p)], 30)
    for p in first:
        os.kill(p, signal.SIGKILL)
    # The program runs on and loads its page again, in a process that can
    # collect as well (the driver's session ends with the first process).
    wait_for("a new page process, able to collect",
             lambda: [p for p in page_processes(m) if p not in first and collects(p)], 60)
    check(alive(program), "the program ended with its page")


CASES = [
    ("the grid shows the list's cards wherever it is scrolled, and a fling never shows a blank", case_scroll),
    ("every view and sort opens at its first card; a search and its clearing", case_views_sorts_search),
    ("a card built during a scroll opens its menu and renames its own clip", case_menu_after_scroll),
    ("the viewer's video gives its media back once the viewer is closed", case_viewer_gives_back_its_video),
    ("left alone after big lists, the page's process gives back what it let go", case_page_gives_back_big_lists),
    ("a page process killed: the one that replaces it can collect too", case_page_process_killed_its_successor_collects),
]


def main():
    build = sys.argv[1]
    folder = prepare(build, CLIPS)
    big = None
    try:
        machines = {fn: {"folder": folder} for _, fn in CASES}
        wanted = sys.argv[2:]
        if not wanted or "page_gives_back_big_lists" in wanted:
            big = prepare(build, BIG)
            machines[case_page_gives_back_big_lists] = {"folder": big}
        return run_cases(build, CASES, wanted, machines, label="library road", keep=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if big:
            shutil.rmtree(big, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("library road: could not prepare the library: %s" % e)
        print("library road: 0 passed, 1 failed")
        sys.exit(1)
