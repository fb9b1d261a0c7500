#!/usr/bin/env bash
# The desktop shell's tests against the real program under Xvfb: the page
# checks (commands, raw bodies and answers, events, permissions, local files,
# video, policy), the embedded main page, a failure page, single instance and a
# WebDriver session.
set -uo pipefail
build="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
smoke="$build/native/talvo_shell_smoke"
# The page build may have appeared since the native build (the pages' suite
# builds it): bring the embedded table up to date so the real pages are tested.
cmake --build "$build" -j "${TALVO_JOBS:-4}" >"$build/shell-rebuild.log" 2>&1 || {
  echo "shell: rebuild failed"; tail -20 "$build/shell-rebuild.log"; echo "shell: 0 passed, 1 failed"; exit 1; }
if [ ! -x "$smoke" ]; then
  echo "shell: $smoke not built"
  exit 1
fi

tmp="$(mktemp -d)"
trap 'sleep 0.5; rm -rf "$tmp" 2>/dev/null || true' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$tmp/run" "$tmp/img" "$tmp/vid" && chmod 700 "$tmp/run"
ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=5:size=320x240:rate=25 \
  -c:v libx264 -pix_fmt yuv420p -movflags +faststart "$tmp/vid/clip.mp4"
ffmpeg -loglevel error -y -f lavfi -i color=red:size=64x48 -frames:v 1 "$tmp/img/pic.png"

xvfb() { timeout 150 xvfb-run -a -s "-screen 0 1600x1000x24" "$@"; }
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "  ok   $1"; }
fail() { failed=$((failed + 1)); echo "  FAIL $1"; }

# 1. The page checks.
xvfb "$smoke" --image="$tmp/img/pic.png" --video="$tmp/vid/clip.mp4" >"$tmp/page.out" 2>"$tmp/page.err"
rc=$?
if python3 - "$tmp/page.out" <<'PY'
import json, sys
lines = [l for l in open(sys.argv[1]) if l.startswith("{")]
if not lines:
    print("  no report"); sys.exit(1)
d = json.loads(lines[-1])
bad = [r for r in d["results"] if not r["ok"]] + [{"name": k} for k, v in d["native"].items() if v is not True]
for r in d["results"]:
    print("    %s %s" % ("ok  " if r["ok"] else "FAIL", r["name"]) + ("" if r["ok"] else " -> %s" % r.get("detail")))
for k, v in d["native"].items():
    print("    %s native %s" % ("ok  " if v is True else "FAIL", k))
sys.exit(1 if bad else 0)
PY
then [ $rc = 0 ] && pass "page checks" || fail "page checks (exit $rc)"
else fail "page checks"; tail -20 "$tmp/page.err"; fi

# 2. The embedded main page loads, with the bridge, and paints.
xvfb "$smoke" --pages=embedded --check-main >"$tmp/main.out" 2>"$tmp/main.err"
rc=$?
# With a page build embedded, its product mark is the windows' icon.
want_icon=no
[ -f "$root/web/dist/talvo-mark.svg" ] && want_icon=yes
if [ $rc = 0 ] && grep -q '^main-page TALVO DEDOR|object|complete' "$tmp/main.out" &&
   grep -q "^window-icon $want_icon" "$tmp/main.out"; then pass "embedded main page"
else fail "embedded main page (exit $rc)"; cat "$tmp/main.out"; tail -5 "$tmp/main.err"; fi

# 3. A page whose process dies is reloaded.
xvfb "$smoke" --crash >"$tmp/crash.out" 2>"$tmp/crash.err"
rc=$?
if [ $rc = 0 ] && grep -q 'reloaded after crash' "$tmp/crash.out"; then pass "reload after the page process ends"
else fail "reload after the page process ends (exit $rc)"; tail -5 "$tmp/crash.err"; fi

# 3b. The page process killed again and again, each replacement as soon as it
#     appears (before it has started): the program lives, the window says in
#     its own words that it stopped, and its button and a second launch's
#     showing of the window each bring the page back.
xvfb "$smoke" --kill-storm >"$tmp/storm.out" 2>"$tmp/storm.err"
rc=$?
if [ $rc = 0 ] && python3 - "$tmp/storm.out" <<'PY'
import json, sys
line = [l for l in open(sys.argv[1]) if l.startswith("storm ")]
d = json.loads(line[-1][6:]) if line else {}
text = "La página se detuvo varias veces seguidas y no se ha vuelto a abrir.|Volver a intentarlo"
ok = (d.get("broughtBackByButton") and d.get("broughtBackBySecondLaunch") and d.get("endedBeforeStarting", 0) >= 1
      and all(d.get(k, {}).get("notice") and d[k].get("text") == text for k in ("firstStop", "secondStop")))
if not ok: print("  storm: %r" % d)
sys.exit(0 if ok else 1)
PY
then pass "page process killed during its own restart"
else fail "page process killed during its own restart (exit $rc)"; tail -5 "$tmp/storm.err"; fi

# 4. A failure page replaces the main page (no bridge in it), and closing it
#    ends the program with its code even when the close handler keeps windows.
xvfb "$smoke" --failure-page >"$tmp/failure.out" 2>"$tmp/failure.err"
rc=$?
if [ $rc = 7 ] && grep -q '^failure-page Fallo & failure|undefined|about:blank$' "$tmp/failure.out"; then pass "failure page"
else fail "failure page (exit $rc)"; cat "$tmp/failure.out"; tail -5 "$tmp/failure.err"; fi

# 5. The web view's data (local storage) outlives the process.
xvfb "$smoke" --storage >"$tmp/store1.out" 2>"$tmp/store1.err"
rc1=$?
xvfb "$smoke" --storage >"$tmp/store2.out" 2>"$tmp/store2.err"
rc2=$?
if [ $rc1 = 0 ] && [ $rc2 = 0 ] && grep -q '^storage before=none' "$tmp/store1.out" &&
   grep -q '^storage before=kept' "$tmp/store2.out"; then pass "local storage kept between runs"
else fail "local storage kept between runs ($rc1/$rc2)"; cat "$tmp/store1.out" "$tmp/store2.out"; fi

# 6. Single instance: a second launch hands over its arguments and exits 0.
xvfb "$smoke" --single-instance >"$tmp/first.out" 2>"$tmp/first.err" &
first=$!
for _ in $(seq 100); do grep -q primary "$tmp/first.out" 2>/dev/null && break; sleep 0.1; done
second_out="$("$smoke" --single-instance --autostart 2>&1)"
second_rc=$?
wait $first
first_rc=$?
if [ $second_rc = 0 ] && [ "$second_out" = forwarded ] && [ $first_rc = 0 ] &&
   grep -q 'second-instance .*--autostart' "$tmp/first.out"; then pass "single instance"
else fail "single instance (second $second_rc '$second_out', first $first_rc)"; cat "$tmp/first.out"; fi

# 7. A WebKitWebDriver session drives the program.
if xvfb python3 "$root/native/tests/shell_smoke/webdriver_check.py" "$smoke" >"$tmp/wd.out" 2>&1; then pass "webdriver session"
else fail "webdriver session"; cat "$tmp/wd.out"; fi

echo "shell: $passed passed, $failed failed"
[ $failed = 0 ]
