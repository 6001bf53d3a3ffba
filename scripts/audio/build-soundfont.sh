#!/usr/bin/env bash
# Provides the desktop application's SoundFont in the source tree:
# soundfonts/Tessiro.sf2, a link to Debian's General MIDI SoundFont
# (package fluid-soundfont-gm). A development build finds it there; the
# build itself links resources/soundfonts/Tessiro.sf2 beside the executable.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source=${1:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
if [[ ! -f "$source" ]]; then
  echo "build-soundfont: $source is missing; install fluid-soundfont-gm (scripts/setup)" >&2
  exit 1
fi
mkdir -p "$root/soundfonts"
ln -sfn "$source" "$root/soundfonts/Tessiro.sf2"
echo "build-soundfont: soundfonts/Tessiro.sf2 -> $source"
