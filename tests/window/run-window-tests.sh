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
# A check of the window's picture is a shows_* test of one screenshot, made of the region_*,
# line_positions and text_ink helpers, that on_screen runs until the window shows it.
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
    SCREEN_CHANGED_AT=$(now_ms)
    echo "window $WID of process $APP_PID"
}

app_stop() {
    [ -n "$APP_PID" ] && qm_stop_app "$APP_PID"
    APP_PID=
    WID=
}

# pointer_to X Y: moves the pointer to (X, Y) in the window with a plain warp, as automation
# tools and remote desktops move it, and checks where it landed. The program takes the pointer
# only from the events it gets, so the hover checks below also catch a return to SDL's cached
# global pointer state, which a warp does not update.
pointer_to() {
    local x=$1 y=$2 origin pos ox oy
    xdotool mousemove --window "$WID" "$x" "$y" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    origin=$(xwininfo -id "$WID" |
        awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF } END { print x, y }')
    pos=$(xdotool getmouselocation | awk '{ sub(/^x:/, "", $1); sub(/^y:/, "", $2); print $1, $2 }')
    read -r ox oy <<<"$origin"
    [ "$pos" = "$((ox + x)) $((oy + y))" ] && return 0
    echo "pointer_to: the pointer is at $pos on the screen, expected $((ox + x)) $((oy + y))"
    return 1
}

# click_at X Y: a primary click at (X, Y) in the window.
click_at() {
    pointer_to "$1" "$2" || return 1
    xdotool click 1 || return 1
    SCREEN_CHANGED_AT=$(now_ms)
}

# screenshot NAME: writes the window's pixels to $WORK/NAME.png and prints the path.
screenshot() {
    local out="$WORK/$1.png"
    import -window "$WID" "$out" || return 1
    echo "$out"
}

# Rectangles below are X Y W H in window pixels, (0, 0) at the top left, and may reach past
# the image's edges; colours are R G B.

# _crop PNG X Y W H OUTPUT...: the rectangle as 8-bit true colour, written by the convert
# arguments OUTPUT. True colour keeps the text form "(R,G,B)" even when every pixel is grey.
_crop() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -alpha off -depth 8 -type TrueColor "${@:6}"
}

# region_histogram PNG X Y W H: the colours of the rectangle, one "COUNT R G B" line each,
# most common first.
region_histogram() {
    _crop "$@" -format %c histogram:info:- |
        awk '{ sub(/^ +/, ""); split($0, f, /[ :(),]+/); print f[1], f[2], f[3], f[4] }' |
        sort -k1,1nr
}

# region_pixel_count PNG X Y W H R G B: how many pixels of the rectangle have exactly that colour.
region_pixel_count() {
    region_histogram "$1" "$2" "$3" "$4" "$5" |
        awk -v r="$6" -v g="$7" -v b="$8" '$2 == r && $3 == g && $4 == b { n += $1 } END { print n + 0 }'
}

# pixel_count PNG R G B: how many pixels of the whole image have exactly that colour.
pixel_count() {
    region_pixel_count "$1" 0 0 100000 100000 "$2" "$3" "$4"
}

# region_pixels PNG X Y W H: one "X Y R G B" line per pixel of the rectangle, row by row, in
# window coordinates.
region_pixels() {
    _crop "$@" txt:- |
        awk -F'[ ,:()]+' -v x0="$2" -v y0="$3" 'NR > 1 { print $1 + x0, $2 + y0, $3, $4, $5 }'
}

# line_positions PNG h|v X Y W H R G B MIN_LEN: the rows (h) or columns (v) of the rectangle
# that hold an unbroken run of at least MIN_LEN pixels of exactly that colour, one "POS LENGTH"
# line each, LENGTH being the longest run. Antialiased lines have no run; the toolkit draws its
# borders and separators on whole pixels.
line_positions() {
    local png=$1 dir=$2
    region_pixels "$png" "$3" "$4" "$5" "$6" |
        awk -v dir="$dir" -v r="$7" -v g="$8" -v b="$9" -v min="${10}" '
            {
                if (dir == "h") { key = $2; along = $1 } else { key = $1; along = $2 }
                if ($3 == r && $4 == g && $5 == b) {
                    run[key] = (key in last && last[key] == along - 1) ? run[key] + 1 : 1
                    last[key] = along
                    if (run[key] > best[key]) best[key] = run[key]
                }
            }
            END { for (k in best) if (best[k] >= min) print k, best[k] }' | sort -n
}

