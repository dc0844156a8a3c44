#!/usr/bin/env bash
# Real-window tests: runs the real program on a private Xvfb (Mesa software GL, no window
# manager), drives it with xdotool and Xlib, and reads its pixels through ImageMagick.
#
# Usage: run-window-tests.sh QUILLMERE_BINARY XCLOSE_BINARY
#
# Prints one "ok - NAME" or "not ok - NAME" line per check (with the failing command's output
# as "# " lines after it), then "N passed, M failed". Exits 1 if anything failed.
# If QM_ARTIFACTS names a folder, a failed run copies its screenshots and logs there.
#
# Adding checks: write a check_* function that returns non-zero (and prints why) on failure,
# then call it through `check "NAME" check_something ARGS...` in the suite below. A check that
# needs a program in a fresh state starts its own with app_start and ends it with app_stop.
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 QUILLMERE_BINARY XCLOSE_BINARY" >&2
    exit 2
fi
QM_BIN=$(realpath "$1")
XCLOSE=$(realpath "$2")
for f in "$QM_BIN" "$XCLOSE"; do
    [ -x "$f" ] || { echo "$0: not an executable: $f" >&2; exit 2; }
done
for tool in Xvfb xdotool xprop xwininfo import convert; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (run scripts/install-deps.sh)" >&2; exit 2; }
done

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=xvfb.sh
. "$HERE/xvfb.sh"

if ! start_xvfb; then
    echo "not ok - Xvfb starts"
    echo "0 passed, 1 failed"
    exit 1
fi
echo "# Xvfb on $DISPLAY"
# The report's own copy of stdout: the exit trap can run while a check's output is redirected.
exec 9>&1

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qm-window-tests.XXXXXX")
PASSED=0
FAILED=0
CURRENT_CHECK=
SUITE_FINISHED=0
SUMMARY_PRINTED=0

# Prints the summary and, on failure, keeps the evidence. Also runs from the exit trap, so a
# shell error that ends the script early still reports the check it happened in.
finish() {
    [ "$SUMMARY_PRINTED" = 1 ] && return 0
    if [ -n "$CURRENT_CHECK" ]; then
        echo "not ok - $CURRENT_CHECK # the check did not finish (shell error or signal)"
        sed 's/^/#   /' "$WORK/check.log" 2>/dev/null
        FAILED=$((FAILED + 1))
        CURRENT_CHECK=
    fi
    if [ "$SUITE_FINISHED" != 1 ]; then
        echo "not ok - suite runs to the end"
        FAILED=$((FAILED + 1))
    fi
    if [ "$FAILED" -gt 0 ] && [ -n "${QM_ARTIFACTS:-}" ]; then
        mkdir -p "$QM_ARTIFACTS" && cp -r "$WORK"/. "$QM_ARTIFACTS"/ &&
            cp "$QM_XVFB_LOG" "$QM_ARTIFACTS"/ 2>/dev/null
        echo "# screenshots and logs copied to $QM_ARTIFACTS"
    fi
    echo "$PASSED passed, $FAILED failed"
    SUMMARY_PRINTED=1
    [ "$FAILED" -eq 0 ] || QM_EXIT_STATUS_OVERRIDE=1  # read by the exit trap in xvfb.sh
    [ "$FAILED" -eq 0 ]
} >&9 2>&1
qm_at_exit "rm -rf '$WORK'"
qm_at_exit finish  # runs first at exit: before the removal above and before Xvfb stops

# ---------------------------------------------------------------------------------------------
# Harness

# check NAME COMMAND [ARGS...]: runs COMMAND in this shell (so it may set variables) and reports.
check() {
    local name=$1
    shift
    local log="$WORK/check.log"
    # Bash abandons the whole command on some errors (bad arithmetic, for one) and goes on at
    # the top level; CURRENT_CHECK stays set then, and finish reports it.
    CURRENT_CHECK=$name
    if "$@" >"$log" 2>&1; then
        echo "ok - $name"
        PASSED=$((PASSED + 1))
    else
        echo "not ok - $name"
        sed 's/^/#   /' "$log"
        FAILED=$((FAILED + 1))
    fi
    CURRENT_CHECK=
}

