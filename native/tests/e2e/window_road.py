#!/usr/bin/env python3
"""The real window as a keyboard user and a careful reader meet it: the
focus kept inside the first-run dialog, a confirmation and the viewer, a card
opened with Enter, arrows between cards, a card's menu that stays open while
the grid scrolls its card away; and, in the English interface, a clip folder
that cannot take clips told in English on the status, the record popover and
the storage page until it is mended. One fresh data folder and HOME per case,
with the demo recorder; run under an X server (xvfb-run).

    window_road.py BUILD_DIR [CASE_NAME ...]

Prints one line per case and a closing summary; exits non-zero on failure."""
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ELEMENT, check, run_cases, wait_for  # noqa: E402
from main_road import IDLE, finish_onboarding, record_desktop, save_clip_now, status_text  # noqa: E402

TAB, ENTER, ESCAPE, SHIFT = "\ue004", "\ue007", "\ue00c", "\ue008"
LEFT, RIGHT, DOWN = "\ue012", "\ue014", "\ue015"
PAGE_DOWN, END, HOME = "\ue00f", "\ue010", "\ue011"

# What has the focus: its accessible name, else its text, and the closest of
# the given parts of the window holding it.
FOCUSED = """
const el = document.activeElement;
if (!el || el === document.body) return ['(body)', ''];
const name = el.getAttribute('aria-label') || (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' ? 'field' : (el.textContent || '').trim());
const part = arguments[0].find(sel => el.closest(sel)) || '';
return [name, part];"""


def focused(page, *parts):
    return page.js(FOCUSED, list(parts))


def tab_walk(page, presses, inside, shift=False):
    """Presses Tab; the names reached and those that were outside `inside`."""
    names, outside = [], []
    for _ in range(presses):
        if shift:
            page.actions({"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": SHIFT}, {"type": "keyDown", "value": TAB},
                {"type": "keyUp", "value": TAB}, {"type": "keyUp", "value": SHIFT}]})
        else:
            page.press(TAB)
        name, part = focused(page, inside)
        names.append(name)
        if part != inside:
            outside.append(name)
    return names, outside


def library_of(m, page, total):
    """The program restarted on a library of `total` clips (hard links of the
    one saved clip, a minute apart) and one clip in the trash."""
    save_clip_now(page)
    wait_for("the clip row", lambda: len(m.rows()) == 1, 40)
    m.stop(keep=True)
    db = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"))
    try:
        cols = [r[1] for r in db.execute("PRAGMA table_info(clips)")]
        base = dict(zip(cols, db.execute("SELECT * FROM clips").fetchone()))
        folder = os.path.join(m.clip_folder(), "keys")
        os.makedirs(folder, exist_ok=True)
        for i in range(total):
            row = dict(base, id="keys%04d" % i, path=os.path.join(folder, "clip %03d.mp4" % i),
                       created_at=base["created_at"] - (i + 1) * 60_000, title="Clip %03d" % i,
                       deleted_at=base["created_at"] if i == total - 1 else None)
            os.link(base["path"], row["path"])
            db.execute("INSERT INTO clips (%s) VALUES (%s)" % (",".join(cols), ",".join("?" * len(cols))),
                       [row[c] for c in cols])
        db.commit()
    finally:
        db.close()
    page = m.start()
    wait_for("the cards", lambda: page.count(".card") >= min(8, total), 60)
    return page


def case_dialogs(m):
    page = m.start()
    page.find(".dialog.onboarding")
    # The first-run dialog holds the focus: Tab never reaches the window behind it.
    _, outside = tab_walk(page, 8, ".dialog.onboarding")
    check(outside == [], "Tab left the first-run dialog for %r" % outside)
    page.click_css(".onboarding__actions .btn--primary")
    _, outside = tab_walk(page, 10, ".dialog.onboarding", shift=True)
    check(outside == [], "Shift+Tab left the first-run dialog for %r" % outside)
    for _ in range(3):
        page.click_css(".onboarding__actions .btn--primary")
    wait_for("the onboarding to close", lambda: page.count(".dialog.onboarding") == 0)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    page = library_of(m, page, 3)

    # Emptying the trash asks first, its focus on the safe choice, and a
    # hasty Enter deletes nothing.
    page.click_css(".lib-side .side-item", "Papelera")
    button = page.find_text(".trash-note .btn", "Vaciar papelera")
    page.js("arguments[0].focus()", {ELEMENT: button})
    page.press(ENTER)
    page.find(".dialog.confirm")
    check(focused(page)[0] == "Cancelar", "the confirmation opened on %r" % focused(page)[0])
    names, outside = tab_walk(page, 4, ".dialog.confirm")
    check(outside == [] and names == ["Borrar para siempre", "Cancelar", "Borrar para siempre", "Cancelar"],
          "Tab in the confirmation: %r" % names)
    page.press(ENTER)
    wait_for("the confirmation closed", lambda: page.count(".dialog.confirm") == 0)
    check(focused(page)[0] == "Vaciar papelera", "the focus went to %r" % focused(page)[0])
    check(len(m.rows("deleted_at IS NOT NULL")) == 1, "the trash was emptied")


