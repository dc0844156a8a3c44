# shellcheck shell=bash disable=SC2034  # the BENCH_* results are for the scripts that source this
# Helpers for the scripts that run the real program (and, in compare-peers.sh, programs like it)
# on a private Xvfb with Mesa's software OpenGL and measure what it costs: frames presented, CPU
# time, memory, the time to the first frame. Source it from bash; it brings in
# tests/window/xvfb.sh (the server, cleanup at exit) and tests/window/window-lib.sh (pointer
# moves, clicks, typing Japanese).
#
# The script and its program:
#   bench_binary USAGE ARGS...
#                           checks the script's command line, ARGS, against USAGE (the binary,
#                           then optional arguments); sets BIN, the binary's absolute path
#   bench_setup NAME        the work folder WORK ($TMPDIR/qm-NAME.XXXXXX), the frame counter
#                           built in it (BENCH_SWAP_COUNTER) and the private X server; all of
#                           them go at exit
#   bench_copy_binary       points BIN at a copy of it in WORK/bin: a settings file beside the
#                           build's binary (another text size moves every widget) plays no part
#   bench_start [--plain] RUN PROGRAM [ARGS...]
#                           starts PROGRAM in the folder WORK/RUN, output to WORK/RUN.log, its
#                           frames counted in WORK/RUN.swaps (not with --plain); sets BENCH_PID,
#                           BENCH_LOG and BENCH_SWAPS; the process is killed at exit
#   bench_stop              stops that program (SIGTERM, SIGKILL after 5 s)
# Readings:
#   bench_frames            frames presented so far by the last bench_start's program
#   bench_cpu_ticks PID     utime + stime of the whole process (every thread), in clock ticks
#   bench_ticks_ms TICKS    the ticks in milliseconds
#   bench_rss_mib PID       VmRSS, in MiB with one decimal
#   bench_ratio A B [DECIMALS]
#                           A / B with DECIMALS (default 1) decimals; "-" when B is 0
#   bench_median            the median of the numbers on standard input, one a line
# Start-up:
#   bench_first_frame RUN PROGRAM [ARGS...]
#                           starts PROGRAM and stops it at its first presented frame; sets
#                           BENCH_FIRST_FRAME_MS, the time from the start; fails after 8 s
#   bench_first_paint RUN PROGRAM [ARGS...]
#                           the same for a program without the frame counter: up to the first
#                           look at a visible window of the process that finds 16 colours or
#                           more (an unpainted window shows one or two), by bench/paint_watch.c
#                           every 5 ms; fails after 60 s
#   bench_first_frames [--paint] RUNS PROGRAM [ARGS...]
#                           RUNS of bench_first_frame (bench_first_paint with --paint); sets
#                           BENCH_FIRST_FRAMES (each run's ms) and BENCH_FIRST_FRAME_MEDIAN
# Measurements, on the last bench_start's program:
#   bench_check_running WHEN
#                           fails, with the program's output, unless the program still runs
#   bench_wait_settled [TIMEOUT]
#                           waits until its CPU use stays low for a second; sets
#                           BENCH_SETTLED_TICKS and BENCH_SETTLED_FRAMES to the readings where
#                           the quiet began
#   bench_typing TEXT DELAY_MS
#                           types TEXT into the window that has the keyboard; sets
#                           BENCH_KEY_CPU_MS and BENCH_KEY_FRAMES, per character, from before the
#                           first key until the program settled after the last
#   bench_save_and_find TEXT FILE
#                           saves with Ctrl+S to FILE, the program's current file, and checks
#                           that TEXT is in it; sets BENCH_FOUND_AT, where it is in the file (0
#                           to 1)
#   bench_typing_case OPEN RUN FILE CARET TEXT DELAY_MS
#                           the three above around `OPEN RUN FILE` (which starts the program on
#                           FILE and waits for it to settle) and `CARET` (which puts the caret
#                           in place); also sets BENCH_CASE_RSS_MIB, read before the typing. The
#                           program keeps running
#   bench_idle SECONDS      sets BENCH_IDLE_CPU_MS_PER_S and BENCH_IDLE_FRAMES_PER_S over SECONDS
#                           of no input
#   bench_pointer_moves MOVES X1 Y1 X2 Y2
#                           moves the pointer MOVES times between the two window points; sets
#                           BENCH_MOVE_FRAMES, frames per move
# Texts:
#   bench_typing_setup NAME bench_setup and bench_copy_binary, the texts written to WORK, and
#                           TEXT, CHARS (QM_TYPING_CHARS, default 200) Japanese characters to
#                           type DELAY (QM_TYPING_DELAY_MS, default 100) ms apart; also IDLE,
#                           QM_IDLE_SECONDS (default 10)
#   bench_write_texts DIR   writes DIR/large.txt, about 10 MiB of Japanese prose in paragraphs of
#                           100 to 450 characters, one a line; DIR/large.qmdf with it as the
#                           output text; DIR/small.qmdf and DIR/small.txt, empty
#   bench_typed_text N      N Japanese characters to type, without a line feed
# The program, BIN:
#   qm_bench_open RUN DOC   starts it on DOC, waits for its window (WID) and for it to settle
#   qm_bench_caret_in_plot  clicks into the first plot field
#   qm_bench_caret_in_output_middle
#                           scrolls the output text to its middle and clicks into it

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../tests/window/xvfb.sh
. "$BENCH_ROOT/tests/window/xvfb.sh"
# shellcheck source-path=SCRIPTDIR source=../tests/window/window-lib.sh
. "$BENCH_ROOT/tests/window/window-lib.sh"

