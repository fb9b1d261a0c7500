#!/usr/bin/env bash
# The notice window under Xvfb: placement, no focus taken, the parked notice
# delivered after the page's ready event, and the auto-hide; with a stand-in
# page, and with the program's own overlay page once the pages are built.
set -uo pipefail
build="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
smoke="$build/native/talvo_overlay_smoke"
if [ ! -x "$smoke" ]; then
  echo "overlay: $smoke not built"
  echo "overlay: 0 passed, 1 failed"
  exit 1
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp" 2>/dev/null || true' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$tmp/run" && chmod 700 "$tmp/run"

passed=0
failed=0
run() {
  local name="$1"; shift
  timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" "$smoke" "$@" >"$tmp/out" 2>"$tmp/err"
  local rc=$?
  echo "  $name"
  if python3 - "$tmp/out" <<'PY' && [ $rc = 0 ]; then
import json, sys
lines = [l for l in open(sys.argv[1]) if l.startswith("{")]
if not lines:
    print("    no report"); sys.exit(1)
checks = json.loads(lines[-1])
for name, v in sorted(checks.items()):
    print("    %s %s" % ("ok  " if v is True else "FAIL", name) + ("" if v is True else " -> %s" % json.dumps(v)))
sys.exit(0 if all(v is True for v in checks.values()) else 1)
PY
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "    (exit $rc)"
    tail -20 "$tmp/err"
  fi
}

run "stand-in page"
if [ -f "$root/web/dist/overlay.html" ]; then
  run "embedded overlay page" --embedded
else
  echo "  embedded overlay page: skipped, the pages are not built"
fi
echo "overlay: $passed passed, $failed failed"
[ $failed = 0 ]
