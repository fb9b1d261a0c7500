#!/usr/bin/env python3
"""What a hostile page script, other local programs and a damaged disk can do
to the real program, under an X server (xvfb-run), driven through
WebKitWebDriver with the demo recorder:

- a page script that sends Blob, File and form bodies to the command scheme
  around the bridge: refused, and the program answers the next command;
- local programs against the loopback media server (idle sockets, clients that
  dribble their head, clients that never read a large answer, a FIFO named
  like a clip): the page's requests are answered, and quitting still ends the
  program;
- a damaged library (a corrupt page, a dropped table, a file that is not a
  database): a page tells why in Spanish and English and where the database
  is, and the file is left byte for byte as it was;
- another program that kills the page's process, and each replacement as soon
  as it appears: the program lives, stops bringing the page back, and a second
  launch brings it back.

    shell_hardening.py BUILD_DIR [CASE_NAME ...]"""
import hashlib
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import alive, check, comm, run_cases, tree, wait_for  # noqa: E402

FAILURE_ES = "TALVO DEDOR no ha podido iniciarse"
FAILURE_EN = "TALVO DEDOR could not start"


def case_bodies_around_the_bridge(m):
    page = m.start()
    answers = page.js_async("""
        const done = arguments[arguments.length - 1];
        const form = new FormData();
        form.append("f", new File(["{}"], "f.json"));
        const bodies = [
          [new Blob(["{}"]), "application/json"],
          [new Blob([new Uint8Array([1, 2, 3])]), "application/octet-stream"],
          [new File(["{}"], "a.json"), "application/json"],
          [form, "application/json"],
          [new Blob(["{}"]), null],
        ];
        (async () => {
          const out = [];
          for (const [body, type] of bodies) {
            const headers = type ? {"Content-Type": type} : {};
            try {
              const res = await fetch("ipc://localhost/get_settings", {method: "POST", body, headers});
              out.push(res.status + " " + await res.text());
            } catch (e) {
              out.push("failed: " + e);
            }
          }
          return out;
        })().then(done, e => done(["error: " + e]));""")
    for a in answers:
        check(a.startswith("403 ipc: solo se aceptan llamadas"), "a body around the bridge: %r" % (a,))
    check(alive(m.pid()), "the program ended")
    settings = page.invoke("get_settings")
    check(settings[0] == "ok" and "language" in settings[1], "the next command: %r" % (settings,))


def connect(port, receive_buffer=0):
    s = socket.socket()
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    return s


def http_head(port, target, extra=""):
    """The status line and headers of one request, read from a fresh socket."""
    s = connect(port)
    try:
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%sConnection: close\r\n\r\n" %
                   (target, port, extra)).encode())
        got = b""
        while b"\r\n\r\n" not in got:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
        return got.split(b"\r\n\r\n")[0].decode(errors="replace")
    finally:
        s.close()


def case_media_server_under_local_programs(m):
    page = m.start()
    folder = m.clip_folder()
    big = os.path.join(folder, "big.mp4")
    with open(big, "wb") as f:
        f.truncate(1 << 30)
    fifo = os.path.join(folder, "x.mp4")
    os.mkfifo(fifo)
    url = page.js("return window.__TALVO__.convertFileSrc(arguments[0])", big)
    fifo_url = page.js("return window.__TALVO__.convertFileSrc(arguments[0])", fifo)
    port = int(url.split("/")[2].split(":")[1])
    target = "/" + url.split("/", 3)[3]
    fifo_target = "/" + fifo_url.split("/", 3)[3]

    idle = [connect(port) for _ in range(300)]
    stalled = []
    for _ in range(70):
        s = connect(port, 4096)
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (target, port)).encode())
        stalled.append(s)
    slow = [connect(port) for _ in range(10)]
    stop = threading.Event()

    def dribble():
        line = b"GET /clip.mp4 HTTP/1.1\r\nX-Pad: "
        i = 0
        while not stop.is_set():
            for s in slow:
                try:
                    s.send(line[i:i + 1] or b"a")
                except OSError:
                    pass
            i += 1
            time.sleep(0.1)
    threading.Thread(target=dribble, daemon=True).start()
    try:
        began = time.monotonic()
        first = http_head(port, target, "Range: bytes=0-99\r\n")
        took = time.monotonic() - began
        check(first.startswith("HTTP/1.1 206"), "the page's request: %r" % first[:80])
        check(http_head(port, fifo_target).startswith("HTTP/1.1 404"), "the FIFO was not refused")
        check(http_head(port, target, "Range: bytes=0-99\r\n").startswith("HTTP/1.1 206"),
              "a request after the FIFO")
        quit_took = m.quit(30)
        check(m.exit_code() == 0, "exit status %r" % m.exit_code())
        return "a range answered in %.2f s beside 300 idle, 70 stalled and 10 slow clients; exit %.2f s after quit_app" % (
            took, quit_took)
    finally:
        stop.set()
        for s in idle + stalled + slow:
            s.close()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def corrupt_clips_page(db):
    """Garbage over the clips table's first page; every other page intact."""
    con = sqlite3.connect(db)
    root = con.execute("SELECT rootpage FROM sqlite_master WHERE name = 'clips'").fetchone()[0]
    size = con.execute("PRAGMA page_size").fetchone()[0]
    con.close()
    with open(db, "r+b") as f:
        f.seek((root - 1) * size)
        f.write(bytes((i * 37 + 11) & 0xFF for i in range(size)))
    return "malformed"


