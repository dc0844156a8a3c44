#!/usr/bin/env bash
# Start-up latency of the real program: the time from starting it to its first presented frame,
# on a private Xvfb with Mesa's software OpenGL. Frames are seen through the same LD_PRELOAD
# counter as measure-idle.sh. Prints each run's milliseconds and their median.
#
# Usage: measure-first-frame.sh QUILLMERE_BINARY [RUNS]   (RUNS defaults to 7)
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 QUILLMERE_BINARY [RUNS]" >&2
    exit 2
fi
BIN=$(realpath "$1")
RUNS=${2:-7}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../tests/window/xvfb.sh
. "$ROOT/tests/window/xvfb.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qm-first-frame.XXXXXX")
qm_at_exit "rm -rf '$WORK'"
cc -shared -fPIC -O2 -o "$WORK/swap_counter.so" "$ROOT/bench/swap_counter.c" -ldl
start_xvfb

times=()
for ((run = 1; run <= RUNS; run++)); do
    count="$WORK/swaps-$run"
    mkdir -p "$WORK/run-$run"
    start=$(date +%s%N)
    (cd "$WORK/run-$run" && LD_PRELOAD="$WORK/swap_counter.so" QM_SWAP_COUNT_FILE="$count" \
        exec "$BIN") >"$WORK/app-$run.log" 2>&1 </dev/null &
    pid=$!
    # The counter file appears at the first swap.
    for ((i = 0; i < 4000; i++)); do
        [ -s "$count" ] && break
        sleep 0.002
    done
    end=$(date +%s%N)
    _qm_kill_quietly "$pid" || true
    [ -s "$count" ] || { echo "run $run: no frame within 8 s" >&2; cat "$WORK/app-$run.log" >&2; exit 1; }
    ms=$(((end - start) / 1000000))
    echo "run $run: first frame after $ms ms"
    times+=("$ms")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print "median first frame ms: " a[int((NR + 1) / 2)] }'
