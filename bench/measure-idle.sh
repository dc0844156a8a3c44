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

# shellcheck source-path=SCRIPTDIR source=bench-lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
bench_binary QUILLMERE_BINARY "$@"
SETTLE=${QM_IDLE_SETTLE:-2}
MEASURE=${QM_IDLE_SECONDS:-10}

bench_setup idle
bench_start run "$BIN"
if ! qm_wait_window "$BENCH_PID" 20 >/dev/null; then
    cat "$BENCH_LOG" >&2
    exit 1
fi

sleep "$SETTLE"
bench_check_running "during start-up"
if [ ! -e "$BENCH_SWAPS" ]; then
    # Its window is up, so it has presented; the wrapper did not see it.
    echo "$0: no frame was counted: does the program call SDL_GL_SwapWindow from a shared libSDL2?" >&2
    exit 1
fi
frames_before=$(bench_frames)
ticks_before=$(bench_cpu_ticks "$BENCH_PID")
sleep "$MEASURE"
bench_check_running "during the measurement"
frames_after=$(bench_frames)
ticks_after=$(bench_cpu_ticks "$BENCH_PID")

echo "start-up frames: $frames_before"
echo "idle frames: $((frames_after - frames_before))"
echo "idle cpu ms: $(bench_ticks_ms $((ticks_after - ticks_before)))"
