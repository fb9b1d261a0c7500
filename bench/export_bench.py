#!/usr/bin/env python3
"""An export in the real program, against ffmpeg on the same clip.

The demo recorder saves a 30 s 1920x1080 clip at 60 fps with sound; the
clip is opened in the editor and exported at 1080p, 60 fps, balanced
quality, through the page as a user would. Printed: the export's wall time
(from the click on "Exportar" to the finished notice), its real-time factor,
where the page spent the time (the export's own stage totals), and, in the
same run, ffmpeg encoding the same clip with libx264 -preset veryfast at the
same size, frame rate and bit rate, with the ratio. Run under an X server:

    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- python3 bench/export_bench.py build [runs] [painted]

With "painted" the clip gets a colour look first, so that every frame is
painted on the canvas (the path of edited projects) instead of going to the
encoder as decoded.
"""
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "native", "tests", "e2e"))
from harness import Machine, wait_for  # noqa: E402
from main_road import IDLE, finish_onboarding, record_desktop, save_clip_now, status_text  # noqa: E402

SECONDS, WIDTH, HEIGHT, FPS = 30, 1920, 1080, 60
EXPORTED = "Vídeo exportado"


def export_bitrate(width, height, fps):
    """The editor's balanced bit rate for these settings."""
    return round(min(80_000_000, max(2_000_000, width * height * fps * 0.08)))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def paint_every_frame(page):
    """Gives the clip a colour look, as a user would in the inspector: no
    frame is then the clip's picture unchanged, and every one is painted."""
    wait_for("saved", lambda: page.js("return document.querySelector('.ed__save').dataset.state") == "saved", 30)
    pid = page.js("return location.hash").split("/")[-1]
    project = page.invoke("get_project", {"id": pid})[1]
    data = project["data"]
    main = [t for t in data["tracks"] if t["kind"] == "main"][0]
    main["items"][0]["color"] = {"brightness": 1.03, "contrast": 1.12, "saturation": 1.4}
    saved = page.invoke("save_project", {"id": pid, "project": {"name": project["name"], "data": data,
                                                               "durationMs": project["durationMs"],
                                                               "thumbnailPath": project.get("thumbnailPath")}})
    if saved[0] != "ok":
        raise RuntimeError("save_project: %r" % (saved,))
    page.js("location.reload()")
    wait_for("the editor again", lambda: page.count(".tl-item") > 0, 60)


def one_export(m, painted):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    save_clip_now(page)
    clip = wait_for("the clip", lambda: (m.rows() or [None])[0], 120)
    page.find(".card")
    page.click_css(".card__media")
    page.find(".viewer")
    page.click_css(".timeline__foot .btn", "Abrir en el editor")
    page.find(".tl-item", 60)
    if painted:
        paint_every_frame(page)
    page.click_css(".ed__top .btn--primary", "Exportar")
    page.find(".dialog.export")
    page.click_css(".export-dest", "A medida")
    page.click_css(".export__row [role='radio']", "1080p")
    page.click_css(".segmented button", "60 fps")
    page.click_css(".segmented button", "Equilibrada")
    start = page.find(".dialog.export .rename__actions .btn--primary")
    began = time.monotonic()
    page.click(start)
    wait_for("the export", lambda: page.count(".dialog.export") == 0, 1800, 0.1)
    wall = time.monotonic() - began
    page.find_text(".toast", EXPORTED, 30)
    stages = page.js("return Object.fromEntries(performance.getEntriesByType('measure')"
                     ".filter(e => e.name.startsWith('export.')).map(e => [e.name.slice(7), e.duration / 1000]))")
    frames = page.js("const m = performance.getEntriesByName('export.frames'); return m.length ? m[m.length - 1].detail : null")
    row = [r for r in m.rows() if r["trigger"] == "editor"][0]
    return clip, row, wall, stages, frames


def ffmpeg_time(source, bitrate, out):
    began = time.monotonic()
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-c:v", "libx264", "-preset", "veryfast",
                    "-b:v", str(bitrate), "-s", "%dx%d" % (WIDTH, HEIGHT), "-r", str(FPS), "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-b:a", "192k", out], check=True)
    return time.monotonic() - began


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    painted = "painted" in sys.argv[3:]
    bitrate = export_bitrate(WIDTH, HEIGHT, FPS)
    print("export of a %d s %dx%d %d fps clip with sound at 1080p60, %.2f Mbit/s%s (load %s, %d cores)"
          % (SECONDS, WIDTH, HEIGHT, FPS, bitrate / 1e6, ", a colour look on the clip" if painted else "", load(), os.cpu_count()))
    for run in range(runs):
        m = Machine(build, demo="seconds=%d,size=%dx%d,fps=%d" % (SECONDS, WIDTH, HEIGHT, FPS))
        try:
            clip, row, wall, stages, frames = one_export(m, painted)
            ff = ffmpeg_time(clip["path"], bitrate, os.path.join(m.dir, "ffmpeg.mp4"))
        finally:
            m.stop()
        length = row["duration_ms"] / 1000
        print("run %d (load %s)" % (run + 1, load()))
        print("  export      %6.1f s wall, %.2fx real time, %.1f MB" % (wall, length / wall, row["size_bytes"] / 1e6))
        print("  ffmpeg      %6.1f s (libx264 veryfast), export/ffmpeg %.2f" % (ff, wall / ff))
        if frames:
            print("  frames      %d passed to the encoder as decoded, %d painted" % (frames["direct"], frames["painted"]))
        total = stages.get("total")
        for name in ("decode", "draw", "readback", "encode", "audio", "write", "finalize"):
            if name in stages:
                share = " (%2.0f%%)" % (100 * stages[name] / total) if total else ""
                print("  %-10s %6.2f s%s" % (name, stages[name], share))
        if total:
            print("  in page    %6.2f s from the first frame to the finished file (write overlaps the rest)" % total)


if __name__ == "__main__":
    main()
