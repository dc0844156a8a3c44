#!/usr/bin/env bash
# Real-window tests of the recovery copies of unsaved work: the real program on a private Xvfb,
# typed into with xdotool, ended by SIGTERM as a logout ends it, started again to be offered its
# copy; the copies in the recovery folder read back byte for byte.
#
# Usage: run-recovery-tests.sh QUILLMERE_BINARY XCLOSE_BINARY
#
# Prints one "ok - NAME" or "not ok - NAME" line per check (with the failing command's output
# as "# " lines after it), then "N passed, M failed". Exits 1 if anything failed.
# If QM_ARTIFACTS names a folder, a failed run copies its screenshots and logs there.
#
# Each program run keeps its copies in its own folder's home (app_start gives every run a HOME
# and an XDG_STATE_HOME of its own); a run started with --same-folder sees the copies of the one
# before it.
set -u

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=xvfb.sh
. "$HERE/xvfb.sh"
# shellcheck source-path=SCRIPTDIR source=window-lib.sh
. "$HERE/window-lib.sh"

suite_programs "Xvfb xdotool xprop xwininfo import convert cmp od" "$@"

start_suite recovery-tests

# ---------------------------------------------------------------------------------------------
# The window's layout (1344 x 756), as X Y W H or X Y in window pixels

FILE_MENU=(181 20)                  # the title ファイル
FILE_NEW=(200 62)                   # 新規作成 in its drop-down
PLOT_FIELD=(32 84 539 210)          # the first row's field
POINTER_AWAY=(300 650)              # bare panel below the plot rows
FIELD_TEXT=(200 205 215) FIELD_FILL=(25 28 33)
UNSAVED_YES=(612 392 38 24)         # はい of the question a close with unsaved changes asks
OFFER_OPEN=(807 373 38 22)          # 開く of the one copy the window 復元 offers
BUTTON_FILL=(50 55 65)

# ---------------------------------------------------------------------------------------------
# Harness

# recovery_folder: where the running program keeps its copies.
recovery_folder() { echo "$APP_DIR/home/.local/state/quillmere/recovery"; }

# copies: the copies in the recovery folder, one a line.
copies() { find "$(recovery_folder)" -maxdepth 1 -name '*.qmdf' 2>/dev/null | sort; }

# the_copy: the one copy in the recovery folder, once there is one (within 10 s); two are a fault.
the_copy() {
    local i found
    for ((i = 0; i < 100; i++)); do
        found=$(copies)
        [ -n "$found" ] && break
        sleep 0.1
    done
    if [ -z "$found" ] || [ "$(wc -l <<<"$found")" != 1 ]; then
        echo "expected one copy in $(recovery_folder), found: ${found:-none}" >&2
        return 1
    fi
    echo "$found"
}

