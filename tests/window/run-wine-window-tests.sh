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
for tool in Xvfb xdotool xprop xwininfo import convert compare timeout unzip cc \
    x86_64-w64-mingw32-gcc-posix wine winepath mkfifo; do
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
# The session's end as Windows announces it to a window, from a Windows program of its own.
END_SESSION="$WORK/end_session.exe"
x86_64-w64-mingw32-gcc-posix -O1 -o "$END_SESSION" "$HERE/end_session.c" 2>"$WORK/end_session.log" ||
    setup_failed "the session end's helper builds" "$WORK/end_session.log"

# Each run's folder gets the unpacked archive: quillmere.exe with its guide and licence beside it.
unzip -q "$ARCHIVE" -d "$WORK/archive" || exit 1
UNPACKED=$(find "$WORK/archive" -name quillmere.exe -printf '%h\n' | head -n 1)
[ -n "$UNPACKED" ] || { echo "$0: no quillmere.exe in $ARCHIVE" >&2; exit 1; }
QM_BIN="$UNPACKED/quillmere.exe"
APP_SIDE_FILES=("$UNPACKED/ReadME.txt" "$UNPACKED/LICENSE")
QM_EXE_NAME=quillmere.exe
# The program keeps its recovery copies in %LOCALAPPDATA%\Quillmere\recovery, and a copy one run
# leaves would be offered to every later run. Wine sets LOCALAPPDATA for the programs it starts
# from the prefix's registry ("Volatile Environment"), whatever the Unix environment says, so
# each run first points it at a folder of its own there: AppData/Local in the run's HOME (which
# app_start sets), shared by a run started with --same-folder as the rest of that HOME is.
RECOVERY_FOLDER=AppData/Local/Quillmere/recovery
# shellcheck disable=SC2016  # expanded by the runner's own shell
QM_RUNNER=(sh -c 'wine reg add "HKCU\Volatile Environment" /v LOCALAPPDATA /t REG_SZ /f \
    /d "$(winepath -w "$HOME/AppData/Local")" >/dev/null 2>&1 ||
        { echo "wine-run: LOCALAPPDATA could not be set" >&2; exit 1; }
    exec wine "$@"' wine-run)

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
PLOT_FIELD=(32 84 539 210) # the first row's field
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

# shows_plot_text SHOT: the first plot field's first lines hold text.
shows_plot_text() {
    local ink
    ink=$(text_ink "$1" $((PLOT_FIELD[0] + 2)) $((PLOT_FIELD[1] + 2)) 400 44 \
        "${FIELD_TEXT[@]}" "${FIELD_FILL[@]}") || return 1
    echo "first plot field: $ink"
    [ "$(awk '{ print $2 }' <<<"$ink")" -ge 20 ]
}

# one_plot_document TEXT: the document file of one plot, id 0, holding TEXT, and no output text.
one_plot_document() {
    printf '{\n  "plots": [\n    {\n      "id": 0,\n      "text": "%s"\n    }\n  ],\n' "$1"
    printf '  "composed_text": ""\n}'
}

# copy_holds TEXT: the running program's recovery folder holds one copy, and it is the copy of an
# untitled document of one plot holding TEXT: the copy's header, then the document's bytes.
copy_holds() {
    local copies document="$WORK/expected-document"
    copies=$(find "$APP_DIR/home/$RECOVERY_FOLDER" -name '*.qmcopy' 2>/dev/null)
    [ -n "$copies" ] && [ "$(wc -l <<<"$copies")" = 1 ] || return 1
    one_plot_document "$1" >"$document" || return 1
    cmp -s "$copies" <(printf 'Quillmere recovery copy 1\npath none\nfile none\ndocument %d\n' \
        "$(wc -c <"$document")" && cat "$document")
}

# check_session_end_writes: what was typed into the first plot of a new document is in the
# recovery copy once the program's window has answered WM_ENDSESSION, though the pause after
# typing that writes a copy otherwise has not run out: Windows may end the program as soon as
# that answer is in. The helper is started ahead and sends the moment it is told; should the
# pause run out all the same before then (a copy holds all that was typed), more is typed.
check_session_end_writes() {
    local go="$WORK/end-session.go" out="$WORK/end-session.out" helper i text='' word piece
    local status=0
    mkfifo "$go" || return 1
    wine "$END_SESSION" Quillmere <"$go" >"$out" 2>&1 &
    helper=$!
    exec 8>"$go"
    for ((i = 0; i < 200; i++)); do
        grep -q ready "$out" && break
        kill -0 "$helper" 2>/dev/null || break
        sleep 0.1
    done
    if grep -q ready "$out"; then
        pointer_to "${POINTER_AWAY[@]}" &&
            click_at $((PLOT_FIELD[0] + 200)) $((PLOT_FIELD[1] + 120)) || status=1
        # The program turns text input on in the frame of the click.
        sleep 0.5
        for word in logoff shutdown restart; do
            [ "$status" = 0 ] || break
            piece=${text:+ }$word
            text+=$piece
            xdotool type --delay 60 "$piece" || { status=1; break; }
            sleep 0.5  # the last key's frame
            SCREEN_CHANGED_AT=$(now_ms)
            on_screen shows_plot_text || { status=1; break; }
            copy_holds "$text" || break
            echo "a copy holding \"$text\" was written before the session ended; typing more"
        done
        copy_holds "$text" && { echo "each time, the pause ran out first"; status=1; }
        # In a subshell of its own: a helper gone by now would end this shell with SIGPIPE.
        [ "$status" = 0 ] && (echo go >&8)
    fi
    exec 8>&-
    wait "$helper" || status=1
    cat "$out"
    rm -f "$go"
    [ "$status" = 0 ] || return 1
    echo "typed: \"$text\""
    if ! copy_holds "$text"; then
        echo "$APP_DIR/home/$RECOVERY_FOLDER holds:"
        ls -l "$APP_DIR/home/$RECOVERY_FOLDER" 2>&1
        find "$APP_DIR/home/$RECOVERY_FOLDER" -name '*.qmcopy' -exec cat {} \; 2>/dev/null
        return 1
    fi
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

check "the Windows program starts with a new document" app_start --env LANG=ja_JP.UTF-8
session_end_check="WM_ENDSESSION writes what was typed to the recovery copy before it returns"
if [ -n "$WID" ]; then
    check "$session_end_check" check_session_end_writes
    app_stop
else
    skip_checks "no window" "$session_end_check"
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
