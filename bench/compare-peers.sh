#!/usr/bin/env bash
# The real program side by side with two writing programs of the desktop, measured in one run on
# the same private Xvfb with Mesa's software OpenGL: CPU per typed character (into an empty text,
# and into the middle of about 10 MiB of Japanese prose), CPU per second idle with the caret
# blinking in the text, the time to the first painted window, and the memory held while idle.
# FocusWriter (Qt) is measured on all of them, Manuskript (PyQt) on the first paint and on its
# memory at the welcome screen. Prints a table and the ratios Quillmere / peer.
#
# Usage: compare-peers.sh QUILLMERE_BINARY
#
# Run by hand only. The Debian packages focuswriter and manuskript are installed (with apt-get,
# as root or through sudo) when missing, for this measurement only; nothing else uses them.
#
# Every program runs with a private home and no session bus, so no one's settings play a part
# and no helper process stays behind. Typing is N Japanese characters (QM_TYPING_CHARS, default
# 200) DELAY ms apart (QM_TYPING_DELAY_MS, default 100); after it each program saves with Ctrl+S
# and the typed text is looked for in the file, so a lost key fails the run. CPU time is
# utime + stime of the whole process (every thread) from /proc/PID/stat, from before the first
# key until the program has settled after the last; idle over QM_IDLE_SECONDS (default 10). The
# first paint is the time from the start to a visible window of the process showing a picture,
# read from the window's pixels every 5 ms by one process (bench/paint_watch.c): the same measure
# for all three programs, a little coarser than measure-first-frame.sh's; the median of QM_FIRST_PAINT_RUNS (default 5) starts after one that
# is not counted. FocusWriter's window is sized as Quillmere's, 1344 x 756.
set -eu

# shellcheck source-path=SCRIPTDIR source=bench-lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
bench_binary QUILLMERE_BINARY "$@"
RUNS=${QM_FIRST_PAINT_RUNS:-5}

