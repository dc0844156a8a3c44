#!/usr/bin/env bash
# Real-window tests of the file dialogs, the question before replacing a file, the export, the
# guarded close, the plot fields' context menu and the ReadME opener: the real program on a
# private Xvfb (Mesa software GL, no window manager), the toolkit's own GTK file dialogs driven
# with xdotool, and the files they write read back byte for byte.
#
# Usage: run-dialog-tests.sh QUILLMERE_BINARY XCLOSE_BINARY
#
# Prints one "ok - NAME" or "not ok - NAME" line per check (with the failing command's output
# as "# " lines after it), then "N passed, M failed". Exits 1 if anything failed.
# If QM_ARTIFACTS names a folder, a failed run copies its screenshots and logs there.
#
# The harness (check, app_start, on_screen and the pixel helpers) is window-lib.sh's, shared with
# run-window-tests.sh, so that a check reads the same in both suites.
set -u

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ASSETS=$(cd "$HERE/../../assets" && pwd)
# shellcheck source-path=SCRIPTDIR source=xvfb.sh
. "$HERE/xvfb.sh"
# shellcheck source-path=SCRIPTDIR source=window-lib.sh
. "$HERE/window-lib.sh"

suite_programs "Xvfb xdotool xprop xwininfo import convert compare xclip cmp od" "$@"

start_suite dialog-tests

# The file dialogs are GTK's, in the program's own process. Without these GTK would look for an
# accessibility bus, a settings daemon and a session bus, none of which a test machine has, and
# would spend seconds timing out on each or write into the real user's configuration.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
unset GTK_USE_PORTAL

# ---------------------------------------------------------------------------------------------
# Harness (the rest is in window-lib.sh)

# The ReadME opener looks for the side files beside the executable.
APP_SIDE_FILES=("$ASSETS/ReadME.txt" "$ASSETS/LICENSE")

# ---------------------------------------------------------------------------------------------
# The window's layout (1344 x 756), as X Y W H or X Y in window pixels

GENERATE_BUTTON=(66 20)             # 文書生成, its centre
EXPORT_BUTTON=(1256 20)             # テキストにエクスポート, its centre
FILE_MENU=(181 20)                  # the title ファイル
FILE_SAVE_AS=(200 106)              # 名前を付けて保存 in its drop-down
FILE_OPEN=(200 171)                 # ファイルを開く
HELP_MENU=(417 20)                  # the title ヘルプ
HELP_README=(420 62)                # ReadMEを開く
PLOT_FIELD=(32 84 539 210)          # the first row's field
POINTER_AWAY=(300 650)              # bare panel below the plot rows
FIELD_TEXT=(200 205 215) FIELD_FILL=(25 28 33)
STATUS_BAR=(1 736 700 20)           # the bar's left part: the file label, a separator, the rest
STATUS_TEXT=(140 140 140) PANEL_FILL=(32 36 42) EDGE=(60 60 60)
UNSAVED_YES=(612 392 38 24)         # はい of the question a close with unsaved changes asks
BUTTON_FILL=(50 55 65)

# type_into_first_plot TEXT...: clicks into the first plot field, types each TEXT with a Return
# between them, and clicks bare panel so the field lets go of the keyboard and its caret goes.
type_into_first_plot() {
    # Keys sent before the first frames are drawn go nowhere.
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_plot_ink 0 0 >/dev/null || { echo "the first plot field does not show empty"; return 1; }
    click_at $((PLOT_FIELD[0] + 200)) $((PLOT_FIELD[1] + 20)) || return 1
    # The program turns text input on in the frame of the click.
    sleep 0.5
    local first=1 part
    for part in "$@"; do
        [ "$first" = 1 ] || xdotool key Return || return 1
        first=0
        xdotool type --delay 40 "$part" || return 1
    done
    SCREEN_CHANGED_AT=$(now_ms)
    sleep 0.3
    click_at "${POINTER_AWAY[@]}"
}

