#!/usr/bin/env bash
# Real-window tests of the recovery copies of unsaved work: the real program on a private Xvfb,
# typed into with xdotool, ended by SIGTERM as a logout ends it, started again to be offered its
# copy; the copies in the recovery folder read back byte for byte.
#
# A copy is one file, <id>.qmcopy: a line naming the format, the document's path, what the
# program knew of the document's file (its size, time and a hash of its bytes), then the document
# as its file would hold it. The suite builds the copies it expects the same way.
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

suite_programs "Xvfb xdotool xprop xwininfo import convert cmp od stat flock" "$@"

start_suite recovery-tests

# ---------------------------------------------------------------------------------------------
# The window's layout (1344 x 756), as X Y W H or X Y in window pixels

FILE_MENU=(181 20)                  # the title ファイル
FILE_NEW=(200 62)                   # 新規作成 in its drop-down
PLOT_FIELD=(32 84 539 210)          # the first row's field
POINTER_AWAY=(300 650)              # bare panel below the plot rows
FIELD_TEXT=(200 205 215) FIELD_FILL=(25 28 33)
UNSAVED_YES=(612 392 38 24)         # はい of the question a close with unsaved changes asks
BUTTON_FILL=(50 55 65)
# The window 復元 is centred, so a row's second line moves it up: its 開く is looked for in the
# column of the window's first buttons, and what belongs to the row is found from there.
OFFER_BUTTONS=(790 250 60 250)      # where the 開く buttons are, whatever the window's height
OFFER_OPEN_SIZE=(38 22)             # the fill of a 開く button
OFFER_NOTE=(-247 24 200 24)         # the row's second line, under the file's name, from 開く's top left
LABEL_TEXT=(140 140 140) PANEL_FILL=(32 36 42)
STATUS_BAR=(1 736 1300 20)          # the status bar: the file label, a separator, the rest
EDGE=(60 60 60)                     # the separators' colour

# ---------------------------------------------------------------------------------------------
# Harness

# recovery_folder: where the running program keeps its copies.
recovery_folder() { echo "$APP_DIR/home/.local/state/quillmere/recovery"; }

# copies: the copies in the recovery folder, one a line.
copies() { find "$(recovery_folder)" -maxdepth 1 -name '*.qmcopy' 2>/dev/null | sort; }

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

# copy_besides COPY: the one copy in the recovery folder other than COPY, once there is one
# (within 10 s); COPY must stay, and a third copy is a fault.
copy_besides() {
    local i found others
    for ((i = 0; i < 100; i++)); do
        found=$(copies)
        others=$(grep -vxF "$1" <<<"$found")
        [ -n "$others" ] && break
        sleep 0.1
    done
    if [ -z "$others" ] || [ "$(wc -l <<<"$others")" != 1 ] || ! grep -qxF "$1" <<<"$found"; then
        echo "expected $1 and one other copy in $(recovery_folder), found: ${found:-none}" >&2
        return 1
    fi
    echo "$others"
}

# no_copy_within SECONDS: the recovery folder comes to hold no copy, neither in the program's
# format nor in an earlier version's (a document and a recorded path), and no temporary file of
# a write.
no_copy_within() {
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        [ -z "$(find "$(recovery_folder)" -maxdepth 1 \
            \( -name '*.qmcopy' -o -name '*.qmdf' -o -name '*.path' -o -name '.*.tmp' \) 2>/dev/null)" ] &&
            return 0
        sleep 0.1
    done
    echo "still in $(recovery_folder) after $1 s:"
    ls -la "$(recovery_folder)"
    return 1
}

# no_files_of COPY: nothing is left of COPY: neither the copy nor its lock and offer files.
no_files_of() {
    local left
    left=$(find "$(dirname "$1")" -maxdepth 1 -name "$(basename "${1%.qmcopy}").*")
    [ -z "$left" ] && return 0
    echo "left of $1: $left"
    return 1
}