BENCH_HZ=$(getconf CLK_TCK)

# ---------------------------------------------------------------------------------------------
# The script and its program

bench_binary() {
    local usage=$1
    shift
    local -a names
    read -r -a names <<<"$usage"
    if [ $# -lt 1 ] || [ $# -gt ${#names[@]} ]; then
        echo "usage: $0 $usage" >&2
        exit 2
    fi
    BIN=$(realpath "$1")
    [ -x "$BIN" ] || { echo "$0: not an executable: $BIN" >&2; exit 2; }
}

bench_setup() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/qm-$1.XXXXXX")
    qm_at_exit "rm -rf '$WORK'"
    BENCH_SWAP_COUNTER="$WORK/swap_counter.so"
    cc -shared -fPIC -O2 -o "$BENCH_SWAP_COUNTER" "$BENCH_ROOT/bench/swap_counter.c" -ldl
    BENCH_PAINT_WATCH="$WORK/paint_watch"
    cc -O2 -o "$BENCH_PAINT_WATCH" "$BENCH_ROOT/bench/paint_watch.c" -lX11
    start_xvfb
}

bench_copy_binary() {
    mkdir -p "$WORK/bin"
    cp "$BIN" "$WORK/bin/"
    BIN="$WORK/bin/$(basename "$BIN")"
}

bench_start() {
    local preload="$BENCH_SWAP_COUNTER${LD_PRELOAD:+:$LD_PRELOAD}"
    if [ "$1" = --plain ]; then
        preload=${LD_PRELOAD:-}
        shift
    fi
    local run=$1
    shift
    BENCH_SWAPS="$WORK/$run.swaps"
    BENCH_LOG="$WORK/$run.log"
    [ -d "$WORK/$run" ] || mkdir -p "$WORK/$run"
    (cd "$WORK/$run" && LD_PRELOAD="$preload" QM_SWAP_COUNT_FILE="$BENCH_SWAPS" exec "$@") \
        >"$BENCH_LOG" 2>&1 </dev/null &
    BENCH_PID=$!
    qm_at_exit "_qm_kill_quietly $BENCH_PID"
}

# Under `set -e` the status of the killed process, which wait returns, would end the script.
bench_stop() {
    _qm_kill_quietly "$BENCH_PID" || true
}

# ---------------------------------------------------------------------------------------------
# Readings

bench_frames() {
    local n=0
    [ -s "$BENCH_SWAPS" ] && read -r n <"$BENCH_SWAPS"
    echo "$n"
}

bench_cpu_ticks() {
    local stat
    stat=$(<"/proc/$1/stat") || return 1
    # The command name may contain spaces; the fields after it start with the state (field 3).
    local -a f
    read -r -a f <<<"${stat##*) }"
    echo $((f[11] + f[12]))
}

bench_ticks_ms() {
    echo $(($1 * 1000 / BENCH_HZ))
}

bench_rss_mib() {
    awk '/^VmRSS:/ { printf "%.1f\n", $2 / 1024 }' "/proc/$1/status"
}

bench_ratio() {
    awk -v a="$1" -v b="$2" -v d="${3:-1}" 'BEGIN { if (b == 0) print "-"; else printf "%.*f\n", d, a / b }'
}

bench_median() {
    sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)] }'
}

# ---------------------------------------------------------------------------------------------
# Start-up