# keep_steady_crop SHOT NAME X Y W H: the rectangle looks as it did in the previous screenshot;
# it is kept as $WORK/NAME.png. Remove that file before the first attempt.
keep_steady_crop() {
    local shot=$1 keep="$WORK/$2.png" next="$WORK/$2.next.png"
    _crop "$shot" "$3" "$4" "$5" "$6" "$next" || return 1
    if [ -e "$keep" ] && same_pixels "$keep" "$next"; then
        rm -f "$next"
        return 0
    fi
    mv "$next" "$keep"
    echo "${5}x${6}+${3}+${4} still changing"
    return 1
}

# steady_crop NAME X Y W H: keeps the rectangle as $WORK/NAME.png once it stops changing.
steady_crop() {
    rm -f "$WORK/$1.png"
    on_screen keep_steady_crop "$@"
}

# status_label_rect SHOT: the status bar's file label, from the bar's left end to the first
# short vertical separator after it, as X Y W H. The labels after it (the undo counts) are not
# the file's, and change on their own.
status_label_rect() {
    local sep
    sep=$(status_separator "$1") || return 1
    echo "${STATUS_BAR[0]}" "${STATUS_BAR[1]}" $((sep - STATUS_BAR[0])) "${STATUS_BAR[3]}"
}

# keep_status_label SHOT NAME: as keep_steady_crop, of the status bar's file label.
keep_status_label() {
    local rect
    rect=$(status_label_rect "$1") || return 1
    # shellcheck disable=SC2086  # rect is four numbers
    keep_steady_crop "$1" "$2" $rect
}

# status_label NAME: keeps the status bar's file label as $WORK/NAME.png once it is steady.
status_label() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    rm -f "$WORK/$1.png"
    on_screen keep_status_label "$1"
}

# status_ink PNG: the ink of a kept status label, as a number.
status_ink() {
    local size
    size=$(identify -format '%w %h' "$1") || return 1
    # shellcheck disable=SC2086  # size is two numbers
    text_ink "$1" 0 0 $size "${STATUS_TEXT[@]}" "${PANEL_FILL[@]}" | awk '{ print $2 }'
}

# ---------------------------------------------------------------------------------------------
# The GTK file dialogs

DIALOG=

# wait_dialog SECONDS [BESIDES]: sets DIALOG to the visible file dialog, a window of the
# program's own other than its main one (and other than the window BESIDES, one that stays
# under the new one), and gives it the keyboard. GTK names its windows' class after the
# program, so the search finds the main window as well; the first GTK window also takes a
# moment, as the toolkit starts on first use.
wait_dialog() {
    local deadline=$((SECONDS + $1)) id
    DIALOG=
    while ((SECONDS < deadline)); do
        for id in $(xdotool search --onlyvisible --class Quillmere 2>/dev/null); do
            [ "$id" = "$WID" ] || [ "$id" = "${2:-}" ] && continue
            DIALOG=$id
        done
        if [ -n "$DIALOG" ]; then
            # Shown is not yet ready for keys: its widgets realize a moment later.
            sleep 0.8
            # No window manager hands out the focus, so take it for the dialog; windowactivate
            # needs a window manager.
            timeout 3 xdotool windowfocus --sync "$DIALOG" ||
                { echo "the dialog $DIALOG did not take the focus"; return 1; }
            echo "dialog $DIALOG: $(xprop -id "$DIALOG" -notype WM_NAME WM_CLASS | tr '\n' ' ')"
            return 0
        fi
        _qm_running "$APP_PID" || { echo "the program ended"; return 1; }
        sleep 0.2
    done
    echo "no file dialog after $1 s"
    return 1
}

# wait_dialog_gone SECONDS: the dialog is no longer shown.
wait_dialog_gone() {
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        xdotool search --onlyvisible --class Quillmere 2>/dev/null | grep -qx "$DIALOG" || return 0
        sleep 0.1
    done
    echo "the dialog $DIALOG still shows after $1 s"
    return 1
}

# save_dialog_type PATH: types PATH into the save dialog's name entry, replacing the offered
# name (of which only the stem starts selected), and presses Return.
save_dialog_type() {
    xdotool key --clearmodifiers ctrl+a || return 1
    xdotool type --delay 20 "$1" || return 1
    # The entry's completion runs a moment behind the typing.
    sleep 0.4
    xdotool key Return || return 1
    SCREEN_CHANGED_AT=$(now_ms)
}

# save_dialog_accept PATH: as save_dialog_type, and the dialog closes.
save_dialog_accept() {
    save_dialog_type "$1" || return 1
    wait_dialog_gone 5
}

