#!/usr/bin/env bash
# Real-window tests of the Windows program: the release archive's quillmere.exe under Wine, on a
# private Xvfb (Mesa software GL, no window manager), in a Wine prefix made for the run, driven
# with xdotool and read through Xlib and ImageMagick like the Linux suite (run-window-tests.sh).
#
# Usage: run-wine-window-tests.sh ARCHIVE.zip
#
# Prints one "ok - NAME" or "not ok - NAME" line per check, then "N passed, M failed", and exits
# 1 if anything failed. If QM_ARTIFACTS names a folder, a failed run copies its screenshots and
# logs there.
set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 ARCHIVE.zip" >&2
    exit 2
fi
ARCHIVE=$(realpath "$1")
[ -f "$ARCHIVE" ] || { echo "$0: no archive $1 (make windows makes it)" >&2; exit 2; }
for tool in Xvfb xdotool xprop xwininfo import convert compare timeout unzip cc wine winepath; do
    command -v "$tool" >/dev/null ||
        { echo "$0: $tool is missing (scripts/install-deps.sh and install-windows-deps.sh)" >&2; exit 2; }
done

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=xvfb.sh
. "$HERE/xvfb.sh"
# shellcheck source-path=SCRIPTDIR source=window-lib.sh
. "$HERE/window-lib.sh"
# shellcheck source=scripts/wine-prefix-lib.sh
. "$HERE/../../scripts/wine-prefix-lib.sh"

start_suite wine-window-tests
# SDL on Windows knows no "x11" video driver; Wine turns its windows into X windows.
unset SDL_VIDEODRIVER
# After the programs, before the X server.
qm_at_exit remove_wine_prefix

# setup_failed NAME LOG: reports a step the checks need as a failed check, with LOG, and ends
# the suite.
setup_failed() {
    echo "not ok - $1"
    sed 's/^/#   /' "$2"
    FAILED=$((FAILED + 1))
    SUITE_FINISHED=1
    exit 1
}

# The close request the Linux suite sends, built here from its source: this suite needs nothing
# of the Linux build.
XCLOSE="$WORK/xclose"
cc -O1 -o "$XCLOSE" "$HERE/xclose.c" -lX11 2>"$WORK/xclose.log" ||
    setup_failed "the close request's helper builds" "$WORK/xclose.log"

# Each run's folder gets the unpacked archive: quillmere.exe with its guide and licence beside it.
unzip -q "$ARCHIVE" -d "$WORK/archive" || exit 1
UNPACKED=$(find "$WORK/archive" -name quillmere.exe -printf '%h\n' | head -n 1)
[ -n "$UNPACKED" ] || { echo "$0: no quillmere.exe in $ARCHIVE" >&2; exit 1; }
QM_BIN="$UNPACKED/quillmere.exe"
APP_SIDE_FILES=("$UNPACKED/ReadME.txt" "$UNPACKED/LICENSE")
QM_EXE_NAME=quillmere.exe
QM_RUNNER=(wine)

make_wine_prefix 2>"$WORK/prefix.log" || setup_failed "a Wine prefix is made" "$WORK/prefix.log"
echo "# $(cat "$WORK/prefix.log")"

