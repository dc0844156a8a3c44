# shellcheck shell=bash
# Helpers shared by the real-window suites: the check harness and the program's start, pointer
# moves and clicks, screenshots waited for until they pass, and pixel counts and text ink of
# window regions. Source after xvfb.sh.

# _crop PNG X Y W H OUTPUT...: the rectangle as 8-bit true colour, written by the convert
# arguments OUTPUT. True colour keeps the text form "(R,G,B)" even when every pixel is grey.
_crop() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -alpha off -depth 8 -type TrueColor "${@:6}"
}

# When the window last had reason to change its picture (it appeared, or the suite sent it
# input), from now_ms. Whatever sends the window input sets it, so that on_screen waits for
# the new picture.
SCREEN_CHANGED_AT=0
SCREEN_SHOTS=0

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

# colour_box PNG X Y W H R G B: the smallest rectangle that holds every pixel of the rectangle of
# exactly that colour, as "LEFT TOP RIGHT BOTTOM" (inclusive, window coordinates); nothing when
# there is none. ImageMagick finds it: every other colour turns black and the black border is
# trimmed off (the region_* helpers would take seconds for a large rectangle).
colour_box() {
    local box
    box=$(_crop "$1" "$2" "$3" "$4" "$5" -fill black +opaque "rgb($6,$7,$8)" -format %@ info: 2>/dev/null) ||
        return 1
    # WxH+LEFT+TOP within the rectangle; 0x0 when all of it is black.
    awk -F'[x+]' -v x0="$2" -v y0="$3" '$1 > 0 { print x0 + $3, y0 + $4, x0 + $3 + $1 - 1, y0 + $4 + $2 - 1 }' <<<"$box"
}

# _code_points TEXT: the code points of TEXT, read as UTF-8 whatever the locale, in decimal, one
# a line.
_code_points() {
    printf '%s' "$1" | od -An -v -tu1 | awk '
        {
            for (i = 1; i <= NF; i++) {
                b = $i
                if (b < 128) { print b; need = 0 }
                else if (b >= 192) { need = b >= 240 ? 3 : b >= 224 ? 2 : 1; cp = b % (b >= 240 ? 8 : b >= 224 ? 16 : 32) }
                else if (need > 0) { cp = cp * 64 + b - 128; if (--need == 0) print cp }
            }
        }'
}