# open_dialog_accept PATH: opens the open dialog's location entry with "/", types PATH into it
# and accepts it. Delete drops what the entry's completion adds after the caret.
open_dialog_accept() {
    xdotool type --delay 20 "/" || return 1
    sleep 0.4
    xdotool type --delay 20 "${1#/}" || return 1
    sleep 0.4
    xdotool key Delete || return 1
    sleep 0.4
    xdotool key Return || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    wait_dialog_gone 5
}

# ---------------------------------------------------------------------------------------------
# Checks

# gtk_maps WHEN: the program has GTK's library mapped, as its first dialog loads it; prints
# what it found, WHEN being the moment of the reading for the log.
gtk_maps() {
    local found
    found=$(grep -m1 '/libgtk-3\.so' "/proc/$APP_PID/maps") || { echo "no libgtk-3 mapped $1"; return 1; }
    echo "libgtk-3 mapped $1: ${found##* }"
}

# check_no_gtk_before_a_dialog: the window draws, and no GTK is loaded, until a dialog is needed.
check_no_gtk_before_a_dialog() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_plot_ink 0 0 || return 1
    ! gtk_maps "after the first frames"
}

DOCS="$WORK/documents"
SAVED_TEXT="Hello dialogs 42"
# A document of one plot holding TEXT, as the program writes it: two-space indents and no
# newline at the end.
document_json() {
    printf '{\n  "plots": [\n    {\n      "id": 0,\n      "text": "%s"\n    }\n  ],\n  "composed_text": ""\n}' "$1"
}

# check_save_as: Save As through the ファイル menu and the real dialog, with a name without an
# extension, writes NAME.qmdf holding the document, and the status bar swaps 未保存 for the
# path, a longer label.
check_save_as() {
    local before_ink after_ink
    type_into_first_plot "$SAVED_TEXT" || return 1
    on_screen shows_plot_ink 60 100000 || return 1
    status_label status-unsaved || return 1
    before_ink=$(status_ink "$WORK/status-unsaved.png")
    menu_entry "${FILE_MENU[@]}" "${FILE_SAVE_AS[@]}" || return 1
    wait_dialog 20 || return 1
    save_dialog_accept "$DOCS/mystory" || return 1
    wait_for_file "$DOCS/mystory.qmdf" 5 || { ls -la "$DOCS"; return 1; }
    if [ -e "$DOCS/mystory" ]; then
        echo "the name as typed, without .qmdf, was written too"
        return 1
    fi
    document_json "$SAVED_TEXT" >"$WORK/expected-saved" || return 1
    file_is "$DOCS/mystory.qmdf" "$WORK/expected-saved" || return 1
    # The label must change from 未保存, and grow: a path is far longer.
    status_label status-saved || return 1
    if same_pixels "$WORK/status-unsaved.png" "$WORK/status-saved.png"; then
        echo "the status bar still shows what it showed before the save"
        return 1
    fi
    after_ink=$(status_ink "$WORK/status-saved.png")
    echo "status label ink: $before_ink before the save, $after_ink after it"
    [ "$after_ink" -gt $((before_ink * 2)) ] || { echo "expected the label to more than double"; return 1; }
    # Kept for the open check: how the field looks holding the saved text.
    steady_crop plot-saved $(plot_text_rect)
}

