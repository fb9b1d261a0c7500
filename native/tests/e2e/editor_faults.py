#!/usr/bin/env python3
"""Exports when things go wrong, in the real program: the Discord destination
on a clip that is hard to compress, whose file must fit its limit or be
refused clearly; an export cut short by the page's process ending, by the
program being killed and by a quit, which must leave no work file and be said
after the restore; an export onto a full disk (a small tmpfs, as root); and a
clip whose file is gone; an export whose every frame is drawn, which must get
the bit rate asked. The share copies' own cases are in share_faults.py,
which uses the fixtures and helpers here. The fixtures are made with ffmpeg at
run time. Each case on a fresh data folder and HOME; run under an X server
(xvfb-run) with a session bus (dbus-run-session).

    editor_faults.py BUILD_DIR [CASE_NAME ...]

No case may leave a line of the page's process ending in the program's
standard error unless it ends the process on purpose."""
import ctypes
import ctypes.util
import glob
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ELEMENT, Failure, alive, check, run_cases, wait_for  # noqa: E402
from main_road import IDLE, card_menu, finish_onboarding, record_desktop, save_clip_now, status_text  # noqa: E402
from editor_road import (PAGE_ENDED, check_sound, end_page_process, open_editor, page_ends, stderr_text,  # noqa: E402
                         web_processes)

LIMIT = 10_000_000
FITS = int(LIMIT * 0.985)
TOO_BIG = "No cabe en 10 MB ni con la calidad más baja"
SHARE_FAILED = "No se pudo preparar para Discord"
GONE = "El archivo ya no está en el disco"
LOST_SHARE = "La copia para Discord que se estaba preparando se perdió"
LOST_EXPORT = "La exportación que estaba en marcha se perdió"
DISK_FULL = "No queda espacio en el disco"


# ---------------------------------------------------------------- fixtures

def make_hard_clip(path, seconds=6):
    """Fast-changing noise at 720p60 with a tone: the picture no encoder can
    squeeze, at about 3 MB a second so the file is well over the limit."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=60,noise=alls=100:allf=t+u",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                    "-t", str(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "24M",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", path], check=True)


def imported(m, page, path):
    """The file brought into the library by a folder import; its row."""
    got = page.invoke("import_folder", {"path": os.path.dirname(path)})
    check(got == ("ok", 1), "import: %r" % (got,))
    rows = wait_for("the imported row", lambda: [r for r in m.rows() if r["path"] == path], 30)
    page.find(".card", 30)
    return rows[0]


def started(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    return page


def with_hard_clip(m):
    page = started(m)
    folder = os.path.join(m.home, "Videos", "Duro")
    os.makedirs(folder)
    path = os.path.join(folder, "Ruido.mp4")
    make_hard_clip(path)
    row = imported(m, page, path)
    check(row["size_bytes"] > LIMIT, "the hard clip is only %d bytes" % row["size_bytes"])
    return page, row


def share_dir(m):
    return os.path.join(m.data_dir(), "share")


def share_files(m, pattern="*"):
    return sorted(glob.glob(os.path.join(share_dir(m), "*", pattern)))


def open_viewer(page, index=0):
    """Opens the viewer on a card; again when the grid was redrawn under the
    click (the library refreshes after the start's housekeeping)."""
    def attempt():
        cards = page.find_all(".card")
        if len(cards) <= index:
            return None
        page.click(page.js("return arguments[0].querySelector('.card__media')", {ELEMENT: cards[index]})[ELEMENT])
        return page.find(".viewer", 3)
    wait_for("the viewer open", attempt, 60)


def toast_texts(page):
    return page.js("return [...document.querySelectorAll('.toast')].map(t => t.innerText)")


def toast_with(page, text, timeout):
    return wait_for("a notice with %r" % text, lambda: [t for t in toast_texts(page) if text in t], timeout)[0]


# ---------------------------------------------------------------- the clipboard

class _XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("selection", _XSelectionEvent), ("pad", ctypes.c_long * 24)]


