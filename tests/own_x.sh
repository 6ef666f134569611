#!/usr/bin/env bash
# Runs a command on an X server of its own, on a free display that the server picks itself, so
# that no other test's windows, pointer or keyboard focus reach it while tests run in parallel.
# Usage: own_x.sh COMMAND [ARGS...]
set -euo pipefail
WORK="$(mktemp -d)"
XVFB_PID=""
cleanup() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
answers() { xprop -root >/dev/null 2>&1; }
# A library preloaded for the programs under test (the sanitized run) is not the server's. A
# server that said its number but does not answer is replaced. -noreset: by default the server
# resets when its last client leaves (the check's own xprop), refusing whoever connects meanwhile.
for try in 1 2 3; do
    exec 3>"$WORK/display"
    env -u LD_PRELOAD Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    exec 3>&-
    for _ in $(seq 600); do
        [ -s "$WORK/display" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    if [ -s "$WORK/display" ]; then
        export DISPLAY=":$(head -1 "$WORK/display")"
        unset XAUTHORITY
        for _ in $(seq 200); do answers && break; sleep 0.05; done
        answers && kill -0 "$XVFB_PID" 2>/dev/null && break
    fi
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
done
if [ -z "$XVFB_PID" ]; then
    echo "own_x.sh: the X server did not start: $(cat "$WORK/xvfb.log")" >&2
    exit 1
fi
status=0
"$@" || status=$?
exit "$status"
