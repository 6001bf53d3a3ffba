#!/usr/bin/env bash
# Makes a VST3 bundle known to Ardour in the current HOME: a link in
# ~/.vst3 (on Ardour's VST3 path) and the entry of Ardour's own scanner in
# its cache, which Ardour's session tool and GUI read at start.
#   ardour_vst3_scan.sh BUNDLE
set -euo pipefail
bundle=$1
mkdir -p "$HOME/.vst3"
ln -sfn "$bundle" "$HOME/.vst3/$(basename "$bundle")"
(unset DISPLAY; LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 60 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/$(basename "$bundle")")
