#!/usr/bin/env bash
# Idle cost of the real program: frames drawn and CPU time used while its window sits untouched
# (no input, no active text field) on a private Xvfb with Mesa's software OpenGL.
#
# Usage: measure-idle.sh QUILLMERE_BINARY
#
# Frames are counted by an LD_PRELOAD wrapper around SDL_GL_SwapWindow (bench/swap_counter.c,
# compiled here), so the program needs no option or hook for it. CPU time is utime + stime of
# the whole process (every thread, llvmpipe's included) from /proc/PID/stat.
#
# Output:
#   start-up frames: N     frames drawn before the measured window opened
#   idle frames: N         frames drawn during the measured window
#   idle cpu ms: M         CPU time used during the measured window
#
# QM_IDLE_SETTLE (default 2) and QM_IDLE_SECONDS (default 10) change the two durations.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 QUILLMERE_BINARY" >&2
    exit 2
fi
BIN=$(realpath "$1")
[ -x "$BIN" ] || { echo "$0: not an executable: $BIN" >&2; exit 2; }
SETTLE=${QM_IDLE_SETTLE:-2}
MEASURE=${QM_IDLE_SECONDS:-10}

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../tests/window/xvfb.sh
. "$ROOT/tests/window/xvfb.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qm-idle.XXXXXX")
qm_at_exit "rm -rf '$WORK'"

cc -shared -fPIC -O2 -o "$WORK/swap_counter.so" "$ROOT/bench/swap_counter.c" -ldl

start_xvfb

COUNT_FILE="$WORK/swaps"
mkdir "$WORK/run"
(cd "$WORK/run" && LD_PRELOAD="$WORK/swap_counter.so${LD_PRELOAD:+:$LD_PRELOAD}" \
    QM_SWAP_COUNT_FILE="$COUNT_FILE" exec "$BIN") >"$WORK/app.log" 2>&1 </dev/null &
PID=$!
qm_at_exit "_qm_kill_quietly $PID"

if ! qm_wait_window "$PID" 20 >/dev/null; then
    cat "$WORK/app.log" >&2
    exit 1
fi

swaps() {
    if [ ! -s "$COUNT_FILE" ]; then
        echo 0
        return
    fi
    local n
    read -r n <"$COUNT_FILE"
    echo "$n"
}

# utime + stime of the process, in clock ticks.
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$PID/stat")
    # The command name may contain spaces; fields after it start with the state (field 3).
    local -a f
    read -r -a f <<<"${stat##*) }"
    echo $((f[11] + f[12]))
}

sleep "$SETTLE"
_qm_running "$PID" || { echo "$0: the program ended during start-up" >&2; cat "$WORK/app.log" >&2; exit 1; }
if [ ! -e "$COUNT_FILE" ]; then
    # Its window is up, so it has presented; the wrapper did not see it.
    echo "$0: no frame was counted: does the program call SDL_GL_SwapWindow from a shared libSDL2?" >&2
    exit 1
fi
frames_before=$(swaps)
ticks_before=$(cpu_ticks)
sleep "$MEASURE"
_qm_running "$PID" || { echo "$0: the program ended during the measurement" >&2; cat "$WORK/app.log" >&2; exit 1; }
frames_after=$(swaps)
ticks_after=$(cpu_ticks)

hz=$(getconf CLK_TCK)
echo "start-up frames: $frames_before"
echo "idle frames: $((frames_after - frames_before))"
echo "idle cpu ms: $(((ticks_after - ticks_before) * 1000 / hz))"
