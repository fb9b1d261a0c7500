#!/usr/bin/env python3
"""Faults around the library, made real against the real program: a library
another program locks while clips arrive (quit, kill -9, the same lock at
the next start, a damaged list of waiting clips), a recording that ends after
the clip folder moved, a recorder that names folders and pipes as clips, a
permanent deletion whose file cannot go, a pipe in a folder being imported, a
full disk at start-up, bursts of game events, warnings and failures, clips
the recorder reports as the program quits, and a recorder that ignores
shutdown. Cases that need a file system of their own (a full disk, a
read-only folder) mount a tmpfs and run only as root, as CI does; elsewhere
they say why they were left out.

    library_faults.py BUILD_DIR [CASE_NAME ...]"""
import hashlib
import json
import os
import signal
import sqlite3
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Failure, alive, check, run_cases, wait_for  # noqa: E402
from main_road import (IDLE, NOT_STORED, card_menu, finish_onboarding, record_desktop,  # noqa: E402
                       save_clip_now, started_with_a_clip, status_text)
from shell_hardening import http_head  # noqa: E402

PENDING = "pending-clips.jsonl"
DELETE_KEPT = "No se pudo borrar su archivo: el clip sigue en la biblioteca"
NO_SPACE = "No queda espacio libre en el disco que guarda tu biblioteca de clips"


def pending_lines(m):
    try:
        with open(os.path.join(m.data_dir(), PENDING), "rb") as f:
            return [l for l in f.read().split(b"\n") if l]
    except OSError:
        return []


def hold_lock(m):
    """Another program holding the library's write lock."""
    lock = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"), isolation_level=None, timeout=5)
    lock.execute("BEGIN EXCLUSIVE")
    return lock


def mount_tmpfs(path, size):
    """A file system of its own at path (root only); False when it cannot be had."""
    os.makedirs(path, exist_ok=True)
    if os.geteuid() != 0:
        return False
    return subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0755" % size, "tmpfs", path],
                          capture_output=True).returncode == 0


def unmount(path):
    subprocess.run(["umount", "-l", path], capture_output=True)


def clip_info(n, path, trigger="hotkey"):
    return {"id": "c%s" % n, "path": path, "thumbnailPath": None, "createdAt": 1700000000000 + n, "durationMs": 1000,
            "width": 640, "height": 360, "fps": 30.0, "sizeBytes": os.path.getsize(path) if os.path.exists(path) else 1,
            "videoCodec": "h264", "audioTracks": 1, "game": None, "trigger": trigger, "markers": []}


def make_video(path, seconds=1):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=duration=%d:size=320x240:rate=25" % seconds, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    path], check=True)


# ---------------------------------------------------------------- the cases