# type_on_own_keys TEXT [DELAY_MS]: types TEXT, printable characters of any script, into the
# window that has the keyboard, with DELAY_MS (default 2) between keys.
#
# xdotool types a character the keyboard map lacks by binding it to a spare key just for the
# key's press, and a program reads the binding only when it gets to the key's event: a program
# still busy with a frame then reads the key unbound, or bound to the next character, and long
# Japanese texts lose characters here and there unless every key takes a third of a second.
# So for the typing the server's keyboard map gives way to one with a key of its own for every
# different character of TEXT (there are about 230 keys), loaded before the first key goes down
# and left alone until the last is up; every key then reads the same whenever the program gets
# to it. The keys' symbols are the characters alone: a program sees no Enter, arrow or modifier
# among them. The punctuation keys of the main block are left out, as toolkits read those by
# their place on the keyboard (the toolkit here spreads the text typed after such a key over
# the next frames). The server's own map is back when this returns, whether the typing worked
# or not.
type_on_own_keys() {
    local text=$1 delay=${2:-2} saved="$WORK/keymap-own.xkb" map="$WORK/keymap-typing.xkb" status=0
    xkbcomp -w 0 -xkb "$DISPLAY" "$saved" || { echo "type_on_own_keys: cannot read the keyboard map"; return 1; }
    _code_points "$text" | awk '!seen[$0]++' >"$WORK/keymap-characters" || return 1
    # The saved map up to its symbols, with symbols of our own for its keys, in its order.
    awk -v characters="$WORK/keymap-characters" \
        -v by_place="<TLDE><AE11><AE12><AD11><AD12><AC10><AC11><BKSL><AB08><AB09><AB10><LSGT>" '
        BEGIN { while ((getline c <characters) > 0) want[++n] = c + 0 }
        /^xkb_keycodes/ { in_keycodes = 1 }
        in_keycodes && /^ *<[^>]+> *= *[0-9]+;/ && !index(by_place, $1) { key[++keys] = $1 }
        in_keycodes && /^};/ { in_keycodes = 0 }
        /^xkb_symbols/ { exit }
        { print }
        END {
            if (n > keys) {
                print "type_on_own_keys: " n " different characters, but only " keys " keys" >"/dev/stderr"
                exit 1
            }
            print "xkb_symbols \"typing\" {"
            for (i = 1; i <= n; i++) {
                # Latin-1 has keysyms of its own, equal to the code point; the rest are U+ keysyms.
                latin1 = (want[i] >= 32 && want[i] < 127) || (want[i] >= 160 && want[i] < 256)
                printf "    key %s { [ %s ] };\n", key[i], latin1 ? sprintf("0x%x", want[i]) : sprintf("U%04X", want[i])
            }
            print "};"
            print "};"
        }' "$saved" >"$map" || return 1
    if xkbcomp -w 0 "$map" "$DISPLAY"; then
        xdotool type --delay "$delay" "$text" || status=1
    else
        echo "type_on_own_keys: the keyboard map for the typing did not load"
        status=1
    fi
    xkbcomp -w 0 "$saved" "$DISPLAY" || { echo "type_on_own_keys: the keyboard map was not put back"; status=1; }
    return "$status"
}

# glyph_shapes PNG X Y W H FG_R FG_G FG_B BG_R BG_G BG_B: reads the rectangle as text of colour
# FG antialiased onto BG and cuts it into glyphs at the columns without ink (pixels at least half
# way from BG to FG). Prints one "LEFT RIGHT TOP BOTTOM INK SHAPE" line per glyph, left to right:
# the box its ink spans, its count of ink pixels, and every pixel of the box as a blend level
# from 0 (BG) to 4 (FG), row by row, each row ended by "/". Glyphs drawn alike have equal
# shapes; a glyph whose strokes leave a blank column between them counts as two.
glyph_shapes() {
    region_pixels "$1" "$2" "$3" "$4" "$5" |
        awk -v fr="$6" -v fg="$7" -v fb="$8" -v br="$9" -v bg="${10}" -v bb="${11}" '
            BEGIN { dr = fr - br; dg = fg - bg; db = fb - bb; len2 = dr * dr + dg * dg + db * db }
            {
                a = (($3 - br) * dr + ($4 - bg) * dg + ($5 - bb) * db) / len2
                level[$1, $2] = a <= 0 ? 0 : a >= 1 ? 4 : int(a * 4 + 0.5)
                if (NR == 1 || $1 < x0) x0 = $1
                if (NR == 1 || $1 > x1) x1 = $1
                if (NR == 1 || $2 < y0) y0 = $2
                if (NR == 1 || $2 > y1) y1 = $2
                if (level[$1, $2] >= 2) inked[$1] = 1
            }
            END {
                if (NR == 0) exit
                for (x = x0; x <= x1 + 1; x++) {
                    if (x <= x1 && (x in inked)) { if (start == "") start = x; continue }
                    if (start == "") continue
                    top = y1; bottom = y0; ink = 0
                    for (i = start; i < x; i++)
                        for (y = y0; y <= y1; y++)
                            if (level[i, y] >= 2) { ink++; if (y < top) top = y; if (y > bottom) bottom = y }
                    shape = ""
                    for (y = top; y <= bottom; y++) {
                        for (i = start; i < x; i++) shape = shape level[i, y]
                        shape = shape "/"
                    }
                    print start, x - 1, top, bottom, ink, shape
                    start = ""
                }
            }'
}

