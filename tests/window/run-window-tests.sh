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
# needs a program in a fresh state starts its own with app_start and ends it with app_stop; each
# program runs from a folder of its own, with its own settings file (see app_start).
# A check of the window's picture is a shows_* test of one screenshot, made of the region_*,
# line_positions and text_ink helpers, that on_screen runs until the window shows it.
set -u

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=xvfb.sh
. "$HERE/xvfb.sh"
# shellcheck source-path=SCRIPTDIR source=window-lib.sh
. "$HERE/window-lib.sh"

suite_programs "Xvfb xdotool xkbcomp xprop xwininfo import convert compare timeout" "$@"

start_suite window-tests

# ---------------------------------------------------------------------------------------------
# Harness (the rest is in window-lib.sh)

# Rectangles below are X Y W H in window pixels, (0, 0) at the top left, and may reach past
# the image's edges; colours are R G B.

# pixel_count PNG R G B: how many pixels of the whole image have exactly that colour.
pixel_count() {
    region_pixel_count "$1" 0 0 100000 100000 "$2" "$3" "$4"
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


# ---------------------------------------------------------------------------------------------
# Checks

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

# check_no_display: without an X display the window cannot be made; the program says why on
# standard error behind "Error: " and exits with status 1.
check_no_display() {
    local out status=0
    out=$(cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$QM_BIN" 2>&1 >/dev/null </dev/null) || status=$?
    echo "exit status $status, standard error: $out"
    [ "$status" = 1 ] && grep -q '^Error: ' <<<"$out"
}

# check_sigterm_ends: SIGTERM keeps its usual meaning and is not turned into a guarded close.
check_sigterm_ends() { ends_by_sigterm; }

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
FILE_MENU=(181 20)          # the title ファイル, a point on it
FILE_NEW=(200 62)           # 新規作成 in its drop-down
DROP_DOWN_SPOT=(300 100 40 20)  # inside the open drop-down, over the first plot field
SEARCH_TITLE_BAR=(130 64 200 12)  # the search window's title bar, right of its title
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
# Input faster than a frame, as automation sends it

# typed_into_first_plot: the first plot field of a fresh program holds the keyboard and shows
# $TYPED_TEXT, typed into it.
typed_into_first_plot() {
    focus_first_plot || return 1
    xdotool type --delay 20 "$TYPED_TEXT" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    on_screen shows_field_text "${PLOT_FIELD[0]}" "${PLOT_FIELD[1]}" "$TYPED_TEXT_MIN_INK" 100000
}

# shows_new_document SHOT: the drop-down is closed (the first plot field's fill shows where it
# was) and the first plot field is empty.
shows_new_document() {
    local bad=0
    shows_filled "$1" "${DROP_DOWN_SPOT[@]}" "${FIELD_FILL[@]}" 90 || bad=1
    shows_field_text "$1" "${PLOT_FIELD[0]}" "${PLOT_FIELD[1]}" 0 0 || bad=1
    return "$bad"
}

# check_entry_right_after_title: in a program whose drop-downs were never open, with text typed
# into the first plot field, a click on 新規作成 that follows the click on ファイル within a frame
# runs it. Each press and release are 12 ms apart, as a touchpad tap or automation gives them; the
# drop-down is laid out hidden in the frame it first shows.
check_entry_right_after_title() {
    typed_into_first_plot || return 1
    xdotool mousemove --window "$WID" "${FILE_MENU[@]}" mousedown 1 sleep 0.012 mouseup 1 \
        mousemove --window "$WID" "${FILE_NEW[@]}" mousedown 1 sleep 0.012 mouseup 1 || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    on_screen shows_new_document
}

# check_quick_select_all: Ctrl+A as xdotool sends it (Ctrl down, A down, Ctrl up, A up, within a
# millisecond) selects all of the first plot field, so a key typed next replaces its text.
check_quick_select_all() {
    typed_into_first_plot || return 1
    xdotool key ctrl+a || return 1
    sleep 0.3
    xdotool type "Z" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    on_screen shows_field_text "${PLOT_FIELD[0]}" "${PLOT_FIELD[1]}" 1 $((TYPED_TEXT_MIN_INK - 1))
}

# check_regions_as_drawn_whole: after frames that redrew and showed only what changed (typing,
# a field letting go), the window shows what a whole redraw shows: unmapped and mapped again, it
# loses its picture and draws all of it.
check_regions_as_drawn_whole() {
    local regions whole
    click_at "${POINTER_AWAY[@]}" || return 1
    sleep 1
    regions=$(screenshot shown-by-regions) || return 1
    xdotool windowunmap --sync "$WID" windowmap --sync "$WID" || return 1
    sleep 1
    whole=$(screenshot shown-whole) || return 1
    same_pixels "$regions" "$whole" && return 0
    echo "$(compare -metric AE "$regions" "$whole" null: 2>&1) pixels differ from the whole redraw"
    echo "screenshots: $regions $whole"
    return 1
}

# check_quick_title_click: a press and release on ファイル 12 ms apart, and nothing after them,
# open its drop-down: the window keeps drawing until the drop-down, hidden in the frame it opens,
# shows.
check_quick_title_click() {
    # The first plot field where the drop-down will be: the window shows its first picture.
    on_screen shows_filled "${DROP_DOWN_SPOT[@]}" "${FIELD_FILL[@]}" 90 || return 1
    xdotool mousemove --window "$WID" "${FILE_MENU[@]}" mousedown 1 sleep 0.012 mouseup 1 || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    on_screen shows_filled "${DROP_DOWN_SPOT[@]}" 32 36 42 90
}

# check_ctrl_f_alone: Ctrl+F, and nothing after it, shows the search window at the floating
# windows' first place, its title bar in the focused window's colour.
check_ctrl_f_alone() {
    click_at "${POINTER_AWAY[@]}" || return 1
    sleep 0.3
    xdotool key ctrl+f || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    on_screen shows_filled "${SEARCH_TITLE_BAR[@]}" 55 60 70 95
}

# ---------------------------------------------------------------------------------------------
# Japanese text, and the text size kept in qm.dat

# Where the toolbar's text-size drop-down is with the Japanese font (X Y W H): its face, the part
# left of the arrow button that shows the current size, drawn in the toolkit's frame colours.
SIZE_FACE=(622 2 34 36)
FACE_TEXT=(200 205 215) FACE_FILL=(25 28 33)
# Its list opens below it, one entry per size in this order; an entry's text sits in a band of
# SIZE_ENTRY_W x 18 from SIZE_ENTRY_X, whose centre is SIZE_ENTRY_PITCH further down each entry.
SIZE_ENTRIES=(12 14 16 18 20 24 28 32)
SIZE_ENTRY_X=626 SIZE_ENTRY_W=56 SIZE_ENTRY_FIRST_Y=55 SIZE_ENTRY_PITCH=21
LIST_FILL=(32 36 42)
CARET=(192 222 255)
# The question a close request asks about unsaved changes, centred in the window: its はい button.
UNSAVED_YES=(612 392 38 24)
BUTTON_FILL=(50 55 65)

# Japanese text on the screen: "NAME|X Y W H|TEXT_RGB|BACKGROUND_RGB|JAPANESE_CHARACTERS". Every
# region holds characters that differ from one another, so where a font draws them each comes
# out in a shape of its own; where none does, each is the same stand-in. The typed line is the
# first plot field's, holding JAPANESE_TYPED; the status label is along the bottom of the
# 1344 x 756 window, left of its separator.
JAPANESE_TYPED="日本語Hg"
TYPED_LINE=(34 86 500 44)
JAPANESE_REGIONS=(
    "heading プロット|4 46 120 28|140 140 140|32 36 42|4"
    "menu title ファイル|168 4 60 32|255 255 255|32 36 42|4"
    "status label ファイル: 未保存|1 736 88 20|140 140 140|32 36 42|7"
    "typed $JAPANESE_TYPED|${TYPED_LINE[*]}|${FIELD_TEXT[*]}|${FIELD_FILL[*]}|3"
)

# settings_text SIZE: a settings file as the program writes it, with SIZE as the size's text.
settings_text() {
    printf '{\n  "font_size": %s,\n  "font_choice": "YuGothic"\n}' "$1"
}

# fontconfig_without_japanese: writes a fontconfig configuration whose only font is DejaVu Sans
# (no Japanese glyphs at all), with a cache of its own, and prints its path. With it the program
# finds no Japanese font, and a fontconfig that offers a Latin font for a Japanese request must
# not fool it. Without DejaVu Sans there are no fonts at all, which is just as Japanese-free.
fontconfig_without_japanese() {
    local dir="$WORK/fonts-without-japanese"
    mkdir -p "$dir/fonts" "$dir/cache" || return 1
    if [ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ]; then
        cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$dir/fonts/" || return 1
    fi
    cat >"$dir/fonts.conf" <<CONF || return 1
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$dir/fonts</dir>
  <cachedir>$dir/cache</cachedir>
</fontconfig>
CONF
    echo "$dir/fonts.conf"
}

# type_into_first_plot TEXT: types TEXT into the first plot field, then clicks bare panel so the
# field lets go of the keyboard and its caret goes. A row is at least as high as its four
# buttons, with the field centred on it, so the first click, half the buttons' height below the
# row's top, lands inside the field at every text size; at the largest sizes the field reaches
# under the second click too, which then only moves the caret.
type_into_first_plot() {
    focus_first_plot || return 1
    # xdotool types a character the keyboard map lacks (all Japanese ones) by binding it to a
    # spare key for the half of --delay that the key is down, and the program reads the binding
    # only when it gets to the key's event: a program busy for longer reads an unbound key and
    # the character is lost. 150 ms leaves room for a busy machine.
    xdotool type --delay 300 "$1" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    click_at "${POINTER_AWAY[@]}"
}

# focus_first_plot: clicks into the empty first plot field of a fresh program and waits until it
# shows its caret, ready for typing.
focus_first_plot() {
    # The program turns text input on in the frame of the click, which a busy machine may draw
    # well after it, and a character typed before then is lost; a click that comes while the
    # window is still settling after it showed may be lost too. So the typing waits for the
    # caret, and the click is tried again when no caret shows within 2.5 s.
    local attempt deadline shot='' out=''
    for attempt in 1 2 3; do
        click_at $((PLOT_FIELD[0] + 200)) $((PLOT_FIELD[1] + (3 * ROW_BUTTON_STEP + SQUARE_BUTTON) / 2)) ||
            return 1
        deadline=$(($(now_ms) + 2500))
        while :; do
            rm -f "$shot"
            SCREEN_SHOTS=$((SCREEN_SHOTS + 1))
            shot=$(screenshot "screen$SCREEN_SHOTS-caret") || return 1
            out=$(shows_caret "$shot") && break 2
            [ "$(now_ms)" -lt "$deadline" ] || break
            sleep 0.2
        done
        echo "click $attempt on the first plot field, $out"
        attempt=
    done
    if [ -z "$attempt" ]; then
        echo "no caret in the first plot field after three clicks; screenshot: $shot"
        return 1
    fi
    rm -f "$shot"
}

# shows_caret SHOT: the empty first plot field, active, shows its caret at its start: a
# vertical line of the caret's colour, at least 3 px long (at the smallest text size only its
# middle 4 px are of the full colour). The caret blinks, shown two thirds of the time.
shows_caret() {
    local found
    found=$(line_positions "$1" v "${PLOT_FIELD[0]}" "${PLOT_FIELD[1]}" 60 300 "${CARET[@]}" 3)
    echo "caret columns (x length): ${found:-none}"
    [ -n "$found" ]
}

# shows_steady_crop SHOT NAME X Y W H TEXT_RGB FILL_RGB: the rectangle holds some text and looks
# as it did in the previous screenshot; it is kept as $WORK/NAME.png. Remove that file before
# the first attempt.
shows_steady_crop() {
    local shot=$1 name=$2 keep="$WORK/$2.png" next="$WORK/$2.next.png" stats
    _crop "$shot" "$3" "$4" "$5" "$6" "$next" || return 1
    stats=$(glyph_stats "$next" 0 0 "$5" "$6" "${@:7}")
    if [ "${stats%% *}" = 0 ]; then
        echo "no text in ${5}x${6}+${3}+${4} yet"
        rm -f "$keep" "$next"
        return 1
    fi
    if [ -e "$keep" ] && same_pixels "$keep" "$next"; then
        rm -f "$next"
        echo "$name: steady, glyphs (count, shapes, commonest, ink, top, bottom) $stats"
        return 0
    fi
    mv "$next" "$keep"
    echo "${5}x${6}+${3}+${4} still changing"
    return 1
}

# face_crop NAME: keeps the text-size face as $WORK/NAME.png once it is steady.
face_crop() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    rm -f "$WORK/$1.png"
    # Ten seconds rather than five: on a loaded machine a program just started may take that long
    # to draw its first frames.
    SCREEN_CHANGED_AT=$(($(now_ms) + 5000))
    on_screen shows_steady_crop "$1" "${SIZE_FACE[@]}" "${FACE_TEXT[@]}" "${FACE_FILL[@]}" && return 0
    # The checks that compare faces then say that this one is missing.
    rm -f "$WORK/$1.png"
    return 1
}

# shows_stand_in_glyphs SHOT KEEP: in every region of JAPANESE_REGIONS one glyph shape stands
# for each of its Japanese characters, as the toolkit's own font draws them. Keeps SHOT as
# $WORK/KEEP.png.
shows_stand_in_glyphs() {
    local shot=$1 entry name rect fg bg chars n distinct most bad=0
    for entry in "${JAPANESE_REGIONS[@]}"; do
        IFS='|' read -r name rect fg bg chars <<<"$entry"
        # shellcheck disable=SC2086  # rect, fg and bg are lists of numbers
        read -r n distinct most _ <<<"$(glyph_stats "$shot" $rect $fg $bg)"
        echo "$name: $n glyphs of $distinct shapes, the commonest $most times"
        if [ "$most" -lt "$chars" ]; then
            echo "  expected one shape $chars times or more, for the $chars Japanese characters"
            bad=1
        fi
    done
    [ "$bad" = 0 ] && cp "$shot" "$WORK/$2.png"
    return "$bad"
}

# check_japanese_glyphs KEEP: the Japanese labels, and Japanese typed into the first plot
# field, draw in glyphs of their own.
check_japanese_glyphs() {
    type_into_first_plot "$JAPANESE_TYPED" || return 1
    on_screen shows_japanese_glyphs "$1"
}

# check_stand_in_glyphs KEEP: as check_japanese_glyphs, for a program that has no Japanese font
# and must draw stand-ins.
check_stand_in_glyphs() {
    type_into_first_plot "$JAPANESE_TYPED" || return 1
    on_screen shows_stand_in_glyphs "$1"
}

# check_glyphs_beat_stand_ins WITH WITHOUT: region by region, the screenshot $WORK/WITH.png
# (a Japanese font) differs from $WORK/WITHOUT.png (none) and has more glyph shapes and more ink.
# The second screenshot shows that the first one's glyphs are not what a missing font looks like.
check_glyphs_beat_stand_ins() {
    local with="$WORK/$1.png" without="$WORK/$2.png" entry name rect fg bg chars bad=0
    local a b f
    for f in "$with" "$without"; do
        [ -e "$f" ] || { echo "no screenshot $f: its check failed"; return 1; }
    done
    for entry in "${JAPANESE_REGIONS[@]}"; do
        IFS='|' read -r name rect fg bg chars <<<"$entry"
        # shellcheck disable=SC2086  # rect, fg and bg are lists of numbers
        {
            read -r -a a <<<"$(glyph_stats "$with" $rect $fg $bg)"
            read -r -a b <<<"$(glyph_stats "$without" $rect $fg $bg)"
            _crop "$with" $rect "$WORK/region-with.png" && _crop "$without" $rect "$WORK/region-without.png"
        } || return 1
        echo "$name: ${a[1]} shapes and ${a[3]} ink pixels with a Japanese font, ${b[1]} and ${b[3]} without"
        if same_pixels "$WORK/region-with.png" "$WORK/region-without.png"; then
            echo "  the two look the same"
            bad=1
        fi
        [ "${a[1]}" -gt "${b[1]}" ] || { echo "  expected more shapes with the font"; bad=1; }
        [ "${a[3]}" -gt "${b[3]}" ] || { echo "  expected more ink with the font"; bad=1; }
    done
    return "$bad"
}

# shows_size_entry SHOT SIZE: the text-size list is open and its entry for SIZE shows text on the
# list's fill, where a closed list leaves the plot field and the row buttons.
shows_size_entry() {
    local k y ink n stray
    for ((k = 0; k < ${#SIZE_ENTRIES[@]}; k++)); do [ "${SIZE_ENTRIES[k]}" = "$2" ] && break; done
    y=$((SIZE_ENTRY_FIRST_Y + k * SIZE_ENTRY_PITCH - 9))
    ink=$(text_ink "$1" "$SIZE_ENTRY_X" "$y" "$SIZE_ENTRY_W" 18 "${FACE_TEXT[@]}" "${LIST_FILL[@]}") || return 1
    read -r _ n _ stray _ <<<"$ink"
    echo "entry ${2}px at y = $y: $ink"
    [ "$n" -ge 15 ] && [ "$stray" = 0 ]
}

# check_same_face NAME REFERENCE: the face, kept as NAME, looks as REFERENCE did.
check_same_face() {
    face_crop "$1" || return 1
    [ -e "$WORK/$2.png" ] || { echo "no $2 face to compare with: its check failed"; return 1; }
    same_pixels "$WORK/$1.png" "$WORK/$2.png" && return 0
    echo "the face differs from the $2 face"
    return 1
}

# settings_file_is SIZE: qm.dat beside the running program's executable holds exactly what the
# program writes for SIZE, within 5 s.
settings_file_is() {
    local file="$APP_DIR/bin/qm.dat" expected deadline=$(($(now_ms) + 5000))
    expected=$(settings_text "$1")
    until [ -f "$file" ] && [ "$(cat "$file"; echo .)" = "$expected." ]; do
        if [ "$(now_ms)" -ge "$deadline" ]; then
            echo "qm.dat beside the executable, expected exactly:"
            echo "  ${expected//$'\n'/$'\n'  }"
            if [ -f "$file" ]; then
                echo "it holds (od -c):"
                od -c "$file" | sed 's/^/  /'
            else
                echo "there is none; the run folder holds:"
                (cd "$APP_DIR" && find . -name qm.dat | sed 's/^/  /')
            fi
            return 1
        fi
        sleep 0.1
    done
    echo "qm.dat holds font_size $1, byte for byte"
}

# check_size_choice_saved SIZE BEFORE: a click on the text-size face opens the list, a click on
# SIZE's entry chooses it: the face changes from the BEFORE face, qm.dat beside the executable
# holds SIZE at once, and the configuration folder is left alone. Keeps the face as face-SIZE.
check_size_choice_saved() {
    local k
    for ((k = 0; k < ${#SIZE_ENTRIES[@]}; k++)); do [ "${SIZE_ENTRIES[k]}" = "$1" ] && break; done
    click_at $((SIZE_FACE[0] + SIZE_FACE[2] / 2)) $((SIZE_FACE[1] + SIZE_FACE[3] / 2)) || return 1
    on_screen shows_size_entry "$1" || return 1
    click_at $((SIZE_ENTRY_X + SIZE_ENTRY_W / 2)) $((SIZE_ENTRY_FIRST_Y + k * SIZE_ENTRY_PITCH)) ||
        return 1
    settings_file_is "$1.0" || return 1
    if [ -e "$APP_DIR/home/.config/quillmere/qm.dat" ]; then
        echo "a qm.dat was written to the configuration folder as well"
        return 1
    fi
    face_crop "face-$1" || return 1
    if same_pixels "$WORK/face-$1.png" "$WORK/$2.png"; then
        echo "the face still looks as before the choice"
        return 1
    fi
}

# check_typed_taller REFERENCE: JAPANESE_TYPED typed into the first plot field now stands at
# least 15% taller than in the screenshot $WORK/REFERENCE.png, taken at 20 px. Its solid ink
# grows by about 30% from 20 to 28 px; a field that kept drawing at 20 px would not grow at all.
check_typed_taller() {
    local ref="$WORK/$1.png" top bottom
    [ -e "$ref" ] || { echo "no screenshot $ref: its check failed"; return 1; }
    read -r _ _ _ _ top bottom <<<"$(glyph_stats "$ref" "${TYPED_LINE[@]}" "${FIELD_TEXT[@]}" "${FIELD_FILL[@]}")"
    echo "at 20 px the typed text is $((bottom - top + 1)) px high"
    [ "$top" -ge 0 ] || { echo "the reference screenshot shows no typed text"; return 1; }
    type_into_first_plot "$JAPANESE_TYPED" || return 1
    on_screen shows_taller_text $((bottom - top + 1))
}

shows_taller_text() {
    local n top bottom
    read -r n _ _ _ top bottom <<<"$(glyph_stats "$1" "${TYPED_LINE[@]}" "${FIELD_TEXT[@]}" "${FIELD_FILL[@]}")"
    echo "now it is $((bottom - top + 1)) px high, in $n glyphs"
    [ "$n" -ge 3 ] && [ $(((bottom - top + 1) * 100)) -ge $(($2 * 115)) ]
}

# check_odd_size_run SIZE TYPE: with SIZE as the text in qm.dat the program shows its window and
# is still running 2 s later; the face is kept as face-SIZE. With TYPE "type", "Hg" typed into
# the first plot field leaves it running too. A close request then ends it with status 0, after
# the question about unsaved changes when there was typing.
check_odd_size_run() {
    app_start --settings "$(settings_text "$1")" || return 1
    _odd_size_steps "$@" && return 0
    if [ -n "$APP_PID" ] && qm_wait_exit "$APP_PID" 0; then
        echo "the program has ended, with status $QM_EXIT_STATUS; its output:"
        sed 's/^/  /' "$APP_LOG"
        APP_PID=''
        WID=''
    fi
    return 1
}

# _odd_size_steps SIZE TYPE: check_odd_size_run's steps once the window shows.
_odd_size_steps() {
    face_crop "face-$1" || return 1
    if [ "$2" = type ]; then
        type_into_first_plot Hg || return 1
        sleep 1
        _qm_running "$APP_PID" || { echo "the program ended after the typing"; return 1; }
        screenshot "typed-at-$1" >/dev/null || return 1
        echo "still running after the typing"
    fi
    while [ "$(now_ms)" -lt $((APP_SHOWN_AT + 2000)) ]; do sleep 0.1; done
    _qm_running "$APP_PID" || { echo "the program ended within 2 s"; return 1; }
    if [ "$2" = type ]; then
        "$XCLOSE" "$WID" || return 1
        SCREEN_CHANGED_AT=$(now_ms)
        echo "the question about unsaved changes:"
        if ! on_screen shows_filled "${UNSAVED_YES[@]}" "${BUTTON_FILL[@]}" 60; then
            _qm_running "$APP_PID" ||
                echo "the program closed without asking: the typing never reached the document"
            return 1
        fi
        click_at $((UNSAVED_YES[0] + UNSAVED_YES[2] / 2)) $((UNSAVED_YES[1] + UNSAVED_YES[3] / 2)) ||
            return 1
        qm_wait_exit "$APP_PID" 5 || { echo "still running 5 s after はい"; return 1; }
        echo "exit status $QM_EXIT_STATUS"
        APP_PID=''
        WID=''
        [ "$QM_EXIT_STATUS" = 0 ]
    else
        check_close_exits 0
    fi
}

# faces_are A B same|different: the faces kept as face-A and face-B look the same, or differ.
faces_are() {
    if same_pixels "$WORK/face-$1.png" "$WORK/face-$2.png"; then
        [ "$3" = same ] && { echo "$1 and $2: the same face"; return 0; }
    else
        [ "$3" = different ] && { echo "$1 and $2: different faces"; return 0; }
    fi
    if [ "$3" = same ]; then echo "$1 and $2: expected the same face"; else echo "$1 and $2: expected different faces"; fi
    return 1
}

# face_first_glyph SIZE: the first glyph of the face kept as face-SIZE, as glyph_shapes prints it.
face_first_glyph() {
    glyph_shapes "$WORK/face-$1.png" 0 0 "${SIZE_FACE[2]}" "${SIZE_FACE[3]}" \
        "${FACE_TEXT[@]}" "${FACE_FILL[@]}" | head -n 1
}

# check_odd_size_faces: the faces kept for the hand-written sizes follow the rule that the face
# shows the size's whole part clamped to the int range: 0 and 0.9 read "0px", -5 "-5px", and
# 1e30 and 1e39 (an infinity as a float) "2147483647px", each unlike the "20px" of 20.0. A large
# size clamped the wrong way or wrapped starts with a minus sign instead, so the large sizes'
# first glyph must be the "2" of "20px", in the same place, and "-5px" must start flat.
check_odd_size_faces() {
    local v bad=0 i j first20 first minus
    local distinct=(20.0 0 -5 1e30)
    for v in 20.0 0 0.9 -5 1e30 1e39; do
        [ -e "$WORK/face-$v.png" ] || { echo "no face for $v: its check failed"; return 1; }
    done
    faces_are 1e30 1e39 same || bad=1
    faces_are 0 0.9 same || bad=1
    for ((i = 0; i < ${#distinct[@]}; i++)); do
        for ((j = i + 1; j < ${#distinct[@]}; j++)); do
            faces_are "${distinct[i]}" "${distinct[j]}" different || bad=1
        done
    done
    first20=$(face_first_glyph 20.0)
    for v in 1e30 1e39; do
        first=$(face_first_glyph "$v")
        if [ "$first" = "$first20" ]; then
            echo "$v: starts with the 2 of 20px"
        else
            echo "$v: starts with \"$first\", not the 2 of 20px, \"$first20\" (left right top bottom ink shape)"
            bad=1
        fi
    done
    read -r -a minus <<<"$(face_first_glyph -5)"
    echo "-5: the first glyph is $((minus[1] - minus[0] + 1)) px wide and $((minus[3] - minus[2] + 1)) px high"
    if [ $((minus[3] - minus[2])) -gt 1 ]; then
        echo "  expected a minus sign, at most 2 px high"
        bad=1
    fi
    return "$bad"
}

# check_size_kept SIZE REFERENCE: after a restart the face looks as REFERENCE did before it, and
# qm.dat still holds SIZE.
check_size_kept() {
    check_same_face "face-restarted" "$2" || return 1
    settings_file_is "$1"
}

# ---------------------------------------------------------------------------------------------
# A long paragraph in a plot field

# Japanese prose of 431 characters (169 different ones) with no space or line feed to wrap at:
# a row of the first plot field takes about 37 of them at 20 px, so the paragraph needs a dozen
# rows, more than the 10 of an empty field.
PARAGRAPH="春の朝、私は駅前の小さな喫茶店で窓際の席に座り、温かい珈琲を飲みながら通りを行き交う人々を眺めていた。急ぎ足の会社員、手をつないで歩く親子、大きな鞄を抱えた学生たち。それぞれの一日がこれから始まるのだと思うと、不思議と胸が温かくなった。やがて雨が降り出し、色とりどりの傘が歩道に花のように開いた。店主は静かに新しい曲をかけ、カウンターの向こうで丁寧に豆を挽き始めた。私は手帳を開き、昨夜から考えていた物語の続きを書き留めることにした。主人公は海辺の町に暮らす若い時計職人で、古い懐中時計の修理を頼まれたことから、祖父の秘密を知ることになる。彼は工房の奥にしまわれていた木箱を見つけ、その中から色あせた手紙の束と一枚の地図を取り出した。地図には町の北に建つ灯台と、そこへ続く細い小道が描かれていた。手紙を読み進めるうちに、祖父が若い頃にこの町で何を探していたのかが少しずつ明らかになっていく。その夜、彼は眠れずに窓の外の海を見つめ、明日の朝に灯台へ向かうと決めた。"
LINE_HEIGHT=20        # a field's row at the default text size
FIELD_PADDING=(10 5)  # from a field's edge to its text, across and down
PLOT_MIN_ROWS=10      # an empty plot field's rows
PANEL_FILL=(32 36 42)
# The plot column below its heading, short of the column's separator and the status bar: the
# plot fields are all there is of the fields' fill there.
PLOT_COLUMN=(0 60 668 670)
# A wrapped row's text ends at most this far left of the text area's right end: the room for a
# character or two that the rules keeping "、" and "。" off a row's start move down, and the
# blank right half of a "。".
ROW_END_SLACK=60

# text_rows PNG X Y W H FG_R FG_G FG_B BG_R BG_G BG_B LINE: reads the rectangle as rows of text
# LINE px high from its top, in colour FG antialiased onto BG, and prints one "ROW INK LEFT RIGHT"
# line per row, ROW from 0: its INK pixels, those at least half way from BG to FG, lie between
# the columns LEFT and RIGHT; a row without ink prints "ROW 0 - -". Half way is measured in the
# channel in which FG and BG differ most, and ImageMagick does the counting, row by row: for a
# whole field, text_ink's pixel by pixel reading would take seconds.
text_rows() {
    local fg=("$6" "$7" "$8") bg=("$9" "${10}" "${11}") line=${12} c=0 k negate=() threshold RGB=RGB
    for k in 1 2; do
        [ $(((fg[k] - bg[k]) ** 2)) -gt $(((fg[c] - bg[c]) ** 2)) ] && c=$k
    done
    [ "${fg[c]}" -ge "${bg[c]}" ] || negate=(-negate)
    # Pixels above the threshold turn white: those from half way (rounding included) to FG.
    threshold=$(awk -v f="${fg[c]}" -v b="${bg[c]}" 'BEGIN {
        if (f < b) { f = 255 - f; b = 255 - b }
        printf "%.4f", ((f + b) / 2 - 0.25) / 255 * 100 }')
    # Per row, the box of its white pixels (WxH+LEFT+TOP, 0x0 for none) and their count.
    _crop "$1" "$2" "$3" "$4" "$5" -channel "${RGB:c:1}" -separate +channel "${negate[@]}" \
        -threshold "$threshold%" -crop "0x$line" +repage -format '%@ %[fx:mean * w * h]\n' info: 2>/dev/null |
        awk -F'[x+ ]' -v x0="$2" \
            '{ printf "%d %d %s\n", NR - 1, $5 + 0.5, ($1 > 0 ? (x0 + $3) " " (x0 + $3 + $1 - 1) : "- -") }'
}

# plot_field SHOT: the only plot row's field as "LEFT TOP RIGHT BOTTOM ROWS", ROWS being how many
# rows of text it is high; fails when there is no field, or it is no whole number of rows high.
# The field's fill shows inside its 1 px outline.
plot_field() {
    local l t r b text_height
    read -r l t r b <<<"$(colour_box "$1" "${PLOT_COLUMN[@]}" "${FIELD_FILL[@]}")"
    [ -n "$b" ] || { echo "no plot field in sight"; return 1; }
    l=$((l - 1)) t=$((t - 1)) r=$((r + 1)) b=$((b + 1))
    text_height=$((b - t + 1 - 2 * FIELD_PADDING[1]))
    echo "$l $t $r $b $((text_height / LINE_HEIGHT))"
    [ $((text_height % LINE_HEIGHT)) = 0 ] && return 0
    echo "the field spans ($l, $t) to ($r, $b): $((b - t + 1)) px high, no whole number of $LINE_HEIGHT px rows and ${FIELD_PADDING[1]} px of padding above and below"
    return 1
}

# field_text_rows SHOT L T R B ROWS: text_rows of the text area of the field at (L, T)-(R, B),
# ROWS rows high.
field_text_rows() {
    text_rows "$1" $(($2 + FIELD_PADDING[0])) $(($3 + FIELD_PADDING[1])) $(($4 - $2 + 1 - 2 * FIELD_PADDING[0])) \
        $(($6 * LINE_HEIGHT)) "${FIELD_TEXT[@]}" "${FIELD_FILL[@]}" "$LINE_HEIGHT"
}

# shows_plot_field_rows SHOT ROWS: the only plot field is ROWS rows high.
shows_plot_field_rows() {
    local field l t r b rows
    field=$(plot_field "$1") || { echo "$field"; return 1; }
    read -r l t r b rows <<<"$field"
    echo "the plot field spans ($l, $t) to ($r, $b): $rows rows, expected $2"
    [ "$rows" = "$2" ]
}

# shows_paragraph_wrapped SHOT: PARAGRAPH, typed into the only plot field, wraps inside it: no
# text in the field's right padding, nor right of the field over its height, and every row but
# the last reaches to within ROW_END_SLACK of the text area's right end. The field has grown
# past PLOT_MIN_ROWS rows.
shows_paragraph_wrapped() {
    local shot=$1 field l t r b rows ink n bad=0 table last end
    field=$(plot_field "$shot") || { echo "$field"; return 1; }
    read -r l t r b rows <<<"$field"
    echo "the plot field spans ($l, $t) to ($r, $b): $rows rows"
    [ "$rows" -gt "$PLOT_MIN_ROWS" ] || { echo "  expected more than $PLOT_MIN_ROWS"; bad=1; }
    # Clear of the rounded corners.
    ink=$(text_ink "$shot" $((r - FIELD_PADDING[0] + 1)) $((t + FIELD_PADDING[1])) "${FIELD_PADDING[0]}" \
        $((rows * LINE_HEIGHT)) "${FIELD_TEXT[@]}" "${FIELD_FILL[@]}") || { echo "$ink"; return 1; }
    read -r _ n _ <<<"$ink"
    echo "the field's right padding: $ink"
    [ "$n" = 0 ] || { echo "  expected no text there"; bad=1; }
    # The row's buttons there are drawn in colours of their own, none a blend of the text's.
    ink=$(text_ink "$shot" $((r + 1)) "$t" $((PLOT_COLUMN[0] + PLOT_COLUMN[2] - r - 1)) $((b - t + 1)) \
        "${FIELD_TEXT[@]}" "${PANEL_FILL[@]}") || { echo "$ink"; return 1; }
    read -r _ n _ <<<"$ink"
    echo "right of the field, to the column's edge: $ink"
    [ "$n" = 0 ] || { echo "  expected no text there"; bad=1; }
    table=$(field_text_rows "$shot" "$l" "$t" "$r" "$b" "$rows")
    end=$((r - FIELD_PADDING[0]))
    last=$(awk '$2 > 0 { n = $1 } END { print n + 0 }' <<<"$table")
    echo "text rows (row, ink, left, right), the last with text being row $last:"
    awk '{ print "  " $0 }' <<<"$table"
    if ! awk -v last="$last" -v min=$((end - ROW_END_SLACK)) \
        '$1 < last && ($2 == 0 || $4 < min) { bad = 1 } END { exit bad }' <<<"$table"; then
        echo "expected every row before row $last to end at x = $((end - ROW_END_SLACK)) or further right"
        bad=1
    fi
    return "$bad"
}

# shows_paragraph_rows SHOT: the text in the only plot field fills 3 rows or more, and every row
# of the field.
shows_paragraph_rows() {
    local field l t r b rows table inked
    field=$(plot_field "$1") || { echo "$field"; return 1; }
    read -r l t r b rows <<<"$field"
    table=$(field_text_rows "$1" "$l" "$t" "$r" "$b" "$rows")
    inked=$(awk '$2 > 0 { n++ } END { print n + 0 }' <<<"$table")
    echo "text on $inked of the field's $rows rows; row, ink, left, right:"
    awk '{ print "  " $0 }' <<<"$table"
    [ "$inked" -ge 3 ] && [ "$inked" = "$rows" ]
}

# check_paragraph_wraps: the empty first plot field of a fresh program is PLOT_MIN_ROWS rows high;
# PARAGRAPH typed into it wraps inside it, and the field grows to show it.
check_paragraph_wraps() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    echo "before typing:"
    on_screen shows_plot_field_rows "$PLOT_MIN_ROWS" || return 1
    focus_first_plot || return 1
    type_on_own_keys "$PARAGRAPH" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    # Left, the field shows no caret.
    click_at "${POINTER_AWAY[@]}" || return 1
    echo "after typing $(_code_points "$PARAGRAPH" | wc -l) characters:"
    on_screen shows_paragraph_wrapped
}

check_paragraph_rows() { on_screen shows_paragraph_rows; }

# ---------------------------------------------------------------------------------------------
# A desktop scaled to 150 % (Xft.dpi 144): every logical size times 1.5

# The generate button at 150 %: GENERATE_BUTTON times 1.5.
SCALED_GENERATE_BUTTON=(24 12 150 36)
CAPTION_TEXT="文書生成"
CAPTION_COLOUR=(255 255 255)
# The toolkit rasterises text at whole pixel sizes: 13 x 1.5 = 19.5 is drawn as 20 px text, and
# so is a plot field's text at a text size of 19.5.
CAPTION_TEXT_SIZE=19.5
# How far (in thousandths of the way from the background to the text colour) a pixel of the
# caption may stray from the reference: the two are blended onto different colours and rounded
# to 8 bits each.
CAPTION_SLACK=60

# set_xft_dpi [DPI]: the X server's resources say "Xft.dpi: DPI", as a desktop's settings put it
# there through xrdb; without DPI they say nothing at all. Programs read them when they start.
set_xft_dpi() {
    if [ -z "${1:-}" ]; then
        xprop -root -remove RESOURCE_MANAGER || return 1
    elif command -v xrdb >/dev/null; then
        printf 'Xft.dpi:\t%s\n' "$1" | xrdb -nocpp -merge || return 1
    else
        # What xrdb -merge leaves on a server that had no resources (package x11-xserver-utils).
        xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s' "$1")" ||
            return 1
    fi
    xprop -root RESOURCE_MANAGER
    true
}

# ink_map PNG X Y W H FG_R FG_G FG_B BG_R BG_G BG_B: the rectangle read as text of colour FG
# antialiased onto BG, cut to the box around its ink (pixels at least a quarter of the way from
# BG to FG). Prints "WIDTH HEIGHT INK", then the box row by row, one line a row, each pixel as its
# blend level from 0 (BG) to 1000 (FG). Text drawn alike onto any two colours maps alike.
ink_map() {
    region_pixels "$1" "$2" "$3" "$4" "$5" |
        awk -v fr="$6" -v fg="$7" -v fb="$8" -v br="$9" -v bg="${10}" -v bb="${11}" '
            BEGIN { dr = fr - br; dg = fg - bg; db = fb - bb; len2 = dr * dr + dg * dg + db * db }
            {
                a = (($3 - br) * dr + ($4 - bg) * dg + ($5 - bb) * db) / len2
                a = a < 0 ? 0 : a > 1 ? 1 : a
                level[$1, $2] = int(a * 1000 + 0.5)
                if (a < 0.25) next
                if (!ink || $1 < x0) x0 = $1
                if (!ink || $1 > x1) x1 = $1
                if (!ink || $2 < y0) y0 = $2
                if (!ink || $2 > y1) y1 = $2
                ink++
            }
            END {
                if (!ink) { print 0, 0, 0; exit }
                print x1 - x0 + 1, y1 - y0 + 1, ink
                for (y = y0; y <= y1; y++) {
                    row = ""
                    for (x = x0; x <= x1; x++) row = row (x > x0 ? " " : "") level[x, y]
                    print row
                }
            }'
}

# same_ink MAP REFERENCE MAX: two ink maps of boxes of the same size, whose pixels differ by MAX
# thousandths at most.
same_ink() {
    local size reference_size
    read -r -a size <<<"$(head -n 1 "$1")"
    read -r -a reference_size <<<"$(head -n 1 "$2")"
    echo "text box ${size[0]} x ${size[1]} with ${size[2]} ink pixels; the reference's ${reference_size[0]} x ${reference_size[1]} with ${reference_size[2]}"
    if [ "${size[0]} ${size[1]}" != "${reference_size[0]} ${reference_size[1]}" ] || [ "${size[2]}" = 0 ]; then
        echo "the boxes differ"
        return 1
    fi
    paste -d '|' <(tail -n +2 "$1") <(tail -n +2 "$2") | awk -F'|' -v max="$3" '
        {
            n = split($1, p, " ")
            split($2, q, " ")
            for (i = 1; i <= n; i++) {
                d = p[i] - q[i]
                if (d < 0) d = -d
                if (d > worst) { worst = d; wx = i - 1; wy = NR - 1 }
                sum += d
                count++
            }
        }
        END {
            printf "largest difference %d/1000 at (%d, %d) in the box, mean %.1f/1000, at most %d/1000 allowed\n", worst, wx, wy, sum / count, max
            exit worst > max
        }'
}

# caption_doc: a document whose first plot holds CAPTION_TEXT; prints its path.
caption_doc() {
    local doc="$WORK/caption.qmdf"
    printf '{\n  "plots": [\n    {\n      "id": 0,\n      "text": "%s"\n    }\n  ],\n  "composed_text": ""\n}' \
        "$CAPTION_TEXT" >"$doc" || return 1
    echo "$doc"
}

# shows_reference_text SHOT MAP: the first plot field's first line holds four glyphs of four
# shapes, CAPTION_TEXT in a Japanese font; their ink map goes to MAP.
shows_reference_text() {
    local stats n distinct
    # shellcheck disable=SC2046  # text_rect prints four numbers
    stats=$(glyph_stats "$1" $(text_rect "${PLOT_FIELD[0]}" "${PLOT_FIELD[1]}") "${FIELD_TEXT[@]}" "${FIELD_FILL[@]}")
    echo "glyphs (count, shapes, commonest, ink, top, bottom): $stats"
    read -r n distinct _ <<<"$stats"
    [ "$n $distinct" = "4 4" ] || { echo "expected 4 glyphs of 4 shapes"; return 1; }
    # shellcheck disable=SC2046  # text_rect prints four numbers
    ink_map "$1" $(text_rect "${PLOT_FIELD[0]}" "${PLOT_FIELD[1]}") "${FIELD_TEXT[@]}" "${FIELD_FILL[@]}" >"$2"
}

# check_reference_caption MAP: keeps the ink map of CAPTION_TEXT as the program draws it at a text
# size of CAPTION_TEXT_SIZE at 96 dpi, in the first plot field, as MAP.
check_reference_caption() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_reference_text "$1"
}

# shows_caption SHOT X Y W H REFERENCE MAX: the caption of the green button in the rectangle
# (white on the green) maps like REFERENCE, pixel by pixel within MAX thousandths.
shows_caption() {
    local shot=$1 inset_x=8 inset_y=3
    ink_map "$shot" $(($2 + inset_x)) $(($3 + inset_y)) $(($4 - 2 * inset_x)) $(($5 - 2 * inset_y)) \
        "${CAPTION_COLOUR[@]}" "${GREEN[@]}" >"$WORK/caption.map" || return 1
    same_ink "$WORK/caption.map" "$6" "$7"
}

# check_caption X Y W H REFERENCE: with the pointer away, the button's caption matches REFERENCE.
check_caption() {
    [ -s "$5" ] || { echo "no reference map $5: its check failed"; return 1; }
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_caption "$@" "$CAPTION_SLACK"
}

# check_caption_differs X Y W H REFERENCE: with the pointer away, the green button covers the
# rectangle, and its caption, which has ink, does not match REFERENCE: the comparison above tells
# the reference from the same text at another size.
check_caption_differs() {
    local shot
    [ -s "$5" ] || { echo "no reference map $5: its check failed"; return 1; }
    check_button_box "$1" "$2" "$3" "$4" "${GREEN[@]}" || return 1
    shot=$(screenshot caption-differs) || return 1
    if shows_caption "$shot" "$@" "$CAPTION_SLACK"; then
        echo "the caption matches the reference"
        return 1
    fi
    [ "$(head -n 1 "$WORK/caption.map" | awk '{ print $3 }')" -gt 0 ] || { echo "no caption"; return 1; }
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

    # Input faster than a frame, in a fresh program: its drop-downs were never open.
    local quick_checks=(
        "a click on 新規作成 right after the click on ファイル that opens its drop-down runs it: the drop-down closes and the plot field empties"
        "Ctrl+A sent within a millisecond selects all of a plot field: a key typed next replaces its text"
        "what the window shows after frames that redrew only what changed equals a whole redraw"
    )
    check "program shows its window for the quick input checks" app_start
    if [ -n "$WID" ]; then
        check "${quick_checks[0]}" check_entry_right_after_title
        check "${quick_checks[1]}" check_quick_select_all
        check "${quick_checks[2]}" check_regions_as_drawn_whole
    else
        skip_checks "no window" "${quick_checks[@]}"
    fi
    app_stop

    # Input after which the window must go on drawing by itself until the picture settles.
    local settling_checks=(
        "a quick click on ファイル alone opens its drop-down"
        "Ctrl+F alone shows the search window"
    )
    check "program shows its window for the settling checks" app_start
    if [ -n "$WID" ]; then
        check "${settling_checks[0]}" check_quick_title_click
        check "${settling_checks[1]}" check_ctrl_f_alone
    else
        skip_checks "no window" "${settling_checks[@]}"
    fi
    app_stop

    # A long paragraph typed into the first plot field of a fresh program.
    local paragraph_checks=(
        "a long Japanese paragraph typed into a plot field wraps inside the field, which grows past its 10 rows"
        "the typed paragraph arrives whole: text on every row of the grown field, 3 rows or more"
    )
    check "program shows its window for the paragraph checks" app_start
    if [ -n "$WID" ]; then
        check "${paragraph_checks[0]}" check_paragraph_wraps
        check "${paragraph_checks[1]}" check_paragraph_rows
    else
        skip_checks "no window" "${paragraph_checks[@]}"
    fi
    app_stop

    # Japanese text, first with the system's fonts (and a qm.dat of 20.0, whose face and typed
    # text the size checks below compare with), then with no Japanese font at all.
    local with_font_checks=(
        "Japanese labels, and Japanese typed into a plot field, draw as glyphs each of its own shape"
        "the text-size face shows steadily for font_size 20.0"
    )
    check "program shows its window with a qm.dat of font_size 20.0 beside it" \
        app_start --settings "$(settings_text 20.0)"
    if [ -n "$WID" ]; then
        check "${with_font_checks[0]}" check_japanese_glyphs japanese-with-font
        check "${with_font_checks[1]}" face_crop face-20.0
    else
        skip_checks "no window" "${with_font_checks[@]}"
    fi
    app_stop

    local without_font_checks=(
        "with no Japanese font one stand-in glyph draws for every Japanese character"
        "Japanese text with a Japanese font differs from the stand-ins, with more glyph shapes and more ink"
    )
    local fonts_conf
    fonts_conf=$(fontconfig_without_japanese)
    check "program shows its window with no Japanese font (fontconfig offers DejaVu Sans alone)" \
        app_start --env FONTCONFIG_FILE="$fonts_conf"
    if [ -n "$WID" ]; then
        check "${without_font_checks[0]}" check_stand_in_glyphs japanese-without-font
        check "${without_font_checks[1]}" check_glyphs_beat_stand_ins japanese-with-font japanese-without-font
    else
        skip_checks "no window" "${without_font_checks[@]}"
    fi
    app_stop

    # A size chosen, then a restart in the same folder.
    local choice_checks=(
        "without a qm.dat the text-size face is the one for font_size 20.0"
        "choosing 28px in the text-size list changes the face and writes qm.dat beside the executable at once"
        "close request after choosing a size exits with status 0"
    )
    check "program shows its window with no qm.dat" app_start
    if [ -n "$WID" ]; then
        check "${choice_checks[0]}" check_same_face face-default face-20.0
        check "${choice_checks[1]}" check_size_choice_saved 28 face-default
        check "${choice_checks[2]}" check_close_exits 0
    else
        skip_checks "no window" "${choice_checks[@]}"
    fi
    app_stop
    local restart_checks=(
        "after a restart the text-size face shows 28px as before, and qm.dat still holds 28.0"
        "after a restart text typed into the first plot field stands taller than at 20 px"
    )
    check "program shows its window again in the same folder" app_start --same-folder
    if [ -n "$WID" ]; then
        check "${restart_checks[0]}" check_size_kept 28.0 face-28
        check "${restart_checks[1]}" check_typed_taller japanese-with-font
    else
        skip_checks "no window" "${restart_checks[@]}"
    fi
    app_stop

    # Hand-edited sizes beyond the list; where the field's text is drawn at its smallest and
    # largest, typing too.
    local size how
    for size in 0:type 0.9: -5: 1e30:type 1e39:; do
        how=${size#*:} size=${size%%:*}
        check "a qm.dat with font_size $size: the program stays up 2 s${how:+, takes typing} and exits with status 0 on close" \
            check_odd_size_run "$size" "$how"
        app_stop
    done
    check "the text-size face follows hand-edited sizes: 0 as 0.9, 1e30 as 1e39 (from 2), -5 with a minus, none as 20.0" \
        check_odd_size_faces

    # A desktop at 150 %. The reference for the captions first: the program's own drawing of the
    # same text at 19.5 px, at 96 dpi, where the caption of 文書生成 is 13 px.
    local reference="$WORK/caption-reference.map" doc
    local reference_checks=(
        "at 96 dpi 文書生成 in a plot field at a text size of $CAPTION_TEXT_SIZE draws as four glyphs, the reference for the captions at 150 %"
        "at 96 dpi the 13 px caption of 文書生成 is 24 px high and does not match the reference"
    )
    doc=$(caption_doc)
    check "program shows its window with 文書生成 in a plot and a qm.dat of font_size $CAPTION_TEXT_SIZE" \
        app_start --settings "$(settings_text "$CAPTION_TEXT_SIZE")" -- "$doc"
    if [ -n "$WID" ]; then
        check "${reference_checks[0]}" check_reference_caption "$reference"
        check "${reference_checks[1]}" check_caption_differs "${GENERATE_BUTTON[@]}" "$reference"
    else
        skip_checks "no window" "${reference_checks[@]}"
    fi
    app_stop

    local scaled_checks=(
        "at 150 % the window is 1344 x 900 on a 1920 x 1080 screen: 896 x 600 logical"
        "at 150 % the minimum size is 1200 x 900"
        "at 150 % 文書生成 is 150 x 36 at (24, 12)"
        "at 150 % 文書生成 turns (76, 169, 117) under the pointer there and back to (46, 139, 87) when it leaves"
        "at 150 % the caption of 文書生成 matches the program's own drawing of the text at $CAPTION_TEXT_SIZE px"
    )
    check "the X server's resources say Xft.dpi: 144" set_xft_dpi 144
    check "program shows its window on a desktop at 150 %" app_start
    if [ -n "$WID" ]; then
        check "${scaled_checks[0]}" check_window_size 1344 900
        check "${scaled_checks[1]}" check_min_size 1200 900
        check "${scaled_checks[2]}" check_button_box "${SCALED_GENERATE_BUTTON[@]}" "${GREEN[@]}"
        check "${scaled_checks[3]}" check_hover_fill "${SCALED_GENERATE_BUTTON[@]}" "${GREEN_HOVER[@]}" "${GREEN[@]}"
        check "${scaled_checks[4]}" check_caption "${SCALED_GENERATE_BUTTON[@]}" "$reference"
    else
        skip_checks "no window" "${scaled_checks[@]}"
    fi
    app_stop
    check "the X server's resources are empty again" set_xft_dpi

    SUITE_FINISHED=1
}

run_suite
finish
