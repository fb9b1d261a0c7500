#!/usr/bin/env python3
"""Share copies in the real program with each H.264 encoder the web view can
take: x264enc (gstreamer1.0-plugins-ugly, the one it picks when installed)
and openh264enc (gstreamer1.0-plugins-bad, picked when x264enc is ranked
out through GST_PLUGIN_FEATURE_RANK). For an easy clip (a moving test
pattern) and a hard one (fast-changing noise), both 720p60 with sound, it
prints per encode of the copy's ladder the format and video bitrate asked,
the bitrate got and the seconds taken, then the copy handed out: its size
against the 10 MB limit, the whole wall time, and its SSIM and PSNR against
the source (scaled to the copy's size and rate). Runs alternate encoder and
clip; the machine's load is printed beside each run.

    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- python3 bench/share_encoders.py build [ROUNDS]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native", "tests", "e2e"))
from harness import Machine, wait_for  # noqa: E402
from main_road import finish_onboarding  # noqa: E402
from editor_road import SHARE_READY  # noqa: E402
from editor_faults import SHARE_FAILED, TOO_BIG, imported, open_viewer, share_files, toast_texts  # noqa: E402

SECONDS = 10
CLIPS = {
    "easy": "testsrc2=size=1280x720:rate=60",
    "hard": "testsrc2=size=1280x720:rate=60,noise=alls=100:allf=t+u",
}
ENCODERS = {
    "x264enc": {},
    "openh264enc": {"GST_PLUGIN_FEATURE_RANK": "x264enc:NONE"},
}


def make_clip(path, picture):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", picture,
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(SECONDS),
                    "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "24M", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-b:a", "128k", path], check=True)


def quality(copy, source):
    """(SSIM, PSNR) of the copy against the source brought to its size and rate."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height,r_frame_rate", "-of", "csv=p=0", copy], capture_output=True, text=True).stdout
    w, h, rate = probe.strip().split(",")
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "info", "-i", copy, "-i", source, "-lavfi",
                          "[1:v]scale=%s:%s:flags=bicubic,fps=%s[ref];[0:v]split[a][b];[ref]split[r1][r2];"
                          "[a][r1]ssim;[b][r2]psnr" % (w, h, rate), "-f", "null", "-"], capture_output=True, text=True).stderr
    ssim = re.search(r"SSIM .*All:([\d.]+)", out)
    psnr = re.search(r"PSNR .*average:([\d.inf]+)", out)
    return (float(ssim.group(1)) if ssim else None, psnr.group(1) if psnr else None)


def one_run(build, encoder, clip_kind, source):
    m = Machine(build)
    m.env.update(ENCODERS[encoder])
    try:
        page = m.start()
        finish_onboarding(page)
        folder = os.path.join(m.home, "Videos", "Banco")
        os.makedirs(folder)
        path = os.path.join(folder, clip_kind + ".mp4")
        shutil.copyfile(source, path)
        imported(m, page, path)
        open_viewer(page)
        began = time.monotonic()
        page.click_css(".details__discord")

        def outcome():
            for t in toast_texts(page):
                if SHARE_READY in t or TOO_BIG in t or SHARE_FAILED in t:
                    return t
            return None
        said = wait_for("the copy", outcome, 1800, 0.5)
        wall = time.monotonic() - began
        attempts = page.js("return performance.getEntriesByName('share.attempt').map(e => e.detail)")
        copies = share_files(m, "*.mp4")
        result = {"said": said.replace("\n", " "), "wall": wall, "attempts": attempts, "copy": None}
        if copies:
            result["copy"] = os.path.getsize(copies[0])
            result["ssim"], result["psnr"] = quality(copies[0], source)
        return result
    finally:
        m.stop()


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    work = tempfile.mkdtemp(prefix="talvo-share-bench-")
    sources = {}
    for kind, picture in CLIPS.items():
        sources[kind] = os.path.join(work, kind + ".mp4")
        make_clip(sources[kind], picture)
    print("clips: %d s of 1280x720 at 60 fps with sound; easy %.1f MB, hard %.1f MB; limit 10 MB (copies fit at 9.85 MB)" % (
        SECONDS, os.path.getsize(sources["easy"]) / 1e6, os.path.getsize(sources["hard"]) / 1e6))
    print("nproc %d" % os.cpu_count())
    for r in range(rounds):
        for kind in CLIPS:
            for encoder in ENCODERS:
                load = open("/proc/loadavg").read().split()[:3]
                got = one_run(build, encoder, kind, sources[kind])
                print("\nround %d  %-11s %-4s  load %s" % (r + 1, encoder, kind, " ".join(load)))
                for i, a in enumerate(got["attempts"]):
                    video_got = a["bytes"] * 8 / SECONDS - a["audioBitrate"]
                    print("  encode %d: %dp%d asked %6.0f kbit/s, got %6.0f kbit/s (%.2fx), %6.2f MB, %5.1f s" % (
                        i + 1, a["height"], a["fps"], a["videoBitrate"] / 1000, video_got / 1000,
                        video_got / a["videoBitrate"], a["bytes"] / 1e6, a["ms"] / 1000))
                if got["copy"] is None:
                    print("  no copy: %s; %.1f s in all" % (got["said"], got["wall"]))
                else:
                    print("  copy %.2f MB in %.1f s, SSIM %.4f, PSNR %s dB" % (got["copy"] / 1e6, got["wall"], got["ssim"] or 0, got["psnr"]))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