# check_open: a fresh program shows an empty first plot; opening the saved file through the real
# dialog shows the same field as the program that typed it, and the same status bar.
check_open() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    echo "before opening:"
    on_screen shows_plot_ink 0 0 || return 1
    menu_entry "${FILE_MENU[@]}" "${FILE_OPEN[@]}" || return 1
    wait_dialog 20 || return 1
    open_dialog_accept "$DOCS/mystory.qmdf" || return 1
    pointer_to "${POINTER_AWAY[@]}" || return 1
    echo "after opening:"
    on_screen shows_plot_ink 60 100000 || return 1
    steady_crop plot-opened $(plot_text_rect) || return 1
    if ! same_pixels "$WORK/plot-opened.png" "$WORK/plot-saved.png"; then
        echo "the first plot field differs from the one that was saved"
        return 1
    fi
    echo "the first plot field looks as it did when saved"
    # The path's picture is compared by its ink, not pixel for pixel: two runs of the program
    # need not place the label on the same subpixel.
    status_label status-opened || return 1
    local saved_ink opened_ink
    saved_ink=$(status_ink "$WORK/status-saved.png")
    opened_ink=$(status_ink "$WORK/status-opened.png")
    echo "status label ink: $saved_ink after the save, $opened_ink after opening"
    if same_pixels "$WORK/status-opened.png" "$WORK/status-unsaved.png" ||
        [ $((opened_ink * 10)) -lt $((saved_ink * 9)) ] || [ $((opened_ink * 10)) -gt $((saved_ink * 11)) ]; then
        echo "the status bar does not show the opened path as it showed the saved one"
        echo "  (both kept as status-saved.png and status-opened.png)"
        return 1
    fi
    echo "the status bar shows the same path as after the save"
}

# check_export: テキストにエクスポート, with a name without an extension, writes NAME.txt holding
# the composed text with every line ended CR LF: no LF alone anywhere.
check_export() {
    type_into_first_plot "first line" "second line" || return 1
    click_at "${GENERATE_BUTTON[@]}" || return 1
    sleep 0.5
    click_at "${EXPORT_BUTTON[@]}" || return 1
    wait_dialog 20 || return 1
    save_dialog_accept "$DOCS/story-export" || return 1
    wait_for_file "$DOCS/story-export.txt" 5 || { ls -la "$DOCS"; return 1; }
    echo "story-export.txt:"
    show_bytes "$DOCS/story-export.txt"
    local crlf bare
    # sed -z takes the file whole (it holds no NUL), so that CR LF pairs can be cut out as such;
    # every LF left after that stood alone.
    crlf=$(LC_ALL=C sed -z 's/[^\r\n]//g; s/\r\n/+/g; s/[^+]//g' "$DOCS/story-export.txt" | wc -c)
    bare=$(LC_ALL=C sed -z 's/\r\n//g' "$DOCS/story-export.txt" | tr -cd '\n' | wc -c)
    echo "$crlf CR LF pairs, $bare LF alone"
    [ "$crlf" -ge 1 ] || { echo "expected the two lines to be split by CR LF"; return 1; }
    [ "$bare" = 0 ] || { echo "expected no LF without a CR before it"; return 1; }
    # One plot's composed text is the plot's text as it stands.
    printf 'first line\r\nsecond line' >"$WORK/expected-export" || return 1
    file_is "$DOCS/story-export.txt" "$WORK/expected-export"
}

# The question before replacing a file that the dialog never named: Save As and the export add
# their extension to a name typed without one, and when a file of that name exists the program
# asks itself, since the dialog asked about the name typed only.

REPLACE_DOC="$DOCS/replace-start.qmdf"

# replace_doc_json: the document of the checks below, opened from REPLACE_DOC, as the program
# writes it. Its output text holds two lines, for the export.
replace_doc_json() {
    printf '{\n  "plots": [\n    {\n      "id": 0,\n      "text": "%s"\n    }\n  ],\n  "composed_text": "%s"\n}' \
        "Replace me 7" 'first line\nsecond line'
}

# other_windows: the program's visible windows but its main one, one id a line.
other_windows() {
    xdotool search --onlyvisible --class Quillmere 2>/dev/null | grep -vx "$WID"
}

# transient_for ID: the window that ID is shown over, as a decimal id; nothing when none.
transient_for() {
    local id
    id=$(xprop -id "$1" WM_TRANSIENT_FOR | awk '/window id #/ { print $NF }')
    [ -z "$id" ] || echo $((id))
}

# wait_replace_question SECONDS: the program's own question shows, after the file dialog has
# gone: the one window besides the main one, titled Quillmere and over no other window. Sets
# DIALOG to it, with the keyboard.
wait_replace_question() {
    wait_dialog "$1" || { echo "so no question whether to replace the file"; return 1; }
    local others title parent
    others=$(other_windows | wc -l)
    title=$(xprop -id "$DIALOG" -notype WM_NAME)
    parent=$(transient_for "$DIALOG")
    if [ "$others" != 1 ] || [ "$title" != 'WM_NAME = "Quillmere"' ] || [ -n "$parent" ]; then
        echo "expected the program's question alone, titled Quillmere and over no window; found"
        echo "  $others window(s) besides the main one, $title, over ${parent:-no window}"
        return 1
    fi
}

