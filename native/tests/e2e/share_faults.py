#!/usr/bin/env python3
"""Share copies when things go wrong, in the real program: a clip that is
hard to compress, whose share copy must fit its limit with its sound and
length, or be refused clearly, showing its progress as it goes; an encoder
that does not hold the rate asked of it; a smaller copy of a long 1080p clip,
every frame drawn anew, which must fit at once; and a copy cut short by the page's
process ending, by the program being killed and by a quit, which must leave
no work file and be said after the restore. Fixtures and helpers are those of
editor_faults.py. Each case on a fresh data folder and HOME; run under an X
server (xvfb-run) with a session bus (dbus-run-session).

    share_faults.py BUILD_DIR [CASE_NAME ...]

No case may leave a line of the page's process ending in the program's
standard error unless it ends the process on purpose."""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Failure, alive, check, run_cases, wait_for  # noqa: E402
from editor_road import PAGE_ENDED, RESTORED, SHARE_READY, check_sound, ffprobe, page_ends  # noqa: E402
from editor_faults import (FITS, LOST_SHARE, SHARE_FAILED, TOO_BIG, check_discord_export, clipboard_uris,  # noqa: E402
                           file_uri, imported, open_viewer, restored_after_page_end, share_dir, share_files, started, toast_texts,
                           toast_with, with_hard_clip)

PERCENT = re.compile(r"\d+ %")


def watch_toasts(page):
    """Keeps every text a notice shows, however briefly, in window.__toastsSeen."""
    page.js("""
        window.__toastsSeen = [];
        const keep = () => {
            for (const t of document.querySelectorAll('.toast')) {
                const text = t.innerText;
                if (!window.__toastsSeen.includes(text)) window.__toastsSeen.push(text);
            }
        };
        new MutationObserver(keep).observe(document.body, {subtree: true, childList: true, characterData: true});""")


def check_copy_or_refusal(m, page, row, what, timeout=600):
    """A share copy of the hard clip fits, keeps its sound and length and is
    on the clipboard, with the toast's size the file's own; or it is refused
    in words, with nothing on the clipboard and nothing left behind."""
    def outcome():
        texts = toast_texts(page)
        for t in texts:
            if SHARE_READY in t or TOO_BIG in t or SHARE_FAILED in t:
                return t
        return None
    said = wait_for("%s: ready or refused" % what, outcome, timeout, 0.5)
    check(SHARE_FAILED not in said, "%s failed: %r" % (what, said))
    check(not share_files(m, "*.part"), "%s: work files left: %r" % (what, share_files(m, "*.part")))
    if TOO_BIG in said:
        check(share_files(m, "*.mp4") == [], "%s refused, yet a copy stays: %r" % (what, share_files(m, "*.mp4")))
        check(clipboard_uris() == [], "%s refused, yet the clipboard holds %r" % (what, clipboard_uris()))
        return "refused: %s" % said.replace("\n", " ")
    copies = share_files(m, "*.mp4")
    check(len(copies) == 1, "%s: copies %r" % (what, copies))
    size = os.path.getsize(copies[0])
    check(size <= FITS, "%s: a copy of %d bytes announced as ready" % (what, size))
    shown = page.js("const n = arguments[0]; return new Intl.NumberFormat('es-ES', {maximumFractionDigits: 1}).format(n / 1048576)", size)
    check(shown + " MB" in said, "%s: the notice %r does not show the file's %d bytes" % (what, said, size))
    check_sound(copies[0], row["duration_ms"] / 1000, what)
    check(clipboard_uris() == [file_uri(copies[0])], "%s: the clipboard holds %r" % (what, clipboard_uris()))
    video = [s for s in ffprobe(copies[0])["streams"] if s["codec_type"] == "video"][0]
    return "%d bytes, %sx? %s frames" % (size, video.get("codec_name"), video.get("nb_read_frames"))


def case_hard_clip_share_fits_or_is_refused(m):
    page, row = with_hard_clip(m)
    open_viewer(page)
    watch_toasts(page)
    page.click_css(".details__discord")
    note = check_copy_or_refusal(m, page, row, "share copy")
    # Progress as an export shows it: a percentage, then the time left.
    seen = page.js("return window.__toastsSeen")
    check([t for t in seen if PERCENT.search(t)], "no percentage shown: %r" % seen)
    check([t for t in seen if PERCENT.search(t) and "Quedan " in t], "no time left shown: %r" % seen)
    check(page_ends(m) == 0, "the page's process ended")
    return note