# The user's Documents folder, where the save dialog opens, is a folder of the suite's with a
# Japanese name, so that the saved file's path goes through the program in UTF-16 both ways.
DOCUMENTS="$WORK/書類"
mkdir -p "$DOCUMENTS"
for user_folder in "$WINEPREFIX"/drive_c/users/*/Documents; do
    [ "$user_folder" = "$WINEPREFIX/drive_c/users/Public/Documents" ] && continue
    rm -rf "$user_folder" && ln -s "$DOCUMENTS" "$user_folder"
done

# ---------------------------------------------------------------------------------------------
# The document: a folder and a file with Japanese names, two plots whose characters are all
# different, in the layout the program writes, so that a save of it unchanged gives the same
# bytes.

STORY_DIR="$WORK/物語の箱"
STORY="$STORY_DIR/物語.qmdf"
FIRST_PLOT="夜明けの港町に霧が立つ"
mkdir -p "$STORY_DIR"
printf '%s' '{
  "plots": [
    {
      "id": 0,
      "text": "'"$FIRST_PLOT"'"
    },
    {
      "id": 1,
      "text": "灯台守は手紙を書いた"
    }
  ],
  "composed_text": ""
}' >"$STORY"

# Window places at 1344 x 756 (as in the Linux suite).
FILE_MENU=(181 20)     # the title ファイル
FILE_SAVE_AS=(200 106) # 名前を付けて保存 in its drop-down
FIELD_TEXT=(200 205 215) FIELD_FILL=(25 28 33)
POINTER_AWAY=(300 650)  # bare panel below the plot rows
GREEN=(46 139 87)       # the generate button's fill
JAPANESE_REGIONS=(
    "heading プロット|4 46 120 28|140 140 140|32 36 42|4"
    "menu title ファイル|168 4 60 32|255 255 255|32 36 42|4"
    "first plot $FIRST_PLOT|34 86 500 44|${FIELD_TEXT[*]}|${FIELD_FILL[*]}|11"
)

# ---------------------------------------------------------------------------------------------
# Checks

# check_japanese_text: the labels and the document's first plot draw in Japanese glyphs, one
# shape for each character, from the stand-in font the prefix holds under the Windows file name.
check_japanese_text() { on_screen shows_japanese_glyphs japanese; }

# wait_for_dialog SECONDS: prints the id of a visible window of the program other than its main
# window, once there is one.
wait_for_dialog() {
    local deadline=$((SECONDS + $1)) id
    while ((SECONDS < deadline)); do
        id=$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | grep -vx "$WID" | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# check_save_as_through_the_dialog: 名前を付けて保存 opens the system's save dialog (Wine's),
# in the Documents folder, offering untitled.qmdf; the name "sequel" typed over it saves the
# document there as sequel.qmdf, byte for byte what was opened.
check_save_as_through_the_dialog() {
    local dialog saved="$DOCUMENTS/sequel.qmdf" deadline
    click_at "${FILE_MENU[@]}" || return 1
    sleep 1
    click_at "${FILE_SAVE_AS[@]}" || return 1
    dialog=$(wait_for_dialog 20) || { echo "no dialog within 20 s"; return 1; }
    echo "dialog $dialog: $(xdotool getwindowname "$dialog")"
    # Time for the dialog to list the folder and take the keyboard.
    sleep 2
    timeout 10 import -window root "$WORK/save-dialog.png" </dev/null
    # The name field has the keyboard, with the offered name in it.
    xdotool key Home shift+End && xdotool type --delay 20 sequel && xdotool key Return || return 1
    deadline=$((SECONDS + 15))
    while [ ! -s "$saved" ] || xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | grep -vqx "$WID"; do
        ((SECONDS < deadline)) || break
        sleep 0.2
    done
    echo "Documents holds: $(find "$DOCUMENTS" -mindepth 1 -printf '%f ')"
    [ -f "$saved" ] || { echo "no $saved"; return 1; }
    cmp "$STORY" "$saved"
}

# set_system_dpi DPI: the desktop's scale for the programs started next, as Windows keeps it for
# the user (96 is 100 %); Wine gives it to every monitor.
set_system_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# ---------------------------------------------------------------------------------------------
# The suite

STORY_ARGUMENT=$(winepath -w "$STORY")
check "the Windows program shows its window, with a document named on its command line" \
    app_start --env LANG=ja_JP.UTF-8 -- "$STORY_ARGUMENT"
main_checks=(
    "title is Quillmere"
    "window is 1344 x 756 on a 1920 x 1080 screen"
    "the window has the program's icon (the size Wine gives it)"
    "Japanese labels and the document's plots are drawn in glyphs of their own"
    "Save As through Wine's save dialog writes the document to the folder and name chosen"
    "closing the saved document ends the program with status 0"
)
if [ -n "$WID" ]; then
    check "${main_checks[0]}" check_title
    check "${main_checks[1]}" check_window_size 1344 756
    check "${main_checks[2]}" check_icon 32 32
    check "${main_checks[3]}" check_japanese_text
    check "${main_checks[4]}" check_save_as_through_the_dialog
    check "${main_checks[5]}" check_close_exits 0
    app_stop
else
    skip_checks "no window" "${main_checks[@]}"
fi

# At 150 %: the logical screen is 1280 x 720, 70 % of it 896 x 504, the minimum height 600 wins,
# and the window is 1.5 times that; the generate button's 100 x 24 at (16, 8) is 150 x 36 at
# (24, 12).
check "at 150 % (LogPixels 144) the Windows program shows its window" \
    eval 'set_system_dpi 144 && app_start --env LANG=ja_JP.UTF-8'
scaled_checks=(
    "at 150 % the window is 1344 x 900"
    "at 150 % the generate button is 150 x 36 at (24, 12)"
)
if [ -n "$WID" ]; then
    check "${scaled_checks[0]}" check_window_size 1344 900
    check "${scaled_checks[1]}" check_button_box 24 12 150 36 "${GREEN[@]}"
    app_stop
else
    skip_checks "no window" "${scaled_checks[@]}"
fi


SUITE_FINISHED=1