# text_ink PNG X Y W H FG_R FG_G FG_B BG_R BG_G BG_B: reads the rectangle as text of colour FG
# antialiased onto BG and prints "ink N stray M peak P": N pixels at least half way from BG to
# FG, M pixels of some other colour (no blend of the two, or beyond FG), and P the strongest
# blend, in percent of FG. Pixels of exactly BG are background and count for nothing.
text_ink() {
    region_pixels "$1" "$2" "$3" "$4" "$5" |
        awk -v fr="$6" -v fg="$7" -v fb="$8" -v br="$9" -v bg="${10}" -v bb="${11}" '
            function abs(v) { return v < 0 ? -v : v }
            BEGIN {
                dr = fr - br; dg = fg - bg; db = fb - bb
                len2 = dr * dr + dg * dg + db * db
                if (len2 == 0) { print "text_ink: text and background colours are the same"; exit 2 }
            }
            $3 == br && $4 == bg && $5 == bb { next }
            {
                a = (($3 - br) * dr + ($4 - bg) * dg + ($5 - bb) * db) / len2
                # Blending rounds every channel on its own, so a true blend sits within a
                # step or two of the line from BG to FG.
                off = abs($3 - br - a * dr)
                if (abs($4 - bg - a * dg) > off) off = abs($4 - bg - a * dg)
                if (abs($5 - bb - a * db) > off) off = abs($5 - bb - a * db)
                if (off > 2.5 || a < -0.03 || a > 1.03) { stray++; next }
                if (a >= 0.5) ink++
                if (a > peak) peak = a
            }
            END { printf "ink %d stray %d peak %d\n", ink, stray, int(peak * 100 + 0.5) }'
}

# now_ms: the wall clock in milliseconds.
now_ms() {
    local t=${EPOCHREALTIME/[.,]/}
    echo $((t / 1000))
}

# When the window last had reason to change its picture (it appeared, or the suite sent it
# input), from now_ms. Whatever sends the window input sets it, so that on_screen waits for
# the new picture.
SCREEN_CHANGED_AT=0
SCREEN_SHOTS=0

