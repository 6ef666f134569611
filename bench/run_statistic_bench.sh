#!/usr/bin/env bash
# Builds the statistics store benchmark and runs it.
# Usage: bench/run_statistic_bench.sh [build-dir]   (default: build-bench; JOBS sets parallelism)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build-bench}"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target bench_statistic
"$BUILD_DIR/bench/bench_statistic"
