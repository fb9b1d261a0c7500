#!/usr/bin/env python3
"""The editor in the real program, with the demo recorder's clips, which
carry sound: opening a clip from the viewer, a project of two clips with its
waveforms, editing and undo, the preview, an export with sound, the session
montage, the inspector's layout, a share copy of a clip over the limit,
picture and sound in step in exports and share copies (avsync.py), the page
brought back after its process ends, and a probe of the web view's audio
copies that the editor's audio reader relies on. Each case on a fresh data folder and HOME;
run under an X server (xvfb-run) with a session bus (dbus-run-session).

    editor_road.py BUILD_DIR [CASE_NAME ...]

No case may leave a line of the page's process ending in the program's
standard error unless it ends the process on purpose."""
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import avsync  # noqa: E402
from harness import ELEMENT, Failure, alive, check, comm, decode_png, run_cases, tree, wait_for  # noqa: E402
from main_road import IDLE, finish_onboarding, record_desktop, save_clip_now, status_text, window_with_fit_checks  # noqa: E402

PAGE_ENDED = "el proceso de la página terminó"
EXPORTED = "Vídeo exportado"
SHARE_READY = "Listo: pégalo en Discord con Ctrl+V"
RESTORED = "La página se detuvo y se ha restaurado"
CRASH_LOOP = "La página se detuvo dos veces con este proyecto abierto"


