# shellcheck shell=bash disable=SC2034  # the QM_* variables are for the scripts that source this
# Shared helpers for scripts that run the real program on a private X server.
# Source it from bash:  . tests/window/xvfb.sh
#
#   qm_at_exit CMD...      run CMD (as one eval'd string) when the script exits, last registered first;
#                          CMD may set QM_EXIT_STATUS_OVERRIDE to change the exit status
#   start_xvfb             start Xvfb on a free display, export DISPLAY; it is stopped at exit
#   qm_start_app LOG BIN [ARGS...]
#                          start BIN in the background with output to LOG; sets QM_APP_PID;
#                          the process is killed at exit if still running
#   qm_wait_window PID [SECONDS] [NAME_REGEX]
#                          print the id of a visible window of PID, preferring one whose name
#                          matches NAME_REGEX (default ^Quillmere$); waits up to SECONDS (20)
#   qm_wait_exit PID SECONDS
#                          wait for PID to end; sets QM_EXIT_STATUS; fails if it is still running
#   qm_stop_app PID        SIGTERM, then SIGKILL after 5 s; reaps the process
#
# The server is always our own, never the caller's display: the size checks and the idle
# figures depend on a 1920x1080 screen with no window manager and no other clients.

QM_XVFB_SCREEN=${QM_XVFB_SCREEN:-1920x1080x24}
QM_XVFB_FIRST=${QM_XVFB_FIRST:-90}

_qm_exit_actions=()
_qm_reaped=" "  # pids already waited for; their numbers may belong to someone else by now

# An action may set QM_EXIT_STATUS_OVERRIDE to change the script's exit status.
_qm_run_exit_actions() {
    local status=$? i
    for ((i = ${#_qm_exit_actions[@]} - 1; i >= 0; i--)); do
        eval "${_qm_exit_actions[i]}" || true
    done
    _qm_exit_actions=()
    exit "${QM_EXIT_STATUS_OVERRIDE:-$status}"
}

qm_at_exit() {
    _qm_exit_actions+=("$*")
    if [ "${_qm_exit_trap_set:-}" != 1 ]; then
        _qm_exit_trap_set=1
        trap _qm_run_exit_actions EXIT
        # Turn signals into a normal exit so the EXIT trap still cleans up.
        trap 'exit 130' INT
        trap 'exit 143' TERM
        trap 'exit 129' HUP
    fi
}

# Kills PID and waits for it, quietly; used for cleanup only.
_qm_kill_quietly() {
    local pid=$1
    case $_qm_reaped in *" $pid "*) return 0 ;; esac
    _qm_reaped+="$pid "
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    kill -TERM "$pid" 2>/dev/null
    local i
    for ((i = 0; i < 50; i++)); do
        _qm_running "$pid" || break
        sleep 0.1
    done
    _qm_running "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

# True while PID exists and is not a zombie (a zombie still answers kill -0).
_qm_running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

start_xvfb() {
    if ! command -v Xvfb >/dev/null; then
        echo "start_xvfb: Xvfb is not installed (Debian package xvfb)" >&2
        return 1
    fi
    local dir n i pid
    dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-xvfb.XXXXXX")
    qm_at_exit "rm -rf '$dir'"
    for ((n = QM_XVFB_FIRST; n < QM_XVFB_FIRST + 100; n++)); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        # -displayfd makes the server write its display number once it accepts
        # connections, so there is no guessing how long start-up takes. Two scripts
        # racing for the same number is harmless: the loser exits and we move on.
        # -noreset: by default the server resets when its last client leaves, and a program
        # started in the moment after the previous one ended could not connect.
        : >"$dir/ready"
        Xvfb ":$n" -screen 0 "$QM_XVFB_SCREEN" -nolisten tcp -noreset -displayfd 3 \
            3>"$dir/ready" >"$dir/xvfb.log" 2>&1 &
        pid=$!
        for ((i = 0; i < 200; i++)); do
            [ -s "$dir/ready" ] && break
            _qm_running "$pid" || break
            sleep 0.05
        done
        if [ -s "$dir/ready" ] && _qm_running "$pid"; then
            QM_XVFB_PID=$pid
            QM_XVFB_LOG="$dir/xvfb.log"
            export DISPLAY=":$n"
            qm_at_exit "_qm_kill_quietly $pid"
            # Mesa's software renderer: the same pixels on every machine, no GPU needed.
            export LIBGL_ALWAYS_SOFTWARE=1
            export SDL_VIDEODRIVER=x11
            unset WAYLAND_DISPLAY
            return 0
        fi
        _qm_kill_quietly "$pid"
    done
    echo "start_xvfb: could not start Xvfb on any display from :$QM_XVFB_FIRST; last log:" >&2
    cat "$dir/xvfb.log" >&2 2>/dev/null
    return 1
}

qm_start_app() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 </dev/null &
    QM_APP_PID=$!
    qm_at_exit "_qm_kill_quietly $QM_APP_PID"
}

qm_wait_window() {
    local pid=$1 seconds=${2:-20} name=${3:-^Quillmere\$}
    local deadline=$((SECONDS + seconds)) ids named
    # Polls rather than `xdotool search --sync`, so a program that dies during start-up is
    # reported at once instead of after the whole timeout. Windows are found through the
    # process (_NET_WM_PID, which SDL sets); the name only picks among several, so a wrong
    # title fails the title check rather than every check.
    while :; do
        ids=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)
        if [ -n "$ids" ]; then
            named=$(xdotool search --onlyvisible --pid "$pid" --name "$name" 2>/dev/null)
            echo "${named:-$ids}" | head -n 1
            return 0
        fi
        if ! _qm_running "$pid"; then
            echo "qm_wait_window: process $pid ended before its window appeared" >&2
            return 1
        fi
        if ((SECONDS >= deadline)); then
            echo "qm_wait_window: process $pid shows no window after ${seconds}s" >&2
            return 1
        fi
        sleep 0.1
    done
}

qm_wait_exit() {
    local pid=$1 seconds=$2 i
    QM_EXIT_STATUS=
    for ((i = 0; i < seconds * 10; i++)); do
        _qm_running "$pid" || break
        sleep 0.1
    done
    _qm_running "$pid" && return 1
    wait "$pid"
    QM_EXIT_STATUS=$?
    _qm_reaped+="$pid "
    return 0
}

qm_stop_app() {
    _qm_kill_quietly "$1"
}