# bench_nap SECONDS: a pause that starts no process, a read that times out on a FIFO nobody
# writes to. `sleep` in a tight loop forks and execs every time and takes a good part of a core
# from the program being timed.
bench_nap() {
    if [ -z "${BENCH_NAP_FD:-}" ]; then
        mkfifo "$WORK/nap" && exec {BENCH_NAP_FD}<>"$WORK/nap"
    fi
    read -r -t "$1" -u "$BENCH_NAP_FD" _ || true
}

# The counter file appears at the first swap, so polling for it times the first frame without
# any help from the program.
bench_first_frame() {
    local start end i
    mkdir -p "$WORK/$1"
    start=$(date +%s%N)
    bench_start "$@"
    for ((i = 0; i < 4000; i++)); do
        [ -s "$BENCH_SWAPS" ] && break
        bench_nap 0.002
    done
    end=$(date +%s%N)
    bench_stop
    if [ ! -s "$BENCH_SWAPS" ]; then
        echo "$1: no frame within 8 s" >&2
        return 1
    fi
    BENCH_FIRST_FRAME_MS=$(((end - start) / 1000000))
}

# One process looks at the window's pixels every 5 ms, so this is nearly as fine as
# bench_first_frame, and takes no more from the program than a screenshot tool would.
bench_first_paint() {
    local start end status=0
    mkdir -p "$WORK/$1"
    start=$(date +%s%N)
    bench_start --plain "$@"
    "$BENCH_PAINT_WATCH" "$BENCH_PID" 60000 || status=$?
    end=$(date +%s%N)
    if [ "$status" -ne 0 ]; then
        bench_check_running "before its first paint" || return 1
        echo "$1: nothing painted within 60 s" >&2
        bench_stop
        return 1
    fi
    bench_stop
    BENCH_FIRST_FRAME_MS=$(((end - start) / 1000000))
}

bench_first_frames() {
    local measure=bench_first_frame run
    if [ "$1" = --paint ]; then
        measure=bench_first_paint
        shift
    fi
    local runs=$1
    shift
    BENCH_FIRST_FRAMES=()
    for ((run = 1; run <= runs; run++)); do
        if ! "$measure" "first-frame-$((++BENCH_FIRST_FRAME_RUNS))" "$@"; then
            cat "$BENCH_LOG" >&2
            return 1
        fi
        BENCH_FIRST_FRAMES+=("$BENCH_FIRST_FRAME_MS")
    done
    BENCH_FIRST_FRAME_MEDIAN=$(printf '%s\n' "${BENCH_FIRST_FRAMES[@]}" | bench_median)
}
BENCH_FIRST_FRAME_RUNS=0  # for the runs' folder names

# ---------------------------------------------------------------------------------------------
# Measurements

bench_check_running() {
    _qm_running "$BENCH_PID" && return 0
    echo "$0: the program ended $1; its output:" >&2
    cat "$BENCH_LOG" >&2
    return 1
}

