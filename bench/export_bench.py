#!/usr/bin/env python3
"""Exports in the real program, against ffmpeg on the same clips.

Two 30 s 1920x1080 60 fps clips with sound: an easy one (the demo
recorder's test pattern) and a hard one (moving noise, made with ffmpeg and
imported). Each is exported at 1080p, 60 fps, balanced quality, through the
export dialog as a user would, on two paths: plain (the clip unchanged, so
frames go to the encoder as decoded) and painted (a colour look on the clip,
so every frame is drawn on the canvas, as in an edited project). Between the
exports, ffmpeg encodes the same clip with libx264 -preset veryfast at the
same size, frame rate and bit rate, so that both see the same load. Run under
an X server:

    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- python3 bench/export_bench.py build [rounds] [--program PATH]

Printed for every export, with the machine's load beside it: wall time (from
the click on "Exportar" to the finished notice), real-time factor, output
size, the video bit rate asked and got, the encoder's GStreamer element (from
the web process's GStreamer debug output) and profile (ffprobe), and where
the page spent its time (the export's own stage totals: "audio" is made
beside the frames, so its time overlaps theirs, and "audiowait" is what the
frames waited for it); then the medians
against ffmpeg's. `--program` runs another build of the program with this
build's demo recorder (to compare before and after).
"""
import json
import os
import re
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "native", "tests", "e2e"))
from harness import Machine, wait_for  # noqa: E402
from main_road import IDLE, finish_onboarding, record_desktop, save_clip_now, status_text  # noqa: E402
from editor_faults import LOOK, give_look  # noqa: E402

SECONDS, WIDTH, HEIGHT, FPS = 30, 1920, 1080, 60
EXPORTED = "Vídeo exportado"


