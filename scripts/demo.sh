#!/usr/bin/env bash
# Runs the demonstrations built so far. Their outputs go to <build>/demo-output, a folder of
# their own: deleting it loses no build state.
set -euo pipefail
build=${1:-build}
out="$build/demo-output"
mkdir -p "$out"

echo "== Foundation of the physical-modelling family"
"$build/bin/pm_foundation_demo"

echo
echo "== Network solver: spring-mass-damper through solver system, DAE and explicit simulator"
"$build/bin/pm_netsolver_demo"

echo
echo "== Vision: edge map of a sample image"
"$build/bin/edgemap_demo" "$out/edgemap"

echo
echo "== Vision: part detection and car-model fitting on generated scenes"
"$(dirname "$0")/vision_demo.sh" "$build"

echo
echo "Demo outputs: $(cd "$out" && pwd)"
