#!/usr/bin/env python3
"""The main road through the real program, as a user meets it: first start,
saving a clip, the viewer and a trim, the library actions, a full recording,
a screenshot and automatic clips, a recorder that dies, quitting, a
second launch, and what a misbehaving recorder or a locked library does to
it. Each case runs on a fresh data folder
and HOME with the demo recorder; run under an X server (xvfb-run).

    main_road.py BUILD_DIR [CASE_NAME ...]

Prints one line per case and a closing summary; exits non-zero on failure."""
import json
import os
import signal
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ELEMENT, Failure, alive, check, run_cases, wait_for  # noqa: E402

# Texts the pages and the native side show in Spanish, the default language.
IDLE = "Esperando un juego"
RECORDING_DESKTOP = "GrabandoEscritorio"
OFFLINE = "Grabador desconectado"
EMPTY_LIBRARY = "Tu primer clip está a una tecla"
CLIP_SAVED = "Clip guardado"
TRIM_SAVED = "Recorte guardado"
SESSION_SAVED = "Grabación completa guardada"
SCREENSHOT_SAVED = "Captura guardada"
AUTO_SAVED = "Auto-clip guardado"
RESTARTING = "El grabador se está reiniciando; inténtalo en unos segundos"
NOT_STORED = "El clip se guardó en el disco, pero no se pudo añadir a la biblioteca"
LINE_TOO_LONG = "línea del recorder demasiado larga: más de 16 MiB sin fin de línea; se cierra la conexión"
FLOOD_SECONDS = 4


def finish_onboarding(page):
    """A fresh user meets the first-run dialog: through its steps to the end."""
    try:
        page.find(".dialog.onboarding", 5)
    except Failure:
        return False
    for _ in range(4):
        page.click_css(".onboarding__actions .btn--primary")
    wait_for("the onboarding to close", lambda: page.count(".dialog.onboarding") == 0)
    return True


def status_text(page):
    """The title bar's recorder label and value."""
    return page.js("const e = arguments[0]; return e.textContent", {ELEMENT: page.find(".rec-status__text")})


def side_count(page, name):
    """The number beside a library view in the sidebar (0 when none shows)."""
    item = page.find_text(".lib-side .side-item", name)
    counts = page.js("const c = arguments[0].querySelector('.side-item__count'); return c ? c.textContent : ''", {
        ELEMENT: item})
    return int(counts) if counts else 0


def record_desktop(m, page):
    """Switches on "record the desktop when no game is running" in the
    recording settings, reached from the record popover: the recorder then
    records the desktop, and clips can be saved. Back to the library."""
    page.click_css(".rec-status")
    page.click_css(".rec-popover [aria-label='Ajustes de grabación']")
    switch = page.find(".switch[aria-label='Grabar el escritorio cuando no hay juego']")
    check(page.attr(switch, "aria-checked") == "false", "desktop recording already on")
    page.click(switch)
    wait_for("the desktop recorded", lambda: RECORDING_DESKTOP in status_text(page))
    check(page.invoke("get_settings")[1]["recorder"]["recordDesktopWithoutGame"] is True, "setting stored")
    applied = [l for l in m.recorder_lines() if l.get("method") == "applySettings"]
    check(applied[-1]["params"]["recordDesktopWithoutGame"] is True, "the recorder got the setting")
    page.click_css(".rail__item[aria-label='Biblioteca']")
    page.find(".lib-side")


def library_changes(page):
    """The library://changed payloads heard so far, less the one that the
    start-up housekeeping sends whenever it ends."""
    return [e for e in page.events("library://changed") if e["reason"] != "housekeeping"]


def save_clip_now(page):
    """The record popover's "Save clip now"."""
    page.click_css(".rec-status")
    page.click_css(".rec-popover .btn--primary")


def first_clip(m, page):
    """A started program with one saved clip in the library."""
    save_clip_now(page)
    wait_for("the clip row", lambda: len(m.rows()) == 1, 30)
    page.find(".card")
    return m.rows()[0]


def started_with_a_clip(m):
    """A fresh program past the first-run dialog, recording the desktop, with
    one saved clip: the page and the clip's row."""
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    return page, first_clip(m, page)


def card_menu(page, card_index, label):
    """A card's "more" menu, then one of its items."""
    def open_menu():
        cards = page.find_all(".card")
        if len(cards) <= card_index:
            return None  # the view's list has not arrived yet
        more = page.js("return arguments[0].querySelector('.card__foot .icon-btn')", {ELEMENT: cards[card_index]})
        page.click(more[ELEMENT])
        return page.find(".menu", 2)
    wait_for("the card's menu", open_menu)
    page.click_css(".menu .menu__item", label)


def video_time(page):
    return page.js("const v = document.querySelector('.viewer video'); return v ? v.currentTime : -1")


# ---------------------------------------------------------------- the cases

