"""Picture and sound in step, measured with ffmpeg on a file.

A fixture video is black with a white flash, and silent with a beep that
starts at the same instant. `flash_times` finds where the picture turns
white (signalstats' mean luma), `beep_times` where the sound rises above a
level (silencedetect's end of silence), both on the file's own timeline
(edit lists and start times applied as ffmpeg applies them).
`track_spans` gives each track's start and end. Used by editor_road.py and
by bench/export_bench.py, so an investigation and the test measure alike.

    python3 avsync.py FILE...      prints the figures of each file
"""
import json
import re
import subprocess
import sys

SAMPLE_RATE = 48000
AAC_FRAME = 1024


def make_flash_beep(path, seconds=6, at=(3.0,), size="1280x720", fps=60, flash=0.1):
    """An H.264/AAC MP4 like a recorder's: black with a white flash of
    `flash` seconds at each time of `at`, silent with a 1 kHz beep at the
    same times."""
    when = "+".join("between(t,%.6f,%.6f)" % (t, t + flash - 1e-6) for t in at)
    video = "color=c=black:s=%s:r=%d:d=%g,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='%s'" % (size, fps, seconds, when)
    audio = "aevalsrc='if(%s,0.5*sin(2*PI*1000*t),0)|if(%s,0.5*sin(2*PI*1000*t),0)':s=%d:d=%g" % (when, when, SAMPLE_RATE, seconds)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", video, "-f", "lavfi", "-i", audio,
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", str(fps),
                    "-c:a", "aac", "-b:a", "128k", "-shortest", "-movflags", "+faststart", path], check=True)


def flash_times(path):
    """Times (s) at which the picture turns from dark to bright."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0",
                          "-vf", "signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=-",
                          "-f", "null", "-"], capture_output=True, text=True, check=True).stdout
    times, t, bright = [], None, False
    for line in out.splitlines():
        found = re.search(r"pts_time:(-?[\d.]+)", line)
        if found:
            t = float(found.group(1))
            continue
        found = re.search(r"YAVG=([\d.]+)", line)
        if found and t is not None:
            now = float(found.group(1)) > 128
            if now and not bright:
                times.append(t)
            bright = now
    return times


def beep_times(path):
    """Times (s) at which the sound rises above a quarter of its level."""
    err = subprocess.run(["ffmpeg", "-nostdin", "-v", "info", "-i", path, "-map", "0:a:0",
                          "-af", "silencedetect=noise=-18dB:d=0.03", "-f", "null", "-"],
                         capture_output=True, text=True, check=True).stderr
    ends = [float(x) for x in re.findall(r"silence_end: (-?[\d.]+)", err)]
    # A silence that lasts to the end of the file is closed there too.
    last = track_spans(path).get("audio", (0, 0))[1]
    return [t for t in ends if t < last - 0.03]


def track_spans(path):
    """{'video': (start, end), 'audio': (start, end)} in seconds, as ffprobe reads the tracks."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time,duration",
                          "-of", "json", path], capture_output=True, text=True, check=True).stdout
    spans = {}
    for s in json.loads(out)["streams"]:
        start = float(s.get("start_time", 0))
        spans[s["codec_type"]] = (start, start + float(s.get("duration", 0)))
    return spans


def frame_rate(path):
    """The picture's frame rate, as the file states it."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=avg_frame_rate",
                          "-of", "csv=p=0", path], capture_output=True, text=True, check=True).stdout.strip()
    num, _, den = out.partition("/")
    return float(num) / float(den or 1)


def sync_report(path):
    """Everything measured of one file, for printing or checking."""
    flashes, beeps, spans = flash_times(path), beep_times(path), track_spans(path)
    pairs = list(zip(flashes, beeps))
    return {"flashes": flashes, "beeps": beeps, "offsets": [b - f for f, b in pairs], "spans": spans}


def sync_problems(path, source_offset, what, fps=None):
    """What is out of step in an exported file: a beep further than one
    frame of the output from where the source puts it beside its flash, or
    sound whose length differs from the picture's by more than one AAC
    frame. `source_offset` is the beep's lead over the flash measured on the
    source itself (the measures' own bias); `fps` is the file's own frame
    rate unless given."""
    r = sync_report(path)
    fps = fps or frame_rate(path)
    problems = []
    if not r["flashes"] or len(r["flashes"]) != len(r["beeps"]):
        problems.append("%s: flashes %r, beeps %r" % (what, r["flashes"], r["beeps"]))
    for f, off in zip(r["flashes"], r["offsets"]):
        if abs(off - source_offset) > 1 / fps:
            problems.append("%s: the beep of the flash at %.3f s comes %+.1f ms from it (source %+.1f ms)"
                            % (what, f, off * 1000, source_offset * 1000))
    v, a = r["spans"].get("video"), r["spans"].get("audio")
    if not v or not a:
        problems.append("%s: tracks %r" % (what, r["spans"]))
        return problems, r
    if abs((a[1] - a[0]) - (v[1] - v[0])) > AAC_FRAME / SAMPLE_RATE:
        problems.append("%s: sound lasts %.4f s, picture %.4f s" % (what, a[1] - a[0], v[1] - v[0]))
    if abs(a[0] - v[0]) > AAC_FRAME / SAMPLE_RATE:
        problems.append("%s: sound starts at %.4f s, picture at %.4f s" % (what, a[0], v[0]))
    return problems, r


if __name__ == "__main__":
    for p in sys.argv[1:]:
        r = sync_report(p)
        print(p)
        print("  flashes %s" % ", ".join("%.4f" % x for x in r["flashes"]))
        print("  beeps   %s" % ", ".join("%.4f" % x for x in r["beeps"]))
        print("  beep - flash %s ms" % ", ".join("%+.1f" % (x * 1000) for x in r["offsets"]))
        for k, (s, e) in sorted(r["spans"].items()):
            print("  %-5s %.4f .. %.4f (%.4f s)" % (k, s, e, e - s))