# locked FILE: FILE exists, and a process holds its lock (the programs lock with flock).
locked() {
    [ -e "$1" ] || { echo "no $1"; return 1; }
    flock -n "$1" true || return 0
    echo "nobody holds the lock of $1"
    return 1
}

# document_json TEXT: the document file of one plot, id 0, holding TEXT, and no output text.
document_json() {
    printf '{\n  "plots": [\n    {\n      "id": 0,\n      "text": "%s"\n    }\n  ],\n  "composed_text": ""\n}' "$1"
}

# content_hash FILE: the 64-bit hash of the file's bytes that the program records, in hexadecimal
# as the copy writes it: eight bytes a step, little-endian, then SplitMix64's finishing step.
# Bash's arithmetic is signed, so its right shifts are masked into unsigned ones.
content_hash() {
    local -a b
    read -r -a b <<<"$(od -An -v -tu1 "$1" | tr -s ' \n' '  ')"
    local n=${#b[@]} h pos=0 word i
    h=$((0x9e3779b97f4a7c15 ^ n))
    for ((; pos + 8 <= n; pos += 8)); do
        word=0
        for ((i = 7; i >= 0; i--)); do word=$(((word << 8) | b[pos + i])); done
        h=$(((h ^ word) * 0xff51afd7ed558ccd))
        h=$((h ^ ((h >> 32) & 0xffffffff)))
    done
    word=0
    for ((i = n - 1; i >= pos; i--)); do word=$(((word << 8) | b[i])); done
    h=$((h ^ word))
    h=$((h ^ ((h >> 30) & 0x3ffffffff)))
    h=$((h * 0xbf58476d1ce4e5b9))
    h=$((h ^ ((h >> 27) & 0x1fffffffff)))
    h=$((h * 0x94d049bb133111eb))
    h=$((h ^ ((h >> 31) & 0x1ffffffff)))
    printf '%016x\n' "$h"
}

# recorded_time COPY: the time COPY recorded of its document's file. It counts the C++ library's
# file clock, whose epoch the script does not know, so the copies the suite expects take it from
# the copy: what is checked of it is that it is a number, and that it changes with the file.
recorded_time() {
    local line
    line=$(grep -m1 '^file ' "$1")
    if [[ $line =~ ^file\ [0-9]+\ (-?[0-9]+)\ [0-9a-f]{16}$ ]]; then
        echo "${BASH_REMATCH[1]}"
        return 0
    fi
    echo "$1 records no file as size, time and hash: ${line:-no file line}" >&2
    return 1
}

# file_line FILE TIME: a copy's record of FILE as it is now, with TIME for its time.
file_line() {
    local size hash
    size=$(stat -c %s "$1") && hash=$(content_hash "$1") || return 1
    echo "file $size $2 $hash"
}

# copy_bytes PATH FILE_LINE TEXT: a copy as the program writes it: the format's line, the path
# PATH (or "none") after its length in bytes, FILE_LINE, and the document of one plot holding
# TEXT after its length.
copy_bytes() {
    local LC_ALL=C json
    json=$(document_json "$3")
    printf 'Quillmere recovery copy 1\n'
    if [ "$1" = none ]; then
        printf 'path none\n'
    else
        printf 'path %d\n%s\n' "${#1}" "$1"
    fi
    printf '%s\ndocument %d\n%s' "$2" "${#json}" "$json"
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

# offer_open_box SHOT: the fill of the 復元 window's 開く as X Y W H; nothing when no button
# shows there.
offer_open_box() {
    local box l t r b
    box=$(colour_box "$1" "${OFFER_BUTTONS[@]}" "${BUTTON_FILL[@]}") || return 1
    read -r l t r b <<<"$box"
    [ -z "$b" ] || echo "$l $t $((r - l + 1)) $((b - t + 1))"
}

# shows_offer SHOT [changed]: the window 復元 shows its one copy's 開く, and under the file's
# name the note that the file has changed since the copy was written (with "changed") or nothing.
# The button's box goes to $WORK/offer-open for click_offer_open.
shows_offer() {
    local box x y w h ink n stray
    box=$(offer_open_box "$1") || return 1
    [ -n "$box" ] || { echo "no button fill (${BUTTON_FILL[*]}) where 開く belongs"; return 1; }
    read -r x y w h <<<"$box"
    echo "開く's fill spans $w x $h at ($x, $y), expected ${OFFER_OPEN_SIZE[0]} x ${OFFER_OPEN_SIZE[1]}"
    [ "$w $h" = "${OFFER_OPEN_SIZE[*]}" ] || return 1
    ink=$(text_ink "$1" $((x + OFFER_NOTE[0])) $((y + OFFER_NOTE[1])) "${OFFER_NOTE[2]}" "${OFFER_NOTE[3]}" \
        "${LABEL_TEXT[@]}" "${PANEL_FILL[@]}") || { echo "$ink"; return 1; }
    read -r _ n _ stray _ <<<"$ink"
    echo "under the file's name: $ink"
    if [ "${2:-}" = changed ]; then
        # ファイルはその後変更されています: about 270 pixels of ink.
        [ "$n" -ge 150 ] || { echo "expected the note that the file has changed"; return 1; }
    else
        if [ "$n" != 0 ] || [ "$stray" != 0 ]; then
            echo "expected nothing under the file's name"
            return 1
        fi
    fi
    echo "$box" >"$WORK/offer-open"
}

# click_offer_open: clicks the 開く that shows_offer found last.
click_offer_open() {
    local x y w h
    read -r x y w h <"$WORK/offer-open" || return 1
    click_at $((x + w / 2)) $((y + h / 2)) || return 1
    pointer_to "${POINTER_AWAY[@]}"
}

# shows_no_offer SHOT: the plot field is drawn and no 復元 window covers the panel.
shows_no_offer() {
    local box
    shows_plot_ink "$1" 0 0 || return 1
    box=$(offer_open_box "$1") || return 1
    [ -z "$box" ] && return 0
    echo "button fill at $box, where 復元 shows its 開く"
    return 1
}

# note_unsaved_label: UNSAVED_LABEL_END, where the status bar's file label ends while it says
# "ファイル: 未保存", from a fresh screenshot of a program with no document file.
note_unsaved_label() {
    local shot
    shot=$(screenshot unsaved-label) || return 1
    UNSAVED_LABEL_END=$(status_separator "$shot") || return 1
    echo "ファイル: 未保存 ends at x $UNSAVED_LABEL_END"
}

# shows_file_label SHOT unsaved|path: the status bar's file label ends where "ファイル: 未保存"
# ended (UNSAVED_LABEL_END), or, showing a path, far beyond it.
shows_file_label() {
    local x
    x=$(status_separator "$1") || return 1
    echo "the status bar's file label ends at x $x; ファイル: 未保存 ended at x $UNSAVED_LABEL_END"
    case $2 in
        unsaved) [ "$x" = "$UNSAVED_LABEL_END" ] ;;
        path) [ "$x" -ge $((UNSAVED_LABEL_END + 100)) ] ;;
    esac
}