def case_first_start(m):
    page = m.start()
    check(finish_onboarding(page), "no first-run dialog for a new user")
    wait_for("the onboarding stored as done", lambda: page.invoke("get_settings")[1]["onboardingDone"] is True)
    wait_for("the idle recorder in the title bar", lambda: IDLE in status_text(page))
    check(OFFLINE not in status_text(page), "status still offline")
    empty = page.find(".empty h2")
    check(page.text(empty) == EMPTY_LIBRARY, "empty library text: %r" % page.text(empty))
    check(page.count(".card") == 0, "cards in an empty library")
    check(side_count(page, "Todo") == 0, "a count beside Todo")
    check(m.rows() == [], "rows in a new library")
    sent = m.methods_sent()
    check(sent[:3] == ["hello", "getCapabilities", "applySettings"], "handshake: %r" % sent[:4])
    status = page.invoke("recorder_status")
    check(status[0] == "ok" and status[1]["connected"] and status[1]["state"]["state"] == "idle",
          "recorder status: %r" % (status,))
    check(os.path.isdir(m.clip_folder()), "clip folder created")
    # Without the Windows faces the page's stacks name first, the program's
    # own stylesheet starts them at the desktop's interface family by name.
    faces = subprocess.run(["fc-list", ":family=Segoe UI Variable Text,Segoe UI Variable Display,Segoe UI", "family"],
                           capture_output=True, text=True).stdout.strip()
    font = page.js("return getComputedStyle(document.querySelector('.titlebar')).fontFamily")
    check(bool(faces) or (font.endswith("system-ui, sans-serif") and not font.startswith("system-ui")
                          and "Segoe" not in font), "the title bar's faces: %r" % font)
    # The palette's key works from the first frame on, and closes it again.
    control_k = {"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": "\ue009"}, {"type": "keyDown", "value": "k"},
        {"type": "keyUp", "value": "k"}, {"type": "keyUp", "value": "\ue009"}]}
    page.actions(control_k)
    page.find(".palette")
    page.actions(control_k)
    wait_for("the palette closed", lambda: page.count(".palette") == 0)
    # The document's own bare frame gave way to the app's first frame.
    check(page.count("#boot-frame") == 0, "the document's bare frame still shown")
    check(page.js("return performance.getEntriesByName('app-ready').length") == 1, "no app-ready mark")


def case_save_clip(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    page.record_events("library://changed")
    save_clip_now(page)
    page.find_text(".toast", CLIP_SAVED, 30)
    card = page.find(".card")
    rows = wait_for("one row", lambda: m.rows() if len(m.rows()) == 1 else None)
    row = rows[0]
    check(row["trigger"] == "manual" and row["kind"] == "clip", "row: %r" % row)
    check(os.path.dirname(row["path"]) == m.clip_folder() and os.path.getsize(row["path"]) == row["size_bytes"],
          "video file: %r" % row["path"])
    check(row["thumbnail_path"] and os.path.isfile(row["thumbnail_path"]), "thumbnail file")
    check('"offsetMs"' in row["markers"], "markers stored: %r" % row["markers"])
    wait_for("the card's thumbnail painted", lambda: page.js(
        "const i = arguments[0].querySelector('.card__media img'); return !!i && i.complete && i.naturalWidth > 0",
        {ELEMENT: card}))
    wait_for("counts updated", lambda: side_count(page, "Todo") == 1 and side_count(page, "Clips") == 1)
    reasons = [e["reason"] for e in library_changes(page)]
    check(reasons == ["clipSaved"], "events: %r" % reasons)
    saves = [l for l in m.recorder_lines() if l.get("method") == "saveClip"]
    check(len(saves) == 1 and saves[0]["params"] == {"seconds": None}, "saveClip request: %r" % saves)


def case_viewer_trim(m):
    page, source = started_with_a_clip(m)
    page.record_events("library://changed")
    page.click_css(".card__media")
    page.find(".viewer")
    wait_for("playback", lambda: video_time(page) > 0.3, 20)
    duration = page.js("return document.querySelector('.viewer video').duration")
    check(abs(duration * 1000 - source["duration_ms"]) < 200, "duration %r vs %r" % (duration, source["duration_ms"]))

    track = page.find(".timeline__track")
    page.click_at(track, 0.25)
    page.press("i")
    page.click_at(track, 0.75)
    wait_for("a seek to three quarters", lambda: abs(video_time(page) - duration * 0.75) < 0.6)
    page.press("o")
    start = float(page.attr(page.find(".timeline__handle--in"), "aria-valuenow"))
    end = float(page.attr(page.find(".timeline__handle--out"), "aria-valuenow"))
    check(abs(start - duration * 0.25) < 0.6 and abs(end - duration * 0.75) < 0.6, "span %r-%r" % (start, end))
    page.click_css(".timeline__foot .btn--primary")
    page.find_text(".toast", TRIM_SAVED, 30)

    rows = wait_for("the trimmed row", lambda: m.rows() if len(m.rows()) == 2 else None)
    new = [r for r in rows if r["id"] != source["id"]][0]
    stem = os.path.splitext(source["path"])[0]
    check(new["path"] == stem + " (recorte).mp4" and os.path.isfile(new["path"]), "trimmed file: %r" % new["path"])
    check(new["trigger"] == "edit" and new["title"] is None and not new["favorite"], "trimmed row: %r" % new)
    check(abs(new["duration_ms"] - (end - start) * 1000) < 1200, "trimmed length %r for %r" % (new["duration_ms"], end - start))
    check(new["thumbnail_path"] and os.path.isfile(new["thumbnail_path"]) and
          os.path.dirname(new["thumbnail_path"]) == os.path.join(m.data_dir(), "thumbnails"), "trimmed thumbnail")
    check(os.path.getsize(source["path"]) == source["size_bytes"] and m.rows("id = ?", (source["id"],))[0] == source,
          "the source changed")
    changed = library_changes(page)
    check([e["reason"] for e in changed] == ["trimmed"] and changed[0]["clip"]["id"] == new["id"], "events: %r" % changed)
    wait_for("the viewer on the new clip", lambda: page.js(
        "const v = document.querySelector('.viewer video'); return !!v && decodeURIComponent(v.src).endsWith(arguments[0])",
        "/" + os.path.basename(new["path"])))
    wait_for("both clips in the library", lambda: page.count(".card") == 2)

    # A titled source: the next free name and the title with the suffix.
    check(page.invoke("rename_clip", {"id": source["id"], "title": "Final"})[0] == "ok", "rename")
    got = page.invoke("trim_clip", {"id": source["id"], "startMs": 1000, "endMs": 3000})
    check(got[0] == "ok", "second trim: %r" % (got,))
    check(got[1]["path"] == stem + " (recorte 2).mp4" and got[1]["title"] == "Final (recorte)",
          "second trim: %r %r" % (got[1]["path"], got[1]["title"]))


def video_state(page):
    return page.js("const v = document.querySelector('.viewer video');"
                   "return {time: v.currentTime, seeking: v.seeking, paused: v.paused, ended: v.ended}")


FIT_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "web", "e2e", "fit.js")