# replace_question_answer KEYS...: answers the question shown with KEYS, and it goes.
replace_question_answer() {
    xdotool key "$@" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    wait_dialog_gone 5
}

# docs_listing: the names in the documents folder, one a line, sorted.
docs_listing() {
    find "$DOCS" -mindepth 1 -printf '%f\n' | LC_ALL=C sort
}

# put_existing FILE TEXT: FILE holds TEXT, and unchanged_after_cancel keeps its bytes and the
# names in the documents folder as they are now.
put_existing() {
    printf '%s' "$2" >"$1" || return 1
    cp "$1" "$WORK/existing-before" || return 1
    docs_listing >"$WORK/docs-before"
}

# unchanged_after_cancel FILE: a moment after キャンセル, FILE and the documents folder are as
# they were at put_existing.
unchanged_after_cancel() {
    # Nothing waits on the program any more: a write it made would land at once.
    sleep 1
    file_is "$1" "$WORK/existing-before" || return 1
    if ! docs_listing | cmp -s - "$WORK/docs-before"; then
        echo "the documents folder changed:"
        docs_listing | diff "$WORK/docs-before" - | sed 's/^/  /'
        return 1
    fi
}

# save_as_dialog, export_dialog: open the save dialog of Save As, of the export.
save_as_dialog() { menu_entry "${FILE_MENU[@]}" "${FILE_SAVE_AS[@]}"; }
export_dialog() { click_at "${EXPORT_BUTTON[@]}"; }

# replace_question OPEN NAME KEYS...: opens a save dialog with the command OPEN, accepts NAME in
# it, and answers the program's question that follows with KEYS: Return takes the default,
# キャンセル; Tab and Return take 置き換える.
replace_question() {
    local open=$1 name=$2
    shift 2
    "$open" || return 1
    wait_dialog 20 || return 1
    save_dialog_accept "$name" || return 1
    wait_replace_question 10 || return 1
    echo "the question shows; answered with $*"
    replace_question_answer "$@"
}

# check_save_as_replace_question: Save As with the name story, where story.qmdf exists, asks
# before replacing it. キャンセル writes nothing and keeps the document's path (Ctrl+S then writes
# the file it was opened from); 置き換える writes story.qmdf.
check_save_as_replace_question() {
    local story="$DOCS/story.qmdf"
    replace_doc_shows || return 1
    put_existing "$story" $'story.qmdf as it was: not even a document\n' || return 1
    replace_doc_json >"$WORK/expected-replace-doc" || return 1

    replace_question save_as_dialog "$DOCS/story" Return || return 1
    unchanged_after_cancel "$story" || return 1
    echo "Ctrl+S after キャンセル:"
    EDITED_DOC=$REPLACE_DOC
    saved_as "$WORK/expected-replace-doc" || return 1
    file_is "$story" "$WORK/existing-before" || return 1

    replace_question save_as_dialog "$DOCS/story" Tab Return || return 1
    file_becomes "$story" "$WORK/expected-replace-doc"
}

# check_export_replace_question: the export with the name notes, where notes.txt exists, asks
# the same; キャンセル keeps notes.txt, 置き換える writes the output text to it.
check_export_replace_question() {
    local notes="$DOCS/notes.txt"
    replace_doc_shows || return 1
    put_existing "$notes" $'notes.txt as it was\n' || return 1
    printf 'first line\r\nsecond line' >"$WORK/expected-notes" || return 1

    replace_question export_dialog "$DOCS/notes" Return || return 1
    unchanged_after_cancel "$notes" || return 1
    replace_question export_dialog "$DOCS/notes" Tab Return || return 1
    file_becomes "$notes" "$WORK/expected-notes"
}

