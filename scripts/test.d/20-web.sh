#!/usr/bin/env bash
# Builds the pages and runs their tests: Vitest for the logic, then the
# browser tests (Debian's Chromium driven by playwright-core against the
# built pages on loopback). $1 is the native build folder; screenshots of the
# browser tests go under it.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
web="$root/web"
build="${1:-$root/build}"
mkdir -p "$build" && build="$(cd "$build" && pwd)"
out="$build/web-tests"
mkdir -p "$out"

cd "$web" || exit 1
if [ ! -d node_modules ] || ! cmp -s package-lock.json node_modules/.talvo-lock-stamp; then
  npm ci --no-audit --no-fund || { echo "web: npm ci failed"; echo "web: 0 passed, 1 failed"; exit 1; }
  cp package-lock.json node_modules/.talvo-lock-stamp
fi

if ! npm run --silent build; then
  echo "web: build failed"
  echo "web: 0 passed, 1 failed"
  exit 1
fi

export TALVO_WEB_ARTIFACTS="$out/screenshots"
status=0
npx vitest run --project unit --project e2e --reporter=default --reporter=json --outputFile.json="$out/vitest.json" || status=1

summary="$(node -e '
  const fs = require("fs");
  try {
    const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    const failed = r.numFailedTests + (r.numRuntimeErrorTestSuites || 0) + (r.numFailedTestSuites && !r.numFailedTests ? r.numFailedTestSuites : 0);
    console.log(`web: ${r.numPassedTests} passed, ${failed} failed`);
  } catch (e) {
    console.log("web: 0 passed, 1 failed");
  }
' "$out/vitest.json")"
echo "screenshots: $TALVO_WEB_ARTIFACTS"
echo "$summary"
case "$summary" in
  *" 0 failed") ;;
  *) status=1 ;;
esac
exit $status