# Quiet is less than 60 ms of CPU over a second, sampled every quarter of a second. A blinking
# caret stays below that (a software-rendered frame costs about 17 ms); a program still catching
# up with input or laying out a text is far above it.
bench_wait_settled() {
    local timeout=${1:-60} quiet_ticks=$((BENCH_HZ * 60 / 1000)) deadline n
    local -a ticks frames
    deadline=$((SECONDS + timeout))
    ticks=("$(bench_cpu_ticks "$BENCH_PID")")
    frames=("$(bench_frames)")
    while :; do
        sleep 0.25
        bench_check_running "while settling" || return 1
        ticks+=("$(bench_cpu_ticks "$BENCH_PID")")
        frames+=("$(bench_frames)")
        n=${#ticks[@]}
        if [ "$n" -ge 5 ] && [ $((ticks[n - 1] - ticks[n - 5])) -lt "$quiet_ticks" ]; then
            BENCH_SETTLED_TICKS=${ticks[n - 5]}
            BENCH_SETTLED_FRAMES=${frames[n - 5]}
            return 0
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "$0: the program did not settle within ${timeout}s" >&2
            return 1
        fi
    done
}

bench_typing() {
    local text=$1 delay=$2 ticks frames chars
    chars=$(_code_points "$text" | wc -l)
    bench_wait_settled || return 1
    ticks=$(bench_cpu_ticks "$BENCH_PID")
    frames=$(bench_frames)
    type_on_own_keys "$text" "$delay" >&2 || return 1
    bench_wait_settled || return 1
    BENCH_KEY_CPU_MS=$(bench_ratio "$(bench_ticks_ms $((BENCH_SETTLED_TICKS - ticks)))" "$chars" 2)
    BENCH_KEY_FRAMES=$(bench_ratio $((BENCH_SETTLED_FRAMES - frames)) "$chars" 2)
}

bench_save_and_find() {
    local text=$1 file=$2 before deadline offset
    before=$(stat -c '%i %Y %s' "$file")
    xdotool key ctrl+s
    # A save shows as a new inode (a file renamed over the old one), a new time or a new size.
    deadline=$((SECONDS + 60))
    while [ "$(stat -c '%i %Y %s' "$file" 2>/dev/null)" = "$before" ]; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "$0: Ctrl+S did not save $file within 60 s" >&2
            return 1
        fi
        sleep 0.2
    done
    bench_wait_settled || return 1
    offset=$(LC_ALL=C grep -o -b -F -m 1 "$text" "$file" | head -n 1)
    if [ -z "$offset" ]; then
        echo "$0: the saved $file lacks the typed text: characters were lost" >&2
        return 1
    fi
    BENCH_FOUND_AT=$(bench_ratio "${offset%%:*}" "$(stat -c %s "$file")" 2)
}

bench_typing_case() {
    local open=$1 run=$2 file=$3 caret=$4 text=$5 delay=$6
    "$open" "$run" "$file" || return 1
    BENCH_CASE_RSS_MIB=$(bench_rss_mib "$BENCH_PID")
    "$caret" || return 1
    bench_typing "$text" "$delay" || return 1
    bench_save_and_find "$text" "$file"
}

bench_idle() {
    local seconds=$1 ticks frames
    bench_wait_settled || return 1
    ticks=$(bench_cpu_ticks "$BENCH_PID")
    frames=$(bench_frames)
    sleep "$seconds"
    bench_check_running "while idle" || return 1
    ticks=$(($(bench_cpu_ticks "$BENCH_PID") - ticks))
    BENCH_IDLE_CPU_MS_PER_S=$(bench_ratio "$(bench_ticks_ms "$ticks")" "$seconds")
    BENCH_IDLE_FRAMES_PER_S=$(bench_ratio $(($(bench_frames) - frames)) "$seconds")
}

# A fifth of a second between moves lets the program draw whatever a move asks for before the
# next one, so each is counted alone.
bench_pointer_moves() {
    local moves=$1 i frames
    local -a points=("$2 $3" "$4 $5")
    # shellcheck disable=SC2086  # a point is two numbers
    xdotool mousemove --window "$WID" ${points[1]}
    bench_wait_settled || return 1
    frames=$(bench_frames)
    for ((i = 0; i < moves; i++)); do
        # shellcheck disable=SC2086  # a point is two numbers
        xdotool mousemove --window "$WID" ${points[i % 2]}
        sleep 0.2
    done
    bench_wait_settled || return 1
    BENCH_MOVE_FRAMES=$(bench_ratio $((BENCH_SETTLED_FRAMES - frames)) "$moves" 2)
}

# ---------------------------------------------------------------------------------------------
# Texts

bench_typing_setup() {
    CHARS=${QM_TYPING_CHARS:-200}
    DELAY=${QM_TYPING_DELAY_MS:-100}
    IDLE=${QM_IDLE_SECONDS:-10}
    bench_setup "$1"
    bench_copy_binary
    bench_write_texts "$WORK"
    TEXT=$(bench_typed_text "$CHARS")
}

# Sentences of nouns, particles and verbs picked with a fixed seed, so that every run types into
# the same text: about 200 different kanji and kana, in paragraphs as a draft would have them.
bench_write_texts() {
    local dir=$1
    awk -v bytes=$((10 << 20)) 'BEGIN {
        srand(20240611)
        nn = split("物語 主人公 彼女 少年 老人 旅人 森 海 空 街 夜明け 夕暮れ 手紙 記憶 約束 秘密 " \
            "図書館 駅 港 灯台 雨 雪 風 季節 時計 鍵 扉 窓 庭 橋 川 山道 村 都会 学校 教室 友人 家族 " \
            "母 父 兄 妹 先生 商人 騎士 魔法使い 王国 城 地図 宝石 花 桜 紅葉 月 星 太陽 影 光 声 " \
            "音楽 歌 絵 写真 日記 電車 自転車 船 飛行機 珈琲 紅茶 料理 祭り 夢 未来 過去 真実 嘘 " \
            "希望 不安 勇気 沈黙 謎 事件 探偵 証拠 犯人 研究者 実験 機械 人形 猫 犬 鳥 狐 竜", noun, " ")
        np = split("は が を に で と の へ も から まで より", particle, " ")
        nv = split("歩いた 見つめた 書き残した 思い出した 待っていた 笑った 走り出した 黙り込んだ " \
            "探していた 信じていた 忘れなかった 選んだ 届けた 隠した 開いた 閉ざした 燃やした " \
            "拾い上げた 語り始めた 眠っていた", verb, " ")
        nc = split("そして しかし だから それでも やがて ふと 結局 まるで", conjunction, " ")
        # awk counts bytes here, and every character is three of them.
        while (1) {
            want = 3 * (100 + int(rand() * 351))
            p = ""
            while (length(p) < want) {
                s = rand() < 0.3 ? conjunction[1 + int(rand() * nc)] "、" : ""
                k = 1 + int(rand() * 3)
                for (i = 0; i < k; i++) s = s noun[1 + int(rand() * nn)] particle[1 + int(rand() * np)]
                s = s verb[1 + int(rand() * nv)] "。"
                p = p (rand() < 0.1 ? "「" s "」" : s)
            }
            if (total + length(p) + 1 > bytes) break
            print p
            total += length(p) + 1
        }
    }' >"$dir/large.txt" || return 1
    # The text has no quote, backslash or control character to escape; only the line feeds.
    awk 'BEGIN { printf "{\"plots\":[{\"id\":0,\"text\":\"\"}],\"composed_text\":\"" }
        NR > 1 { printf "\\n" }
        { printf "%s", $0 }
        END { print "\"}" }' "$dir/large.txt" >"$dir/large.qmdf" || return 1
    printf '{"plots":[{"id":0,"text":""}],"composed_text":""}\n' >"$dir/small.qmdf"
    : >"$dir/small.txt"
}