# skip_checks REASON NAME...: counts checks that could not run as failures.
skip_checks() {
    local reason=$1
    shift
    local name
    for name in "$@"; do
        echo "not ok - $name # $reason"
        FAILED=$((FAILED + 1))
    done
}

APP_PID=
WID=
APP_RUN=0

# app_start [ARGS...]: starts the program in a fresh working folder and waits for its window.
# Sets APP_PID, WID (the window id, as xdotool prints it) and APP_DIR.
app_start() {
    APP_RUN=$((APP_RUN + 1))
    APP_DIR="$WORK/run$APP_RUN"
    mkdir -p "$APP_DIR"
    (cd "$APP_DIR" && exec "$QM_BIN" "$@") >"$APP_DIR/app.log" 2>&1 </dev/null 9>&- &
    APP_PID=$!
    qm_at_exit "_qm_kill_quietly $APP_PID"
    if ! WID=$(qm_wait_window "$APP_PID" 20); then
        echo "program output:"
        cat "$APP_DIR/app.log"
        return 1
    fi
    echo "window $WID of process $APP_PID"
}

app_stop() {
    [ -n "$APP_PID" ] && qm_stop_app "$APP_PID"
    APP_PID=
    WID=
}

# screenshot NAME: writes the window's pixels to $WORK/NAME.png and prints the path.
screenshot() {
    local out="$WORK/$1.png"
    import -window "$WID" "$out" || return 1
    echo "$out"
}

# pixel_count PNG R G B: how many pixels of the image have exactly that colour.
pixel_count() {
    local hex
    hex=$(printf '#%02X%02X%02X' "$2" "$3" "$4")
    convert "$1" -alpha off -format %c histogram:info:- |
        awk -v hex="$hex" '$3 == hex { sub(":", "", $1); n += $1 } END { print n + 0 }'
}

# ---------------------------------------------------------------------------------------------
# Checks

check_title() {
    local wm_name net_name
    wm_name=$(xprop -id "$WID" -notype WM_NAME) || return 1
    net_name=$(xprop -id "$WID" -notype _NET_WM_NAME) || return 1
    echo "$wm_name"
    echo "$net_name"
    [ "$wm_name" = 'WM_NAME = "Quillmere"' ] && [ "$net_name" = '_NET_WM_NAME = "Quillmere"' ]
}

# check_window_size W H: the inner (client) size of the window.
check_window_size() {
    local info w h
    info=$(xwininfo -id "$WID") || return 1
    w=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
    h=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
    echo "size ${w}x${h}, expected $1x$2"
    [ "$w" = "$1" ] && [ "$h" = "$2" ]
}

# check_min_size W H: the minimum size the window asks its window manager for.
check_min_size() {
    local hints
    hints=$(xprop -id "$WID" WM_NORMAL_HINTS) || return 1
    echo "$hints"
    grep -qx "[[:space:]]*program specified minimum size: $1 by $2" <<<"$hints"
}

# check_icon W H: _NET_WM_ICON holds a W x H image first, and that image is our pencil:
# opaque white in its top-left corner and the pencil's green (47, 178, 126) somewhere.
check_icon() {
    local values
    values=$(xprop -id "$WID" -notype 32c _NET_WM_ICON) || return 1
    case $values in
        "_NET_WM_ICON = "*) values=${values#*= } ;;
        *) echo "$values"; return 1 ;;
    esac
    local -a v
    IFS=', ' read -r -a v <<<"$values"
    echo "icon header ${v[0]:-none} x ${v[1]:-none}, ${#v[@]} values"
    [ "${v[0]:-}" = "$1" ] && [ "${v[1]:-}" = "$2" ] || return 1
    local green=$(((0xFF << 24) | (47 << 16) | (178 << 8) | 126))
    local white=$(((0xFF << 24) | 0xFFFFFF))
    [ "${#v[@]}" -ge $((2 + $1 * $2)) ] || { echo "icon data is short"; return 1; }
    [ "${v[2]}" = "$white" ] || { echo "top-left icon pixel is ${v[2]}, expected opaque white"; return 1; }
    printf '%s\n' "${v[@]:2:$(($1 * $2))}" | grep -qx "$green" ||
        { echo "no pixel of the pencil green in the icon"; return 1; }
}