def clipboard_uris(timeout=10.0):
    """The file addresses on the X clipboard (text/uri-list), [] when no
    program holds the clipboard."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x11.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
    x11.XCheckTypedWindowEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(_XEvent)]
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                       ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    check(display, "no X display")
    try:
        clipboard = x11.XInternAtom(display, b"CLIPBOARD", 0)
        if not x11.XGetSelectionOwner(display, clipboard):
            return []
        uri_list = x11.XInternAtom(display, b"text/uri-list", 0)
        into = x11.XInternAtom(display, b"TALVO_E2E", 0)
        window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
        x11.XConvertSelection(display, clipboard, uri_list, into, window, 0)
        x11.XFlush(display)
        event = _XEvent()
        end = time.monotonic() + timeout
        while not x11.XCheckTypedWindowEvent(display, window, 31, ctypes.byref(event)):  # SelectionNotify
            if time.monotonic() > end:
                raise Failure("the clipboard's owner did not answer")
            time.sleep(0.05)
        if not event.selection.property:
            return []
        kind, fmt, count, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        x11.XGetWindowProperty(display, window, into, 0, 1 << 20, 1, 0, ctypes.byref(kind), ctypes.byref(fmt),
                               ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        text = ctypes.string_at(data, count.value).decode() if data else ""
        if data:
            x11.XFree(data)
        return [line for line in text.splitlines() if line and not line.startswith("#")]
    finally:
        x11.XCloseDisplay(display)


def file_uri(path):
    from urllib.parse import quote
    return "file://" + quote(path)


# ---------------------------------------------------------------- the cases

def check_discord_export(m, page, row):
    """From the viewer, the clip in a project exported to the Discord
    destination: a file that fits, with its sound, on the clipboard; or a
    refusal in the dialog with no file and no row."""
    page.click_css(".timeline__foot .btn", "Abrir en el editor")
    open_editor(page)
    rows_before = len(m.rows())
    page.click_css(".ed__top .btn--primary", "Exportar")
    page.find(".dialog.export")
    page.click_css(".export-dest", "Discord")
    page.click_css(".dialog.export .rename__actions .btn--primary")

    def outcome():
        ready = [t for t in toast_texts(page) if "Listo para pegar en Discord" in t]
        if ready:
            return ("ready", ready[0])
        error = page.js("const e = document.querySelector('.export__error'); return e ? e.innerText : null")
        return ("refused", error) if error else None
    kind, said = wait_for("the Discord export: ready or refused", outcome, 600, 0.5)
    exports = glob.glob(os.path.join(m.clip_folder(), "Ediciones", "*"))
    check(not [p for p in exports if p.endswith(".part")], "work files left: %r" % exports)
    if kind == "refused":
        check("No cabe en 10 MB" in said, "the dialog says %r" % said)
        check(len(m.rows()) == rows_before and not exports, "a refused export left %r" % exports)
        return "refused: %s" % said
    new = [r for r in m.rows() if r["trigger"] == "editor"]
    check(len(new) == 1 and os.path.getsize(new[0]["path"]) == new[0]["size_bytes"], "export row %r" % new)
    check(new[0]["size_bytes"] <= FITS, "a Discord export of %d bytes announced as ready" % new[0]["size_bytes"])
    check(exports == [new[0]["path"]], "files in the export folder: %r" % exports)
    check_sound(new[0]["path"], row["duration_ms"] / 1000, "Discord export")
    check(clipboard_uris() == [file_uri(new[0]["path"])], "the clipboard holds %r" % clipboard_uris())
    return "%d bytes" % new[0]["size_bytes"]


def case_hard_clip_discord_export(m):
    page, row = with_hard_clip(m)
    open_viewer(page)
    note = check_discord_export(m, page, row)
    check(page_ends(m) == 0, "the page's process ended")
    return note


def video_bitrate(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=bit_rate",
                          "-of", "csv=p=0", path], capture_output=True, text=True, check=True).stdout.strip()
    return int(out)


LOOK = {"brightness": 1.03, "contrast": 1.12, "saturation": 1.4}


def give_look(page, pid, look):
    """Saves project `pid` with a colour look on its main track's first clip,
    so that every frame of it is drawn; the page shows it once reloaded."""
    project = page.invoke("get_project", {"id": pid})[1]
    data = project["data"]
    [t for t in data["tracks"] if t["kind"] == "main"][0]["items"][0]["color"] = dict(look)
    saved = page.invoke("save_project", {"id": pid, "project": {"name": project["name"], "data": data,
                                                               "durationMs": project["durationMs"],
                                                               "thumbnailPath": project.get("thumbnailPath")}})
    check(saved[0] == "ok", "save_project: %r" % (saved,))


def case_drawn_export_keeps_its_rate(m):
    """Every frame drawn (a colour look on the clip): the web view's encoder
    times frames from a canvas its own way, and once gave such an export
    40 times the bit rate asked. The file must get about the rate asked."""
    page, row = with_hard_clip(m)
    open_viewer(page)
    page.click_css(".timeline__foot .btn", "Abrir en el editor")
    open_editor(page)
    wait_for("the project saved", lambda: page.js("return document.querySelector('.ed__save').dataset.state") == "saved", 60)
    give_look(page, page.js("return location.hash").split("/")[-1], LOOK)
    page.js("location.reload()")
    open_editor(page, 60)
    page.click_css(".ed__top .btn--primary", "Exportar", 60)
    page.find(".dialog.export")
    page.click_css(".export-dest", "A medida")
    page.click_css(".export__row [role='radio']", "720p")
    page.click_css(".segmented button", "60 fps")
    page.click_css(".segmented button", "Equilibrada")
    page.click_css(".dialog.export .rename__actions .btn--primary")
    new = wait_for("the export's row", lambda: [r for r in m.rows() if r["trigger"] == "editor"], 600, 0.5)
    asked = 1280 * 720 * 60 * 0.08
    got = video_bitrate(new[0]["path"])
    # Noise takes every bit it is given: well under or far over means the rate was not held.
    check(0.6 * asked <= got <= 1.3 * asked, "a drawn export got %.2f Mbit/s where %.2f were asked" % (got / 1e6, asked / 1e6))
    frames = page.js("const m = performance.getEntriesByName('export.frames'); return m.length ? m[m.length - 1].detail : null")
    return "%.2f of %.2f Mbit/s; frames %r" % (got / 1e6, asked / 1e6, frames)


def restored_after_page_end(m, work):
    """Ends the page's process while it writes `work`, checks the work files go
    at once, and opens, in a fresh start, the place the shell reloaded: that
    page and the place."""
    end_page_process(m)
    wait_for("the work file gone with the page", lambda: not any(os.path.exists(p) for p in work), 20)
    reload = wait_for("the reload", lambda: [l.split("se recarga en ")[1] for l in stderr_text(m).splitlines()
                                             if "se recarga en " in l], 20)[-1]
    wait_for("a new page process", lambda: web_processes(m), 30)
    m.stop(keep=True)
    page = m.start()
    page.call("POST", "/url", {"url": reload})
    return page, reload


def start_export(m, page):
    """From the library, the first clip opened in the editor and exported as
    chosen; the export's work file once it is there."""
    open_viewer(page)
    page.click_css(".timeline__foot .btn", "Abrir en el editor")
    open_editor(page)
    page.click_css(".ed__top .btn--primary", "Exportar")
    page.find(".dialog.export")
    page.click_css(".export-dest", "A medida")
    page.click_css(".dialog.export .rename__actions .btn--primary")
    folder = os.path.join(m.clip_folder(), "Ediciones")
    return wait_for("the export's work file", lambda: glob.glob(os.path.join(folder, "*.part")), 60, 0.02)