def case_grid_and_viewer(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    page = library_of(m, page, 60)

    # One tab stop for the grid; the arrows go from card to card.
    check(page.count('.card[tabindex="0"]') == 1, "tab stops in the grid: %d" % page.count('.card[tabindex="0"]'))
    first = page.find(".card")
    page.js("arguments[0].focus()", {ELEMENT: first})
    title = lambda: page.js("const c = document.activeElement.closest('.card');"  # noqa: E731
                            "return c ? c.querySelector('.card__title').textContent : ''")
    start = title()
    page.press(RIGHT)
    second = title()
    check(second not in ("", start), "ArrowRight stayed on %r" % start)
    page.press(DOWN)
    below = title()
    check(below not in ("", second), "ArrowDown stayed on %r" % second)

    # Enter opens the viewer, which takes the focus; Tab reaches its details
    # and never the library under it.
    page.press(ENTER)
    wait_for("the viewer", lambda: page.count(".viewer") == 1)
    check(page.attr(page.find(".viewer"), "aria-label") == below, "the viewer shows another clip")
    names, outside = tab_walk(page, 45, ".viewer")
    check(outside == [], "Tab left the viewer for %r" % outside[:5])
    for name in ("Añadir a favoritos", "Mover a la papelera", "Cerrar", "field"):
        check(any(name in n for n in names), "%r not reached in the viewer: %r" % (name, names))
    check(any("Discord" in n for n in names), "the Discord copy not reached: %r" % names)
    page.js("document.querySelector('.viewer').focus()")
    page.press(ESCAPE)
    wait_for("the viewer closed", lambda: page.count(".viewer") == 0)
    check(title() == below, "the focus came back to %r, not the card opened" % title())

    # The card's menu, opened from the keyboard, stays open while the list
    # scrolls its card far away, and acts on that card.
    more = page.js("return document.activeElement.closest('.card').querySelector('[aria-haspopup=menu]')")
    page.js("arguments[0].focus()", more)
    page.press(ENTER)
    page.find(".menu")
    check(focused(page, ".menu")[1] == ".menu", "the menu did not take the focus")
    # Opened from the second row, once its opening animation is over, it is
    # whole inside the window.
    wait_for("the menu inside the window", lambda: page.js(
        "const r = document.querySelector('.menu').getBoundingClientRect();"
        "return r.top >= 8 && r.bottom <= window.innerHeight - 8 + 0.5 && getComputedStyle(document.querySelector('.menu')).opacity === '1'"),
        10)
    page.js("document.querySelector('.lib-scroll').scrollBy(0, 4000)")
    wait_for("the card scrolled out of the page",
             lambda: page.js("return ![...document.querySelectorAll('.card__title')].some(t => t.textContent === arguments[0])",
                             below))
    check(page.count(".menu") == 1, "the menu closed when the grid scrolled")
    page.click_css(".menu .menu__item", "Renombrar")
    field = page.find(".dialog.rename input")
    typed = page.js("return arguments[0].value", {ELEMENT: field})
    check(typed == below, "the rename dialog is for %r" % typed)
    _, outside = tab_walk(page, 5, ".dialog.rename")
    check(outside == [], "Tab left the rename dialog for %r" % outside)
    page.press(ESCAPE)
    wait_for("the rename dialog closed", lambda: page.count(".dialog.rename") == 0)

    # Far down by key: a page at a time, each press waiting for the focus to
    # land, ends where a burst of the same presses (faster than the rows are
    # built) does; End then Home at once come back to the first card.
    shown = m.rows("deleted_at IS NULL")
    first_id, last_id = shown[-1]["id"], shown[0]["id"]
    page.js("document.querySelector('.lib-scroll').scrollTop = 0")
    card = "document.querySelector('.card[data-clip-id=\"%s\"]')" % first_id
    wait_for("the first card built", lambda: page.js("return !!" + card))
    page.js(card + ".focus()")
    focused_id = lambda: page.js("return document.activeElement.getAttribute('data-clip-id')")  # noqa: E731
    wait_for("the first card focused", lambda: focused_id() == first_id)
    for _ in range(3):
        was = focused_id()
        page.press(PAGE_DOWN)
        wait_for("Page Down moved", lambda: focused_id() not in (None, was))
    paged = focused_id()

    def burst(*keys):
        page.actions({"type": "key", "id": "keyboard", "actions": [
            step for key in keys for step in ({"type": "keyDown", "value": key}, {"type": "keyUp", "value": key})]})

    page.press(HOME)
    wait_for("Home on the first card", lambda: focused_id() == first_id)
    burst(PAGE_DOWN, PAGE_DOWN, PAGE_DOWN)
    wait_for("the burst of Page Down on %r" % paged, lambda: focused_id() == paged)
    burst(END, HOME)
    wait_for("End then Home on the first card", lambda: focused_id() == first_id)
    page.press(END)
    wait_for("End on the oldest clip", lambda: focused_id() == last_id)
    # Scrolled back to the top by hand, the focused card's row leaves the
    # page: the list holds the focus, and the next key moves on from that card.
    page.js("document.querySelector('.lib-scroll').scrollTop = 0")
    wait_for("the oldest clip's card out of the page",
             lambda: page.js("return !document.querySelector('.card[data-clip-id=\"%s\"]')" % last_id))
    check(page.js("return document.activeElement.classList.contains('lib-list')"),
          "the focus went to %r" % focused(page)[0])
    page.press(LEFT)
    wait_for("Left from the oldest clip", lambda: focused_id() == shown[1]["id"])


def case_unusable_folder_in_english(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    # English chosen as a user does, in the general settings.
    page.click_css(".rail__item[aria-label='Ajustes']")
    page.click_css(".settings-nav .side-item", "General")
    page.click_css(".select__trigger[aria-label='Idioma']")
    page.click_css(".menu .menu__item", "English")
    wait_for("the English interface", lambda: "Recording" in status_text(page))
    page.click_css(".rail__item[aria-label='Library']")
    # Something else took the clip folder's name: no clip can be saved there.
    folder = m.clip_folder()
    os.rename(folder, folder + ".moved")
    with open(folder, "w") as f:
        f.write("not a folder")
    save_clip_now(page)
    toast = page.find_text(".toast", "Couldn't save the clip", 60)
    said = page.text(toast)
    check("part of the path isn't a folder (Not a directory)" in said and "no se pudo" not in said,
          "the failure, in English: %r" % said)
    # Said on the status until mended, in the popover and on the storage page too.
    wait_for("the status tells", lambda: "Clip folder" in status_text(page) and "Can't be used" in status_text(page), 30)
    page.click_css(".rec-status")
    problem = page.text(page.find(".rec-problem"))
    check(problem.startswith("Clips can't be saved in the clip folder"), "popover: %r" % problem)
    page.click_css(".rec-problem .btn")
    note = page.text(page.find(".set-note--warn"))
    check("Clips can't be saved in the clip folder" in note, "storage page: %r" % note)
    os.remove(folder)
    os.rename(folder + ".moved", folder)
    wait_for("the warning gone once mended", lambda: page.count(".set-note--warn") == 0, 30)
    wait_for("the status back", lambda: "Clip folder" not in status_text(page), 30)


CASES = [
    ("dialogs keep the focus: first run, emptying the trash (safe choice first)", case_dialogs),
    ("grid, viewer and a card's menu from the keyboard", case_grid_and_viewer),
    ("an unusable clip folder, in English: told until mended", case_unusable_folder_in_english),
]


def main():
    build = sys.argv[1]
    return run_cases(build, CASES, sys.argv[2:], label="window e2e")


if __name__ == "__main__":
    sys.exit(main())