def drop_clips_table(db):
    con = sqlite3.connect(db)
    con.execute("DROP TABLE clips")
    con.commit()
    con.close()
    return "no such table: clips"


def overwrite_header(db):
    with open(db, "r+b") as f:
        f.write(b"this is no database at all, just words" * 3)
    return "file is not a database"


def damaged_library(m, damage):
    """A library made by a first start, damaged, then a second start."""
    page = m.start()
    check(page.invoke("get_settings")[0] == "ok", "the first start")
    m.stop(keep=True)
    db = os.path.join(m.data_dir(), "talvo.db")
    check(not os.path.exists(db + "-wal") or os.path.getsize(db + "-wal") == 0, "a WAL left by the first start")
    expected_error = damage(db)
    before = sha256(db)

    page = m.start(wait_ready=False)

    def failure_text():
        text = page.js("return document.body ? document.body.innerText : ''")
        return text if FAILURE_EN in text else None
    text = wait_for("the failure page", failure_text, 30)
    check(text.index(FAILURE_ES) < text.index(FAILURE_EN), "Spanish does not come first")
    check(text.count(db) == 2, "where the database is: %r" % text)
    check(expected_error in text, "the error %r is not shown: %r" % (expected_error, text))
    check(page.js("return typeof window.__TALVO__") == "undefined", "the failure page has the bridge")
    err = open(os.path.join(m.dir, "driver.err"), errors="replace").read()
    check(expected_error in err, "no line on standard error")
    check(alive(m.pid()), "the program ended")
    m.stop(keep=True)
    check(sha256(db) == before, "the database file changed")
    wal = db + "-wal"
    check(not os.path.exists(wal) or os.path.getsize(wal) == 0, "a WAL with changes was left")


def case_corrupt_page(m):
    damaged_library(m, corrupt_clips_page)


def case_dropped_table(m):
    damaged_library(m, drop_clips_table)


def case_not_a_database(m):
    damaged_library(m, overwrite_header)


def program_errors(m):
    """What the program has written on standard error (the driver's log)."""
    try:
        with open(os.path.join(m.dir, "driver.err"), errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def case_page_killed_during_its_restart(m):
    m.start()
    # Another program kills the page's process, then every replacement as
    # soon as it appears, until the window stops bringing the page back.
    stopped = "no se recarga"
    dead, done = set(), threading.Event()

    def killer():
        while not done.is_set():
            for pid in tree(m.pid()):
                if pid not in dead and comm(pid).startswith("WebKitWebProces"):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                    dead.add(pid)
            time.sleep(0.0005)
    thread = threading.Thread(target=killer)
    thread.start()
    try:
        wait_for("the window to stop bringing the page back", lambda: stopped in program_errors(m), 90)
    finally:
        done.set()
        thread.join()
    check(alive(m.pid()), "the program ended:\n" + program_errors(m)[-600:])
    early = program_errors(m).count("terminó antes de arrancar")
    # Nothing brings the page back by itself now.
    time.sleep(1)
    check(not [p for p in tree(m.pid()) if comm(p).startswith("WebKitWebProces")], "a page process came back alone")

    # A second launch shows the window, and the page with it. (The driver's
    # session went with the killed pages: the page is watched from outside.)
    before = len(program_errors(m))
    second = subprocess.run([m.program], env=m.env, capture_output=True, text=True, timeout=30)
    check(second.returncode == 0, "second launch exit %r: %s" % (second.returncode, second.stderr[-300:]))
    wait_for("the page loaded again", lambda: "se recarga en app://localhost/index.html" in program_errors(m)[before:], 30)
    page_process = wait_for("a page process", lambda: [p for p in tree(m.pid()) if comm(p).startswith("WebKitWebProces")])
    time.sleep(3)
    check(all(alive(p) for p in page_process), "the page's process ended again")
    check("terminó" not in program_errors(m)[before:], "the page ended again:\n" + program_errors(m)[before:])
    check(alive(m.pid()), "the program ended")
    return "%d page processes killed, %d of them before they had started" % (len(dead), early)


CASES = [
    ("Blob, File and form bodies sent around the bridge", case_bodies_around_the_bridge),
    ("media server beside hostile local programs, then quit", case_media_server_under_local_programs),
    ("damaged library: a corrupt page", case_corrupt_page),
    ("damaged library: a dropped table", case_dropped_table),
    ("damaged library: not a database", case_not_a_database),
    ("page process killed again during its restart, then a second launch", case_page_killed_during_its_restart),
]


if __name__ == "__main__":
    sys.exit(run_cases(sys.argv[1], CASES, sys.argv[2:], label="e2e hardening"))
