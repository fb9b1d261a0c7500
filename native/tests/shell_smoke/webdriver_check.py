#!/usr/bin/env python3
"""Drives the shell's test program through WebKitWebDriver (W3C WebDriver over
loopback HTTP): starts a session on the program, reads the page, calls a
command from the page, and ends the session. Exits non-zero on any failure."""
import json
import socket
import subprocess
import sys
import time
import urllib.request


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def call(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as res:
        return json.loads(res.read() or b"null")


def main():
    program = sys.argv[1]
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port, "--host=127.0.0.1"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    base = "http://127.0.0.1:%d" % port
    try:
        for _ in range(100):
            try:
                call(base, "GET", "/status")
                break
            except OSError:
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": program, "args": ["--automation"]}}}}
        session = call(base, "POST", "/session", caps)["value"]
        sid = session["sessionId"]
        checks = {}
        checks["browserName"] = session["capabilities"].get("browserName") == "TALVO DEDOR"
        call(base, "POST", "/session/%s/url" % sid, {"url": "app://localhost/index.html"})
        title = call(base, "GET", "/session/%s/title" % sid)["value"]
        checks["title"] = title == "shell smoke"
        bridge = call(base, "POST", "/session/%s/execute/sync" % sid,
                      {"script": "return typeof window.__TALVO__", "args": []})["value"]
        checks["bridge"] = bridge == "object"
        echoed = call(base, "POST", "/session/%s/execute/async" % sid, {
            "script": "const done = arguments[0]; window.__TALVO__.invoke('echo', {x: 42})"
                      ".then(v => done(v.x), e => done(String(e)));", "args": []})["value"]
        checks["invoke"] = echoed == 42
        call(base, "DELETE", "/session/%s" % sid)
        ok = all(checks.values())
        print("webdriver:", "ok" if ok else "FAILED", checks)
        return 0 if ok else 1
    finally:
        driver.terminate()
        driver.wait(10)


if __name__ == "__main__":
    sys.exit(main())