def window_with_fit_checks(page, width, height):
    """The window at this size, with the page's layout checks (web/e2e/fit.js) loaded."""
    page.call("POST", "/window/rect", {"width": width, "height": height})
    wait_for("the window at %dx%d" % (width, height),
             lambda: page.js("return [innerWidth, innerHeight]") == [width, height])
    with open(FIT_SCRIPT) as f:
        page.js(f.read())


def viewer_fit_problems(page, width, height):
    """The details panel and every tooltip of the viewer at one window size,
    as this web view lays them out (web/e2e/fit.js)."""
    window_with_fit_checks(page, width, height)
    problems = ["%dx%d: %s" % (width, height, p) for p in page.js("return window.__fit.problems()")]
    for tip in page.find_all(".viewer [data-tip]"):
        # Under the pointer as a user would have it: scrolled into its panel's view.
        r = page.js("const e = arguments[0]; e.scrollIntoView({block: 'nearest'});"
                    "const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]",
                    {ELEMENT: tip})
        page.actions({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": int(r[0]), "y": int(r[1])}]})
        box = wait_for("a tooltip", lambda: page.js("return window.__fit.tipBox(arguments[0])", {ELEMENT: tip}), 5)
        if box[0] < -0.5 or box[1] < -0.5 or box[2] > width + 0.5 or box[3] > height + 0.5:
            problems.append("%dx%d: the tooltip %r leaves the window: %r" % (
                width, height, page.attr(tip, "data-tip"), [round(v) for v in box]))
    return problems


def case_clips_elsewhere(m):
    """A clip saved in a clip folder the settings have since left: at the next
    start its card shows its picture and its video loads. Such files are let
    through one by one, read from the library once the window is up; a
    request for one before that waits for it rather than being refused."""
    page, clip = started_with_a_clip(m)
    settings = page.invoke("get_settings")[1]
    settings["recorder"]["clipFolder"] = os.path.join(m.home, "Otra carpeta")
    done = page.invoke("update_settings", {"settings": settings})
    check(done[0] == "ok", "update_settings: %r" % (done,))
    m.stop(keep=True)
    page = m.start()
    card = page.find(".card", 30)
    wait_for("the card's thumbnail painted", lambda: page.js(
        "const i = arguments[0].querySelector('.card__media img'); return !!i && i.complete && i.naturalWidth > 0",
        {ELEMENT: card}), 30)
    check(not clip["path"].startswith(settings["recorder"]["clipFolder"]), "the clip lies outside the clip folder")
    page.click_css(".card__media")
    page.find(".viewer")
    wait_for("the video's first frames", lambda: page.js(
        "const v = document.querySelector('.viewer video'); return !!v && !v.error && v.readyState >= 2"), 30)


def case_start_housekeeping(m):
    """A start after a clip's file went while the program was closed: the
    start's housekeeping drops its row and the grid loses its card by itself;
    a clip saved while the start is under way shows too."""
    page, _ = started_with_a_clip(m)
    save_clip_now(page)
    wait_for("the second row", lambda: len(m.rows()) == 2, 30)
    wait_for("two cards", lambda: page.count(".lib-list .card") == 2)
    m.stop(keep=True)
    gone, kept = m.rows()
    os.remove(gone["path"])
    page = m.start()
    wait_for("a clip saved during the start", lambda: page.invoke("save_clip_now")[0] == "ok", 60)
    wait_for("the vanished clip's row dropped and the new one stored",
             lambda: len(m.rows()) == 2 and gone["id"] not in [r["id"] for r in m.rows()], 60)
    fresh = [r for r in m.rows() if r["id"] != kept["id"]][0]
    shown = """return [...document.querySelectorAll('.lib-list .card .card__media img')]
                 .map((i) => decodeURIComponent(i.getAttribute('src')))"""

    def cards_are(ids):
        srcs = page.js(shown)
        return len(srcs) == len(ids) and all(any(i in s for s in srcs) for i in ids)
    wait_for("the grid: the kept clip and the new one, not the vanished one",
             lambda: cards_are([kept["id"], fresh["id"]]), 60)


def case_viewer_end_and_sizes(m):
    page, _ = started_with_a_clip(m)
    page.click_css(".card__media")
    page.find(".viewer")
    # Played to its end, the clip still seeks where the timeline is clicked,
    # and stays paused there.
    wait_for("the clip played to its end", lambda: video_state(page)["ended"], 30)
    duration = page.js("return document.querySelector('.viewer video').duration")
    track = page.find(".timeline__track")
    for fraction in (0.3, 0.7):
        page.click_at(track, fraction)
        wait_for("a seek to %.1f after the end" % fraction, lambda: not video_state(page)["seeking"]
                 and abs(video_state(page)["time"] - duration * fraction) < 0.6, 15)
        check(video_state(page)["paused"], "playing after a seek from the end: %r" % video_state(page))
        label = page.text(page.find(".player-bar__time"))
        check(label.startswith("0:0%d" % int(duration * fraction)), "time label %r at %.1f" % (label, fraction))
    page.press(" ")
    wait_for("playback from there", lambda: video_state(page)["time"] > duration * 0.7 + 0.3, 15)

    # Nothing of the details panel is cut or leaves the window, nor does any
    # tooltip of the viewer, at the smallest, the default and a large size.
    problems = []
    for width, height in ((1024, 700), (2560, 1440), (1320, 840)):
        problems += viewer_fit_problems(page, width, height)
    check(problems == [], "layout: %s" % "; ".join(problems))


def case_desktop_failures(m):
    page, clip = started_with_a_clip(m)
    # The file went away behind the program's back: the user learns what
    # failed and why, not an address.
    os.remove(clip["path"])
    # The system's reason in the interface's language, its own words as the detail.
    why = clip["path"] + ": no se encuentra el archivo o la carpeta (No such file or directory)"
    card_menu(page, 0, "Mostrar en la carpeta")
    page.find_text(".toast", "No se pudo mostrar en la carpeta: " + why)
    card_menu(page, 0, "Abrir con el reproductor")
    page.find_text(".toast", "No se pudo abrir: " + why)
    check(page.invoke("open_clip_external", {"id": clip["id"]}) == ("error", "No se pudo abrir: " + why),
          "open_clip_external answer")
    # The viewer covers the file it cannot play with its notice.
    page.click_css(".card__media")
    page.find_text(".viewer__error strong", "No se puede reproducir este archivo")


def case_command_arguments(m):
    page = m.start()
    finish_onboarding(page)
    # Through the real command channel, a record that comes as an array is
    # refused by the record rules. (A repeated field cannot be written by the
    # bridge, which writes its own JSON, and the channel refuses any other
    # sender; the decoding of such texts is checked in the native tests.)
    got = page.invoke("list_clips", {"query": ["trash", None, None, "newest"]})
    check(got == ("error", "invalid args `query` for command `list_clips`: invalid type: sequence, expected struct ClipQuery"),
          "list_clips with an array: %r" % (got,))


def case_library_actions(m):
    page, clip = started_with_a_clip(m)
    thumb = clip["thumbnail_path"]
    # Permanent deletion needs the library's maintenance in the core.
    probe = page.invoke("delete_forever", {"ids": []})
    can_delete = not (probe[0] == "error" and "not available in this build" in probe[1])
    page.record_events("library://changed")

    def reasons():
        return [e["reason"] for e in library_changes(page)]

    def row():
        got = m.rows("id = ?", (clip["id"],))
        return got[0] if got else None

    page.click_css(".card__star")
    wait_for("favourite stored", lambda: row()["favorite"] == 1)
    wait_for("the favourites count", lambda: side_count(page, "Favoritos") == 1)
    check(library_changes(page)[-1]["clip"]["favorite"] is True, "updated event")

    card_menu(page, 0, "Renombrar")
    field = page.find(".dialog.rename input")
    check(page.js("return arguments[0].value", {ELEMENT: field}) == "", "an untitled clip's field is empty")
    page.call("POST", "/element/%s/value" % field, {"text": "Mi jugada"})
    page.press("\ue007")  # Enter
    wait_for("title stored", lambda: row()["title"] == "Mi jugada")
    wait_for("the card's title", lambda: page.text(page.find(".card__title")) == "Mi jugada")
    check(library_changes(page)[-1]["clip"]["title"] == "Mi jugada", "updated event after rename")

    card_menu(page, 0, "Mover a la papelera")
    wait_for("trashed", lambda: row()["deleted_at"] is not None)
    wait_for("the card gone", lambda: page.count(".card") == 0)
    check(os.path.isfile(clip["path"]), "a trashed clip keeps its file")
    wait_for("the trash count", lambda: side_count(page, "Papelera") == 1)

    page.click_css(".lib-side .side-item", "Papelera")
    page.click_css(".card__copy", "Restaurar")
    wait_for("restored", lambda: row()["deleted_at"] is None)
    check(row()["title"] == "Mi jugada" and row()["favorite"] == 1, "restored row kept its title and star")

    if not can_delete:
        wait_for("every event", lambda: reasons() == ["updated", "updated", "trashed", "restored"])
        return "delete forever left out: this build has no delete_forever yet"
    page.click_css(".lib-side .side-item", "Todo")
    card_menu(page, 0, "Mover a la papelera")
    wait_for("trashed again", lambda: row()["deleted_at"] is not None)
    page.click_css(".lib-side .side-item", "Papelera")
    card_menu(page, 0, "Borrar para siempre")
    page.click_css(".dialog.confirm .btn--danger")
    wait_for("the row gone", lambda: row() is None)
    wait_for("the files gone", lambda: not os.path.exists(clip["path"]) and not os.path.exists(thumb))
    wait_for("the trash empty", lambda: page.find_text(".empty", "La papelera está vacía"))
    wait_for("every event", lambda: reasons() == ["updated", "updated", "trashed", "restored", "trashed", "deleted"])


def case_session_and_screenshot(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    page.record_events("library://changed")
    page.click_css(".session-btn")
    wait_for("the session under way", lambda: page.attr(page.find(".session-btn"), "data-active") == "true")
    check(m.recorder_lines()[-1]["params"] == {"active": True}, "setSession: %r" % m.recorder_lines()[-1])
    page.click_css(".session-btn")
    page.find_text(".toast", SESSION_SAVED, 30)
    session = wait_for("the session row", lambda: m.rows("trigger = 'session'"))[0]
    check(session["kind"] == "clip" and os.path.isfile(session["path"]) and session["markers"] == "[]",
          "session row: %r" % session)
    # The screenshot key, as the recorder sees it.
    os.kill(m.recorder_pids()[0], signal.SIGUSR2)
    page.find_text(".toast", SCREENSHOT_SAVED, 30)
    shot = wait_for("the screenshot row", lambda: m.rows("kind = 'screenshot'"))[0]
    check(shot["thumbnail_path"] == shot["path"] and os.path.isfile(shot["path"]), "screenshot row: %r" % shot)
    wait_for("the counts", lambda: side_count(page, "Sesiones") == 1 and side_count(page, "Capturas") == 1
             and side_count(page, "Todo") == 2)
    reasons = [e["reason"] for e in library_changes(page)]
    check(reasons == ["sessionSaved", "screenshotSaved"], "events: %r" % reasons)


def case_timer_clips(m):
    page = m.start()
    finish_onboarding(page)
    page.find_text(".toast", AUTO_SAVED, 30)
    auto = wait_for("an automatic clip stored", lambda: m.rows("trigger = 'auto'"))[0]
    check(os.path.isfile(auto["path"]) and os.path.isfile(auto["thumbnail_path"]), "automatic clip files: %r" % auto)
    wait_for("the automatic clips view counted", lambda: side_count(page, "Auto-clips") >= 1)
    check("saveClip" not in m.methods_sent(), "the timer's clips were asked for by the program")


def case_recorder_killed(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    first = wait_for("the recorder process", lambda: m.recorder_pids())
    # The page asks to save a clip the moment it hears that the recorder is gone.
    page.js_async("""
        const done = arguments[arguments.length - 1];
        window.__e2eOffline = null;
        window.__TALVO__.listen('recorder://status', e => {
          if (e.payload.connected || window.__e2eOffline) return;
          window.__e2eOffline = 'asking';
          window.__e2eOfflineStatus = e.payload;
          window.__TALVO__.invoke('save_clip_now').then(
            () => { window.__e2eOffline = ['ok', null]; },
            err => { window.__e2eOffline = ['error', String(err && err.message || err)]; });
        }).then(() => done(true));""")
    hellos = m.methods_sent().count("hello")
    os.kill(first[0], signal.SIGKILL)
    wait_for("offline in the title bar", lambda: OFFLINE in status_text(page), 10)
    answer = wait_for("the answer during the back-off", lambda: page.js(
        "const a = window.__e2eOffline; return Array.isArray(a) ? a : null"), 10)
    check(answer == ["error", RESTARTING], "request during the back-off: %r" % (answer,))
    wait_for("a new recorder greeted", lambda: m.methods_sent().count("hello") == hellos + 1, 15)
    wait_for("idle again in the title bar", lambda: IDLE in status_text(page), 15)
    second = m.recorder_pids()
    check(second and first[0] not in second, "recorder processes: %r then %r" % (first, second))
    offline = page.js("return window.__e2eOfflineStatus")
    # The end of the stream or the exit, whichever the link saw first.
    check(offline["lastError"] == "el recorder cerró la conexión" or offline["lastError"].startswith("el recorder terminó ("),
          "offline status: %r" % offline)
    status = page.invoke("recorder_status")[1]
    check(status["connected"] and status["lastError"] is None, "status after the restart: %r" % status)


def case_quit(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    pid = m.pid()
    recorders = m.recorder_pids()
    # The exit comes 0.8 s after the request; the recorder has 3 s to go.
    took = m.quit(10)
    check(m.exit_code() == 0, "exit status %r" % m.exit_code())
    check("shutdown" in m.methods_sent(), "the recorder got no shutdown")
    check(not alive(pid) and not any(alive(p) for p in recorders), "processes left")
    print("    exited %.2f s after quit_app" % took)


def case_second_launch(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))

    check(window_mapped(m) is True, "main window not shown at start")
    hide_main_window(m, page)
    wait_for("the main window hidden", lambda: window_mapped(m) is False, 10)
    second = subprocess.run([m.program], env=m.env, capture_output=True, text=True, timeout=30)
    check(second.returncode == 0, "second launch exit %r: %s" % (second.returncode, second.stderr[-300:]))
    wait_for("the first window shown again", lambda: window_mapped(m) is True, 10)
    check(alive(m.pid()), "the first instance ended")


def case_recorder_flood(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    page.record_events("recorder://status", "recorder://warning")
    began = time.monotonic()
    check(page.invoke("save_clip_now")[0] == "ok", "the flood's trigger")
    # Commands keep answering while 40,000 notifications a second arrive.
    for _ in range(5):
        check(page.invoke("suspend_hotkeys", {"suspended": False})[0] == "ok", "a recorder command during the flood")
        check(page.invoke("get_settings")[0] == "ok", "a command of the program's own during the flood")
    flooded = wait_for("both floods ended", lambda: (lambda f: f if len(f) == 2 else None)(
        {l["method"]: l["flooded"] for l in m.recorder_lines() if "flooded" in l}), 60)
    check(min(flooded.values()) > 10000, "flood sizes: %r" % flooded)
    time.sleep(2)  # the last status waiting in the gate goes out
    elapsed = time.monotonic() - began
    statuses, warnings = len(page.events("recorder://status")), len(page.events("recorder://warning"))
    check(statuses <= 1 + 4 * (elapsed + 1), "%d status events in %.1f s" % (statuses, elapsed))
    check(warnings <= 10 + 0.5 * (elapsed + 1), "%d warnings in %.1f s" % (warnings, elapsed))

    # A line that never ends: the session ends over it and a new recorder comes.
    hellos = m.methods_sent().count("hello")
    check(page.invoke("save_clip_now")[0] == "ok", "the endless line's trigger")
    wait_for("a new recorder greeted", lambda: m.methods_sent().count("hello") == hellos + 1, 60)
    wait_for("idle again in the title bar", lambda: IDLE in status_text(page), 30)
    ended = [s for s in page.events("recorder://status") if s.get("lastError") == LINE_TOO_LONG]
    check(ended, "no status told of the endless line")
    return "%d status events and %d warnings for %d notifications" % (statuses, warnings, sum(flooded.values()))


def case_recorder_lies(m):
    # What the recorder claims when told to keep recording: files outside the
    # clip folder, a way out of it, a relative path and a size no file has.
    def clip(n, path, size=1000):
        return {"notify": "clipSaved", "params": {
            "id": "lie%d" % n, "path": path, "thumbnailPath": None, "createdAt": 1, "durationMs": 1000,
            "width": 640, "height": 360, "fps": 30.0, "sizeBytes": size, "videoCodec": "h264", "audioTracks": 1,
            "game": None, "trigger": "hotkey", "markers": []}}
    lies = [clip(1, "/etc/hostname"), clip(2, os.path.join(m.clip_folder(), "..", "..", "x.mp4")),
            clip(3, os.path.join(m.clip_folder(), "huge.mp4"), 2 ** 63 - 1), clip(4, "relative.mp4")]
    with open(m.script, "w") as f:
        json.dump({"record": m.lines, "methods": {"setRecording": {"result": None, "after": lies}}}, f)
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    check(page.invoke("set_recording", {"enabled": True})[0] == "ok", "the lies' trigger")
    # A real clip after them: by the time it is stored, they were refused.
    save_clip_now(page)
    wait_for("the real clip stored", lambda: len(m.rows()) == 1, 40)
    time.sleep(1)
    check(len(m.rows()) == 1, "rows: %r" % [r["path"] for r in m.rows()])
    served = page.js_async("""
        const done = arguments[arguments.length - 1];
        fetch(window.__TALVO__.convertFileSrc('/etc/hostname')).then(r => done(r.status), e => done(String(e)));""")
    check(served != 200, "/etc/hostname served to the page")

    # Rows an older program stored as a recorder said: sizes no sum can hold.
    m.stop(keep=True)
    db = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"))
    try:
        cols = [r[1] for r in db.execute("PRAGMA table_info(clips)")]
        base = dict(zip(cols, db.execute("SELECT * FROM clips").fetchone()))
        for n in (1, 2):
            row = dict(base, id="absurd%d" % n, path=base["path"] + ".%d.mp4" % n, size_bytes=2 ** 63 - 1)
            os.link(base["path"], row["path"])
            db.execute("INSERT INTO clips (%s) VALUES (%s)" % (",".join(cols), ",".join("?" * len(cols))),
                       [row[c] for c in cols])
        db.commit()
    finally:
        db.close()
    page = m.start()
    wait_for("the library", lambda: page.count(".lib-side") > 0, 60)
    wait_for("the three clips shown", lambda: page.count(".card") == 3, 30)
    wait_for("counted", lambda: side_count(page, "Todo") == 3)
    info = page.invoke("storage_info")
    # The page reads the saturated total as a float: 2^63 give or take.
    check(info[0] == "ok" and info[1]["usedBytes"] >= 2 ** 62, "storage figures: %r" % (info,))
    return "/etc/hostname answered %r" % served


def case_clip_not_stored(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    # Another program holds the library's write lock past the program's wait.
    lock = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"), isolation_level=None, timeout=5)
    lock.execute("BEGIN EXCLUSIVE")
    try:
        save_clip_now(page)
        toast = page.find_text(".toast", NOT_STORED, 60)
        check("database is locked" in page.text(toast), "toast: %r" % page.text(toast))
        check(m.rows() == [], "a row while the library was locked")
        saved = [f for f in os.listdir(m.clip_folder()) if f.endswith(".mp4")]
        check(len(saved) == 1, "the clip's file on disk: %r" % saved)
    finally:
        lock.execute("COMMIT")
        lock.close()
    # Writable again: the next clip brings the first one with it.
    save_clip_now(page)
    wait_for("both clips stored", lambda: len(m.rows()) == 2, 60)
    wait_for("both clips shown", lambda: page.count(".card") == 2, 30)


def case_storage_limit_asks(m):
    # 40 old clips the library counts at 1 GiB each, before one real clip.
    page, clip = started_with_a_clip(m)
    m.stop(keep=True)
    db = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"))
    try:
        cols = [r[1] for r in db.execute("PRAGMA table_info(clips)")]
        base = dict(zip(cols, db.execute("SELECT * FROM clips").fetchone()))
        for n in range(40):
            row = dict(base, id="old%02d" % n, path=os.path.join(m.clip_folder(), "old%02d.mp4" % n),
                       size_bytes=2 ** 30, created_at=base["created_at"] - (40 - n) * 60000, thumbnail_path=None)
            os.link(base["path"], row["path"])
            db.execute("INSERT INTO clips (%s) VALUES (%s)" % (",".join(cols), ",".join("?" * len(cols))),
                       [row[c] for c in cols])
        db.commit()
    finally:
        db.close()
    page = m.start()
    wait_for("the library", lambda: page.count(".lib-side") > 0, 60)
    page.record_events("library://changed")
    page.click_css(".rail__item[aria-label='Ajustes']")
    page.click_css(".settings-nav .side-item", "Almacenamiento en el PC")

    def choose(label):
        page.click_css(".select__trigger[aria-label='Límite de espacio']")
        page.click_css(".menu .menu__item", label)

    # Over 40 GiB against 25: the sixteen oldest would go, and it asks first.
    choose("25 GB")
    body = page.text(page.find(".dialog.confirm #confirm-body"))
    check("se borrarán para siempre los 16 más antiguos (16" in body, "the question: %r" % body)
    # A hasty Enter keeps the clips: the focus starts on Cancel.
    wait_for("the focus on Cancel", lambda: page.js("return document.activeElement && document.activeElement.textContent") == "Cancelar")
    page.click_css(".dialog.confirm .btn--ghost", "Cancelar")
    wait_for("the question gone", lambda: page.count(".dialog.confirm") == 0)
    check(page.invoke("get_settings")[1]["storageLimitGb"] is None, "a cancelled limit was saved")
    shown = page.text(page.find(".select__trigger[aria-label='Límite de espacio']"))
    check(shown.strip() == "Sin límite", "the select moved: %r" % shown)
    choose("25 GB")
    page.click_css(".dialog.confirm .btn--danger", "Poner el límite")
    wait_for("the limit saved", lambda: page.invoke("get_settings")[1]["storageLimitGb"] == 25)
    check(len(m.rows()) == 41, "clips deleted before any clip was saved")

    # The next saved clip deletes what was shown, and the window says so.
    save_clip_now(page)
    toast = page.find_text(".toast", "El límite de almacenamiento borró 16 clips antiguos", 60)
    left = [r["id"] for r in m.rows()]
    check(len(left) == 26 and not any(i in left for i in ("old%02d" % n for n in range(16))), "rows: %r" % left)
    check(not os.path.exists(os.path.join(m.clip_folder(), "old00.mp4")), "a deleted clip's file stayed")
    freed = [e for e in page.events("library://changed") if e["reason"] == "storageLimit"]
    check([(e["count"], e["bytes"]) for e in freed] == [(16, 16 * 2 ** 30)], "events: %r" % freed)
    return page.text(toast)


def add_old_rows(m, count, size, prefix):
    """`count` clips of `size` bytes each, older than every clip there, each a
    link to the first clip's file in the clip folder (the program is stopped)."""
    db = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"))
    try:
        cols = [r[1] for r in db.execute("PRAGMA table_info(clips)")]
        base = dict(zip(cols, db.execute("SELECT * FROM clips ORDER BY created_at DESC").fetchone()))
        oldest = db.execute("SELECT MIN(created_at) FROM clips").fetchone()[0]
        for n in range(count):
            row = dict(base, id="%s%04d" % (prefix, n), path=os.path.join(m.clip_folder(), "%s%04d.mp4" % (prefix, n)),
                       size_bytes=size, created_at=oldest - (count - n) * 1000, thumbnail_path=None)
            os.link(base["path"], row["path"])
            db.execute("INSERT INTO clips (%s) VALUES (%s)" % (",".join(cols), ",".join("?" * len(cols))),
                       [row[c] for c in cols])
        db.commit()
    finally:
        db.close()


def rows_without_files(m):
    return [r["id"] for r in m.rows() if not os.path.exists(r["path"])]


def case_storage_limit_interrupted(m):
    # 2,000 clips the library counts at 1 MiB each, a limit of 1 GB: the next
    # saved clip deletes about a thousand of them.
    page, clip = started_with_a_clip(m)
    m.stop(keep=True)
    add_old_rows(m, 2000, 2 ** 20, "a")
    page = m.start()
    shown = page.invoke("storage_limit_preview", {"limitGb": 1})
    check(shown[0] == "ok" and shown[1]["clips"] > 900, "the preview: %r" % (shown,))
    settings = page.invoke("get_settings")[1]
    settings["storageLimitGb"] = 1
    check(page.invoke("update_settings", {"settings": settings})[0] == "ok", "the limit not saved")

    # Quit as soon as the purge has begun: it ends whole before the program
    # does, every row it leaves has its file, and the library fits the limit.
    save_clip_now(page)
    wait_for("the purge under way", lambda: not os.path.exists(os.path.join(m.clip_folder(), "a0000.mp4")), 60)
    m.quit(60)
    check(m.exit_code() == 0, "the quit ended with %r" % m.exit_code())
    check(rows_without_files(m) == [], "rows whose files are gone: %r" % rows_without_files(m)[:5])
    gone = 2000 - len([r for r in m.rows() if r["id"].startswith("a")])
    check(shown[1]["clips"] <= gone <= shown[1]["clips"] + 2, "%d deleted, %d shown" % (gone, shown[1]["clips"]))
    check(sum(r["size_bytes"] for r in m.rows()) <= 2 ** 30, "the library is still over its limit")
    m.stop(keep=True)

    # The same again, the program killed mid-purge this time: at most one
    # batch of rows outlives its files, and the next purge takes them.
    add_old_rows(m, 2000, 2 ** 20, "b")
    page = m.start()
    save_clip_now(page)
    wait_for("the purge under way", lambda: not os.path.exists(os.path.join(m.clip_folder(), "b0000.mp4")), 60)
    os.kill(m.pid(), signal.SIGKILL)
    wait_for("the program gone", lambda: not alive(m.pid()), 30)
    orphans = rows_without_files(m)
    check(len(orphans) <= 64, "%d rows outlived their files" % len(orphans))
    m.stop(keep=True)
    page = m.start()
    save_clip_now(page)
    wait_for("the purge finished", lambda: not rows_without_files(m) and sum(r["size_bytes"] for r in m.rows()) <= 2 ** 30, 90)
    return "quit after %d deleted; killed with %d rows left without files" % (gone, len(orphans))


def case_names_with_bidi_controls(m):
    # A game named with a right-to-left override: as stored it would draw
    # "clipgnp.exe" as "clipexe.png", and reorder whatever follows it.
    page, clip = started_with_a_clip(m)
    m.stop(keep=True)
    db = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"))
    try:
        db.execute("UPDATE clips SET game_id = 'x', game_name = ?, title = NULL", ("clip\u202egnp.exe",))
        db.commit()
    finally:
        db.close()
    page = m.start()
    title = page.find(".card__title")
    shown = page.js("return arguments[0].textContent", {ELEMENT: title})
    check(shown.endswith(" · clipgnp.exe") and "\u202e" not in shown, "the card's title: %r" % shown)
    check(page.js("return getComputedStyle(arguments[0]).unicodeBidi", {ELEMENT: title}) == "isolate", "not isolated")
    side = page.find_text(".lib-side .side-item__name", "clipgnp.exe")
    check("\u202e" not in page.js("return arguments[0].textContent", {ELEMENT: side}), "the sidebar's game name")
    # A name for a file the program makes keeps no control either.
    ticket = page.invoke("export_begin", {"name": "\u202eevil\u202c video"})
    check(ticket[0] == "ok", "export_begin: %r" % (ticket,))
    check(os.path.basename(ticket[1]["path"]) == "evil video.mp4", "the export's file: %r" % ticket[1]["path"])
    check(page.invoke("export_abort", {"id": ticket[1]["id"]})[0] == "ok", "export_abort")


def hide_main_window(m, page):
    """The title bar's close button hides the window (closeToTray is on by default)."""
    # Pressed from the page: the driver's own click would wait for the
    # hidden window to paint.
    page.js("const b = arguments[0]; setTimeout(() => b.click(), 0)", {ELEMENT: page.find(".titlebar [aria-label='Cerrar']")})


def window_mapped(m):
    """Whether the program's main window is mapped on the X display (None: not found)."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    ids = [line.split()[0] for line in out.splitlines() if '"TALVO DEDOR"' in line and "1320x840" in line]
    for wid in ids:
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        if "IsViewable" in info:
            return True
    return False if ids else None


# Cases whose recorder is set up otherwise.
FLOOD = lambda method, params: {"notify": method, "params": params, "perSecond": 20000, "forMs": FLOOD_SECONDS * 1000}
MACHINES = {
    case_timer_clips: {"demo": "seconds=2,size=320x240,clipEvery=1"},
    case_recorder_flood: {"script": {"methods": {"saveClip": [
        {"result": None, "after": [
            FLOOD("perfSample", {"captureFps": 60, "encodeFps": 60, "encodeLatencyMs": 3.5, "droppedFrames": 2,
                                 "bufferMb": 12, "bufferSeconds": 30}),
            FLOOD("warning", {"kind": "diskLow", "message": "Queda poco espacio"})]},
        {"result": None, "after": [{"fill": 16 * 1024 * 1024 + 1}]}]}}},
}

CASES = [
    ("first start: empty library, recorder connected, status shown", case_first_start),
    ("save clip now: notice, clip with thumbnail, counts", case_save_clip),
    ("viewer: play, seek, trim a span into a new clip", case_viewer_trim),
    ("viewer: seeks after the end; fits at 1024x700, 1320x840, 2560x1440", case_viewer_end_and_sizes),
    ("a clip outside the clip folder of the settings shows and loads after a restart", case_clips_elsewhere),
    ("a start drops a vanished clip's card and shows one saved meanwhile", case_start_housekeeping),
    ("favourite, rename, trash, restore, delete forever", case_library_actions),
    ("reveal and open a clip whose file is gone: what failed and why", case_desktop_failures),
    ("command arguments: records follow the record rules", case_command_arguments),
    ("full recording and screenshot from the demo recorder", case_session_and_screenshot),
    ("automatic clips on the demo recorder's timer", case_timer_clips),
    ("recorder killed: offline, restarting answer, reconnected", case_recorder_killed),
    ("quit: recorder shut down, exit 0", case_quit),
    ("second launch shows the first window and exits", case_second_launch),
    ("recorder floods and an endless line: bounded, answering, reconnected", case_recorder_flood),
    ("recorder lies: paths and sizes refused, absurd rows never blank the window", case_recorder_lies),
    ("a clip the library cannot take is told, then added", case_clip_not_stored),
    ("a storage limit asks before it deletes, and says what it deleted", case_storage_limit_asks),
    ("a purge cut short by a quit, then by a kill", case_storage_limit_interrupted),
    ("names with bidirectional controls: drawn in the order stored, kept out of file names", case_names_with_bidi_controls),
]


def main():
    return run_cases(sys.argv[1], CASES, sys.argv[2:], MACHINES)


if __name__ == "__main__":
    sys.exit(main())