# glyph_stats PNG X Y W H FG_RGB BG_RGB: a summary of glyph_shapes, "GLYPHS DISTINCT MOST INK
# TOP BOTTOM": how many glyphs, how many different shapes among them, how often the commonest
# shape occurs, their ink pixels together, and the top and bottom rows of all their ink.
glyph_stats() {
    glyph_shapes "$@" | awk '
        { n++; ink += $5; if (!($6 in seen)) distinct++; seen[$6]++; if (seen[$6] > most) most = seen[$6]
          if (n == 1 || $3 < top) top = $3; if (n == 1 || $4 > bottom) bottom = $4 }
        END { print n + 0, distinct + 0, most + 0, ink + 0, (n ? top : -1), (n ? bottom : -1) }'
}

# check_title: the window's title, as both X properties hold it, is Quillmere.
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

# shows_japanese_glyphs SHOT KEEP: every region of the suite's JAPANESE_REGIONS ("NAME|X Y W H|
# FG_RGB|BG_RGB|CHARACTERS" each) has at least as many glyphs
# as Japanese characters, each of a shape of its own. A font without those characters draws one
# stand-in for all of them ("?" or a box), and that fails. Keeps SHOT as $WORK/KEEP.png.
shows_japanese_glyphs() {
    local shot=$1 entry name rect fg bg chars n distinct bad=0
    for entry in "${JAPANESE_REGIONS[@]}"; do
        IFS='|' read -r name rect fg bg chars <<<"$entry"
        # shellcheck disable=SC2086  # rect, fg and bg are lists of numbers
        read -r n distinct _ <<<"$(glyph_stats "$shot" $rect $fg $bg)"
        echo "$name: $n glyphs of $distinct shapes"
        if [ "$n" -lt "$chars" ] || [ "$distinct" -lt "$n" ]; then
            echo "  expected $chars or more glyphs, no two alike"
            # shellcheck disable=SC2086  # rect, fg and bg are lists of numbers
            glyph_shapes "$shot" $rect $fg $bg | awk '{ print "  glyph at x " $1 "-" $2 ": " $6 }'
            bad=1
        fi
    done
    [ "$bad" = 0 ] && cp "$shot" "$WORK/$2.png"
    return "$bad"
}

# shows_colour_box SHOT AREA_X AREA_Y AREA_W AREA_H R G B X Y W H: the pixels of exactly that
# colour within the area span the box of W x H at (X, Y).
shows_colour_box() {
    local box l t r b
    box=$(colour_box "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$8") || return 1
    read -r l t r b <<<"$box"
    [ -n "$b" ] || { echo "no ($6, $7, $8) in ${4}x${5}+${2}+${3}"; return 1; }
    echo "($6, $7, $8) spans $((r - l + 1)) x $((b - t + 1)) at ($l, $t); expected ${11} x ${12} at ($9, ${10})"
    [ "$l $t $r $b" = "$9 ${10} $(($9 + ${11} - 1)) $((${10} + ${12} - 1))" ]
}

# check_button_box X Y W H R G B: with the pointer away (at the suite's POINTER_AWAY), the button
# filled with that colour in the top bar's left part covers exactly the rectangle.
check_button_box() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_colour_box 0 0 400 80 "$5" "$6" "$7" "$1" "$2" "$3" "$4"
}

# ---------------------------------------------------------------------------------------------
# The harness: checks, their report, and the program under test. The suite calls start_suite
# and sets QM_BIN.