# check_full_name_asks_once: Save As with story.qmdf typed in full, where it exists, shows GTK's
# own question over the file dialog; Return there (GTK's default, replace) writes story.qmdf,
# and the program asks nothing more.
check_full_name_asks_once() {
    local story="$DOCS/story.qmdf" chooser question parent
    replace_doc_shows || return 1
    printf 'story.qmdf once more, not a document\n' >"$story" || return 1
    replace_doc_json >"$WORK/expected-replace-doc" || return 1

    save_as_dialog || return 1
    wait_dialog 20 || return 1
    chooser=$DIALOG
    save_dialog_type "$story" || return 1
    wait_dialog 10 "$chooser" || return 1
    question=$DIALOG
    parent=$(transient_for "$question")
    echo "GTK's question $question, over ${parent:-no window}"
    if [ "$question" = "$chooser" ] || [ "$parent" != "$chooser" ]; then
        echo "expected a question over the file dialog $chooser"
        return 1
    fi
    xdotool key Return || return 1
    wait_dialog_gone 5 || return 1
    DIALOG=$chooser
    wait_dialog_gone 5 || return 1
    # A second question would hold the write back until answered.
    file_becomes "$story" "$WORK/expected-replace-doc"
    local status=$? others
    others=$(other_windows | tr '\n' ' ')
    [ -z "$others" ] || echo "after GTK's question another window shows: $others"
    [ "$status" = 0 ] && [ -z "$others" ]
}

# shows_unsaved_question SHOT: the question about unsaved changes shows, its はい button filled.
shows_unsaved_question() { shows_button "$1" はい "${UNSAVED_YES[@]}"; }

# check_close_asks: with unsaved changes a close request leaves the program running and asks
# the question; はい ends it with status 0.
check_close_asks() {
    local shot
    type_into_first_plot "unsaved" || return 1
    on_screen shows_plot_ink 30 100000 || return 1
    shot=$(screenshot before-close) || return 1
    if shows_unsaved_question "$shot" >/dev/null; then
        echo "the place of はい looks like the button before any close request"
        return 1
    fi
    "$XCLOSE" "$WID" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    on_screen shows_unsaved_question || return 1
    sleep 1
    if ! _qm_running "$APP_PID"; then
        echo "the program ended on the close request, despite unsaved changes"
        return 1
    fi
    echo "still running 1 s after the close request"
    click_ends_program はい "${UNSAVED_YES[@]}" 0
}

PASTED_TEXT="Pasted from the clipboard"
FIELD_POINT=(232 184)           # where the context menu is opened, inside the first plot field
MENU_PASTE=(275 240)            # 貼り付け in the menu that opens there

# check_context_paste: 貼り付け in a plot field's context menu inserts the system clipboard's
# text, which then shows and is saved with the document.
check_context_paste() {
    local xclip_pid
    # xclip serves the clipboard for as long as it runs; -quiet keeps it in the foreground.
    printf '%s' "$PASTED_TEXT" | xclip -quiet -selection clipboard -i >"$WORK/xclip.log" 2>&1 &
    xclip_pid=$!
    qm_at_exit "_qm_kill_quietly $xclip_pid"
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_plot_ink 0 0 || return 1
    # The toolkit opens the menu for a right click on what is under the pointer in the frames
    # before it; a click at once after the move would fall on the panel as it was.
    pointer_to "${FIELD_POINT[@]}" || return 1
    sleep 0.4
    xdotool click 3 || return 1
    sleep 0.6
    pointer_to "${MENU_PASTE[@]}" || return 1
    sleep 0.4
    xdotool click 1 || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    sleep 0.3
    pointer_to "${POINTER_AWAY[@]}" || return 1
    xdotool click 1 || return 1
    echo "after 貼り付け:"
    on_screen shows_plot_ink 60 100000 || return 1
    menu_entry "${FILE_MENU[@]}" "${FILE_SAVE_AS[@]}" || return 1
    wait_dialog 20 || return 1
    save_dialog_accept "$DOCS/pasted" || return 1
    wait_for_file "$DOCS/pasted.qmdf" 5 || { ls -la "$DOCS"; return 1; }
    document_json "$PASTED_TEXT" >"$WORK/expected-pasted" || return 1
    file_is "$DOCS/pasted.qmdf" "$WORK/expected-pasted"
}

# The Edit menu on a document of two plots given on the command line, so that Ctrl+S writes it.
EDIT_MENU=(246 20)                  # the title 編集
EDIT_CUT=(266 138)                  # 切り取り in its drop-down
FIRST_DOWN=(592 237)                # the first row's "↓", its centre
SECOND_FIELD=(232 410)              # inside the second row's field, right of its text
SELECTION_FILL=(0 92 128)

