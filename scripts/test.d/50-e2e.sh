#!/usr/bin/env bash
# The real program under Xvfb, driven through WebKitWebDriver with the demo
# recorder, each case on a fresh data folder and HOME: the main road
# (native/tests/e2e/main_road.py), what hostile pages, local programs and a
# damaged library do to it (shell_hardening.py), faults around the library
# made real (library_faults.py), the editor with clips that have sound
# (editor_road.py), the window used from the keyboard and in English with a
# clip folder that cannot take clips (window_road.py), exports (editor_faults.py)
# and share copies (share_faults.py) when things go wrong, and a library of
# thousands of clips (library_road.py).
set -uo pipefail
build="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ ! -x "$build/native/talvo-dedor" ] || [ ! -x "$build/tools/fake-recorder/talvo-fake-recorder" ]; then
  echo "e2e: the program is not built"
  echo "e2e: 0 passed, 1 failed"
  exit 1
fi
# The pages' suite may have built the pages after the native build: the
# program must embed them.
cmake --build "$build" -j "${TALVO_JOBS:-4}" --target talvo-dedor talvo-fake-recorder >"$build/e2e-rebuild.log" 2>&1 || {
  echo "e2e: rebuild failed"; tail -20 "$build/e2e-rebuild.log"; echo "e2e: 0 passed, 1 failed"; exit 1; }
if [ ! -f "$root/web/dist/index.html" ]; then
  echo "e2e: the pages are not built (web/dist); run scripts/setup and the pages' suite first"
  echo "e2e: 0 passed, 1 failed"
  exit 1
fi
# Its own session bus, so that no desktop service of the machine answers.
status=0
for suite in main_road shell_hardening library_faults editor_road window_road editor_faults share_faults library_road; do
  timeout 900 xvfb-run -a -s "-screen 0 1600x1000x24" \
    dbus-run-session -- python3 -u "$root/native/tests/e2e/$suite.py" "$build"
  rc=$?
  if [ $rc = 124 ]; then echo "e2e: $suite timed out"; echo "e2e: 0 passed, 1 failed"; fi
  [ $rc = 0 ] || status=1
done
exit $status