# start_suite NAME: the suite's start. A private Xvfb (without one the suite reports that and
# exits), the report's own copy of stdout on descriptor 9 (the exit trap can run while a check's
# output is redirected), the counts, and the work folder WORK, qm-NAME.XXXXXX under TMPDIR, as a
# real path (the program reports the paths it was given, and dialogs may resolve links). At exit
# finish reports first, then the work folder and the server go.
start_suite() {
    if ! start_xvfb; then
        echo "not ok - Xvfb starts"
        echo "0 passed, 1 failed"
        exit 1
    fi
    echo "# Xvfb on $DISPLAY"
    exec 9>&1
    WORK=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/qm-$1.XXXXXX")") || exit 1
    PASSED=0
    FAILED=0
    CURRENT_CHECK=
    SUITE_FINISHED=0
    SUMMARY_PRINTED=0
    qm_at_exit "rm -rf '$WORK'"
    qm_at_exit finish
}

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
        # Each run's copy of the program is no evidence, and a dozen of them would fill the folder.
        rm -f "$WORK"/run*/bin/"$QM_EXE_NAME"
        mkdir -p "$QM_ARTIFACTS" && cp -r "$WORK"/. "$QM_ARTIFACTS"/ &&
            cp "$QM_XVFB_LOG" "$QM_ARTIFACTS"/ 2>/dev/null
        echo "# screenshots and logs copied to $QM_ARTIFACTS"
    fi
    echo "$PASSED passed, $FAILED failed"
    SUMMARY_PRINTED=1
    # shellcheck disable=SC2034  # read by the exit trap in xvfb.sh
    [ "$FAILED" -eq 0 ] || QM_EXIT_STATUS_OVERRIDE=1
    [ "$FAILED" -eq 0 ]
} >&9 2>&1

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