# no_copy_within SECONDS: the recovery folder comes to hold no copy and no recorded path.
no_copy_within() {
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        [ -z "$(copies)" ] && ! ls "$(recovery_folder)"/*.path >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "still in $(recovery_folder) after $1 s:"
    ls -la "$(recovery_folder)"
    return 1
}

# document_json TEXT: the document file of one plot, id 0, holding TEXT, and no output text.
document_json() {
    printf '{\n  "plots": [\n    {\n      "id": 0,\n      "text": "%s"\n    }\n  ],\n  "composed_text": ""\n}' "$1"
}

# type_into_plot TEXT: clicks into the first plot field (the caret goes to the end of its text),
# types TEXT and leaves the pointer on bare panel, the field still holding the keyboard.
type_into_plot() {
    pointer_to "${POINTER_AWAY[@]}" || return 1
    click_at $((PLOT_FIELD[0] + 200)) $((PLOT_FIELD[1] + 120)) || return 1
    # The program turns text input on in the frame of the click.
    sleep 0.5
    xdotool type --delay 60 "$1" || return 1
    pointer_to "${POINTER_AWAY[@]}"
}

# shows_offer SHOT: the window 復元 shows, its 開く button filled.
shows_offer() { shows_button "$1" 開く "${OFFER_OPEN[@]}"; }

# shows_no_offer SHOT: the plot field is drawn and no 復元 window covers the panel.
shows_no_offer() {
    shows_plot_ink "$1" 0 0 || return 1
    ! shows_offer "$1"
}

# ---------------------------------------------------------------------------------------------
# Checks

# check_copy_after_pause DOCUMENT TEXT: typing TEXT into the first plot and pausing writes one
# copy in the document format, holding it, and records DOCUMENT as its path.
check_copy_after_pause() {
    local copy
    type_into_plot "$2" || return 1
    copy=$(the_copy) || return 1
    document_json "$2" >"$WORK/expected-copy" || return 1
    file_becomes "$copy" "$WORK/expected-copy" || return 1
    printf '%s' "$1" >"$WORK/expected-path"
    file_is "${copy%.qmdf}.path" "$WORK/expected-path"
}

# check_sigterm_writes TEXT_BEFORE MORE: typing MORE and sending SIGTERM at once ends the program
# within 2 s with status 143, its copy holding all that was typed.
check_sigterm_writes() {
    local copy start elapsed
    copy=$(the_copy) || return 1
    type_into_plot "$2" || return 1
    sleep 0.3  # the last key's frame
    start=$(now_ms)
    kill -TERM "$APP_PID" || return 1
    if ! qm_wait_exit "$APP_PID" 5; then
        echo "still running 5 s after SIGTERM"
        return 1
    fi
    elapsed=$(($(now_ms) - start))
    echo "exit status $QM_EXIT_STATUS after $elapsed ms"
    APP_PID=
    WID=
    [ "$QM_EXIT_STATUS" = 143 ] && [ "$elapsed" -le 2000 ] || return 1
    document_json "$1$2" >"$WORK/expected-copy" || return 1
    file_is "$copy" "$WORK/expected-copy"
}

# check_offer_opens DOCUMENT TEXT: a program started afresh in the same folder shows 復元; its
# 開く brings TEXT back into the first plot, and Ctrl+S writes the document to DOCUMENT, the path
# the copy recorded. The copy it was offered is gone then, and so is its own.
check_offer_opens() {
    on_screen shows_offer || return 1
    click_at $((OFFER_OPEN[0] + OFFER_OPEN[2] / 2)) $((OFFER_OPEN[1] + OFFER_OPEN[3] / 2)) || return 1
    pointer_to "${POINTER_AWAY[@]}" || return 1
    on_screen shows_plot_ink 60 100000 || return 1
    keys ctrl+s || return 1
    document_json "$2" >"$WORK/expected-document" || return 1
    file_becomes "$1" "$WORK/expected-document" || return 1
    no_copy_within 5
}

# check_new_removes: a copy of typed text goes with ファイル → 新規作成.
check_new_removes() {
    type_into_plot "for New" || return 1
    the_copy >/dev/null || return 1
    menu_entry "${FILE_MENU[@]}" "${FILE_NEW[@]}" || return 1
    no_copy_within 5
}

# check_yes_removes: a copy of typed text goes with はい of the question a close asks, and the
# program ends with status 0, leaving nothing in the recovery folder.
check_yes_removes() {
    type_into_plot "for yes" || return 1
    the_copy >/dev/null || return 1
    "$XCLOSE" "$WID" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    on_screen shows_button "確認's はい" "${UNSAVED_YES[@]}" || return 1
    click_ends_program はい "${UNSAVED_YES[@]}" 0 || return 1
    local left
    left=$(ls -A "$(recovery_folder)")
    [ -z "$left" ] && return 0
    echo "left in the recovery folder: $left"
    return 1
}

# check_second_program: while a first program runs with a copy, a second one started with the
# same recovery folder shows no offer, and the first one's copy stays as it was.
check_second_program() {
    local first_pid=$APP_PID first_wid=$WID copy status=0
    type_into_plot "still running" || return 1
    copy=$(the_copy) || return 1
    cp "$copy" "$WORK/first-copy" || return 1
    app_start --same-folder || status=1
    if [ "$status" = 0 ]; then
        # The offer would show in the first frames.
        sleep 1
        on_screen shows_no_offer || status=1
        cmp "$copy" "$WORK/first-copy" || status=1
        ls "${copy%.qmdf}.lock" >/dev/null || status=1
    fi
    app_stop
    APP_PID=$first_pid
    WID=$first_wid
    return "$status"
}

# ---------------------------------------------------------------------------------------------
# The suite

run_suite() {
    local document="$WORK/story.qmdf"
    document_json "" >"$document" || return 1

    check "program shows its window with a document" app_start "$document"
    if [ -n "$WID" ]; then
        check "typing into a plot and pausing writes one recovery copy in the document format, recording the document's path" \
            check_copy_after_pause "$document" "first"
        check "SIGTERM right after more typing ends the program within 2 s with status 143, and the copy holds all of it" \
            check_sigterm_writes "first" " and more"
    else
        skip_checks "no window" "copy after a pause" "SIGTERM writes the copy"
    fi
    app_stop

    check "program shows its window again with the same recovery folder" app_start --same-folder
    if [ -n "$WID" ]; then
        check "復元 shows; 開く brings the text back, Ctrl+S writes it to the recorded path, and no copy is left" \
            check_offer_opens "$document" "first and more"
        check "新規作成 removes the copy of typed text" check_new_removes
        check "はい of the close question removes the copy and ends the program with status 0" \
            check_yes_removes
    else
        skip_checks "no window" "open from the offer" "New removes" "yes removes"
    fi
    app_stop

    check "program shows its window in a fresh folder" app_start
    if [ -n "$WID" ]; then
        check "a second program neither offers nor deletes a running program's copy" check_second_program
    else
        skip_checks "no window" "second program"
    fi
    app_stop

    SUITE_FINISHED=1
}

run_suite
finish
