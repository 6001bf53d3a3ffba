#!/usr/bin/env bash
# Runs an end-to-end test of the plug-in's shipped page under a private X
# server: in the project's JUCE host, or in jalv.gtk3 on a private JACK
# server, or in Ardour's GUI (both inside the JACK sandbox). Each test, and
# each case of a test's table, has a time limit of its own; the run ends once
# it has printed nothing for 6 minutes (tests/quiet-limit.py).
#
#   plugin/tests/e2e/run.sh PAGE_HOST vst3 BUNDLE
#   plugin/tests/e2e/run.sh PAGE_HOST lv2 FOLDER URI
#   plugin/tests/e2e/run.sh jalv FOLDER URI
#   plugin/tests/e2e/run.sh ardour FOLDER URI VST3_BUNDLE X_CLOSE_WINDOW
#   plugin/tests/e2e/run.sh --install   (the test's packages only, once
#                                        before the tests run side by side)
# In the project's host, TSR_E2E_SUITE names another suite of that host than
# plugin_page.test.mjs; in Ardour, another than ardour_page.test.mjs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
usage() {
  echo "usage: $0 PAGE_HOST vst3 BUNDLE | PAGE_HOST lv2 FOLDER URI | jalv FOLDER URI" \
    "| ardour FOLDER URI VST3_BUNDLE X_CLOSE_WINDOW | --install" >&2
  exit 2
}
install_packages() {
  if [[ ! -f "$here/node_modules/selenium-webdriver/package.json" ]]; then
    (cd "$here" && timeout 300 npm ci --no-audit --no-fund --loglevel=error)
  fi
}
if [[ ${1:-} == --install ]]; then
  install_packages
  exit 0
fi
(($# >= 3)) || usage
if [[ $1 == jalv ]]; then
  [[ ${TSR_JACK_SANDBOX:-} == 1 ]] || exec "$here/../../../tests/jack-sandbox.sh" "$0" "$@"
  export TSR_PLUGIN_BUNDLE=$(realpath "$2") TSR_PLUGIN_URI=$3
  suite=jalv_page.test.mjs host=jalv.gtk3
elif [[ $1 == ardour ]]; then
  (($# == 5)) || usage
  [[ ${TSR_JACK_SANDBOX:-} == 1 ]] || exec "$here/../../../tests/jack-sandbox.sh" "$0" "$@"
  export TSR_PLUGIN_LV2_DIR=$(realpath "$2") TSR_PLUGIN_URI=$3 TSR_PLUGIN_VST3=$(realpath "$4") TSR_X_CLOSE_WINDOW=$(realpath "$5")
  suite=${TSR_E2E_SUITE:-ardour_page.test.mjs} host=Ardour
else
  export TSR_PAGE_HOST=$(realpath "$1") TSR_PLUGIN_KIND=$2 TSR_PLUGIN_BUNDLE=$(realpath "$3") TSR_PLUGIN_URI=${4:-}
  suite=${TSR_E2E_SUITE:-plugin_page.test.mjs} host="the project's host ($2)"
fi
install_packages
work=$(mktemp -d)
export TSR_E2E_WORK=$work
# The host's user reads English (the cases read the page's texts), whatever the machine's locale.
unset LANGUAGE $(compgen -e | grep '^LC_' || true)
export LANG=C.UTF-8
cd "$here"
status=0
# A test that names no limit of its own has 5 minutes.
"$root/tests/quiet-limit.py" "the plug-in page's end-to-end test $suite in $host" 360 "$root/tests/xvfb.sh" --screen 1600x1100x24 \
  node --test --test-timeout=300000 ${TSR_E2E_ONLY:+--test-name-pattern="$TSR_E2E_ONLY"} "$suite" || status=$?
# A failed run keeps its screenshots and saved states to look at.
if ((status == 0)); then
  rm -rf "$work"
else
  echo "screenshots, recordings and states of the failed run: $work" >&2
fi
exit "$status"
