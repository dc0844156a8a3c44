#!/usr/bin/env bash
# Start-up latency of the real program: the time from starting it to its first presented frame,
# on a private Xvfb with Mesa's software OpenGL. Frames are seen through the same LD_PRELOAD
# counter as measure-idle.sh. Prints each run's milliseconds and their median.
#
# Usage: measure-first-frame.sh QUILLMERE_BINARY [RUNS]   (RUNS defaults to 7)
set -eu

# shellcheck source-path=SCRIPTDIR source=bench-lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
bench_binary "QUILLMERE_BINARY [RUNS]" "$@"
RUNS=${2:-7}

bench_setup first-frame
bench_first_frames "$RUNS" "$BIN"
for ((run = 1; run <= RUNS; run++)); do
    echo "run $run: first frame after ${BENCH_FIRST_FRAMES[run - 1]} ms"
done
echo "median first frame ms: $BENCH_FIRST_FRAME_MEDIAN"
