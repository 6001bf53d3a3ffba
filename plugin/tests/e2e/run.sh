#!/usr/bin/env bash
# Runs the end-to-end test of the plug-in's shipped page in the project's JUCE
# host, under a private X server, within a time limit.
#
#   plugin/tests/e2e/run.sh PAGE_HOST vst3 BUNDLE
#   plugin/tests/e2e/run.sh PAGE_HOST lv2 FOLDER URI
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if (($# < 3)); then
  echo "usage: $0 PAGE_HOST vst3 BUNDLE | PAGE_HOST lv2 FOLDER URI" >&2
  exit 2
fi
export TSR_PAGE_HOST=$(realpath "$1") TSR_PLUGIN_KIND=$2 TSR_PLUGIN_BUNDLE=$(realpath "$3") TSR_PLUGIN_URI=${4:-}
if [[ ! -f "$here/node_modules/selenium-webdriver/package.json" ]]; then
  (cd "$here" && timeout 300 npm ci --no-audit --no-fund --loglevel=error)
fi
work=$(mktemp -d)
export TSR_E2E_WORK=$work
cd "$here"
status=0
timeout -k 10 300 xvfb-run -a -s "-screen 0 1400x1000x24" \
  node --test --test-timeout=290000 plugin_page.test.mjs || status=$?
# A failed run keeps its screenshots and saved states to look at.
if ((status == 0)); then
  rm -rf "$work"
else
  echo "screenshots and states of the failed run: $work" >&2
fi
exit "$status"