def case_smaller_copy_fits_at_once(m):
    """A long 1080p clip hard to compress: its copy is made smaller, so every
    frame is drawn anew, and the web view's encoder times such frames its own
    way. Such a copy once came out at 18 times its limit and, after four
    encodes, was refused; it must fit at once, smaller, with its sound."""
    page = started(m)
    folder = os.path.join(m.home, "Videos", "Duro")
    os.makedirs(folder)
    path = os.path.join(folder, "Ruido1080.mp4")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60,noise=alls=60:allf=t+u",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                    "-t", "24", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "30M",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", path], check=True)
    row = imported(m, page, path)
    open_viewer(page)
    page.click_css(".details__discord")
    note = check_copy_or_refusal(m, page, row, "share copy", 900)
    encodes = page.js("return performance.getEntriesByName('share.attempt').map(e => [e.detail.height, e.detail.fps, e.detail.bytes])")
    check(encodes and encodes[0][0] < 1080, "the copy was not made smaller: %r" % encodes)
    check(len(encodes) == 1 and encodes[0][2] <= FITS, "the copy did not fit at once: %r" % encodes)
    return "%s, %r" % (note, encodes)


def case_encoder_that_does_not_hold_the_rate(m):
    """OpenH264, which writes several times the rate asked on such a picture:
    the copy and the Discord export are measured and made again lighter until
    they fit, or refused; never handed out over the limit."""
    m.env["GST_PLUGIN_FEATURE_RANK"] = "x264enc:NONE"
    page, row = with_hard_clip(m)
    open_viewer(page)
    page.click_css(".details__discord")
    share = check_copy_or_refusal(m, page, row, "share copy")
    encodes = page.js("return performance.getEntriesByName('share.attempt').map(e => [e.detail.height, e.detail.fps, e.detail.bytes])")
    check(len(encodes) > 1 and encodes[0][2] > FITS, "the first encode fitted, so nothing was measured again: %r" % encodes)
    export = check_discord_export(m, page, row)
    check(page_ends(m) == 0, "the page's process ended")
    return "share: %s after %s; export: %s" % (share, encodes, export)


def start_share(m, page):
    """Starts a share copy of the first clip and waits for its work file."""
    if page.count(".viewer") == 0:
        open_viewer(page)
    page.click_css(".details__discord")
    return wait_for("the copy's work file", lambda: share_files(m, "*.part"), 120)


def case_work_cut_short_leaves_nothing_behind(m):
    page, _row = with_hard_clip(m)

    # The page's process ends during the copy: the work file goes at once,
    # and the page brought back says the copy was lost.
    work = start_share(m, page)
    page, _reload = restored_after_page_end(m, work)
    toast_with(page, RESTORED, 30)
    toast_with(page, LOST_SHARE, 30)

    # The program is killed during the copy: its next start removes the work
    # file (and the folder it was alone in).
    work = start_share(m, page)
    os.kill(m.pid(), signal.SIGKILL)
    wait_for("the program gone", lambda: not alive(m.pid()), 20)
    check(all(os.path.exists(p) for p in work), "the work file went before the next start")
    m.stop(keep=True)
    page = started(m)
    wait_for("the left work file removed at start", lambda: not any(os.path.exists(p) for p in work), 60)
    check(not os.listdir(share_dir(m)), "share folders left: %r" % os.listdir(share_dir(m)))
    check(not [t for t in toast_texts(page) if "perdió" in t], "a plain start spoke of lost work: %r" % toast_texts(page))

    # A quit during the copy takes its work file with it.
    work = start_share(m, page)
    m.quit(30)
    check(not any(os.path.exists(p) for p in work), "the quit left %r" % work)
    return None


CASES = [
    ("share copy of a hard-to-compress clip: fits its limit with its sound, or is refused; its progress shown",
     case_hard_clip_share_fits_or_is_refused),
    ("an encoder that does not hold the rate: the copy and the export made lighter until they fit", case_encoder_that_does_not_hold_the_rate),
    ("a share copy cut short by the page ending, a kill and a quit leaves no work file", case_work_cut_short_leaves_nothing_behind),
    ("a smaller copy of a long 1080p clip fits at once", case_smaller_copy_fits_at_once),
]

# Cases that end the page's process on purpose.
ENDS_PAGE = {case_work_cut_short_leaves_nothing_behind}


def no_page_end(fn, m):
    if fn not in ENDS_PAGE and page_ends(m):
        raise Failure("the page's process ended: %s" % PAGE_ENDED)


def main():
    return run_cases(sys.argv[1], CASES, sys.argv[2:], {}, "e2e share faults", no_page_end)


if __name__ == "__main__":
    sys.exit(main())
