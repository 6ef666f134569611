#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under a virtual X server.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="$BUILD_DIR" bash "$ROOT/scripts/build.sh"
cd "$BUILD_DIR"
# The tests need a real X server; xvfb-run gives each run its own display.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure "$@"
