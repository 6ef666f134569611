#!/usr/bin/env bash
# Start-up, resident memory, the opening of the statistics page and of the History page (on a
# week of seeded minutes) of this tree against an earlier revision, in the same run: both built
# in Release with this tree's start-up benchmark, runs alternating so that the machine's load
# falls on both alike.
# Usage: bench/compare_revision.sh REVISION [runs]   (default 7 runs each)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
REV="$1"
RUNS="${2:-7}"
WORK="$(mktemp -d)"
trap 'git -C "$ROOT" worktree remove --force "$WORK/old" >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT

git -C "$ROOT" worktree add --detach "$WORK/old" "$REV" >/dev/null 2>&1
# The same measuring code on both sides.
cp "$ROOT/bench/bench_startup.cpp" "$WORK/old/bench/"
mkdir -p "$WORK/old/tests" && cp "$ROOT/tests/processmemory.h" "$WORK/old/tests/"
for side in old new; do
    src="$ROOT"; [ "$side" = old ] && src="$WORK/old"
    cmake -S "$src" -B "$WORK/build-$side" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$WORK/build-$side" -j"${JOBS:-$(nproc)}" --target bench_startup >/dev/null
    mkdir -p "$WORK/data-$side"
    [ "$side" = new ] && cmake --build "$WORK/build-new" --target thermowisp-demo-seed >/dev/null
    # A first run creates the configuration and database, as after installation.
    xvfb-run -a "$WORK/build-$side/bench/bench_startup" qrc:/qml/Main.qml "$WORK/data-$side" >/dev/null 2>&1 || true
done
# The same week of minutes on both sides, written by this tree's seed tool.
for side in old new; do
    rm -f "$WORK/data-$side/statistic.sqlite3"
    "$WORK/build-new/tools/thermowisp-demo-seed" --days 7 "$WORK/data-$side" >/dev/null
done
for _ in $(seq "$RUNS"); do
    for side in old new; do
        echo "$side $(xvfb-run -a "$WORK/build-$side/bench/bench_startup" qrc:/qml/Main.qml "$WORK/data-$side" 2>/dev/null)"
    done
done >"$WORK/runs.txt"
median() { # side column
    awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$WORK/runs.txt" | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo "medians of $RUNS alternating runs: $REV (old) against this tree (new)"
for column in "2 first frame, ms" "3 resident, KiB" "4 statistics page after the click, ms" \
    "5 History page's first answer shown, ms"; do
    c="${column%% *}"; name="${column#* }"
    o=$(median old "$c"); n=$(median new "$c")
    awk -v o="$o" -v n="$n" -v name="$name" 'BEGIN { printf "  %-38s old %8d  new %8d  ratio %.2f\n", name, o, n, n / o }'
done
