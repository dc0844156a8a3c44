#!/usr/bin/env bash
# What using the real program costs, on a private Xvfb with Mesa's software OpenGL: CPU time and
# frames per typed character, frames per pointer move, CPU time while idle, the time to the
# first frame and the memory held while idle. Absolute figures, one "name: value" line each.
#
# Usage: measure-typing.sh QUILLMERE_BINARY
#
# Typing: N Japanese characters (QM_TYPING_CHARS, default 200), DELAY ms apart
# (QM_TYPING_DELAY_MS, default 100), into the empty first plot field of a small document, then
# into the middle of a document whose output text is about 10 MiB of Japanese prose. The CPU
# time is utime + stime of the whole process (every thread, llvmpipe's included) from before the
# first key until the program has settled after the last, over N. Frames are those presented,
# counted by the LD_PRELOAD wrapper around SDL_GL_SwapWindow (bench/swap_counter.c). After the
# typing the document is saved with Ctrl+S and the typed text looked for in the file, so a lost
# key fails the run rather than flattering the figure.
#
# Pointer moves: 30 moves a fifth of a second apart, over bare panel and back and forth between
# the 文書生成 button and bare panel (the button changes its colour under the pointer).
# Idle: QM_IDLE_SECONDS (default 10) with the plot field holding the keyboard (its caret blinks)
# and with no field active. First frame: the median of QM_FIRST_FRAME_RUNS (default 5) starts,
# as measure-first-frame.sh takes it. Memory: VmRSS once the program has settled.
#
# The program runs as a copy in the work folder, so a settings file beside the build's binary
# (another text size moves every widget) plays no part.
set -eu

# shellcheck source-path=SCRIPTDIR source=bench-lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
bench_binary QUILLMERE_BINARY "$@"
RUNS=${QM_FIRST_FRAME_RUNS:-5}
MOVES=30
bench_typing_setup typing

# A small document: typing, idle with and without an active field, pointer moves.
bench_typing_case qm_bench_open small "$WORK/small.qmdf" qm_bench_caret_in_plot "$TEXT" "$DELAY"
small_rss=$BENCH_CASE_RSS_MIB small_cpu=$BENCH_KEY_CPU_MS small_frames=$BENCH_KEY_FRAMES
bench_idle "$IDLE"
active_cpu=$BENCH_IDLE_CPU_MS_PER_S active_frames=$BENCH_IDLE_FRAMES_PER_S
click_at "${QM_BENCH_PANEL[@]}" >&2
bench_idle "$IDLE"
idle_cpu=$BENCH_IDLE_CPU_MS_PER_S idle_frames=$BENCH_IDLE_FRAMES_PER_S
bench_pointer_moves "$MOVES" "${QM_BENCH_PANEL[@]}" "${QM_BENCH_PANEL_NEAR[@]}"
panel_moves=$BENCH_MOVE_FRAMES
bench_pointer_moves "$MOVES" "${QM_BENCH_GENERATE[@]}" "${QM_BENCH_PANEL[@]}"
button_moves=$BENCH_MOVE_FRAMES
bench_stop

# About 10 MiB of output text, typed into in its middle.
bench_typing_case qm_bench_open large "$WORK/large.qmdf" qm_bench_caret_in_output_middle \
    "$TEXT" "$DELAY"
large_rss=$BENCH_CASE_RSS_MIB large_cpu=$BENCH_KEY_CPU_MS large_frames=$BENCH_KEY_FRAMES
large_at=$BENCH_FOUND_AT
bench_stop

bench_first_frames "$RUNS" "$BIN"

echo "cpu per keystroke ms (small text): $small_cpu"
echo "frames per keystroke (small text): $small_frames"
echo "cpu per keystroke ms (10 MiB output, typed at $large_at of the file): $large_cpu"
echo "frames per keystroke (10 MiB output): $large_frames"
echo "frames per pointer move (bare panel): $panel_moves"
echo "frames per pointer move (on and off a button): $button_moves"
echo "idle cpu ms per s (text field active): $active_cpu"
echo "idle frames per s (text field active): $active_frames"
echo "idle cpu ms per s (no field active): $idle_cpu"
echo "idle frames per s (no field active): $idle_frames"
echo "first frame ms (median of $RUNS): $BENCH_FIRST_FRAME_MEDIAN"
echo "idle rss MiB (small text): $small_rss"
echo "idle rss MiB (10 MiB output): $large_rss"