def stderr_text(m):
    try:
        with open(os.path.join(m.dir, "driver.err"), errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def page_ends(m):
    return stderr_text(m).count(PAGE_ENDED)


def ready_with_clips(m, count):
    """A started program recording the desktop, with `count` saved clips."""
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    for n in range(1, count + 1):
        save_clip_now(page)
        wait_for("clip %d saved" % n, lambda: len(m.rows()) == n, 60)
        wait_for("card %d shown" % n, lambda: page.count(".card") == n, 30)
    return page


def open_editor(page, timeout=30):
    page.find(".ed .ed__top", timeout)
    page.find(".tl-item", timeout)


def waveform_pixels(page):
    """Light pixels in the sound band of the timeline's blocks (the lower quarter of a video block), as shown."""
    lit = 0
    for el in page.find_all(".tl-item__strip"):
        width, height, rows = page.element_png(el)
        for row in rows[height - max(2, height // 4):]:
            lit += sum(1 for r, g, b, _ in row if r + g + b > 450)
    return lit


def preview_lit(page):
    """Pixels of the preview's picture that are not black, as shown."""
    width, height, rows = page.element_png(page.find(".pv__canvas"))
    return sum(1 for row in rows[::4] for r, g, b, _ in row[::4] if r + g + b > 60)


def reaches(what, fn, least, timeout):
    """Waits until fn() is at least `least`; a failure names the last value."""
    seen = []

    def enough():
        seen.append(fn())
        return seen[-1] >= least
    try:
        wait_for(what, enough, timeout, 0.5)
    except Failure:
        raise Failure("%s: %r, not %r, in %.0f s" % (what, seen[-1] if seen else None, least, timeout))


def preview_time(page):
    text = page.js("const e = document.querySelector('.pv__time'); return e ? e.firstChild.textContent : ''")
    minutes, seconds = text.strip().split(":")
    return int(minutes) * 60 + float(seconds)


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_type,codec_name,duration,start_time,sample_rate,channels,nb_read_frames",
                          "-show_entries", "format=duration", "-of", "json", path], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def mean_volume(path):
    """ffmpeg's volumedetect mean volume of the file's sound, in dB."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "info", "-i", path, "-map", "0:a:0", "-af", "volumedetect", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    found = re.search(r"mean_volume: (-?[\d.]+) dB", out)
    return float(found.group(1)) if found else None


def check_sound(path, length, what):
    """An MP4 with a picture and a sound that is not silent, both about `length` seconds long."""
    info = ffprobe(path)
    kinds = {s["codec_type"]: s for s in info["streams"]}
    check("video" in kinds and "audio" in kinds, "%s: streams %r" % (what, info["streams"]))
    audio = kinds["audio"]
    check(audio["codec_name"] in ("aac", "opus") and audio["sample_rate"] == "48000" and audio["channels"] == 2,
          "%s: audio %r" % (what, audio))
    for kind in ("video", "audio"):
        got = float(kinds[kind].get("duration", info["format"]["duration"]))
        check(abs(got - length) < 0.25, "%s: %s lasts %.3f s, not %.3f s" % (what, kind, got, length))
    starts = [float(kinds[k].get("start_time", 0)) for k in ("video", "audio")]
    check(abs(starts[0] - starts[1]) < 0.05, "%s: picture and sound start at %r" % (what, starts))
    decoded = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, text=True)
    check(decoded.returncode == 0 and not decoded.stderr.strip(), "%s decodes with errors: %s" % (what, decoded.stderr[:300]))
    volume = mean_volume(path)
    # The demo recorder's sine sits near -21 dB; silence reads -91 dB.
    check(volume is not None and volume > -40, "%s: mean volume %r dB" % (what, volume))
    return info


def web_processes(m):
    return [p for p in tree(m.pid()) if comm(p).startswith("WebKitWebProces")]


def end_page_process(m):
    """Ends the page's process as a crash would."""
    before = page_ends(m)
    for p in web_processes(m):
        os.kill(p, signal.SIGKILL)
    wait_for("the shell to see the page end", lambda: page_ends(m) > before, 20)


def clip_in_editor(m):
    """A started program with one clip, opened in the editor from the viewer."""
    page = ready_with_clips(m, 1)
    page.click_css(".card__media")
    page.find(".viewer")
    page.click_css(".timeline__foot .btn", "Abrir en el editor")
    open_editor(page)
    return page


def place(page):
    return page.js("return location.hash")


# ---------------------------------------------------------------- the cases

def case_open_from_viewer(m):
    page = clip_in_editor(m)
    reaches("the waveform drawn", lambda: waveform_pixels(page), 200, 60)
    reaches("the preview's picture", lambda: preview_lit(page), 100, 30)
    check(re.match(r"^#/editor/.+", place(page)), "the address keeps the place: %r" % place(page))
    check(page_ends(m) == 0, "the page's process ended")


def inspector_problems(page, width, height, what):
    """What of the inspector is cut or stands outside its panel at one window
    size, as this web view lays it out (web/e2e/fit.js)."""
    window_with_fit_checks(page, width, height)
    return ["%s at %dx%d: %s" % (what, width, height, p) for p in page.js("return window.__fit.inspectorProblems()")]


def case_inspector_fits(m):
    page = clip_in_editor(m)
    page.click_css(".tl-item")
    page.find(".insp .insp-grid")
    problems = []
    for width, height in ((1320, 840), (1024, 700)):
        problems += inspector_problems(page, width, height, "clip")
    page.click_css(".mp__tab", "Texto")
    page.click_css(".mp-text")
    page.find(".insp .insp-text")
    for width, height in ((1320, 840), (1024, 700)):
        problems += inspector_problems(page, width, height, "text")
    check(problems == [], "inspector layout: %s" % "; ".join(problems[:12]))


def case_project_with_two_clips(m):
    page = ready_with_clips(m, 2)
    page.click_css(".rail__item[aria-label='Editor']")
    page.click_css(".btn--primary", "Nuevo proyecto")
    page.find(".ed .ed__top", 30)
    for n in (1, 2):
        tiles = wait_for("clip tiles", lambda: page.find_all(".mp-tile") if len(page.find_all(".mp-tile")) == 2 else None, 30)
        page.js("arguments[0].scrollIntoView({block: 'center'})", {ELEMENT: tiles[n - 1]})
        page.click(page.js("return arguments[0].querySelector('.mp-tile__add')", {ELEMENT: tiles[n - 1]})[ELEMENT])
        wait_for("%d blocks on the timeline" % n, lambda: page.count(".tl-item") == n, 20)
    reaches("the waveforms drawn", lambda: waveform_pixels(page), 400, 60)
    project_id = place(page).split("/")[-1]
    check(project_id, "no project in the address")

    # Split at the playhead, add a text, then undo and redo.
    page.click_css(".tl-item")
    page.click_css(".pv__controls button[aria-label='Reproducir o pausar']")
    wait_for("the preview plays", lambda: preview_time(page) > 1.0, 30)
    page.click_css(".pv__controls button[aria-label='Reproducir o pausar']")
    reaches("the preview's picture", lambda: preview_lit(page), 100, 30)
    page.click_css(".tl-item")
    page.click_css("button[aria-label='Dividir']")
    wait_for("three blocks after the split", lambda: page.count(".tl-item") == 3, 20)
    page.click_css(".mp__tab", "Texto")
    page.click_css(".mp-text")
    wait_for("a text block", lambda: page.count(".tl-item") == 4, 20)
    page.click_css("button[aria-label='Deshacer']")
    wait_for("the text undone", lambda: page.count(".tl-item") == 3, 20)
    page.click_css("button[aria-label='Deshacer']")
    wait_for("the split undone", lambda: page.count(".tl-item") == 2, 20)
    page.click_css("button[aria-label='Rehacer']")
    wait_for("the split redone", lambda: page.count(".tl-item") == 3, 20)
    page.click_css(".mp-text")
    wait_for("a text block again", lambda: page.count(".tl-item") == 4, 20)
    wait_for("saved", lambda: page.js("return document.querySelector('.ed__save').dataset.state") == "saved", 20)

    # Reopening the project draws its waveforms again.
    page.click_css(".ed__top .btn--ghost", "Proyectos")
    page.click_css(".project-card__media")
    open_editor(page)
    reaches("the waveforms drawn again", lambda: waveform_pixels(page), 400, 60)

    # Export with sound: the file, its row and its sound.
    rows_before = len(m.rows())
    # A text over part of it: every frame is painted, those without the text
    # too, as the web view's encoder times decoded and drawn frames apart.
    page.click_css(".ed__top .btn--primary", "Exportar")
    page.find(".dialog.export")
    page.click_css(".export-dest", "A medida")
    page.click_css(".export__row [role='radio']", "720p")
    page.click_css(".segmented button", "30 fps")
    page.click_css(".dialog.export .rename__actions .btn--primary")
    page.find_text(".toast", EXPORTED, 300)
    frames = page.js("const m = performance.getEntriesByName('export.frames'); return m.length ? m[m.length - 1].detail : null")
    check(frames and frames["direct"] == 0 and frames["painted"] > 0, "frames passed through and painted: %r" % frames)
    rows = wait_for("the export's row", lambda: m.rows() if len(m.rows()) == rows_before + 1 else None, 30)
    row = [r for r in rows if r["trigger"] == "editor"][0]
    folder = os.path.join(m.clip_folder(), "Ediciones")
    check(os.path.dirname(row["path"]) == folder and os.path.getsize(row["path"]) == row["size_bytes"], "export file: %r" % row)
    check(row["audio_tracks"] == 1, "audio tracks in the row: %r" % row["audio_tracks"])
    sources = [r for r in rows if r["trigger"] != "editor"]
    length = sum(r["duration_ms"] for r in sources) / 1000
    info = check_sound(row["path"], length, "export")
    video = [x for x in info["streams"] if x["codec_type"] == "video"][0]
    check(int(video["nb_read_frames"]) == round(length * 30), "frames in the export: %r" % video["nb_read_frames"])
    check(abs(row["duration_ms"] / 1000 - length) < 0.1, "row length %r" % row["duration_ms"])
    check(page_ends(m) == 0, "the page's process ended")


def case_session_montage(m):
    page = ready_with_clips(m, 2)
    page.click_css(".session-head__montage")
    page.find(".dialog.montage")
    page.click_css(".dialog.montage .btn--primary", "Crear montaje")
    open_editor(page, 60)
    # The first picture shows by itself, without a seek.
    began = time.monotonic()
    reaches("the montage's first picture", lambda: preview_lit(page), 100, 60)
    print("    the montage's first picture %.1f s after its editor opened (load %s)"
          % (time.monotonic() - began, open("/proc/loadavg").read().split()[0]))
    reaches("the waveforms drawn", lambda: waveform_pixels(page), 200, 60)
    check(page_ends(m) == 0, "the page's process ended")


def on_screen(page, el):
    """The element as the X server shows it: (width, height, rows). The
    driver's own shots come from the page's painting and leave out what the
    compositor adds over it, such as overlay scroll bars."""
    sx, sy = page.js("return [window.screenX, window.screenY]")
    r = page.js("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round)", {ELEMENT: el})
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "%dx%d" % (r[2], r[3]),
                          "-i", "%s+%d,%d" % (os.environ["DISPLAY"], sx + r[0], sy + r[1]), "-frames:v", "1",
                          "-f", "image2pipe", "-vcodec", "png", "-"], capture_output=True, check=True).stdout
    return decode_png(out)