def case_export_cut_short(m):
    page = started(m)
    record_desktop(m, page)
    save_clip_now(page)
    wait_for("the clip", lambda: len(m.rows()) == 1, 60)
    folder = os.path.join(m.clip_folder(), "Ediciones")

    # The page's process ends during the export: the work file goes at once,
    # and the page brought back says the export was lost.
    work = start_export(m, page)
    page, reload = restored_after_page_end(m, work)
    toast_with(page, LOST_EXPORT, 30)
    check(len(m.rows()) == 1, "a row for the lost export: %r" % m.rows())

    # The program is killed during the export: its next start removes the
    # work file, and says nothing of lost work (it cannot know of the page).
    page.call("POST", "/url", {"url": reload.split("?")[0]})
    page.find(".titlebar", 30)
    work = start_export(m, page)
    os.kill(m.pid(), signal.SIGKILL)
    wait_for("the program gone", lambda: not alive(m.pid()), 20)
    check(all(os.path.exists(p) for p in work), "the work file went before the next start")
    m.stop(keep=True)
    page = m.start()
    page.find(".card", 60)
    wait_for("the left work file removed at start", lambda: not any(os.path.exists(p) for p in work), 60)
    check(not [t for t in toast_texts(page) if "perdió" in t], "a plain start spoke of lost work: %r" % toast_texts(page))

    # A quit during the export takes its work file with it.
    work = start_export(m, page)
    m.quit(30)
    check(not any(os.path.exists(p) for p in work), "the quit left %r" % work)
    check(os.listdir(folder) == [], "left in the export folder: %r" % os.listdir(folder))
    check(len(m.rows()) == 1, "a row for a cut export: %r" % m.rows())