# check_fill R G B MIN_PERCENT: at least MIN_PERCENT of the window shows that exact colour.
# The first frames take a moment under software GL, so look again for up to 5 s.
check_fill() {
    local r=$1 g=$2 b=$3 min=$4 attempt shot n total
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        sleep 0.5
        shot=$(screenshot "fill-$attempt") || continue
        n=$(pixel_count "$shot" "$r" "$g" "$b")
        total=$(identify -format '%w * %h' "$shot")
        total=$((total))
        if [ $((n * 100)) -ge $((total * min)) ] && [ "$n" -gt 0 ]; then
            echo "$n of $total pixels are ($r, $g, $b)"
            rm -f "$WORK"/fill-*.png
            return 0
        fi
    done
    echo "only ${n:-0} of ${total:-?} pixels are ($r, $g, $b) in $shot; most common colours:"
    convert "$shot" -alpha off -format %c histogram:info:- | sort -rn | head -n 5
    return 1
}

# check_close_exits STATUS: a window manager's polite close request ends the program with STATUS.
check_close_exits() {
    "$XCLOSE" "$WID" || return 1
    if ! qm_wait_exit "$APP_PID" 5; then
        echo "still running 5 s after the close request"
        return 1
    fi
    echo "exit status $QM_EXIT_STATUS"
    APP_PID=
    WID=
    [ "$QM_EXIT_STATUS" = "$1" ]
}

# check_no_display: without an X display the window cannot be made; the program says why on
# standard error behind "Error: " and exits with status 1.
check_no_display() {
    local out status=0
    out=$(cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$QM_BIN" 2>&1 >/dev/null </dev/null) || status=$?
    echo "exit status $status, standard error: $out"
    [ "$status" = 1 ] && grep -q '^Error: ' <<<"$out"
}

# check_sigterm_ends: SIGTERM keeps its usual meaning and is not turned into a guarded close.
check_sigterm_ends() {
    kill -TERM "$APP_PID" || return 1
    if ! qm_wait_exit "$APP_PID" 5; then
        echo "still running 5 s after SIGTERM"
        return 1
    fi
    echo "exit status $QM_EXIT_STATUS"
    APP_PID=
    WID=
    [ "$QM_EXIT_STATUS" = 143 ]
}

# ---------------------------------------------------------------------------------------------
# Suite

run_suite() {
    # A fresh program with an unmodified document.
    local startup_checks=(
        "window title is Quillmere"
        "window is 1344 x 756 on a 1920 x 1080 screen"
        "minimum size is 800 x 600"
        "window carries the 128 x 128 pencil icon"
        "panels are filled with (32, 36, 42)"
        "close request on an unmodified document exits with status 0"
    )
    check "program shows its window" app_start
    if [ -n "$WID" ]; then
        check "${startup_checks[0]}" check_title
        check "${startup_checks[1]}" check_window_size 1344 756
        check "${startup_checks[2]}" check_min_size 800 600
        check "${startup_checks[3]}" check_icon 128 128
        check "${startup_checks[4]}" check_fill 32 36 42 5
        check "${startup_checks[5]}" check_close_exits 0
    else
        skip_checks "no window" "${startup_checks[@]}"
    fi
    app_stop

    check "without a display the program reports an error and exits with status 1" check_no_display

    check "program shows its window again" app_start
    if [ -n "$WID" ]; then
        check "SIGTERM ends the program" check_sigterm_ends
    else
        skip_checks "no window" "SIGTERM ends the program"
    fi
    app_stop

    SUITE_FINISHED=1
}

run_suite
finish
