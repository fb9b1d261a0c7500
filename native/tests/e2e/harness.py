"""The real program on a fresh machine, driven like a user through
WebKitWebDriver (W3C WebDriver over loopback HTTP).

`Machine` is one fresh data folder and HOME with the fake recorder in demo mode
beside the program; `Machine.start()` launches the program through the driver
and gives a `Page` to drive. Everything waits by polling a condition, never
for a fixed time. Used by main_road.py and by bench/program_bench.py."""
import base64
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time
import traceback
import urllib.error
import urllib.request
import zlib

IDENTIFIER = "es.talvo.dedor"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class Failure(AssertionError):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def wait_for(what, fn, timeout=20.0, interval=0.05):
    """Polls fn until it gives a true value, which it returns."""
    end = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = fn()
        except (Failure, urllib.error.URLError, OSError, sqlite3.Error) as e:
            last = e
        else:
            if last:
                return last
        if time.monotonic() > end:
            raise Failure("%s: not reached in %.0f s (last: %r)" % (what, timeout, last))
        time.sleep(interval)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def alive(pid):
    try:
        os.kill(pid, 0)
    except OSError:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def children(pid):
    out = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                out += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return out


def tree(pid):
    """pid and every process below it."""
    todo, seen = [pid], []
    while todo:
        p = todo.pop()
        seen.append(p)
        todo += children(p)
    return seen


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def decode_png(data):
    """(width, height, rows of RGBA tuples) of an 8-bit RGB or RGBA PNG, as the driver's screenshots are."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("not a PNG")
    at, chunks, header = 8, [], None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, color, interlace = header[8], header[9], header[12]
    if depth != 8 or color not in (2, 6) or interlace:
        raise Failure("PNG kind not read here")
    bpp = 4 if color == 6 else 3
    raw = zlib.decompress(b"".join(chunks))
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + bpp]) + ((255,) if bpp == 3 else ()) for x in range(width)])
        prev = line
    return width, height, rows


class Page:
    """One WebDriver session on the program's main window."""

    def __init__(self, base, sid):
        self.base, self.sid = base, sid

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + "/session/" + self.sid + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as res:
                return json.loads(res.read() or b"null")["value"]
        except urllib.error.HTTPError as e:
            detail = e.read().decode(errors="replace")
            raise Failure("webdriver %s %s: %s" % (method, path, detail[:300]))

    def js(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def js_async(self, script, *args):
        """script calls arguments[arguments.length - 1] with its result."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, cmd, args=None):
        """A command through the page's bridge: ("ok", value) or ("error", text)."""
        return tuple(self.js_async(
            "const done = arguments[arguments.length - 1];"
            "window.__TALVO__.invoke(arguments[0], arguments[1] || undefined)"
            ".then(v => done(['ok', v === undefined ? null : v]), e => done(['error', String(e && e.message || e)]));",
            cmd, args))

    def record_events(self, *names):
        """Keeps every payload of these events in window.__e2eEvents."""
        self.js_async(
            "const done = arguments[arguments.length - 1];"
            "window.__e2eEvents = window.__e2eEvents || [];"
            "Promise.all(arguments[0].map(n => window.__TALVO__.listen(n, e => window.__e2eEvents.push({event: n, payload: e.payload}))))"
            ".then(() => done(true));", list(names))

    def events(self, name=None):
        got = self.js("return window.__e2eEvents || []")
        return [e["payload"] for e in got if name is None or e["event"] == name]

    def find_all(self, css):
        return [e[ELEMENT] for e in self.call("POST", "/elements", {"using": "css selector", "value": css})]

    def find(self, css, timeout=20.0):
        return wait_for("element " + css, lambda: (self.find_all(css) or [None])[0], timeout)

    def find_text(self, css, text, timeout=20.0):
        """The first element matching css whose text contains `text`."""
        def look():
            for e in self.find_all(css):
                if text in self.text(e):
                    return e
            return None
        return wait_for("%s with %r" % (css, text), look, timeout)

    def count(self, css):
        return len(self.find_all(css))

    def text(self, el):
        # The page's rendered text; the driver's own answer leaves out parts
        # of some elements.
        return self.js("return arguments[0].innerText", {ELEMENT: el})

    def attr(self, el, name):
        return self.call("GET", "/element/%s/attribute/%s" % (el, name))

    def click(self, el):
        try:
            self.call("POST", "/element/%s/click" % el, {})
        except Failure as e:
            # The driver refuses some elements that a mouse reaches all the
            # same (under an overlay that lets the pointer through): press
            # the mouse at the element's centre instead.
            if "not interactable" not in str(e):
                raise
            self.js("arguments[0].scrollIntoView({block: 'center'})", {ELEMENT: el})
            self.click_at(el, 0.5)

    def click_css(self, css, text=None, timeout=20.0):
        """Finds and clicks, again while the element is still being built."""
        def attempt():
            el = self.find(css, timeout) if text is None else self.find_text(css, text, timeout)
            self.click(el)
            return el
        return wait_for("a click on " + css, attempt, timeout)

    def type_into(self, el, text):
        self.call("POST", "/element/%s/clear" % el, {})
        self.call("POST", "/element/%s/value" % el, {"text": text})

    def screenshot(self):
        """The window as a PNG. Drawn without GL compositing (no GPU, as under
        Xvfb), the web view answers the driver's shot at its next paint, which
        an idle page never makes: while the request waits, an invisible
        outline on the body comes and goes."""
        self.js("window.__e2eShotPoke = setInterval(() => { const s = document.body.style;"
                " s.outline = s.outline ? '' : '1px solid transparent'; }, 100)")
        try:
            return base64.b64decode(self.call("GET", "/screenshot"))
        finally:
            self.js("clearInterval(window.__e2eShotPoke); document.body.style.outline = ''")

    def element_png(self, el):
        """The element as the user sees it: (width, height, rows of RGBA), cut
        from a shot of the whole window (the driver's shots of single elements
        leave canvases black)."""
        box = self.js("const r = arguments[0].getBoundingClientRect(); const k = window.devicePixelRatio || 1;"
                      "return [r.left * k, r.top * k, r.width * k, r.height * k].map(Math.round)", {ELEMENT: el})
        width, height, rows = decode_png(self.screenshot())
        x0, y0 = max(0, box[0]), max(0, box[1])
        x1, y1 = min(width, box[0] + box[2]), min(height, box[1] + box[3])
        cut = [row[x0:x1] for row in rows[y0:y1]]
        return max(0, x1 - x0), len(cut), cut

    def rect(self, el):
        return self.call("GET", "/element/%s/rect" % el)

    def actions(self, *sources):
        self.call("POST", "/actions", {"actions": list(sources)})
        self.call("DELETE", "/actions")

    def click_at(self, el, fraction_x):
        """A mouse press at a fraction of the element's width, mid-height."""
        r = self.js("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height]",
                    {ELEMENT: el})
        if r[2] <= 0 or r[3] <= 0:
            raise Failure("element without a box")
        x, y = int(r[0] + r[2] * fraction_x), int(r[1] + r[3] / 2)
        self.actions({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]})

    def press(self, key):
        self.actions({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]})