def case_kept_clips_outlive_quit_kill_and_the_same_lock(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    record_desktop(m, page)
    # The settings page sent its own copy: stored again now, so that the
    # starts under the lock need to store nothing.
    m.no_update_checks()
    lock = hold_lock(m)
    try:
        save_clip_now(page)
        page.find_text(".toast", NOT_STORED, 60)
        check(m.rows() == [], "a row while the library was locked")
        check(len(pending_lines(m)) == 1, "the waiting clip on the disk: %r" % pending_lines(m))
        check(m.quit(20) is not None and m.exit_code() == 0, "quit with a clip waiting")
        m.stop(keep=True)

        # The next start meets the same lock: the clip still waits, and a new
        # one joins it.
        page = m.start()
        wait_for("the recorder recording the desktop again", lambda: "Grabando" in status_text(page), 30)
        check(len(pending_lines(m)) == 1 and m.rows() == [], "after a start under the same lock")
        save_clip_now(page)
        page.find_text(".toast", NOT_STORED, 60)
        wait_for("both clips waiting on the disk", lambda: len(pending_lines(m)) == 2)
        os.kill(m.pid(), signal.SIGKILL)
        wait_for("the program gone", lambda: not alive(m.pid()), 10)
        m.stop(keep=True)
    finally:
        lock.execute("COMMIT")
        lock.close()

    # Unlocked: the next start stores both.
    page = m.start()
    wait_for("both clips stored", lambda: len(m.rows()) == 2, 60)
    wait_for("both clips shown", lambda: page.count(".card") == 2, 30)
    wait_for("nothing left waiting", lambda: not os.path.exists(os.path.join(m.data_dir(), PENDING)))
    check(all(os.path.isfile(r["path"]) for r in m.rows()), "rows name the files: %r" % m.rows())


def case_a_damaged_list_of_waiting_clips_loses_only_what_is_damaged(m):
    page = m.start()
    finish_onboarding(page)
    m.stop(keep=True)
    good = os.path.join(m.clip_folder(), "kept.mp4")
    make_video(good)
    body = json.dumps({"folder": m.clip_folder(), "clip": clip_info(1, good)}, separators=(",", ":"))
    line = "%08x %s\n" % (zlib.crc32(body.encode()), body)
    other = json.dumps({"folder": m.clip_folder(), "clip": clip_info(2, good + ".2")}, separators=(",", ":"))
    damaged = "%08x %s\n" % (zlib.crc32(other.encode()) ^ 1, other)
    with open(os.path.join(m.data_dir(), PENDING), "w") as f:
        f.write(line + "not a line at all\n" + damaged + line[:40])
    page = m.start()
    wait_for("the good clip stored", lambda: [r["id"] for r in m.rows()] == ["c1"], 30)
    wait_for("its card", lambda: page.count(".card") == 1, 30)
    aside = [n for n in os.listdir(m.data_dir()) if n.startswith(PENDING + ".damaged-")]
    check(len(aside) == 1, "a copy of the damaged file kept: %r" % os.listdir(m.data_dir()))
    check(not os.path.exists(os.path.join(m.data_dir(), PENDING)), "the list emptied")


def case_a_recording_that_ends_after_the_folder_moved_is_stored(m):
    old = m.clip_folder()
    session = os.path.join(old, "Juego", "sesion.mp4")
    make_video(session)
    with open(m.script, "w") as f:
        json.dump({"record": m.lines, "methods": {"setSession": {"result": None, "after": [
            {"notify": "sessionSaved", "params": clip_info(7, session, "session")}]}}}, f)
    page = m.start()
    finish_onboarding(page)
    settings = page.invoke("get_settings")[1]
    settings["recorder"]["clipFolder"] = os.path.join(m.home, "Videos", "Nueva")
    check(page.invoke("update_settings", {"settings": settings})[0] == "ok", "the clip folder moved")
    check(page.invoke("set_session", {"active": False})[0] == "ok", "the recording ended")
    wait_for("the recording stored", lambda: [r["path"] for r in m.rows()] == [session], 30)
    wait_for("its card", lambda: page.count(".card") == 1, 30)


def case_a_recording_that_ends_after_the_folder_moved_under_a_lock_is_stored_at_the_next_start(m):
    session = os.path.join(m.clip_folder(), "Juego", "sesion.mp4")
    os.makedirs(os.path.dirname(session))
    with open(session, "wb") as f:
        f.write(b"\0" * 4096)
    with open(m.script, "w") as f:
        json.dump({"record": m.lines, "methods": {"setSession": {"result": None, "after": [
            {"notify": "sessionSaved", "params": clip_info(8, session, "session")}]}}}, f)
    page = m.start()
    finish_onboarding(page)
    settings = page.invoke("get_settings")[1]
    settings["recorder"]["clipFolder"] = os.path.join(m.home, "Videos", "Nueva")
    check(page.invoke("update_settings", {"settings": settings})[0] == "ok", "the clip folder moved")
    lock = hold_lock(m)
    try:
        check(page.invoke("set_session", {"active": False})[0] == "ok", "the recording ended")
        page.find_text(".toast", NOT_STORED, 60)
        wait_for("the recording waiting on the disk", lambda: len(pending_lines(m)) == 1)
        check(m.quit(20) is not None and m.exit_code() == 0, "quit with the recording waiting")
        m.stop(keep=True)
    finally:
        lock.execute("COMMIT")
        lock.close()
    # The next run knows only the new folder; the recording is stored all the same.
    page = m.start()
    wait_for("the recording stored", lambda: [r["path"] for r in m.rows()] == [session], 60)
    wait_for("nothing left waiting", lambda: not os.path.exists(os.path.join(m.data_dir(), PENDING)))


def case_clips_reported_as_the_program_quits_reach_the_library(m):
    # The recorder's last clips come while the program is ending (a session
    # closed on shutdown, a clip saved just before the quit), with the
    # library locked: each must be kept for the next start.
    files = [os.path.join(m.clip_folder(), "ultimo%d.mp4" % i) for i in range(3)]
    os.makedirs(m.clip_folder())
    for path in files:
        with open(path, "wb") as f:
            f.write(b"\0" * 4096)
    last = [{"sleepMs": 1500}] + [{"notify": "clipSaved", "params": clip_info(20 + i, p)} for i, p in enumerate(files)]
    with open(m.script, "w") as f:
        json.dump({"record": m.lines, "methods": {"shutdown": {"result": None, "before": last,
                                                               "after": [{"exit": 0}]}}}, f)
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    lock = hold_lock(m)
    try:
        check(m.quit(30) is not None and m.exit_code() == 0, "exit status %r" % m.exit_code())
        m.stop(keep=True)
        check(len(pending_lines(m)) == 3, "the last clips kept on the disk: %r" % pending_lines(m))
    finally:
        lock.execute("COMMIT")
        lock.close()
    page = m.start()
    wait_for("the last clips stored", lambda: sorted(r["path"] for r in m.rows()) == files, 60)
    wait_for("nothing left waiting", lambda: not os.path.exists(os.path.join(m.data_dir(), PENDING)))


def case_folders_and_pipes_are_never_clips(m):
    folder = m.clip_folder()
    os.makedirs(os.path.join(folder, "Ediciones"))
    os.mkfifo(os.path.join(folder, "pipe.mp4"))
    beside = os.path.join(m.home, "Videos", "privado.mp4")
    make_video(beside)
    real = os.path.join(folder, "real.mp4")
    make_video(real)
    lies = [clip_info(n, p) for n, p in enumerate(
        [folder, folder + "/.", os.path.join(folder, "Ediciones"), os.path.join(folder, "pipe.mp4"), real])]
    with open(m.script, "w") as f:
        json.dump({"record": m.lines, "methods": {"saveClip": {"result": None, "after": [
            {"notify": "clipSaved", "params": p} for p in lies]}}}, f)
    page = m.start()
    finish_onboarding(page)
    check(page.invoke("save_clip_now")[0] == "ok", "the lies' trigger")
    # A real clip after them: by the time it is stored, they were refused.
    wait_for("the real clip stored", lambda: any(r["path"] == real for r in m.rows()), 30)
    check([r["path"] for r in m.rows()] == [real], "rows: %r" % [r["path"] for r in m.rows()])
    # Asked of the media server as the page's own loads are.
    url = page.js("return window.__TALVO__.convertFileSrc(arguments[0])", beside)
    port = int(url.split("/")[2].split(":")[1])
    served = http_head(port, "/" + url.split("/", 3)[3]).split("\r\n")[0]
    check(not served.startswith("HTTP/1.1 2"), "the file beside the clip folder was served: %r" % served)
    return "the file beside the clip folder answered %r" % served


def case_a_clip_whose_file_cannot_be_deleted_stays(m):
    folder = m.clip_folder()
    own_disk = mount_tmpfs(folder, "64m")
    if os.geteuid() == 0 and not own_disk:
        return "left out: no tmpfs could be mounted for a read-only folder"
    try:
        page, clip = started_with_a_clip(m)
        card_menu(page, 0, "Mover a la papelera")
        wait_for("trashed", lambda: m.rows()[0]["deleted_at"] is not None)
        page.click_css(".lib-side .side-item", "Papelera")
        page.find(".card")
        # The folder turns read-only (root: the whole file system; anyone
        # else: the folder's write permission).
        if own_disk:
            check(subprocess.run(["mount", "-o", "remount,ro", folder]).returncode == 0, "read-only remount")
        else:
            os.chmod(folder, 0o555)
        card_menu(page, 0, "Borrar para siempre")
        page.click_css(".dialog.confirm .btn--danger")
        toast = page.find_text(".toast", DELETE_KEPT, 30)
        check(os.path.basename(clip["path"]) in page.text(toast), "the toast names the file: %r" % page.text(toast))
        check(len(m.rows()) == 1 and os.path.isfile(clip["path"]), "row and file stay")
        check(page.count(".card") == 1, "the clip still in the trash")
        check(not page.find_all(".toast") or "Borrado para siempre" not in page.js("return document.body.innerText"),
              "told it was deleted")
    finally:
        if own_disk:
            subprocess.run(["mount", "-o", "remount,rw", folder], capture_output=True)
        else:
            os.chmod(folder, 0o755)
        m.stop(keep=True)
        if own_disk:
            unmount(folder)


def case_a_pipe_in_an_imported_folder_is_passed_over(m):
    source = os.path.join(m.home, "Videos", "Capturas viejas")
    os.makedirs(source)
    os.mkfifo(os.path.join(source, "x.mp4"))
    make_video(os.path.join(source, "Juego", "bueno.mp4"))
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    began = time.monotonic()
    answer = page.invoke("import_folder", {"path": source})
    took = time.monotonic() - began
    check(answer == ("ok", 1), "import answer: %r" % (answer,))
    rows = m.rows("trigger = 'import'")
    check([os.path.basename(r["path"]) for r in rows] == ["bueno.mp4"], "imported rows: %r" % rows)
    wait_for("its card", lambda: page.count(".card") == 1, 30)
    return "import of a folder with a pipe: %.1f s" % took


def case_a_full_disk_at_start_up_says_so(m):
    if not mount_tmpfs(m.data, "16m"):
        return "left out: a full disk needs a tmpfs of its own (root)"
    try:
        page = m.start()
        finish_onboarding(page)
        m.stop(keep=True)
        db = os.path.join(m.data_dir(), "talvo.db")
        # What the last run left behind: the database alone.
        before = hashlib.sha256(open(db, "rb").read()).hexdigest()
        for name in os.listdir(m.data_dir()):
            if name.endswith(".reserve"):
                os.remove(os.path.join(m.data_dir(), name))
        with open(os.path.join(m.data, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
        page = m.start(wait_ready=False)
        text = wait_for("the failure page", lambda: (lambda t: t if NO_SPACE in t else None)(
            page.js("return document.body ? document.body.innerText : ''")), 60)
        check(m.data_dir() in text, "where: %r" % text)
        check("moverlo" not in text and "move it elsewhere" not in text, "advice to move the library: %r" % text)
        check(hashlib.sha256(open(db, "rb").read()).hexdigest() == before, "the database changed")
    finally:
        m.stop(keep=True)
        unmount(m.data)


def case_bursts_of_events_warnings_and_failures_all_arrive(m):
    burst = [{"notify": "gameEvent", "params": {"gameId": "g", "kind": "kill", "label": "k%d" % i, "at": i}}
             for i in range(30)]
    burst += [{"notify": "warning", "params": {"kind": "diskLow", "message": "Queda poco espacio"}}] * 12
    burst += [{"notify": "warning", "params": {"kind": "accessDenied", "message": "Sin permiso"}}]
    burst += [{"notify": "clipFailed", "params": {"reason": "Sin espacio"}}] * 12
    burst += [{"notify": "clipFailed", "params": {"reason": "El codificador falló"}}]
    with open(m.script, "w") as f:
        json.dump({"record": m.lines, "methods": {"saveClip": {"result": None, "after": burst}}}, f)
    page = m.start()
    finish_onboarding(page)
    page.record_events("recorder://game-event", "recorder://warning", "recorder://clip-failed")
    check(page.invoke("save_clip_now")[0] == "ok", "the burst's trigger")

    def game_events():
        got = []
        for p in page.events("recorder://game-event"):
            got += p if isinstance(p, list) else [p]
        return got
    wait_for("every game event", lambda: len(game_events()) == 30, 30)
    check([e["label"] for e in game_events()] == ["k%d" % i for i in range(30)], "in order, once each")
    wait_for("the other warning kind", lambda: any(w["kind"] == "accessDenied"
                                                   for w in page.events("recorder://warning")), 30)
    wait_for("the other failure", lambda: any(f["reason"] == "El codificador falló"
                                              for f in page.events("recorder://clip-failed")), 30)
    page.find_text(".toast", "El codificador falló", 20)
    warnings = len(page.events("recorder://warning"))
    check(warnings <= 11 + 1, "repeats of one warning held back: %d" % warnings)


def case_quit_with_a_recorder_that_ignores_shutdown(m):
    page = m.start()
    finish_onboarding(page)
    wait_for("the idle recorder", lambda: IDLE in status_text(page))
    recorders = m.recorder_pids()
    took = m.quit(20)
    check(m.exit_code() == 0, "exit status %r" % m.exit_code())
    check("shutdown" in m.methods_sent(), "the recorder got no shutdown")
    wait_for("the recorder ended", lambda: not any(alive(p) for p in recorders), 10)
    return "exited %.2f s after quit_app; the recorder was ended, not left behind" % took


MACHINES = {
    case_quit_with_a_recorder_that_ignores_shutdown: {"script": {"methods": {"shutdown": {"noAnswer": True}}}},
}

CASES = [
    ("clips kept for later outlive quit, kill -9 and the same lock at the next start",
     case_kept_clips_outlive_quit_kill_and_the_same_lock),
    ("a damaged list of waiting clips loses only what is damaged",
     case_a_damaged_list_of_waiting_clips_loses_only_what_is_damaged),
    ("a recording that ends after the clip folder moved is stored",
     case_a_recording_that_ends_after_the_folder_moved_is_stored),
    ("a recording that ends after the clip folder moved, under a lock, is stored at the next start",
     case_a_recording_that_ends_after_the_folder_moved_under_a_lock_is_stored_at_the_next_start),
    ("clips reported as the program quits reach the library",
     case_clips_reported_as_the_program_quits_reach_the_library),
    ("folders and pipes are never clips, and never open the folder above",
     case_folders_and_pipes_are_never_clips),
    ("a clip whose file cannot be deleted stays, and the page says so",
     case_a_clip_whose_file_cannot_be_deleted_stays),
    ("a pipe in a folder being imported is passed over", case_a_pipe_in_an_imported_folder_is_passed_over),
    ("a full disk at start-up is told as such", case_a_full_disk_at_start_up_says_so),
    ("bursts of game events, warnings and failures: nothing new is dropped",
     case_bursts_of_events_warnings_and_failures_all_arrive),
    ("quit with a recorder that ignores shutdown ends it", case_quit_with_a_recorder_that_ignores_shutdown),
]


def main():
    return run_cases(sys.argv[1], CASES, sys.argv[2:], MACHINES, label="library faults")


if __name__ == "__main__":
    sys.exit(main())