def case_export_on_a_full_disk(m):
    if os.geteuid() != 0:
        return "skipped: mounting a small tmpfs needs root"
    page = started(m)
    record_desktop(m, page)
    save_clip_now(page)
    wait_for("the clip", lambda: len(m.rows()) == 1, 60)
    folder = os.path.join(m.clip_folder(), "Ediciones")
    os.makedirs(folder, exist_ok=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder], capture_output=True, text=True)
    if mounted.returncode != 0:
        return "skipped: tmpfs could not be mounted (%s)" % mounted.stderr.strip()
    try:
        open_viewer(page)
        page.click_css(".timeline__foot .btn", "Abrir en el editor")
        open_editor(page)
        # Three times: the page once went blank on some of them.
        for attempt in range(3):
            page.click_css(".ed__top .btn--primary", "Exportar")
            page.find(".dialog.export")
            page.click_css(".export-dest", "A medida")
            page.click_css(".dialog.export .rename__actions .btn--primary")
            said = wait_for("the reason in the dialog (try %d)" % (attempt + 1),
                            lambda: page.js("const e = document.querySelector('.export__error'); return e ? e.innerText : null"), 180)
            check(DISK_FULL in said and folder in said, "the dialog says %r" % said)
            check(page.js("return document.getElementById('root').childElementCount") > 0, "the page went blank")
            check(os.listdir(folder) == [], "left in the export folder: %r" % os.listdir(folder))
            check(len(m.rows()) == 1, "rows: %r" % m.rows())
            # The editor stays usable: the dialog closes and the editor answers.
            page.click_css(".dialog.export .rename__actions .btn--ghost")
            wait_for("the dialog closed", lambda: page.count(".dialog.export") == 0)
            page.find(".ed .ed__top")
        check(page_ends(m) == 0, "the page's process ended")
    finally:
        subprocess.run(["umount", "-l", folder], capture_output=True)


def case_clip_whose_file_is_gone(m):
    page = started(m)
    record_desktop(m, page)
    save_clip_now(page)
    wait_for("the clip", lambda: len(m.rows()) == 1, 60)
    clip = m.rows()[0]
    os.remove(clip["path"])
    gone = "%s: %s" % (GONE, clip["path"])
    card_menu(page, 0, "Copiar clip")
    said = toast_with(page, gone, 20)
    check("Clip copiado" not in " ".join(toast_texts(page)), "copy announced: %r" % said)
    check(clipboard_uris() == [], "the clipboard holds %r" % clipboard_uris())
    open_viewer(page)
    page.click_css(".details__discord")
    said = toast_with(page, SHARE_FAILED, 30)
    check(gone in said, "the Discord copy says %r" % said)
    check(not [t for t in toast_texts(page) if "ya cabe en Discord" in t], "copy announced: %r" % toast_texts(page))
    check(clipboard_uris() == [], "the clipboard holds %r" % clipboard_uris())
    page.click_css(".timeline__foot .btn", "Abrir en el editor")
    said = toast_with(page, "No se pudo crear el proyecto", 30)
    check(gone in said, "opening in the editor says %r" % said)
    check(page.invoke("list_projects") == ("ok", []), "a project was made: %r" % (page.invoke("list_projects"),))
    check(page.count(".ed .ed__top") == 0, "the editor opened")


CASES = [
    ("Discord export of a hard-to-compress clip: fits its limit, or is refused", case_hard_clip_discord_export),
    ("an export cut short by the page ending, a kill and a quit: no file, no row, the loss said", case_export_cut_short),
    ("an export onto a full disk: the reason and where, the editor usable", case_export_on_a_full_disk),
    ("copy, Discord copy and open in the editor of a clip whose file is gone", case_clip_whose_file_is_gone),
    ("an export whose every frame is drawn gets the bit rate asked", case_drawn_export_keeps_its_rate),
]

MACHINES = {
    case_export_cut_short: {"demo": "seconds=20,size=1280x720"},
    case_export_on_a_full_disk: {"demo": "seconds=6,size=1280x720"},
}

# Cases that end the page's process on purpose.
ENDS_PAGE = {case_export_cut_short}


def no_page_end(fn, m):
    if fn not in ENDS_PAGE and page_ends(m):
        raise Failure("the page's process ended: %s" % PAGE_ENDED)


def main():
    return run_cases(sys.argv[1], CASES, sys.argv[2:], MACHINES, "e2e editor faults", no_page_end)


if __name__ == "__main__":
    sys.exit(main())