install_peers() {
    local missing=() apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
    command -v focuswriter >/dev/null || missing+=(focuswriter)
    command -v manuskript >/dev/null || missing+=(manuskript)
    [ ${#missing[@]} -gt 0 ] || return 0
    [ "$(id -u)" = 0 ] || apt=(sudo "${apt[@]}")
    echo "installing ${missing[*]} for the measurement" >&2
    # A stale package index is the usual reason for a failed installation.
    "${apt[@]}" install -y "${missing[@]}" >&2 ||
        { "${apt[@]}" update >&2 && "${apt[@]}" install -y "${missing[@]}" >&2; }
}
install_peers

bench_typing_setup peers
export XDG_RUNTIME_DIR="$WORK/runtime"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
mkdir -m 700 "$XDG_RUNTIME_DIR"

# in_home NAME: the programs started from now on have the private home WORK/home-NAME. A home
# serves one purpose only: FocusWriter reopens the files of its last session along with the one
# it is given.
in_home() {
    export HOME="$WORK/home-$1"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    export XDG_CACHE_HOME="$HOME/.cache"
    mkdir -p "$HOME"
}

# The figures: R[PROGRAM:MEASURE], the program one of q (Quillmere), f (FocusWriter) and m
# (Manuskript).
declare -A R

# measure_typing PROGRAM OPEN SMALL SMALL_CARET LARGE LARGE_CARET: bench_typing_case on the file
# SMALL and then on LARGE, each with a caret function of its own, and the idle cost after the
# first.
measure_typing() {
    local p=$1 open=$2
    in_home "$p-small"
    bench_typing_case "$open" "$p-small" "$3" "$4" "$TEXT" "$DELAY"
    R[$p:rss_small]=$BENCH_CASE_RSS_MIB
    R[$p:key_small]=$BENCH_KEY_CPU_MS
    bench_idle "$IDLE"
    R[$p:idle_active]=$BENCH_IDLE_CPU_MS_PER_S
    bench_stop
    in_home "$p-large"
    bench_typing_case "$open" "$p-large" "$5" "$6" "$TEXT" "$DELAY"
    R[$p:rss_large]=$BENCH_CASE_RSS_MIB
    R[$p:key_large]=$BENCH_KEY_CPU_MS
    R[$p:at_large]=$BENCH_FOUND_AT
    bench_stop
}

# first_paints PROGRAM COMMAND...: the median first paint. The start before the counted ones
# does what a program does only the first time (FocusWriter draws its themes' previews) and
# brings its files into the page cache.
first_paints() {
    local p=$1
    shift
    in_home "$p-first"
    bench_first_paint "$p-warm-up" "$@"
    bench_first_frames --paint "$RUNS" "$@"
    R[$p:first_paint]=$BENCH_FIRST_FRAME_MEDIAN
}

measure_typing q qm_bench_open "$WORK/small.qmdf" qm_bench_caret_in_plot \
    "$WORK/large.qmdf" qm_bench_caret_in_output_middle
first_paints q "$BIN"

# ---------------------------------------------------------------------------------------------
# FocusWriter: a plain text file given on its command line opens in its editor, the caret at
# the end. Without a window manager its window stays where it is put, at the top-left corner.

FW_SIZE=(1344 756)
FW_PAGE=(672 300)  # inside the page, where a click puts the keyboard in the editor

fw_open() {
    bench_start --plain "$1" focuswriter "$2"
    WID=$(qm_wait_window "$BENCH_PID" 60 FocusWriter) || { cat "$BENCH_LOG" >&2; return 1; }
    xdotool windowsize "$WID" "${FW_SIZE[@]}"
    bench_wait_settled 120
}

fw_caret_in_page() {
    click_at "${FW_PAGE[@]}" >&2
}

# Its search dialog (Ctrl+F) finds MIDDLE_MARKER from the start of the text; Escape closes it
# with the marker selected, and End leaves the caret at the end of its row, short of the next
# paragraph. With no window manager nothing hands the main window the focus back when the
# dialog closes: keys still reach the editor, but its shortcuts (Ctrl+S) do not act until the
# window is focused again.
fw_caret_in_middle() {
    click_at "${FW_PAGE[@]}" >&2 || return 1
    xdotool key ctrl+Home
    bench_wait_settled || return 1
    xdotool key ctrl+f
    bench_wait_settled || return 1
    type_on_own_keys "$MIDDLE_MARKER" 20 >&2 || return 1
    xdotool key Return
    bench_wait_settled || return 1
    xdotool key Escape
    bench_wait_settled || return 1
    timeout 5 xdotool windowfocus "$WID"
    xdotool key End
}

# The start of the paragraph in the middle of the text, long enough to occur only once.
middle_marker() {
    local lines line marker bytes
    lines=$(wc -l <"$WORK/large.txt")
    line=$(sed -n "$((lines / 2))p" "$WORK/large.txt")
    for bytes in 60 120 240; do
        marker=$(printf '%s' "$line" | head -c "$bytes")
        if [ "$(LC_ALL=C grep -o -F "$marker" "$WORK/large.txt" | wc -l)" = 1 ]; then
            printf '%s' "$marker"
            return 0
        fi
    done
    echo "$0: no start of the middle paragraph occurs only once" >&2
    return 1
}
MIDDLE_MARKER=$(middle_marker)

measure_typing f fw_open "$WORK/small.txt" fw_caret_in_page "$WORK/large.txt" fw_caret_in_middle
first_paints f focuswriter "$WORK/small.txt"

# ---------------------------------------------------------------------------------------------
# Manuskript: its welcome screen.

first_paints m manuskript
# Its memory at the welcome screen, started in the home of those starts: not its first start.
bench_start --plain m-idle manuskript
WID=$(qm_wait_window "$BENCH_PID" 60 .) || { cat "$BENCH_LOG" >&2; exit 1; }
bench_wait_settled 120
R[m:rss_small]=$(bench_rss_mib "$BENCH_PID")
bench_stop

# ---------------------------------------------------------------------------------------------

ratio() {
    if [ -n "$1" ] && [ -n "$2" ]; then bench_ratio "$1" "$2" 2; else echo -; fi
}

row() {
    printf '%-42s %10s %11s %10s %13s %12s\n' "$@"
}

measure() {
    local ours=${R[q:$1]:-} focuswriter=${R[f:$1]:-} manuskript=${R[m:$1]:-}
    row "$2" "${ours:--}" "${focuswriter:--}" "${manuskript:--}" \
        "$(ratio "$ours" "$focuswriter")" "$(ratio "$ours" "$manuskript")"
}

echo "typing: $CHARS characters $DELAY ms apart; into the 10 MiB text at ${R[q:at_large]} (Quillmere)" \
    "and ${R[f:at_large]} (FocusWriter) of the saved file"
row measure Quillmere FocusWriter Manuskript Q/FocusWriter Q/Manuskript
measure key_small "cpu per keystroke ms (empty text)"
measure key_large "cpu per keystroke ms (10 MiB text)"
measure idle_active "idle cpu ms per s (caret blinking)"
measure first_paint "first paint ms (median of $RUNS)"
measure rss_small "idle rss MiB (empty text; welcome screen)"
measure rss_large "idle rss MiB (10 MiB text)"
