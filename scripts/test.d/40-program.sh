#!/usr/bin/env bash
# The real program under Xvfb with the fake recorder: it starts, launches and
# greets its recorder, hands a second launch over to the running instance, and
# on an exit request stops the recorder and exits 0.
set -uo pipefail
build="$(cd "$1" && pwd)"
program="$build/native/talvo-dedor"
fake="$build/tools/fake-recorder/talvo-fake-recorder"
if [ ! -x "$program" ] || [ ! -x "$fake" ]; then
  echo "program: not built"
  echo "program: 0 passed, 1 failed"
  exit 1
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp" 2>/dev/null || true' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/run" TALVO_RECORDER_PATH="$fake" TALVO_FAKE_RECORDER_SCRIPT="$tmp/script.json"
mkdir -p "$HOME" "$tmp/run" && chmod 700 "$tmp/run"
echo "{\"record\":\"$tmp/lines.txt\"}" >"$TALVO_FAKE_RECORDER_SCRIPT"

cat >"$tmp/session.sh" <<'SH'
#!/usr/bin/env bash
# Runs inside the X server: start, wait for the handshake, second launch, exit.
program="$1"; tmp="$2"
"$program" >"$tmp/first.out" 2>"$tmp/first.err" &
pid=$!
for _ in $(seq 1 300); do
  grep -q '"applySettings"' "$tmp/lines.txt" 2>/dev/null && break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && echo "alive" >"$tmp/alive"
main_state() {
  local id
  id="$(xwininfo -root -tree | awk '/"TALVO DEDOR".*1320x840/ {print $1; exit}')"
  [ -n "$id" ] && xwininfo -id "$id" | awk '/Map State/ {print $3}'
}
for _ in $(seq 1 100); do
  [ "$(main_state)" = IsViewable ] && break
  sleep 0.1
done
main_state >"$tmp/window-first"
timeout 20 "$program" --autostart >/dev/null 2>&1
echo $? >"$tmp/second.rc"
kill -0 "$pid" 2>/dev/null && echo "alive" >"$tmp/alive-after-second"
kill -TERM "$pid"
wait "$pid"
echo $? >"$tmp/first.rc"

# A start with the user's session keeps the window hidden.
"$program" --autostart >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  [ "$(grep -c '"applySettings"' "$tmp/lines.txt" 2>/dev/null)" -ge 2 ] && break
  sleep 0.1
done
sleep 0.5
kill -0 "$pid" 2>/dev/null && echo "alive" >"$tmp/alive-autostart"
main_state >"$tmp/window-autostart"
kill -TERM "$pid"
wait "$pid"

# Without a session bus (no desktop session): no tray, but the program runs.
env -u DBUS_SESSION_BUS_ADDRESS "$program" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  [ "$(grep -c '"applySettings"' "$tmp/lines.txt" 2>/dev/null)" -ge 3 ] && break
  sleep 0.1
done
for _ in $(seq 1 100); do
  [ "$(main_state)" = IsViewable ] && break
  sleep 0.1
done
main_state >"$tmp/window-no-bus"
kill -TERM "$pid"
wait "$pid"
echo $? >"$tmp/no-bus.rc"
SH
# A session bus, as a desktop session has (the tray and notifications use it).
timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$tmp/session.sh" "$program" "$tmp" >"$tmp/session.out" 2>"$tmp/session.err"

passed=0
failed=0
check() { if eval "$2"; then passed=$((passed + 1)); echo "  ok   $1"; else failed=$((failed + 1)); echo "  FAIL $1"; fi; }
check "starts and stays up" '[ -e "$tmp/alive" ]'
check "shows the main window" '[ "$(cat "$tmp/window-first" 2>/dev/null)" = IsViewable ]'
check "keeps it hidden when started with the session" '[ -e "$tmp/alive-autostart" ] && [ "$(cat "$tmp/window-autostart" 2>/dev/null)" != IsViewable ]'
check "runs without a session bus" '[ "$(cat "$tmp/window-no-bus" 2>/dev/null)" = IsViewable ] && [ "$(cat "$tmp/no-bus.rc" 2>/dev/null)" = 0 ]'
check "greets its recorder" 'grep -q "\"hello\"" "$tmp/lines.txt" && grep -q "\"applySettings\"" "$tmp/lines.txt"'
check "creates its library" '[ -f "$XDG_DATA_HOME/es.talvo.dedor/talvo.db" ]'
check "a second launch hands over and exits 0" '[ "$(cat "$tmp/second.rc" 2>/dev/null)" = 0 ] && [ -e "$tmp/alive-after-second" ]'
check "an exit request stops the recorder" 'grep -q "\"shutdown\"" "$tmp/lines.txt"'
check "exits 0" '[ "$(cat "$tmp/first.rc" 2>/dev/null)" = 0 ]'
# The recorder ends on its own once told to shut down; give it a moment.
for _ in $(seq 1 50); do pgrep -f "$fake" >/dev/null || break; sleep 0.1; done
check "leaves no recorder running" '! pgrep -f "$fake" >/dev/null'
if [ "$failed" -ne 0 ]; then
  echo "  --- program stderr"; tail -20 "$tmp/first.err" 2>/dev/null
fi
echo "program: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