# suite_programs "TOOL..." ARG...: a suite's two arguments, QUILLMERE_BINARY and XCLOSE_BINARY,
# become QM_BIN and XCLOSE. A wrong count, an argument that is no executable or a missing TOOL
# ends the suite with status 2.
suite_programs() {
    local tools=$1 f tool
    shift
    if [ $# -ne 2 ]; then
        echo "usage: $0 QUILLMERE_BINARY XCLOSE_BINARY" >&2
        exit 2
    fi
    QM_BIN=$(realpath "$1")
    XCLOSE=$(realpath "$2")
    for f in "$QM_BIN" "$XCLOSE"; do
        [ -x "$f" ] || { echo "$0: not an executable: $f" >&2; exit 2; }
    done
    for tool in $tools; do
        command -v "$tool" >/dev/null || { echo "$0: $tool is missing (run scripts/install-deps.sh)" >&2; exit 2; }
    done
}

APP_PID=
WID=
APP_RUN=0
APP_DIR=
APP_LOG=
APP_SHOWN_AT=0
APP_SIDE_FILES=()  # copied beside each run's binary
QM_EXE_NAME=quillmere  # the binary's name in each run's folder
QM_RUNNER=()           # what runs the binary (Wine, for the Windows program)

# app_start [--settings TEXT] [--same-folder] [--env NAME=VALUE]... [--] [ARGS...]: starts the
# program and waits for its window. Sets APP_PID, WID (the window id, as xdotool prints it),
# APP_DIR, APP_LOG and APP_SHOWN_AT (now_ms when the window showed).
#
# The program keeps its settings file, qm.dat, beside its executable when that folder is
# writable, so a run of the build's own binary would leave its settings to every later run (and
# to the developer's). Each run therefore gets a folder of its own, APP_DIR, with a copy of the
# binary in APP_DIR/bin (whose qm.dat is APP_DIR/bin/qm.dat) and HOME, XDG_CONFIG_HOME and
# XDG_STATE_HOME (where recovery copies go) inside APP_DIR/home, and starts with no settings and no
# recovery copies at all unless:
#   --settings TEXT   writes TEXT, byte for byte, to APP_DIR/bin/qm.dat first;
#   --same-folder     starts in the previous run's folder, with what that run left there;
#   --env NAME=VALUE  adds to the program's environment (repeatable).
app_start() {
    local settings='' has_settings=0 same_folder=0 env=()
    while [ $# -gt 0 ]; do
        case $1 in
            --settings) settings=$2; has_settings=1; shift 2 ;;
            --same-folder) same_folder=1; shift ;;
            --env) env+=("$2"); shift 2 ;;
            --) shift; break ;;
            *) break ;;
        esac
    done
    APP_RUN=$((APP_RUN + 1))
    if [ "$same_folder" = 0 ] || [ -z "$APP_DIR" ]; then
        APP_DIR="$WORK/run$APP_RUN"
        mkdir -p "$APP_DIR/bin" "$APP_DIR/home" || return 1
        cp "$QM_BIN" "$APP_DIR/bin/$QM_EXE_NAME" || return 1
        if [ ${#APP_SIDE_FILES[@]} -gt 0 ]; then
            cp "${APP_SIDE_FILES[@]}" "$APP_DIR/bin/" || return 1
        fi
    fi
    if [ "$has_settings" = 1 ]; then
        printf '%s' "$settings" >"$APP_DIR/bin/qm.dat" || return 1
    fi
    APP_LOG="$APP_DIR/app$APP_RUN.log"
    (cd "$APP_DIR" && exec env HOME="$APP_DIR/home" XDG_CONFIG_HOME="$APP_DIR/home/.config" \
        XDG_STATE_HOME="$APP_DIR/home/.local/state" \
        "${env[@]}" "${QM_RUNNER[@]}" "$APP_DIR/bin/$QM_EXE_NAME" "$@") >"$APP_LOG" 2>&1 </dev/null 9>&- &
    APP_PID=$!
    qm_at_exit "_qm_kill_quietly $APP_PID"
    if ! WID=$(qm_wait_window "$APP_PID" 20); then
        echo "program output:"
        cat "$APP_LOG"
        return 1
    fi
    SCREEN_CHANGED_AT=$(now_ms)
    # shellcheck disable=SC2034  # read by the suites
    APP_SHOWN_AT=$SCREEN_CHANGED_AT
    echo "window $WID of process $APP_PID in $APP_DIR"
}

# click_at X Y [BUTTON]: a click at (X, Y) in the window, the primary button unless told.
click_at() {
    pointer_to "$1" "$2" || return 1
    xdotool click "${3:-1}" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
}

# screenshot NAME: writes the window's pixels to $WORK/NAME.png and prints the path.
screenshot() {
    local out="$WORK/$1.png"
    # import waits for a click on the screen when the window is gone.
    timeout 10 import -window "$WID" "$out" </dev/null || return 1
    echo "$out"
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

# ---------------------------------------------------------------------------------------------
# Files, keys, menus and the first plot field, for the suites that drive the program through them
# (their layout constants, PLOT_FIELD, FIELD_TEXT and FIELD_FILL, are each suite's own).

# wait_for_file PATH SECONDS: PATH exists (a dialog's accept writes it a frame or two later).
wait_for_file() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        [ -e "$1" ] && { sleep 0.2; return 0; }  # let a write in progress end
        sleep 0.1
    done
    echo "no file $1 after $2 s"
    return 1
}

# show_bytes FILE: the file as od prints it, for the log.
show_bytes() {
    od -c "$1" | head -n 20 | sed 's/^/  /'
}

# plot_text_rect: the first two lines of the first plot field, clear of its rounded corners.
plot_text_rect() { echo $((PLOT_FIELD[0] + 2)) $((PLOT_FIELD[1] + 2)) 400 44; }

# shows_plot_ink SHOT MIN MAX: the first plot field's first lines hold MIN to MAX pixels of
# solid text; with MAX 0, nothing but the field's fill.
shows_plot_ink() {
    local ink n stray
    # shellcheck disable=SC2046  # plot_text_rect prints four numbers
    ink=$(text_ink "$1" $(plot_text_rect) "${FIELD_TEXT[@]}" "${FIELD_FILL[@]}") || { echo "$ink"; return 1; }
    read -r _ n _ stray _ <<<"$ink"
    echo "first plot field: $ink"
    # An empty field is its fill alone; a window not yet drawn has no ink either.
    if [ "$3" = 0 ] && [ "$stray" != 0 ]; then
        echo "expected the field's fill (${FIELD_FILL[*]}) there"
        return 1
    fi
    [ "$n" -ge "$2" ] && [ "$n" -le "$3" ] && return 0
    echo "expected $2 to $3 pixels of solid text"
    return 1
}

# shows_button SHOT NAME X Y W H: the button NAME is drawn over the rectangle, which is mostly its
# fill, BUTTON_FILL (its caption covers the rest).
shows_button() {
    local x=$3 y=$4 w=$5 h=$6 n
    n=$(region_pixel_count "$1" "$x" "$y" "$w" "$h" "${BUTTON_FILL[@]}")
    echo "$n of $((w * h)) pixels where $2 belongs are the button fill (${BUTTON_FILL[*]})"
    [ $((n * 100)) -ge $((w * h * 60)) ]
}

# click_ends_program NAME X Y W H STATUS: a click on the button NAME over the rectangle ends the
# program within 5 s with STATUS.
click_ends_program() {
    click_at $(($2 + $4 / 2)) $(($3 + $5 / 2)) || return 1
    if ! qm_wait_exit "$APP_PID" 5; then
        echo "still running 5 s after $1"
        return 1
    fi
    echo "exit status $QM_EXIT_STATUS after $1"
    APP_PID=
    WID=
    [ "$QM_EXIT_STATUS" = "$6" ]
}

# menu_entry TITLE_X TITLE_Y ENTRY_X ENTRY_Y: opens a menu of the top bar and picks an entry.
menu_entry() {
    click_at "$1" "$2" || return 1
    sleep 0.5
    click_at "$3" "$4"
}

# file_is FILE EXPECTED_FILE: byte for byte.
file_is() {
    if cmp "$1" "$2"; then
        echo "$1 holds the expected $(wc -c <"$2") bytes"
        return 0
    fi
    echo "$1 holds:"
    show_bytes "$1"
    echo "expected:"
    show_bytes "$2"
    return 1
}

# file_becomes FILE EXPECTED_FILE: FILE comes to hold the bytes of EXPECTED_FILE within 5 s.
file_becomes() {
    local i
    for ((i = 0; i < 50; i++)); do
        cmp -s "$1" "$2" && break
        sleep 0.1
    done
    file_is "$1" "$2"
}

# keys KEY...: each pressed in its own frame or so; MOD+KEY holds MOD down around KEY as a hand
# does. (xdotool's own chords send all four events within a millisecond, and the toolkit then
# reads the key's press after the modifier's release.)
keys() {
    local key
    for key in "$@"; do
        if [[ $key == *+* ]]; then
            xdotool keydown "${key%%+*}" && sleep 0.1 && xdotool key "${key#*+}" && sleep 0.1 &&
                xdotool keyup "${key%%+*}" || return 1
        else
            xdotool key "$key" || return 1
        fi
        sleep 0.15
    done
}

# ends_by_sigterm: SIGTERM ends the program within 5 s with status 143, its usual meaning.
ends_by_sigterm() {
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

# status_separator SHOT: the x of the status bar's first separator, which ends the file label
# ("ファイル: 未保存", or "ファイル: " and the path); the suite names the bar's rectangle in
# STATUS_BAR and the separators' colour in EDGE.
status_separator() {
    local x
    x=$(region_pixels "$1" "${STATUS_BAR[@]}" |
        awk -v r="${EDGE[0]}" -v g="${EDGE[1]}" -v b="${EDGE[2]}" '
            $3 == r && $4 == g && $5 == b { n[$1]++ }
            END { for (x in n) if (n[x] >= 8 && (best == "" || x + 0 < best)) best = x + 0; print best }')
    [ -n "$x" ] || { echo "no separator in the status bar" >&2; return 1; }
    echo "$x"
}