class Machine:
    """A fresh user on a fresh machine: its own HOME, data, config, cache and
    runtime folders, the program with the demo recorder beside it."""

    def __init__(self, build, demo="seconds=6,size=640x360", script=None, program=None, folder=None):
        """With `folder`, the user of an earlier Machine comes back: its
        folders (left with stop(keep=True)) are used as they are."""
        self.build = build
        self.program = program or os.path.join(build, "native", "talvo-dedor")
        # What the driver starts the program with.
        self.args = ["--automation"]
        self.fake = os.path.join(build, "tools", "fake-recorder", "talvo-fake-recorder")
        self.dir = folder or tempfile.mkdtemp(prefix="talvo-e2e-")
        self.home = os.path.join(self.dir, "home")
        self.data = os.path.join(self.dir, "data")
        self.run_dir = os.path.join(self.dir, "run")
        os.makedirs(self.home, exist_ok=True)
        os.makedirs(self.run_dir, mode=0o700, exist_ok=True)
        self.lines = os.path.join(self.dir, "lines.txt")
        self.script = os.path.join(self.dir, "script.json")
        with open(self.script, "w") as f:
            json.dump(dict(script or {}, record=self.lines), f)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home, "XDG_DATA_HOME": self.data, "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"), "XDG_RUNTIME_DIR": self.run_dir,
            "TALVO_RECORDER_PATH": self.fake, "TALVO_FAKE_RECORDER_SCRIPT": self.script,
            "TALVO_FAKE_RECORDER_DEMO": demo, "LANG": "C.UTF-8", "LANGUAGE": "",
        })
        self.env.pop("TALVO_BUILD_DIR", None)
        # The driver starts this instead of the program, so that the program's
        # own process id, exit status and moment of exit can be read.
        self.launcher = os.path.join(self.dir, "launch.sh")
        with open(self.launcher, "w") as f:
            f.write("""#!/bin/sh
d='%s'
date +%%s.%%N >"$d/start.time"
'%s' "$@" &
child=$!
echo $child >"$d/program.pid"
trap 'kill -TERM $child 2>/dev/null' TERM INT
while :; do
  wait $child
  rc=$?
  kill -0 $child 2>/dev/null || break
done
date +%%s.%%N >"$d/exit.time"
echo $rc >"$d/program.rc"
""" % (self.dir, self.program))
        os.chmod(self.launcher, 0o755)
        self.driver = None
        self.page = None
        self.base = None

    # ---- the program
    def start(self, timeout=60, wait_ready=True):
        """With wait_ready, once the main page's bridge and title bar are up
        (and update checks off); otherwise as soon as the session exists."""
        port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port, "--host=127.0.0.1"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dir, "driver.err"), "w"))
        self.base = "http://127.0.0.1:%d" % port

        def status():
            with urllib.request.urlopen(self.base + "/status", timeout=5) as r:
                return r.status == 200
        wait_for("webdriver up", status, 20)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.launcher, "args": self.args}}}}
        req = urllib.request.Request(self.base + "/session", data=json.dumps(caps).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=timeout) as res:
            sid = json.loads(res.read())["value"]["sessionId"]
        self.page = Page(self.base, sid)
        if not wait_ready:
            return self.page
        wait_for("the page's bridge", lambda: self.page.js("return typeof window.__TALVO__ === 'object' && "
                                                           "!!document.querySelector('.titlebar')"), 30)
        self.no_update_checks()
        return self.page

    def no_update_checks(self):
        """Automatic updates off, as a user may choose, so that no check
        leaves the machine (the first one comes 30 s after start)."""
        settings = self.page.invoke("get_settings")
        if settings[0] != "ok":
            raise Failure("get_settings: %r" % (settings,))
        if not settings[1]["autoUpdate"]:
            return
        settings[1]["autoUpdate"] = False
        done = self.page.invoke("update_settings", {"settings": settings[1]})
        if done[0] != "ok":
            raise Failure("update_settings: %r" % (done,))

    def quit(self, timeout):
        """Asks the program to quit from its page and waits for it to exit;
        the seconds from the request to the exit."""
        asked = time.time()
        try:
            self.page.invoke("quit_app")
        except Failure:
            pass  # the page may go before it answers
        wait_for("the program to exit", lambda: self.exit_code() is not None, timeout)
        return self.moment("exit") - asked

    def pid(self):
        with open(os.path.join(self.dir, "program.pid")) as f:
            return int(f.read())

    def exit_code(self):
        try:
            with open(os.path.join(self.dir, "program.rc")) as f:
                return int(f.read())
        except (OSError, ValueError):
            return None

    def moment(self, name):
        with open(os.path.join(self.dir, name + ".time")) as f:
            return float(f.read())

    def recorder_pids(self):
        mine = "TALVO_FAKE_RECORDER_SCRIPT=%s" % self.script
        out = []
        for p in os.listdir("/proc"):
            if not p.isdigit() or not comm(int(p)).startswith("talvo-fake-rec"):
                continue
            try:
                with open("/proc/%s/environ" % p, "rb") as f:
                    if mine.encode() in f.read().split(b"\0"):
                        out.append(int(p))
            except OSError:
                pass
        return out

    def recorder_lines(self):
        try:
            with open(self.lines) as f:
                return [json.loads(l) for l in f if l.strip()]
        except OSError:
            return []

    def methods_sent(self):
        return [l.get("method") for l in self.recorder_lines()]

    # ---- the user's files
    def data_dir(self):
        return os.path.join(self.data, IDENTIFIER)

    def clip_folder(self):
        return os.path.join(self.home, "Videos", "TALVO Clips")

    def rows(self, where="1", params=()):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.data_dir(), "talvo.db"), uri=True, timeout=5)
        db.row_factory = sqlite3.Row
        try:
            return [dict(r) for r in db.execute("SELECT * FROM clips WHERE %s ORDER BY created_at" % where, params)]
        finally:
            db.close()

    # ---- the end
    def stop(self, keep=False):
        """Ends the program, its recorder and the driver; with keep, the
        folders stay for another start."""
        if self.page:
            try:
                self.page.call("DELETE", "", timeout=10)
            except (Failure, OSError):
                pass
        try:
            pid = self.pid()
        except (OSError, ValueError):
            pid = None
        if pid and alive(pid):
            # Closing the driver's session may already be ending the program.
            try:
                os.kill(pid, signal.SIGTERM)
                wait_for("the program to end", lambda: not alive(pid), 10)
            except ProcessLookupError:
                pass
            except Failure:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for p in self.recorder_pids():
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
        self.page = self.driver = None
        if pid:
            # The launcher writes the exit's moment and status after the
            # program is gone; removed before it is done, they would come
            # back stale and answer for the next start's program.
            try:
                wait_for("the launcher's last word", lambda: self.exit_code() is not None, 10)
            except Failure:
                pass
        for name in ("program.pid", "program.rc", "exit.time", "start.time"):
            try:
                os.remove(os.path.join(self.dir, name))
            except OSError:
                pass
        if keep:
            return
        if os.environ.get("TALVO_E2E_KEEP"):
            print("    kept:", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def run_cases(build, cases, wanted=(), machines=None, label="e2e", after=None, keep=False):
    """Runs each (name, fn) case on a fresh Machine (fn's keyword arguments
    from machines, when it names it); one line per case and a closing
    summary. `after(fn, m)`, when given, checks what every case must leave
    true. A failed case leaves a shot of the window in the build folder. The
    exit status: 1 when any failed. With `keep`, the cases' folders stay (a
    folder given in `machines` that several cases share)."""
    passed = failed = 0
    for name, fn in cases:
        if wanted and fn.__name__[5:] not in wanted:
            continue
        m = Machine(build, **(machines or {}).get(fn, {}))
        began = time.monotonic()
        try:
            note = fn(m)
            if after:
                after(fn, m)
        except Exception as e:  # noqa: BLE001 - every failure is reported, then the next case runs
            failed += 1
            print("  FAIL %s (%.1f s)\n       %s" % (name, time.monotonic() - began, e))
            if not isinstance(e, Failure):
                traceback.print_exc()
            for log in ("driver.err",):
                path = os.path.join(m.dir, log)
                if os.path.exists(path):
                    tail = open(path, errors="replace").read()[-1500:]
                    if tail.strip():
                        print("       --- %s\n%s" % (log, tail))
            try:
                shot = m.page.screenshot() if m.page else None
                if shot:
                    path = os.path.join(build, "%s-%s.png" % (label.replace(" ", "-"), fn.__name__[5:]))
                    with open(path, "wb") as f:
                        f.write(shot)
                    print("       shot of the window: %s" % path)
            except Exception:  # noqa: BLE001 - the shot is only a help
                pass
        else:
            passed += 1
            print("  ok   %s (%.1f s)%s" % (name, time.monotonic() - began, "\n       (%s)" % note if note else ""))
        finally:
            m.stop(keep=keep)
    print("%s: %d passed, %d failed" % (label, passed, failed))
    return 1 if failed else 0