# on_screen TEST ARGS...: runs `TEST SCREENSHOT ARGS...` on fresh screenshots of the window until
# it passes. Frames take a moment under software GL, so the window has until 5 s after
# SCREEN_CHANGED_AT, and every check at least 1 s; a picture still wrong by then stays wrong,
# and a broken build fails each further check in about a second instead of five. Prints the
# last attempt's output and keeps the screenshot it failed on for the artifacts.
on_screen() {
    local test=$1 shot out deadline
    shift
    deadline=$((SCREEN_CHANGED_AT + 5000))
    [ "$deadline" -ge $(($(now_ms) + 1000)) ] || deadline=$(($(now_ms) + 1000))
    while :; do
        SCREEN_SHOTS=$((SCREEN_SHOTS + 1))
        out="no screenshot"
        if shot=$(screenshot "screen$SCREEN_SHOTS-$test") && out=$("$test" "$shot" "$@" 2>&1); then
            rm -f "$shot"
            [ -z "$out" ] || echo "$out"
            return 0
        fi
        [ "$(now_ms)" -lt "$deadline" ] || break
        rm -f "$shot"
        sleep 0.25
    done
    echo "$out"
    echo "screenshot: $shot"
    return 1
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
# The clear colour is the panels' fill, so this passes on a bare frame too; the line and label
# checks below are the ones that see the panels.
check_fill() { on_screen shows_fill "$@"; }

shows_fill() {
    local shot=$1 r=$2 g=$3 b=$4 min=$5 n total
    n=$(pixel_count "$shot" "$r" "$g" "$b")
    total=$(identify -format '%w * %h' "$shot")
    total=$((total))
    if [ $((n * 100)) -ge $((total * min)) ] && [ "$n" -gt 0 ]; then
        echo "$n of $total pixels are ($r, $g, $b)"
        return 0
    fi
    echo "only $n of $total pixels are ($r, $g, $b); most common colours:"
    region_histogram "$shot" 0 0 100000 100000 | head -n 5
    return 1
}

# check_lines h|v X Y W H R G B MIN_LEN COUNT: at least COUNT rows (h) or columns (v) of the
# rectangle hold a line of at least MIN_LEN pixels of exactly that colour.
check_lines() { on_screen shows_lines "$@"; }

shows_lines() {
    local shot=$1 dir=$2 x=$3 y=$4 w=$5 h=$6 r=$7 g=$8 b=$9 min=${10} count=${11} found n
    found=$(line_positions "$shot" "$dir" "$x" "$y" "$w" "$h" "$r" "$g" "$b" "$min")
    n=$(grep -c . <<<"$found")
    echo "$([ "$dir" = h ] && echo rows || echo columns) of ${w}x${h}+${x}+${y} with a ($r, $g, $b) line of $min or more pixels, with its length:"
    if [ -n "$found" ]; then awk '{ print "  " $0 }' <<<"$found"; else echo "  none"; fi
    [ "$n" -ge "$count" ] && return 0
    echo "expected at least $count; the longest runs of that colour there:"
    found=$(line_positions "$shot" "$dir" "$x" "$y" "$w" "$h" "$r" "$g" "$b" 1 | sort -k2,2nr | head -n 5)
    if [ -n "$found" ]; then awk '{ print "  " $0 }' <<<"$found"; else echo "  none"; fi
    echo "most common colours there (count R G B):"
    region_histogram "$shot" "$x" "$y" "$w" "$h" | head -n 5 | sed 's/^/  /'
    return 1
}

# check_status_labels W H LABEL_RGB SEPARATOR_RGB FILL_RGB MIN_INK: the status bar along the
# bottom of a W x H window shows two labels with a short vertical separator between them, in
# its left quarter. Each label must have MIN_INK pixels of solid text; every pixel there must be
# the fill, the separator or a blend of the fill and the label colour, and each label must
# reach nearly the full label colour somewhere, so a label in another colour fails too.
check_status_labels() { on_screen shows_status_labels "$@"; }

shows_status_labels() {
    local shot=$1 w=$2 h=$3 lr=$4 lg=$5 lb=$6 sr=$7 sg=$8 sb=$9 fr=${10} fg=${11} fb=${12}
    local min_ink=${13}
    # Below the status bar's top edge (22 px up, with 2 px to spare) and clear of the window's
    # border columns.
    local top=$((h - 20)) left=1 right=$((w / 4)) sep ink_left ink_right bad=0
    sep=$(line_positions "$shot" v "$left" "$top" $((right - left)) 20 "$sr" "$sg" "$sb" 8)
    echo "separator columns (x length) in the status bar: ${sep:-none}"
    if [ "$(grep -c . <<<"$sep")" != 1 ]; then
        echo "expected exactly one short vertical separator between the labels; most common"
        echo "colours there (count R G B):"
        region_histogram "$shot" "$left" "$top" $((right - left)) 20 | head -n 5 | sed 's/^/  /'
        return 1
    fi
    sep=${sep%% *}
    ink_left=$(text_ink "$shot" "$left" "$top" $((sep - left)) 20 "$lr" "$lg" "$lb" "$fr" "$fg" "$fb") || return 1
    ink_right=$(text_ink "$shot" $((sep + 1)) "$top" $((right - sep - 1)) 20 "$lr" "$lg" "$lb" "$fr" "$fg" "$fb") || return 1
    echo "left of the separator: $ink_left; right of it: $ink_right"
    local side ink n stray peak
    for side in left right; do
        [ "$side" = left ] && ink=$ink_left || ink=$ink_right
        read -r _ n _ stray _ peak <<<"$ink"
        if [ "$n" -lt "$min_ink" ]; then
            echo "the $side label has $n pixels of solid text, expected $min_ink or more"
            bad=1
        fi
        if [ "$stray" -ne 0 ]; then
            echo "the $side label has $stray pixels that are no blend of ($lr, $lg, $lb) on the fill"
            bad=1
        fi
        if [ "$peak" -lt 85 ]; then
            echo "the $side label peaks at $peak% of ($lr, $lg, $lb), expected 85% or more"
            bad=1
        fi
    done
    return "$bad"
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

# Where the widgets of a fresh 1344 x 756 window are (X Y W H), as its layout places them: the
# top bar's row starts 8 px into the panel's 8 px padding, the plot column's first row starts
# below its heading, and a row is as high as a field of ten 20 px lines.
GENERATE_BUTTON=(16 8 100 24)
PLOT_FIELD=(32 84 539 210)  # the first row's field
PLOT_ROW_PITCH=226          # from one row's top to the next one's: the field and a 16 px gap
ROW_BUTTONS=(579 128)       # the first row's "+"; "-", "↑" and "↓" follow below it
ROW_BUTTON_STEP=32          # 26 px buttons with the 6 px item spacing between them
SQUARE_BUTTON=26
OUTPUT_FIELD=(677 84)       # its top-left corner; the field reaches past the panel's bottom
POINTER_AWAY=(300 650)      # bare panel in the plot column, below the rows and their buttons
GREEN=(46 139 87) GREEN_HOVER=(76 169 117) BLUE=(60 110 160) FIELD_TEXT=(200 205 215)
FIELD_FILL=(25 28 33)
TYPED_TEXT="Hello world"
TYPED_TEXT_MIN_INK=60  # the text draws about 200; a caret or a speck stays far below

# text_rect FIELD_X FIELD_Y: the first two lines of the text field whose top-left corner is
# there, clear of its rounded corners, as X Y W H.
text_rect() { echo $(($1 + 2)) $(($2 + 2)) 400 44; }

# shows_filled SHOT X Y W H R G B MIN_PERCENT: at least MIN_PERCENT of the rectangle is exactly
# that colour.
shows_filled() {
    local shot=$1 x=$2 y=$3 w=$4 h=$5 r=$6 g=$7 b=$8 min=$9 n
    n=$(region_pixel_count "$shot" "$x" "$y" "$w" "$h" "$r" "$g" "$b")
    echo "$n of $((w * h)) pixels of ${w}x${h}+${x}+${y} are ($r, $g, $b)"
    [ $((n * 100)) -ge $((w * h * min)) ] && return 0
    echo "expected $min% or more; most common colours there (count R G B):"
    region_histogram "$shot" "$x" "$y" "$w" "$h" | head -n 5 | sed 's/^/  /'
    return 1
}

# shows_row_buttons SHOT TOP R G B: the four square buttons of the plot row whose "+" starts at
# y = TOP are each at least 80% that colour (the caption and the rounded corners take the rest).
shows_row_buttons() {
    local shot=$1 top=$2 k out bad=0
    for ((k = 0; k < 4; k++)); do
        out=$(shows_filled "$shot" "${ROW_BUTTONS[0]}" $((top + k * ROW_BUTTON_STEP)) \
            "$SQUARE_BUTTON" "$SQUARE_BUTTON" "$3" "$4" "$5" 80) || bad=1
        echo "button $((k + 1)): $out"
    done
    return "$bad"
}

# shows_field_text SHOT FIELD_X FIELD_Y MIN_INK MAX_INK: the first lines of the text field at
# (FIELD_X, FIELD_Y) hold MIN_INK to MAX_INK pixels of solid text (see text_ink); text that is
# there must also reach nearly the full text colour. Prints "ink N" first.
shows_field_text() {
    local shot=$1 min=$4 max=$5 ink n peak
    # shellcheck disable=SC2046  # text_rect prints four numbers
    ink=$(text_ink "$shot" $(text_rect "$2" "$3") "${FIELD_TEXT[@]}" "${FIELD_FILL[@]}") ||
        { echo "$ink"; return 1; }
    read -r _ n _ _ _ peak <<<"$ink"
    echo "ink $n on the first lines of the field at ($2, $3): $ink"
    if [ "$n" -lt "$min" ] || [ "$n" -gt "$max" ]; then
        echo "expected $min to $max pixels of solid text"
        return 1
    fi
    if [ "$n" -gt 0 ] && [ "$peak" -lt 85 ]; then
        echo "the text peaks at $peak% of the text colour, expected 85% or more"
        return 1
    fi
}

# check_button_fill X Y W H R G B: with the pointer away from it, the button in the rectangle
# shows that colour.
check_button_fill() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_filled "$@" 80
}

# check_hover_fill X Y W H HOVER_RGB REST_RGB: the button in the rectangle takes the HOVER colour
# while the pointer is on it, and gives it back for REST once the pointer leaves.
check_hover_fill() {
    local x=$1 y=$2 w=$3 h=$4
    pointer_to $((x + w / 2)) $((y + h / 2)) || return 1
    echo "pointer on the button:"
    on_screen shows_filled "$x" "$y" "$w" "$h" "$5" "$6" "$7" 80 || return 1
    pointer_to "${POINTER_AWAY[@]}" || return 1
    echo "pointer away from it:"
    on_screen shows_filled "$x" "$y" "$w" "$h" "$8" "$9" "${10}" 80
}

check_row_buttons_fill() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_row_buttons "${ROW_BUTTONS[1]}" "$@"
}