def differing_pixels(a, b):
    return sum(1 for ra, rb in zip(a[2], b[2]) for pa, pb in zip(ra, rb) if sum(abs(x - y) for x, y in zip(pa[:3], pb[:3])) > 30)


def settled(page):
    """No animation runs in the open dialog and its backdrop."""
    return page.js("const b = document.querySelector('.dialog-backdrop');"
                   "return !!b && b.getAnimations({subtree: true}).filter(a => a.playState === 'running').length === 0")


def playhead_over_heads(page):
    """The share of the track heads' rows, as shown, crossed by a bright
    line where the playhead lies beneath them."""
    heads = page.find(".tl__heads")
    x = page.js("const p = document.querySelector('.tl__playhead').getBoundingClientRect();"
                "const h = arguments[0].getBoundingClientRect(); return Math.round((p.left + p.width / 2 - h.left) * (window.devicePixelRatio || 1))",
                {ELEMENT: heads})
    width, height, rows = page.element_png(heads)
    check(0 < x < width - 1 and height > 20, "the playhead at %r of heads %dx%d" % (x, width, height))
    bright = sum(1 for row in rows if any(sum(row[c][:3]) > 600 for c in (x - 1, x, x + 1)))
    return bright / height


def case_small_window_details(m):
    """At 1024x700: no scroll bar of the panels shows through the export
    dialog; Shorts names the vertical frame it will export; the playhead
    passes beneath the track heads when the timeline is scrolled past it."""
    page = clip_in_editor(m)
    window_with_fit_checks(page, 1024, 700)
    page.click_css(".mp__tab", "Texto")
    wait_for("the text styles overflow the media panel",
             lambda: page.js("const b = document.querySelector('.mp__body'); return b.scrollHeight > b.clientHeight + 40"), 20)
    page.js("const b = document.querySelector('.mp__body'); b.scrollTop = 40")
    page.click_css(".ed__top .btn--primary", "Exportar")
    dialog = page.find(".dialog.export")
    wait_for("the dialog settled", lambda: settled(page), 20)
    shown = on_screen(page, dialog)
    # The same dialog with the panel unable to scroll, so without its bar.
    page.js("const s = document.createElement('style'); s.id = 'e2e-no-bar'; s.textContent = '.mp__body { overflow: hidden !important }';"
            "document.head.appendChild(s); const p = document.querySelector('.mp'); p.style.display = 'none'; void p.offsetHeight; p.style.display = ''")
    wait_for("the dialog settled", lambda: settled(page), 20)
    bare = on_screen(page, dialog)
    page.js("document.getElementById('e2e-no-bar').remove()")
    problems = []
    through = differing_pixels(shown, bare)
    if through >= 20:
        problems.append("%d pixels of the media panel show through the export dialog" % through)

    page.click_css(".export-dest", "Shorts")
    summary = page.text(page.find(".export__summary"))
    if not summary.startswith("720×1280 ·"):
        problems.append("Shorts on a 16:9 project: %r" % summary)
    page.click_css(".dialog.export .btn--ghost", "Cancelar")
    wait_for("the dialog closed", lambda: page.count(".dialog.export") == 0)

    # A press on the ruler's visible part moves the playhead there.
    x, y = page.js("const r = document.querySelector('.tl__ruler').getBoundingClientRect();"
                   "const s = document.querySelector('.tl__scroll').getBoundingClientRect();"
                   "return [Math.round(s.left + 148 + 200), Math.round(r.top + r.height / 2)]")
    page.actions({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]})
    wait_for("the playhead moved", lambda: preview_time(page) > 0.5, 20)
    for _ in range(4):
        page.click_css("button[aria-label='Acercar']")
    scroller = page.find(".tl__scroll")
    page.js("const s = arguments[0]; const p = document.querySelector('.tl__playhead').getBoundingClientRect();"
            "s.scrollLeft += p.left - (s.getBoundingClientRect().left + 70)", {ELEMENT: scroller})
    wait_for("the playhead beneath the heads", lambda: page.js(
        "const p = document.querySelector('.tl__playhead').getBoundingClientRect(); const h = document.querySelector('.tl__heads').getBoundingClientRect();"
        "return p.left > h.left + 20 && p.right < h.right - 20"), 20)
    crossed = playhead_over_heads(page)
    if crossed >= 0.3:
        problems.append("the playhead is drawn over %.0f%% of the track heads" % (crossed * 100))
    check(problems == [], "; ".join(problems))


