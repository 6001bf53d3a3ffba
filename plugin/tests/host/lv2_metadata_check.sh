#!/bin/sh
# The LV2 bundle's description validates clean against the LV2 vocabularies
# Debian installs (lv2-dev), with sord_validate: no error and no warning.
#   lv2_metadata_check.sh <Tessiro.lv2 folder>
set -eu
bundle=$1
specs=$(find /usr/lib/lv2 -name '*.ttl' | sort)
[ -n "$specs" ] || { echo "no LV2 vocabularies under /usr/lib/lv2 (install lv2-dev)"; exit 1; }
# shellcheck disable=SC2086
out=$(sord_validate $specs "$bundle"/*.ttl 2>&1) || { echo "$out"; exit 1; }
echo "$out"
if echo "$out" | grep -qi 'warning\|error:'; then exit 1; fi
echo "$out" | grep -q 'Found 0 errors'
