#!/usr/bin/env bash
# Start-up, resident memory, the opening of the statistics page, of the History page (on a
# week of seeded minutes), of the Options page and of the settings page of this tree against an
# earlier revision, in the same run: both built in Release with this tree's start-up benchmark,
# runs alternating so that the machine's load falls on both alike. Then each side's own store
# benchmark (minute writes, export, deletion) and history benchmark (queries on a year of
# minutes), alternating too, their lines side by side.
# Usage: bench/compare_revision.sh REVISION [runs] [store and history rounds]
#        (default 7 start-up runs and 1 round each; STORE_ONLY=1 skips the start-up runs)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
REV="$1"
RUNS="${2:-7}"
ROUNDS="${3:-1}"
WORK="$(mktemp -d)"
trap 'git -C "$ROOT" worktree remove --force "$WORK/old" >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT

git -C "$ROOT" worktree add --detach "$WORK/old" "$REV" >/dev/null 2>&1
# The same measuring code on both sides.
cp "$ROOT/bench/bench_startup.cpp" "$WORK/old/bench/"
# Revisions before the program folder had a room of its own kept it in app/.
if [ ! -f "$WORK/old/src/common/appdirectory.h" ]; then
    sed -i 's#"common/appdirectory.h"#"app/appdirectory.h"#' "$WORK/old/bench/bench_startup.cpp"
fi
# Revisions before the program start sized the texture atlas start without doing so.
if ! grep -q sizeTextureAtlas "$WORK/old/src/app/startup.h" 2>/dev/null; then
    sed -i '/sizeTextureAtlas();/d; /#include "app\/startup.h"/d' "$WORK/old/bench/bench_startup.cpp"
fi
mkdir -p "$WORK/old/tests" && cp "$ROOT/tests/processmemory.h" "$WORK/old/tests/"
for side in old new; do
    src="$ROOT"; [ "$side" = old ] && src="$WORK/old"
    cmake -S "$src" -B "$WORK/build-$side" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$WORK/build-$side" -j"${JOBS:-$(nproc)}" --target bench_startup bench_statistic bench_history >/dev/null
    mkdir -p "$WORK/data-$side"
    [ "$side" = new ] && cmake --build "$WORK/build-new" --target thermowisp-demo-seed >/dev/null
    # A first run creates the configuration and database, as after installation.
    xvfb-run -a -s "-noreset" "$WORK/build-$side/bench/bench_startup" qrc:/qml/Main.qml "$WORK/data-$side" >/dev/null 2>&1 || true
done
# The same week of minutes on both sides, written by this tree's seed tool.
for side in old new; do
    rm -f "$WORK/data-$side/statistic.sqlite3"
    "$WORK/build-new/tools/thermowisp-demo-seed" --days 7 "$WORK/data-$side" >/dev/null
done
[ "${STORE_ONLY:-0}" = 1 ] && RUNS=0
for _ in $(seq "$RUNS"); do
    for side in old new; do
        echo "$side $(xvfb-run -a -s "-noreset" "$WORK/build-$side/bench/bench_startup" qrc:/qml/Main.qml "$WORK/data-$side" 2>/dev/null)"
    done
done >"$WORK/runs.txt"
median() { # side column
    awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$WORK/runs.txt" | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
if [ "$RUNS" -gt 0 ]; then
    echo "medians of $RUNS alternating runs: $REV (old) against this tree (new)"
    for column in "2 first frame, ms" "3 resident, KiB" "4 statistics page after the click, ms" \
        "5 History page's first answer shown, ms" "6 Options page after the click, ms" \
        "7 settings page after the click, ms"; do
        c="${column%% *}"; name="${column#* }"
        o=$(median old "$c"); n=$(median new "$c")
        awk -v o="$o" -v n="$n" -v name="$name" 'BEGIN { printf "  %-38s old %8d  new %8d  ratio %.2f\n", name, o, n, n / o }'
    done
fi

# The store and the history page: each side's own benchmark, the same sizes on both sides.
for round in $(seq "$ROUNDS"); do
    for side in old new; do
        "$WORK/build-$side/bench/bench_statistic" >"$WORK/statistic-$side-$round.txt" 2>&1
        xvfb-run -a -s "-noreset" "$WORK/build-$side/bench/bench_history" >"$WORK/history-$side-$round.txt" 2>/dev/null
    done
done
for bench in statistic history; do
    for round in $(seq "$ROUNDS"); do
        echo "bench_$bench, round $round: $REV (old, left) against this tree (new, right)"
        paste -d '|' "$WORK/$bench-old-$round.txt" "$WORK/$bench-new-$round.txt" |
            awk -F'|' '{ printf "  %-100.100s | %s\n", $1, $2 }'
    done
done