def case_share_over_limit(m):
    page = ready_with_clips(m, 1)
    clip = m.rows()[0]
    limit = 10_000_000
    check(clip["size_bytes"] > limit, "the demo clip is only %d bytes" % clip["size_bytes"])
    page.click_css(".card__media")
    page.find(".viewer")
    page.click_css(".details__discord")
    page.find_text(".toast", SHARE_READY, 300)
    share = os.path.join(m.data_dir(), "share")
    copies = [os.path.join(d, f) for d, _, fs in os.walk(share) for f in fs]
    check(len(copies) == 1 and copies[0].endswith(".mp4"), "share folder: %r" % copies)
    size = os.path.getsize(copies[0])
    check(size <= limit * 0.985, "copy of %d bytes over the limit" % size)
    check_sound(copies[0], clip["duration_ms"] / 1000, "share copy")
    check(page_ends(m) == 0, "the page's process ended")


def export_from_editor(m, page, resolution, fps):
    """Exports the open project at the dialog's custom settings; the new row."""
    before = len(m.rows())
    page.click_css(".ed__top .btn--primary", "Exportar")
    page.find(".dialog.export")
    page.click_css(".export-dest", "A medida")
    page.click_css(".export__row [role='radio']", resolution)
    page.click_css(".segmented button", "%d fps" % fps)
    page.click_css(".dialog.export .rename__actions .btn--primary")
    page.find_text(".toast", EXPORTED, 300)
    rows = wait_for("the export's row", lambda: m.rows() if len(m.rows()) == before + 1 else None, 30)
    return [r for r in rows if r["trigger"] == "editor"][-1]


