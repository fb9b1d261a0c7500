#!/usr/bin/env bash
# Library grid with 10,000 clips in Debian's Chromium against the test bridge:
# time from the list_clips answer to the grid's first paint, and the longest
# frame while scrolling to the end. Prints figures only.
set -euo pipefail
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)"
cd "$web"
npm run --silent build >/dev/null
npx vitest run --project bench --reporter=default 2>&1 | grep -E "run [0-9]|✓|×|FAIL"