# check_typing_shows: text typed into the first plot field shows on its first line, where there
# was none before.
check_typing_shows() {
    local x=${PLOT_FIELD[0]} y=${PLOT_FIELD[1]}
    echo "before typing:"
    on_screen shows_field_text "$x" "$y" 0 0 || return 1
    click_at $((x + 200)) $((y + 100)) || return 1
    # The program turns text input on in the frame of the click.
    sleep 0.3
    xdotool type --delay 20 "$TYPED_TEXT" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    echo "after typing \"$TYPED_TEXT\":"
    on_screen shows_field_text "$x" "$y" "$TYPED_TEXT_MIN_INK" 100000
}

# check_generate_copies: a click on the generate button shows the first plot's text in the
# output field, empty before: about as much ink on its first lines as on the plot field's.
check_generate_copies() {
    local out plot_ink
    echo "output field before the click:"
    on_screen shows_field_text "${OUTPUT_FIELD[@]}" 0 0 || return 1
    click_at $((GENERATE_BUTTON[0] + GENERATE_BUTTON[2] / 2)) \
        $((GENERATE_BUTTON[1] + GENERATE_BUTTON[3] / 2)) || return 1
    # Left by the click, the plot field shows no caret any more: its ink is the text alone.
    if ! out=$(on_screen shows_field_text "${PLOT_FIELD[@]:0:2}" "$TYPED_TEXT_MIN_INK" 100000); then
        echo "plot field after the click: $out"
        return 1
    fi
    echo "plot field after the click: $out"
    plot_ink=$(awk 'NR == 1 { print $2 }' <<<"$out")
    echo "output field after the click:"
    on_screen shows_field_text "${OUTPUT_FIELD[@]}" $((plot_ink * 85 / 100)) $((plot_ink * 115 / 100))
}