def case_flash_and_beep(m):
    """A clip whose picture flashes white where its sound beeps: in an export,
    a cut export and a share copy of a marked part, the beep stays within a
    frame of its flash and the sound lasts as long as the picture, as ffmpeg
    measures them."""
    page = m.start()
    finish_onboarding(page)
    folder = os.path.join(m.home, "Importar")
    os.makedirs(folder)
    source = os.path.join(folder, "destello.mp4")
    avsync.make_flash_beep(source, seconds=6, at=(2.5, 4.5))
    measured = avsync.sync_report(source)
    check(len(measured["offsets"]) == 2, "the fixture as measured: %r" % measured)
    lead = sum(measured["offsets"]) / 2
    imported = page.invoke("import_folder", {"path": folder})
    check(imported == ("ok", 1), "import: %r" % (imported,))
    clip = wait_for("the imported row", lambda: (m.rows() or [None])[0], 30)
    problems = []

    # A marked part from about 1.2 s: its share copy, then the editor on it.
    page.click_css(".card__media")
    page.find(".viewer")
    page.click_at(page.find(".timeline__track"), 0.2)
    wait_for("a seek into the clip", lambda: 0.8 < page.js("return document.querySelector('.viewer video').currentTime") < 1.8, 20)
    page.press("i")
    page.click_css(".details__discord")
    page.find_text(".toast", SHARE_READY, 300)
    share = os.path.join(m.data_dir(), "share")
    copies = [os.path.join(d, f) for d, _, fs in os.walk(share) for f in fs if f.endswith(".mp4")]
    check(len(copies) == 1, "share folder: %r" % copies)
    problems += avsync.sync_problems(copies[0], lead, "share copy of the marked part")[0]

    page.click_css(".timeline__foot .btn", "Abrir en el editor")
    open_editor(page)
    row = export_from_editor(m, page, "720p", 30)
    problems += avsync.sync_problems(row["path"], lead, "cut export at 30 fps")[0]

    # The whole clip, at its own rate.
    page.click_css(".rail__item[aria-label='Biblioteca']")
    wait_for("both clips shown", lambda: page.count(".card") == 2, 30)
    page.click(page.find_all(".card__media")[-1])
    page.find(".viewer")
    page.click_css(".timeline__foot .btn", "Abrir en el editor")
    open_editor(page)
    row = export_from_editor(m, page, "720p", 60)
    report = avsync.sync_problems(row["path"], lead, "export at 60 fps")
    problems += report[0]
    check(len(report[1]["flashes"]) == 2, "the whole clip's export: %r" % report[1])
    # The clip unchanged at its own size: every frame goes to the encoder as decoded.
    frames = page.js("const m = performance.getEntriesByName('export.frames'); return m.length ? m[m.length - 1].detail : null")
    check(frames and frames["painted"] == 0 and frames["direct"] > 0, "the whole clip's frames: %r" % frames)
    check(m.rows("id = ?", (clip["id"],))[0] == clip, "the source's row changed")
    check(problems == [], "; ".join(problems))


