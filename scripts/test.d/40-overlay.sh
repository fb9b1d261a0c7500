#!/usr/bin/env bash
# The notice window under Xvfb: placement, no focus taken, the parked notice
# delivered after the page's ready event, and the auto-hide.
set -uo pipefail
build="$1"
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

timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" "$smoke" >"$tmp/out" 2>"$tmp/err"
rc=$?
if python3 - "$tmp/out" <<'PY'
import json, sys
lines = [l for l in open(sys.argv[1]) if l.startswith("{")]
if not lines:
    print("  no report"); sys.exit(1)
checks = json.loads(lines[-1])
for name, v in sorted(checks.items()):
    print("  %s %s" % ("ok  " if v is True else "FAIL", name) + ("" if v is True else " -> %s" % json.dumps(v)))
sys.exit(0 if all(v is True for v in checks.values()) else 1)
PY
then
  if [ $rc = 0 ]; then echo "overlay: 1 passed, 0 failed"; exit 0; fi
fi
tail -20 "$tmp/err"
echo "overlay: 0 passed, 1 failed (exit $rc)"
exit 1