def export_bitrate(width, height, fps):
    """The editor's balanced bit rate for these settings."""
    return round(min(80_000_000, max(2_000_000, width * height * fps * 0.08)))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def make_hard_clip(path):
    """Moving noise over a test pattern: little of one frame predicts the next."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=s=%dx%d:r=%d,noise=alls=40:allf=t+u" % (WIDTH, HEIGHT, FPS),
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(SECONDS),
                    "-c:v", "libx264", "-preset", "ultrafast", "-crf", "20", "-pix_fmt", "yuv420p", "-g", str(FPS),
                    "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", path], check=True)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,profile,bit_rate,duration",
                          "-of", "json", path], capture_output=True, text=True, check=True).stdout
    return {s["codec_type"]: s for s in json.loads(out)["streams"]}


def go(page, place):
    """Loads the page anew at a place ("#/editor/<id>" …), as the shell restores one."""
    page.js("window.__benchOld = true; location.hash = arguments[0]; location.reload()", place)
    wait_for("the page again", lambda: page.js("return !window.__benchOld && document.readyState === 'complete'"), 60)


def new_project(page, clip_id, look):
    """A project of the whole clip, made as the viewer's "Abrir en el editor"
    makes it; with `look`, its clip gets a colour look. Its id."""
    go(page, "#/library/clip/" + clip_id)
    page.find(".viewer", 60)
    page.click_css(".timeline__foot .btn", "Abrir en el editor")
    page.find(".tl-item", 60)
    wait_for("saved", lambda: page.js("return document.querySelector('.ed__save').dataset.state") == "saved", 60)
    pid = page.js("return location.hash").split("/")[-1]
    if look:
        give_look(page, pid, LOOK)
    return pid


def gst_encoders(log, start):
    """The H.264 encoder elements the web process made after byte `start` of its GStreamer log."""
    try:
        with open(log, errors="replace") as f:
            f.seek(start)
            text = f.read()
    except OSError:
        return []
    names = re.findall(r'creating element "([^"]+)"', text)
    return sorted({n for n in names if re.search(r"(264|avc).*enc|enc.*(264|avc)", n)})


def log_size(log):
    try:
        return os.path.getsize(log)
    except OSError:
        return 0


def one_export(m, page, pid, log):
    go(page, "#/editor/" + pid)
    page.find(".tl-item", 60)
    before = len(m.rows())
    page.click_css(".ed__top .btn--primary", "Exportar", 60)
    page.find(".dialog.export")
    page.click_css(".export-dest", "A medida")
    page.click_css(".export__row [role='radio']", "1080p")
    page.click_css(".segmented button", "60 fps")
    page.click_css(".segmented button", "Equilibrada")
    start = page.find(".dialog.export .rename__actions .btn--primary")
    mark = log_size(log)
    began = time.monotonic()
    page.click(start)
    wait_for("the export", lambda: page.count(".dialog.export") == 0, 1800, 0.1)
    wall = time.monotonic() - began
    page.find_text(".toast", EXPORTED, 30)
    stages = page.js("return Object.fromEntries(performance.getEntriesByType('measure')"
                     ".filter(e => e.name.startsWith('export.')).map(e => [e.name.slice(7), e.duration / 1000]))")
    frames = page.js("const m = performance.getEntriesByName('export.frames'); return m.length ? m[m.length - 1].detail : null")
    row = wait_for("the export's row", lambda: ([r for r in m.rows() if r["trigger"] == "editor"][-1:] or [None])[0]
                   if len(m.rows()) == before + 1 else None, 60)
    info = probe(row["path"])
    result = {"wall": wall, "length": row["duration_ms"] / 1000, "size": row["size_bytes"],
              "got": int(info["video"].get("bit_rate") or 0), "profile": info["video"].get("profile"),
              "elements": gst_encoders(log, mark), "stages": stages, "frames": frames}
    os.remove(row["path"])
    return result


def ffmpeg_time(source, bitrate, out):
    began = time.monotonic()
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-c:v", "libx264", "-preset", "veryfast",
                    "-b:v", str(bitrate), "-s", "%dx%d" % (WIDTH, HEIGHT), "-r", str(FPS), "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-b:a", "192k", out], check=True)
    wall = time.monotonic() - began
    got = int(probe(out)["video"].get("bit_rate") or 0)
    os.remove(out)
    return wall, got


def print_export(what, r, bitrate):
    print("  %-14s %6.1f s wall, %.2fx real time, %5.1f MB, video %.2f of %.2f Mbit/s (%+.0f%%), %s %s   (load %s)"
          % (what, r["wall"], r["length"] / r["wall"], r["size"] / 1e6, r["got"] / 1e6, bitrate / 1e6,
             100 * (r["got"] / bitrate - 1), ",".join(r["elements"]) or "?", r["profile"], load()))
    total = r["stages"].get("total")
    parts = []
    for name in ("decode", "draw", "readback", "encode", "audio", "audiowait", "finish", "write", "finalize"):
        if name in r["stages"]:
            share = " %2.0f%%" % (100 * r["stages"][name] / total) if total else ""
            parts.append("%s %.1f s%s" % (name, r["stages"][name], share))
    frames = r["frames"] or {}
    print("  %-14s %s; frames %s direct, %s painted" % ("", ", ".join(parts), frames.get("direct"), frames.get("painted")))


def main():
    args = sys.argv[1:]
    program = None
    if "--program" in args:
        at = args.index("--program")
        program = args[at + 1]
        del args[at:at + 2]
    build = args[0]
    rounds = int(args[1]) if len(args) > 1 else 1
    bitrate = export_bitrate(WIDTH, HEIGHT, FPS)
    print("exports of %d s %dx%d %d fps clips with sound at 1080p60, %.2f Mbit/s asked; %d round(s) (load %s, %d cores)"
          % (SECONDS, WIDTH, HEIGHT, FPS, bitrate / 1e6, rounds, load(), os.cpu_count()))
    print("program: %s" % (program or os.path.join(build, "native", "talvo-dedor")))
    m = Machine(build, demo="seconds=%d,size=%dx%d,fps=%d" % (SECONDS, WIDTH, HEIGHT, FPS), program=program)
    log = os.path.join(m.dir, "gst.log")
    m.env.update({"GST_DEBUG": "GST_ELEMENT_FACTORY:4", "GST_DEBUG_FILE": log, "GST_DEBUG_NO_COLOR": "1"})
    results = {}
    try:
        page = m.start()
        finish_onboarding(page)
        wait_for("the idle recorder", lambda: IDLE in status_text(page))
        record_desktop(m, page)
        save_clip_now(page)
        easy = wait_for("the demo clip", lambda: (m.rows() or [None])[0], 180)
        folder = os.path.join(m.home, "Importar")
        os.makedirs(folder)
        make_hard_clip(os.path.join(folder, "ruido.mp4"))
        if page.invoke("import_folder", {"path": folder})[0] != "ok":
            raise RuntimeError("import failed")
        hard = wait_for("the hard clip", lambda: ([r for r in m.rows() if r["id"] != easy["id"]] or [None])[0], 60)
        clips = {"easy": easy, "hard": hard}
        projects = {(c, p): new_project(page, clips[c]["id"], p == "painted") for c in clips for p in ("plain", "painted")}
        for n in range(rounds):
            print("round %d" % (n + 1))
            for c in ("easy", "hard"):
                for p in ("plain", "painted"):
                    r = one_export(m, page, projects[(c, p)], log)
                    results.setdefault((c, p), []).append(r)
                    print_export("%s %s" % (c, p), r, bitrate)
                    wall, got = ffmpeg_time(clips[c]["path"], bitrate, os.path.join(m.dir, "ffmpeg.mp4"))
                    results.setdefault((c, "ffmpeg"), []).append({"wall": wall, "got": got})
                    print("  %-14s %6.1f s wall, %.2fx real time, video %.2f Mbit/s (libx264 veryfast)   (load %s)"
                          % ("%s ffmpeg" % c, wall, SECONDS / wall, got / 1e6, load()))
    finally:
        m.stop()

    print("medians (load %s, %d cores)" % (load(), os.cpu_count()))
    for c in ("easy", "hard"):
        ff = statistics.median(r["wall"] for r in results.get((c, "ffmpeg"), [{"wall": float("nan")}]))
        for p in ("plain", "painted"):
            rs = results.get((c, p))
            if not rs:
                continue
            wall = statistics.median(r["wall"] for r in rs)
            got = statistics.median(r["got"] for r in rs)
            print("  %-14s %6.1f s, %.2fx real time, %.2fx ffmpeg (%.1f s), bit rate %+.0f%% of asked"
                  % ("%s %s" % (c, p), wall, SECONDS / wall, wall / ff, ff, 100 * (got / bitrate - 1)))


if __name__ == "__main__":
    main()