def case_page_restored(m):
    page = clip_in_editor(m)
    project = place(page)
    wait_for("saved", lambda: page.js("return document.querySelector('.ed__save').dataset.state") == "saved", 20)

    # A share copy and an export the page was writing when its process ended
    # can never be finished: their work files go at once.
    share = page.invoke("share_begin", {"key": "e2e-0-10-10", "name": "Copia"})
    export = page.invoke("export_begin", {"name": "Exportación"})
    check(share[0] == "ok" and export[0] == "ok", "work files: %r %r" % (share, export))
    work = [share[1]["path"] + ".part", export[1]["path"] + ".part"]
    check(all(os.path.exists(p) for p in work), "work files missing: %r" % work)

    # The driver drops its session when the page's process ends; the program
    # itself runs on and loads the same place, telling the page it was restored.
    pid = m.pid()
    end_page_process(m)
    wait_for("the work files gone", lambda: not any(os.path.exists(p) for p in work), 20)
    check(not os.path.exists(os.path.dirname(work[0])), "the share copy's folder stayed")
    reload = "app://localhost/index.html?restored=1" + project
    wait_for("the reload to the same place", lambda: "se recarga en " + reload in stderr_text(m), 20)
    wait_for("a new page process", lambda: web_processes(m), 30)
    check(alive(pid), "the program ended with its page")
    m.stop(keep=True)

    # What the page does with such an address, in a new session on the same data.
    page = m.start()
    page.call("POST", "/url", {"url": reload})
    open_editor(page)
    page.find_text(".toast", RESTORED, 30)
    check(place(page) == project, "restored to %r, not %r" % (place(page), project))
    check(page.js("return location.search") == "", "the count stays in the address")
    reaches("the waveform drawn", lambda: waveform_pixels(page), 200, 60)

    # Ended twice in a row there: the project is not reopened on its own.
    page.call("POST", "/url", {"url": "app://localhost/index.html?restored=2" + project})
    page.find_text(".toast", CRASH_LOOP, 30)
    check(place(page) == "#/editor", "after two ends: %r" % place(page))
    check(page.count(".ed .ed__top") == 0, "the project was opened again")
    page.click_css(".toast button", "Abrir igualmente")
    open_editor(page)
    check(place(page) == project, "opened %r" % place(page))