# two_plots_json ID TEXT ID TEXT: a document of these two plots and no output text, as the
# program writes it.
two_plots_json() {
    printf '{\n  "plots": [\n    {\n      "id": %s,\n      "text": "%s"\n    },\n    {\n      "id": %s,\n      "text": "%s"\n    }\n  ],\n  "composed_text": ""\n}' "$@"
}

# saved_as EXPECTED_FILE: Ctrl+S writes the document to its path, and then it holds exactly that.
saved_as() {
    local i
    rm -f "$EDITED_DOC"
    keys ctrl+s || return 1
    for ((i = 0; i < 50; i++)); do
        [ -e "$EDITED_DOC" ] && cmp -s "$EDITED_DOC" "$1" && break
        sleep 0.1
    done
    file_is "$EDITED_DOC" "$1"
}

# shows_selection SHOT FIELD_X FIELD_Y: the first line of the field there shows a selection.
shows_selection() {
    local n
    n=$(region_pixel_count "$1" "$2" "$3" 300 30 "${SELECTION_FILL[@]}")
    echo "$n pixels of the selection's colour on the field's first line"
    [ "$n" -ge 100 ]
}

# check_edit_menu_target: 編集 → 切り取り cuts what the field that held the keyboard just before
# had selected, and nothing once another widget took the press: a selection in the first plot,
# then its "↓" (the plot moves to the second row), a wait, then 編集 → 切り取り cuts nothing.
check_edit_menu_target() {
    two_plots_json 1 WXYZ 0 ABCD >"$WORK/expected-moved" || return 1
    two_plots_json 1 WXYZ 0 AD >"$WORK/expected-cut" || return 1
    # A click while the window still settles after it showed may be lost: try again.
    local attempt shot out
    for attempt in 1 2 3; do
        click_at $((PLOT_FIELD[0] + 200)) $((PLOT_FIELD[1] + 40)) || return 1
        sleep 0.5
        keys ctrl+a || return 1
        sleep 0.5
        shot=$(screenshot "select-all-$attempt") || return 1
        out=$(shows_selection "$shot" "${PLOT_FIELD[@]:0:2}") && break
        echo "Ctrl+A in the first plot, attempt $attempt: $out"
        [ "$attempt" -lt 3 ] || { echo "screenshot: $shot"; return 1; }
    done
    click_at "${FIRST_DOWN[@]}" || return 1
    sleep 3
    menu_entry "${EDIT_MENU[@]}" "${EDIT_CUT[@]}" || return 1
    sleep 0.5
    echo "a selection, \"↓\" and then 編集 → 切り取り:"
    saved_as "$WORK/expected-moved" || return 1

    # ABCD is now the second plot: select its middle "BC" and cut it through the menu.
    click_at "${SECOND_FIELD[@]}" || return 1
    sleep 0.5
    keys End Left shift+Left shift+Left || return 1
    menu_entry "${EDIT_MENU[@]}" "${EDIT_CUT[@]}" || return 1
    sleep 0.5
    echo "the middle BC of the second plot selected, then 編集 → 切り取り:"
    saved_as "$WORK/expected-cut" || return 1
    local clipboard
    clipboard=$(xclip -o -selection clipboard 2>/dev/null)
    echo "the clipboard holds \"$clipboard\""
    [ "$clipboard" = BC ] || return 1

    click_at "${POINTER_AWAY[@]}" || return 1
    sleep 0.3
    keys ctrl+z || return 1
    echo "one undo:"
    saved_as "$WORK/expected-moved"
}

# check_readme_opener CALLS_FILE: ヘルプ → ReadMEを開く starts the opener (the stub first on PATH
# writes its arguments to CALLS_FILE, one a line) once, with the ReadME beside the executable.
check_readme_opener() {
    local calls=$1
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_plot_ink 0 0 >/dev/null || return 1
    menu_entry "${HELP_MENU[@]}" "${HELP_README[@]}" || return 1
    wait_for_file "$calls" 5 || return 1
    sleep 0.5
    printf '%s\n' "$APP_DIR/bin/ReadME.txt" >"$WORK/expected-calls"
    file_is "$calls" "$WORK/expected-calls"
}

