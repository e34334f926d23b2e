#!/usr/bin/env bash
# Runs the demonstrations built so far.
set -euo pipefail
build=${1:-build}
out="$build/demo"
mkdir -p "$out"

echo "== Foundation of the physical-modelling family"
"$build/bin/pm_foundation_demo"

echo
echo "== Network solver: spring-mass-damper through solver system, DAE and explicit simulator"
"$build/bin/pm_netsolver_demo"

echo
echo "== Network engine kernel: a mass on a spring as a hand-built equation system"
"$build/bin/pm_netkernel_demo"

echo
echo "== Network engine kernel: the spring-mass-damper network compiled by the network build"
"$build/bin/pm_netkernel_network_demo"

echo
echo "== Vision: edge map of a sample image"
"$build/bin/edgemap_demo" "$out"

echo
echo "== Vision: part detection and car-model fitting on generated scenes"
"$(dirname "$0")/vision_demo.sh" "$build"
