# shellcheck shell=bash disable=SC2154
# Sourced by the checks that run ardour_session.lua in Ardour's session tool
# (ardour7-lua), with $format (lv2 or vst3), $bundle and $id set as their
# arguments give them. Leaves a scratch folder $scratch, removed at the
# exit, with a private HOME in it; the bundle, and Ardour's own LV2
# plug-ins, on Ardour's plug-in paths; no display; and `session`, which runs
# the script (TSR_MODE and TSR_SESSION_DIR as exported) into $scratch/lua.log.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
cleanup() {
  local status=$?
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$HOME"
case $format in
  lv2) export LV2_PATH="$bundle:/usr/lib/lv2" ;;
  vst3)
    export LV2_PATH=/usr/lib/lv2
    "$here/ardour_vst3_scan.sh" "$bundle"
    ;;
  *) echo "unknown format $format"; exit 2 ;;
esac
# A host without a display.
unset DISPLAY
export TSR_PLUGIN_URI=$id TSR_PLUGIN_FORMAT=$format
session() { timeout -k 5 90 ardour7-lua "$here/ardour_session.lua" >"$scratch/lua.log" 2>&1 || true; }
