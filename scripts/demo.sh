#!/usr/bin/env bash
# Runs the demonstrations built so far.
set -euo pipefail
build=${1:-build}
"$build/bin/pm_foundation_demo"