# file_stays FILE EXPECTED_FILE SECONDS: FILE holds the bytes of EXPECTED_FILE all along.
file_stays() {
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        cmp -s "$1" "$2" || break
        sleep 0.1
    done
    file_is "$1" "$2"
}

# ---------------------------------------------------------------------------------------------
# Checks

# check_copy_after_pause DOCUMENT TEXT: typing TEXT into the first plot and pausing writes one
# copy that records DOCUMENT as its path and what that file held when it was opened, and holds
# the document as its file would, TEXT in its plot.
check_copy_after_pause() {
    local copy time
    type_into_plot "$2" || return 1
    copy=$(the_copy) || return 1
    time=$(recorded_time "$copy") || return 1
    copy_bytes "$1" "$(file_line "$1" "$time")" "$2" >"$WORK/expected-copy" || return 1
    file_becomes "$copy" "$WORK/expected-copy"
}

# check_sigterm_writes DOCUMENT TEXT_BEFORE MORE: typing MORE and sending SIGTERM at once ends the
# program within 2 s with status 143, its copy holding all that was typed, with DOCUMENT and the
# record of its file as before.
check_sigterm_writes() {
    local copy start elapsed recorded
    copy=$(the_copy) || return 1
    recorded=$(grep -m1 '^file ' "$copy") || return 1
    type_into_plot "$3" || return 1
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
    copy_bytes "$1" "$recorded" "$2$3" >"$WORK/expected-copy" || return 1
    file_is "$copy" "$WORK/expected-copy"
}