def case_audio_probe(m):
    """What the editor's audio reader relies on: decoded frames copied to another
    sample type are read correctly (stereo, mono, 5.1 and Opus); a copy in the
    frame's own format ends the page's process on this web view, which the
    probe reports without requiring (a fixed web view would simply survive)."""
    page = m.start()
    finish_onboarding(page)
    folder = m.clip_folder()
    files = {
        "stereo.aac": ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i",
                       "sine=frequency=660:sample_rate=48000", "-filter_complex", "[0][1]amerge=inputs=2", "-c:a", "aac"],
        "mono.aac": ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-c:a", "aac"],
        "six.aac": ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-af",
                    "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "aac"],
    }
    for name, args in files.items():
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args + ["-t", "2", os.path.join(folder, name)], check=True)
    probe = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "audio_probe.js")).read()

    def run(name, mode):
        url = os.path.join(folder, name)
        return page.js_async(probe + "\nconst done = arguments[arguments.length - 1];"
                             "probeAudio(arguments[0], arguments[1]).then(done, e => done({error: String(e)}));", url, mode)

    for name, channels, rate in (("stereo.aac", 2, 48000), ("mono.aac", 1, 44100), ("six.aac", 6, 48000)):
        got = run(name, "convert")
        check(got.get("error") is None, "%s: %r" % (name, got))
        check(got["channels"] == channels and got["rate"] == rate and got["source"] in ("f32-planar", "f32"),
              "%s decoded as %r" % (name, got))
        # The sine's level (1/8 of full scale) in the front channels, and each
        # channel of the stereo file its own tone.
        check(all(0.1 < p < 0.2 for p in got["peaks"][:2]), "%s peaks %r" % (name, got["peaks"]))
        if channels == 2:
            check(abs(got["crossings"][0] / got["crossings"][1] - 440 / 660) < 0.05, "%s channels %r" % (name, got["crossings"]))
    check(page_ends(m) == 0, "a converting copy ended the page's process")

    # The copy the reader avoids. The driver drops its session if the page's process ends.
    try:
        same = run("stereo.aac", "same")
    except Failure as e:
        same = str(e)[:120]
    ended = wait_for("the program's verdict", lambda: (page_ends(m) > 0) or isinstance(same, dict), 20) and page_ends(m) > 0
    return "a copy in the frame's own format %s the page's process" % ("ends" if ended else "no longer ends (%r)" % (same,))


CASES = [
    ("audio copies on this web view (probe)", case_audio_probe),
    ("open a clip with sound in the editor from the viewer", case_open_from_viewer),
    ("a project of two clips: waveforms, split, text, undo, preview, reopen, export with sound", case_project_with_two_clips),
    ("session montage from the library", case_session_montage),
    ("the inspector's two columns fit at 1320x840 and 1024x700", case_inspector_fits),
    ("at 1024x700: the export dialog over the panels, Shorts' frame, the playhead beneath the heads", case_small_window_details),
    ("share copy of a clip over the limit keeps its sound", case_share_over_limit),
    ("flash and beep stay in step in exports and a share copy", case_flash_and_beep),
    ("page process ends in the editor: restored, then not reopened in a loop", case_page_restored),
]

MACHINES = {
    case_share_over_limit: {"demo": "seconds=12,size=1280x720,videoKbps=8000"},
    case_project_with_two_clips: {"demo": "seconds=6,size=1280x720"},
}

# Cases that end the page's process on purpose.
ENDS_PAGE = {case_audio_probe, case_page_restored}


def no_page_end(fn, m):
    if fn not in ENDS_PAGE and page_ends(m):
        raise Failure("the page's process ended: %s" % PAGE_ENDED)


def main():
    return run_cases(sys.argv[1], CASES, sys.argv[2:], MACHINES, "e2e editor", no_page_end)


if __name__ == "__main__":
    sys.exit(main())