# Every character of the phrase is three bytes in UTF-8, so the cut needs no locale.
bench_typed_text() {
    local phrase="今日は静かな雨が降っていたので彼女は窓辺で古い手紙を読み返した。" i
    for ((i = 0; i * 32 < $1; i++)); do printf '%s' "$phrase"; done | head -c $(($1 * 3))
}

# ---------------------------------------------------------------------------------------------
# The program, in its 1344 x 756 window on the 1920 x 1080 screen, at the default text size.

QM_BENCH_PLOT_CLICK=(232 145)  # inside the first plot field, clear of its edges
QM_BENCH_PANEL=(300 650)       # bare panel in the plot column, below the rows and their buttons
QM_BENCH_PANEL_NEAR=(320 660)
QM_BENCH_GENERATE=(66 20)      # the middle of the 文書生成 button (16, 8, 100 x 24)
# The output column's scroll bar: its grab at the top of the track, and the track's middle.
QM_BENCH_OUTPUT_GRAB=(1328 92)
QM_BENCH_OUTPUT_TRACK_MIDDLE=(1328 407)
QM_BENCH_OUTPUT_CLICK=(980 400)  # a row in the middle of the output field's visible part

qm_bench_open() {
    bench_start "$1" "$BIN" "$2"
    WID=$(qm_wait_window "$BENCH_PID" 30) || { cat "$BENCH_LOG" >&2; return 1; }
    # A large text is laid out over the first frames.
    bench_wait_settled 120
}

qm_bench_caret_in_plot() {
    click_at "${QM_BENCH_PLOT_CLICK[@]}" >&2
}

# Drags the scroll bar's grab to the middle of its track, then clicks the row there.
qm_bench_caret_in_output_middle() {
    local y
    pointer_to "${QM_BENCH_OUTPUT_GRAB[@]}" >&2 || return 1
    xdotool mousedown 1
    sleep 0.2
    for ((y = QM_BENCH_OUTPUT_GRAB[1]; y < QM_BENCH_OUTPUT_TRACK_MIDDLE[1]; y += 50)); do
        xdotool mousemove --window "$WID" "${QM_BENCH_OUTPUT_GRAB[0]}" "$y"
        sleep 0.05
    done
    xdotool mousemove --window "$WID" "${QM_BENCH_OUTPUT_TRACK_MIDDLE[@]}"
    sleep 0.2
    xdotool mouseup 1
    bench_wait_settled || return 1
    click_at "${QM_BENCH_OUTPUT_CLICK[@]}" >&2
}