# opener_stub CALLS_FILE: a folder holding an xdg-open that appends its arguments to
# CALLS_FILE; prints the folder.
opener_stub() {
    local dir="$WORK/opener-stub"
    mkdir -p "$dir" || return 1
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$1" >"$dir/xdg-open" || return 1
    chmod +x "$dir/xdg-open" || return 1
    echo "$dir"
}

# replace_doc_shows: the program shows the document of REPLACE_DOC, its first plot's text drawn;
# a menu clicked before the first frames is lost.
replace_doc_shows() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_plot_ink 30 100000
}

# on_replace_doc NAME CHECK: CHECK on a program started afresh with the document of REPLACE_DOC.
on_replace_doc() {
    replace_doc_json >"$REPLACE_DOC" || return 1
    check "program shows its window with a document to save and export" app_start "$REPLACE_DOC"
    if [ -n "$WID" ]; then
        check "$1" "$2"
    else
        skip_checks "no window" "$1"
    fi
    app_stop
}

# ---------------------------------------------------------------------------------------------
# The suite

run_suite() {
    mkdir -p "$DOCS" || return 1

    check "program shows its window for Save As" app_start
    if [ -n "$WID" ]; then
        check "the window draws without GTK loaded" check_no_gtk_before_a_dialog
        check "Save As through the ファイル menu writes NAME.qmdf holding the document, and the status bar shows the path" \
            check_save_as
        check "GTK is loaded once a dialog has shown" gtk_maps "after the dialog"
    else
        skip_checks "no window" "no GTK before a dialog" "Save As" "GTK after a dialog"
    fi
    app_stop

    check "program shows its window for opening" app_start
    if [ -n "$WID" ]; then
        check "ファイルを開く through the real dialog restores the saved plot and shows its path" check_open
    else
        skip_checks "no window" "open"
    fi
    app_stop

    check "program shows its window for the export" app_start
    if [ -n "$WID" ]; then
        check "テキストにエクスポート writes NAME.txt with CR LF line ends and no LF alone" check_export
    else
        skip_checks "no window" "export"
    fi
    app_stop

    check "program shows its window for the close" app_start
    if [ -n "$WID" ]; then
        check "with unsaved changes a close request asks 確認 and はい ends the program with status 0" \
            check_close_asks
    else
        skip_checks "no window" "close with unsaved changes"
    fi
    app_stop

    check "program shows its window for the context menu" app_start
    if [ -n "$WID" ]; then
        check "貼り付け in a plot field's context menu inserts the clipboard's text, and Save As writes it" \
            check_context_paste
    else
        skip_checks "no window" "paste"
    fi
    app_stop

    on_replace_doc "Save As with a name the extension completes, naming an existing file, asks first; キャンセル writes nothing and keeps the path, 置き換える writes it" \
        check_save_as_replace_question
    on_replace_doc "the export with a name the extension completes, naming an existing file, asks first; キャンセル keeps the file, 置き換える writes it" \
        check_export_replace_question
    on_replace_doc "Save As with an existing name typed in full asks GTK's question only, and its replace writes the file" \
        check_full_name_asks_once

    EDITED_DOC="$DOCS/two-plots.qmdf"
    two_plots_json 0 ABCD 1 WXYZ >"$EDITED_DOC" || return 1
    check "program shows its window with a document of two plots" app_start "$EDITED_DOC"
    if [ -n "$WID" ]; then
        check "編集 → 切り取り cuts the selection of the field that held the keyboard, and nothing after a press elsewhere; one undo brings it back" \
            check_edit_menu_target
    else
        skip_checks "no window" "Edit menu target"
    fi
    app_stop

    local calls="$WORK/opener-calls" stub
    stub=$(opener_stub "$calls")
    check "program shows its window with a stub xdg-open first on PATH" app_start --env PATH="$stub:$PATH"
    if [ -n "$WID" ]; then
        check "ReadMEを開く starts xdg-open with the ReadME beside the executable, alone" \
            check_readme_opener "$calls"
    else
        skip_checks "no window" "ReadME opener"
    fi
    app_stop

    SUITE_FINISHED=1
}

run_suite
finish