# check_offer_opens DOCUMENT TEXT: a program started afresh in the same folder shows 復元, with
# no note under the file's name; its 開く brings TEXT back into the first plot with DOCUMENT, the
# path the copy recorded, in the status bar. The opened copy stays, locked, beside the program's
# own, which holds the same bytes. Ctrl+S writes the document to DOCUMENT; both copies are gone
# then, with the opened copy's lock and offer files.
check_offer_opens() {
    local offered own
    on_screen shows_offer || return 1
    note_unsaved_label || return 1
    offered=$(the_copy) || return 1
    cp "$offered" "$WORK/offered-copy" || return 1
    click_offer_open || return 1
    on_screen shows_plot_ink 60 100000 || return 1
    on_screen shows_file_label path || return 1
    own=$(copy_besides "$offered") || return 1
    file_becomes "$own" "$WORK/offered-copy" || return 1
    # An opened copy goes only with a save, New or a close.
    sleep 1
    file_is "$offered" "$WORK/offered-copy" || return 1
    locked "${offered%.qmcopy}.lock" || return 1
    keys ctrl+s || return 1
    document_json "$2" >"$WORK/expected-document" || return 1
    file_becomes "$1" "$WORK/expected-document" || return 1
    no_copy_within 5 || return 1
    no_files_of "$offered"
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
        locked "${copy%.qmcopy}.lock" || status=1
    fi
    app_stop
    APP_PID=$first_pid
    WID=$first_wid
    return "$status"
}

# check_copy_records_save DOCUMENT SAVED MORE: in a program that opened DOCUMENT, empty, a copy
# of SAVED records the file as it was opened; Ctrl+S writes SAVED to DOCUMENT and removes the copy.
# Typing MORE then writes a copy that records DOCUMENT as the save left it, another time
# included, and SIGTERM leaves that copy as it was.
check_copy_records_save() {
    local copy opened_time saved_time
    type_into_plot "$2" || return 1
    copy=$(the_copy) || return 1
    opened_time=$(recorded_time "$copy") || return 1
    copy_bytes "$1" "$(file_line "$1" "$opened_time")" "$2" >"$WORK/expected-copy" || return 1
    file_becomes "$copy" "$WORK/expected-copy" || return 1
    keys ctrl+s || return 1
    document_json "$2" >"$WORK/expected-document" || return 1
    file_becomes "$1" "$WORK/expected-document" || return 1
    no_copy_within 5 || return 1
    type_into_plot "$3" || return 1
    copy=$(the_copy) || return 1
    saved_time=$(recorded_time "$copy") || return 1
    if [ "$saved_time" = "$opened_time" ]; then
        echo "the copy after the save records the time the file had when it was opened"
        return 1
    fi
    copy_bytes "$1" "$(file_line "$1" "$saved_time")" "$2$3" >"$WORK/expected-copy" || return 1
    file_becomes "$copy" "$WORK/expected-copy" || return 1
    ends_by_sigterm || return 1
    file_is "$copy" "$WORK/expected-copy"
}

