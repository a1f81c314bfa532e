#!/usr/bin/env bash
# Browser tests of `ddtool serve`: installs playwright-core from the committed lock file into
# ui/node_modules when missing (no browser is downloaded: the tests drive the system's Chromium),
# then runs the API security tests and the end-to-end flow. Screenshots go to build/ui-artifacts/
# (or $UI_ARTIFACTS). Exit status 77 means skipped: node, npm or chromium is not installed.
#   usage: scripts/ui-test.sh [PATH/TO/ddtool]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ddtool=${1:-${DDTOOL:-$root/build/ddtool}}
chromium=${CHROMIUM:-/usr/bin/chromium}

missing=()
command -v node >/dev/null 2>&1 || missing+=(node)
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ -x "$chromium" ] || missing+=("chromium ($chromium)")
if ((${#missing[@]})); then
  echo "ui-test: skipped: ${missing[*]} not installed (scripts/setup.sh --tests installs them)"
  exit 77
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < 18)); then
  echo "ui-test: skipped: node $(node --version) is too old (18 or later runs these tests)"
  exit 77
fi
[[ $ddtool = /* ]] || ddtool=$PWD/$ddtool  # the tests run from ui/
[ -x "$ddtool" ] || { echo "ui-test: no ddtool at $ddtool (build it first: cmake --build build --target ddtool)" >&2; exit 1; }

cd "$root/ui"
if [ ! -f node_modules/playwright-core/package.json ]; then
  # Exactly the locked versions; no install scripts, no browser download.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund
fi
export DDTOOL="$ddtool" CHROMIUM="$chromium"
export UI_ARTIFACTS=${UI_ARTIFACTS:-$root/build/ui-artifacts}
exec node --test-reporter=spec tests/run.mjs
