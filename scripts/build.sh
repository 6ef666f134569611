#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR), and the fuzz targets with clang into
# $BUILD_DIR/fuzz-build (FUZZ_TARGETS=0 leaves them out). Extra arguments go to cmake.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
# Configuring writes the generated resource list anew, which recompiles the resources and
# relinks every program; a configured tree reconfigures itself when a CMakeLists.txt changes.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] || [ $# -gt 0 ] ||
    ! grep -qx "CMAKE_BUILD_TYPE:STRING=$BUILD_TYPE" "$BUILD_DIR/CMakeCache.txt"; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@" >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"
if [ "${FUZZ_TARGETS:-1}" = 1 ]; then
    FUZZ_BUILD_DIR="$BUILD_DIR/fuzz-build" bash "$ROOT/scripts/fuzz.sh" --build-only
fi
