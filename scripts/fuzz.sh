#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs each
# for SECONDS (default 60) on a scratch copy of its seed corpus, so the seeds in the source tree
# stay as they are. Prints the executions of each target and exits non-zero when any target
# found a crash, a leak, a time-out or a failed check; the inputs that did it are kept in
# <build dir>/fuzz-findings/<target>/. JOBS sets the parallel build jobs (default: all processors);
# FUZZ_SEED fixes libFuzzer's random seed (default: a new one every run).
# --build-only builds the targets and runs nothing (scripts/build.sh); --no-build runs the
# targets as they were built (the test suite's short runs).
# Usage: fuzz.sh [--build-only | --no-build] [SECONDS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD=1
RUN=1
case "${1:-}" in
    --build-only) RUN=0; shift ;;
    --no-build) BUILD=0; shift ;;
esac
SECONDS_PER_TARGET="${1:-60}"
FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
JOBS="${JOBS:-$(nproc)}"
TARGETS=(fuzz_reply fuzz_fixnegative fuzz_config)

if ! [[ "$SECONDS_PER_TARGET" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi
# A library preloaded by a surrounding run (scripts/sanitize.sh) is for the application only.
unset LD_PRELOAD
if [ "$BUILD" = 1 ]; then
    command -v clang++ >/dev/null || { echo "clang++ is missing (scripts/setup.sh installs it)" >&2; exit 2; }
    # Configured once; a configured tree reconfigures itself when a CMakeLists.txt changes.
    if [ ! -f "$FUZZ_BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$FUZZ_BUILD_DIR" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DTHERMOWISP_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
    fi
    cmake --build "$FUZZ_BUILD_DIR" --target fuzzers -j"$JOBS" >/dev/null
fi
[ "$RUN" = 1 ] || exit 0
for target in "${TARGETS[@]}"; do
    [ -x "$FUZZ_BUILD_DIR/fuzz/$target" ] ||
        { echo "$FUZZ_BUILD_DIR/fuzz/$target is not built (scripts/build.sh builds it)" >&2; exit 2; }
done

# The configuration target saves a file on every input; on a memory file system the sync of
# each save costs nothing.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    SCRATCH="$(mktemp -d -p /dev/shm thermowisp-fuzz.XXXXXX)"
else
    SCRATCH="$(mktemp -d)"
fi
trap 'rm -rf "$SCRATCH"' EXIT
# Qt's leak (see fuzz/lsan.supp) makes the resident memory grow slowly over a run, by some
# 200 MB per million inputs of the configuration target, so there is no limit on the resident
# size; a single allocation above 1 GB still counts as a finding.
# Own sanitizer settings, not those of a surrounding run (scripts/sanitize.sh); fuzz/lsan.supp
# says which leak is Qt's.
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp"

failed=0
summary=()
for target in "${TARGETS[@]}"; do
    name="${target#fuzz_}"
    corpus="$SCRATCH/$name"
    findings="$FUZZ_BUILD_DIR/fuzz-findings/$target"
    log="$SCRATCH/$target.log"
    mkdir -p "$corpus" "$findings" "$SCRATCH/tmp"
    cp -R "$ROOT/fuzz/corpus/$name/." "$corpus/"
    before=$(find "$findings" -type f | wc -l)

    echo "== $target: ${SECONDS_PER_TARGET} s"
    code=0
    TMPDIR="$SCRATCH/tmp" "$FUZZ_BUILD_DIR/fuzz/$target" "$corpus" \
        -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=0 -malloc_limit_mb=1024 \
        -dict="$ROOT/fuzz/dict/$name.dict" -artifact_prefix="$findings/" ${FUZZ_SEED:+-seed="$FUZZ_SEED"} \
        -print_final_stats=1 >"$log" 2>&1 || code=$?

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    new=$(( $(find "$findings" -type f | wc -l) - before ))
    if [ "$code" -ne 0 ] || [ "$new" -gt 0 ]; then
        failed=1
        echo "-- $target FAILED (exit code $code, $new new finding(s) in $findings)"
        grep -E 'ERROR|check failed|runtime error|Test unit written|SUMMARY' "$log" | head -20 || true
        tail -40 "$log"
    fi
    summary+=("$target: ${runs:-?} executions (${rate:-?}/s), corpus $(find "$corpus" -type f | wc -l) inputs, exit code $code, findings $new")
done

echo "== fuzz summary (${SECONDS_PER_TARGET} s per target)"
printf '%s\n' "${summary[@]}"
exit "$failed"