# check_changed_file_offer DOCUMENT TEXT: with DOCUMENT rewritten since its copy was written, a
# program started afresh in the same folder shows 復元 with the note that the file has changed;
# 開く brings TEXT back without the path, so that Ctrl+S writes nothing: DOCUMENT holds what it
# held, byte for byte. The status bar shows ファイル: 未保存, the program's own copy records
# neither path nor file, and the opened copy stays as it was, locked.
check_changed_file_offer() {
    local offered own
    cp "$1" "$WORK/document-before" || return 1
    on_screen shows_offer changed || return 1
    note_unsaved_label || return 1
    offered=$(the_copy) || return 1
    cp "$offered" "$WORK/offered-copy" || return 1
    click_offer_open || return 1
    on_screen shows_plot_ink 60 100000 || return 1
    keys ctrl+s || return 1
    # A save would be written within a frame or two.
    file_stays "$1" "$WORK/document-before" 2 || return 1
    on_screen shows_file_label unsaved || return 1
    own=$(copy_besides "$offered") || return 1
    copy_bytes none "file none" "$2" >"$WORK/expected-copy" || return 1
    file_becomes "$own" "$WORK/expected-copy" || return 1
    file_is "$offered" "$WORK/offered-copy" || return 1
    locked "${offered%.qmcopy}.lock"
}

# check_close_removes_opened: はい of the question a close asks ends the program with status 0 and
# takes the opened copy, which the program's own copy held, with it: the recovery folder is left
# empty.
check_close_removes_opened() {
    local left
    "$XCLOSE" "$WID" || return 1
    SCREEN_CHANGED_AT=$(now_ms)
    on_screen shows_button "確認's はい" "${UNSAVED_YES[@]}" || return 1
    click_ends_program はい "${UNSAVED_YES[@]}" 0 || return 1
    left=$(ls -A "$(recovery_folder)")
    [ -z "$left" ] && return 0
    echo "left in the recovery folder: $left"
    return 1
}

# ---------------------------------------------------------------------------------------------
# The suite

run_suite() {
    local document="$WORK/story.qmdf"
    document_json "" >"$document" || return 1

    check "program shows its window with a document" app_start "$document"
    if [ -n "$WID" ]; then
        check "typing into a plot and pausing writes one recovery copy of the document, recording the document's path and file" \
            check_copy_after_pause "$document" "first"
        check "SIGTERM right after more typing ends the program within 2 s with status 143, and the copy holds all of it" \
            check_sigterm_writes "$document" "first" " and more"
    else
        skip_checks "no window" "copy after a pause" "SIGTERM writes the copy"
    fi
    app_stop

    check "program shows its window again with the same recovery folder" app_start --same-folder
    if [ -n "$WID" ]; then
        check "復元 shows; 開く brings the text back with the recorded path and keeps the copy until Ctrl+S writes the path; no copy is left" \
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

    document_json "" >"$document" || return 1
    check "program shows its window with the document in a fresh folder" app_start "$document"
    if [ -n "$WID" ]; then
        check "a copy after Ctrl+S and more typing records the file the save wrote, and SIGTERM leaves it" \
            check_copy_records_save "$document" "saved" " unsaved"
    else
        skip_checks "no window" "copy records the save"
    fi
    app_stop

    # Other bytes of the same size, as another program's save could leave them: the size does not
    # tell the change, the time and the bytes do.
    document_json "SAVED" >"$document" || return 1
    check "program shows its window again after the document was rewritten" app_start --same-folder
    if [ -n "$WID" ]; then
        check "復元 notes the file's change; 開く brings the text back without the path, and Ctrl+S leaves the file as it is" \
            check_changed_file_offer "$document" "saved unsaved"
        check "はい of the close question ends the program with status 0 and removes the opened copy with its own" \
            check_close_removes_opened
    else
        skip_checks "no window" "open a copy of a changed file" "close removes the opened copy"
    fi
    app_stop

    SUITE_FINISHED=1
}

run_suite
finish
