# shellcheck shell=bash
# Helpers shared by the real-window suites: pointer moves, screenshots waited for until they
# pass, and pixel counts of window regions. Source after xvfb.sh; the suite defines screenshot,
# WID, WORK, FAILED and SCREEN_CHANGED_AT.

# _crop PNG X Y W H OUTPUT...: the rectangle as 8-bit true colour, written by the convert
# arguments OUTPUT. True colour keeps the text form "(R,G,B)" even when every pixel is grey.
_crop() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -alpha off -depth 8 -type TrueColor "${@:6}"
}

app_stop() {
    [ -n "$APP_PID" ] && qm_stop_app "$APP_PID"
    APP_PID=
    WID=
}

# now_ms: the wall clock in milliseconds.
now_ms() {
    local t=${EPOCHREALTIME/[.,]/}
    echo $((t / 1000))
}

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

# region_pixels PNG X Y W H: one "X Y R G B" line per pixel of the rectangle, row by row, in
# window coordinates.
region_pixels() {
    _crop "$@" txt:- |
        awk -F'[ ,:()]+' -v x0="$2" -v y0="$3" 'NR > 1 { print $1 + x0, $2 + y0, $3, $4, $5 }'
}

# same_pixels A B: the two images have the same size and the same pixels.
same_pixels() {
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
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