# check_insert_row: a click on the first row's "+" adds a second, empty row below it, with its
# own four buttons, while the first row keeps its text.
check_insert_row() {
    local fx=${PLOT_FIELD[0]} fy=${PLOT_FIELD[1]} fw=${PLOT_FIELD[2]} fh=${PLOT_FIELD[3]}
    local next=$((PLOT_FIELD[1] + PLOT_ROW_PITCH)) shot out bad=0
    click_at $((ROW_BUTTONS[0] + SQUARE_BUTTON / 2)) $((ROW_BUTTONS[1] + SQUARE_BUTTON / 2)) || return 1
    # The first row's "+" stays under the pointer, in its hover colour; the new row's is not.
    echo "second row's buttons:"
    on_screen shows_row_buttons $((ROW_BUTTONS[1] + PLOT_ROW_PITCH)) "${BLUE[@]}" || return 1
    shot=$(screenshot after-insert) || return 1
    out=$(shows_filled "$shot" $((fx + 4)) $((next + 4)) $((fw - 8)) $((fh - 8)) \
        "${FIELD_FILL[@]}" 90) || bad=1
    echo "second row's field: $out"
    out=$(shows_field_text "$shot" "$fx" "$next" 0 0) || bad=1
    echo "second row's field, empty: $out"
    out=$(shows_field_text "$shot" "$fx" "$fy" "$TYPED_TEXT_MIN_INK" 100000) || bad=1
    echo "first row's field, with its text: $out"
    return "$bad"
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
        "menu bar and central panel each draw their edge where they meet, near y = 40"
        "central panel and status bar each draw their edge where they meet, 22 px above the bottom"
        "a separator line splits the central panel into two columns at x = 672"
        "status bar shows its two labels in (140, 140, 140) with a separator between them"
        "close request on an unmodified document exits with status 0"
    )
    # The layout below is that of the 1344 x 756 window: a 40 px menu bar, a 22 px status bar
    # (one 14 px line of text and its padding), and the central panel in between. Every panel
    # has a 1 px border of the separator colour, so where two panels meet there are two lines.
    local w=1344 h=756 edge=(60 60 60) fill=(32 36 42) label=(140 140 140)
    local central=$((h - 40 - 22))
    check "program shows its window" app_start
    if [ -n "$WID" ]; then
        check "${startup_checks[0]}" check_title
        check "${startup_checks[1]}" check_window_size "$w" "$h"
        check "${startup_checks[2]}" check_min_size 800 600
        check "${startup_checks[3]}" check_icon 128 128
        check "${startup_checks[4]}" check_fill "${fill[@]}" 5
        check "${startup_checks[5]}" check_lines h 0 36 "$w" 9 "${edge[@]}" $((w * 9 / 10)) 2
        check "${startup_checks[6]}" check_lines h 0 $((h - 26)) "$w" 9 "${edge[@]}" $((w * 9 / 10)) 2
        check "${startup_checks[7]}" check_lines v $((w / 2 - 3)) 40 7 "$central" "${edge[@]}" \
            $((central * 9 / 10)) 1
        check "${startup_checks[8]}" check_status_labels "$w" "$h" "${label[@]}" "${edge[@]}" "${fill[@]}" 40
        check "${startup_checks[9]}" check_close_exits 0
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

    # The painted buttons and the plot list, in one program: each check goes on from the state
    # the one before it left.
    local widget_checks=(
        "文書生成 is filled (46, 139, 87)"
        "文書生成 turns (76, 169, 117) under the pointer and back to (46, 139, 87) when it leaves"
        "the first plot row's four buttons are filled (60, 110, 160)"
        "text typed into the first plot field shows in it"
        "a click on 文書生成 copies the plot's text into the output field"
        "a click on a row's + adds an empty row with its own buttons below it"
    )
    check "program shows its window for the widget checks" app_start
    if [ -n "$WID" ]; then
        check "${widget_checks[0]}" check_button_fill "${GENERATE_BUTTON[@]}" "${GREEN[@]}"
        check "${widget_checks[1]}" check_hover_fill "${GENERATE_BUTTON[@]}" "${GREEN_HOVER[@]}" "${GREEN[@]}"
        check "${widget_checks[2]}" check_row_buttons_fill "${BLUE[@]}"
        check "${widget_checks[3]}" check_typing_shows
        check "${widget_checks[4]}" check_generate_copies
        check "${widget_checks[5]}" check_insert_row
    else
        skip_checks "no window" "${widget_checks[@]}"
    fi
    app_stop

    SUITE_FINISHED=1
}

run_suite
finish
