#!/bin/sh
# Runs the host check with the editor on a copy of a bundle whose ui folder
# holds the test page.
#   editor_host_check.sh CHECK vst3 BUNDLE PAGE_FIXTURES
#   editor_host_check.sh CHECK lv2 BUNDLE PAGE_FIXTURES URI
set -eu
check=$1 kind=$2 bundle=$3 fixtures=$4 uri=${5:-}
xvfb="$(cd "$(dirname "$0")/../../.." && pwd)/tests/xvfb.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A home of its own: the test page reports through a project file in the
# Documents folder, and the two bundles' checks may run at the same time.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME"
cp -r "$bundle" "$scratch/"
copy="$scratch/$(basename "$bundle")"
if [ "$kind" = vst3 ]; then ui="$copy/Contents/Resources/ui"; else ui="$copy/Resources/ui"; fi
# Every start of the helper leaves a line in a log: a host that only asks
# whether there is an editor must start none.
helper=$(find "$copy" -name tessiro-plugin-webview -type f)
mkdir -p "$(dirname "$helper")/real"
mv "$helper" "$(dirname "$helper")/real/"
export TSR_HELPER_LOG="$scratch/helper-starts.log"
printf '#!/bin/sh\necho started >> "$TSR_HELPER_LOG"\nexec "$(dirname "$0")/real/tessiro-plugin-webview" "$@"\n' > "$helper"
chmod +x "$helper"
mkdir -p "$ui"
cp "$fixtures/page/index.html" "$fixtures/generate_request.json" "$ui/"
if [ "$kind" = vst3 ]; then
  "$xvfb" "$check" vst3 "$copy" --editor
else
  "$xvfb" "$check" lv2 "$scratch" "$uri" --editor
fi
