#!/usr/bin/env bash
# A private OBS Studio for the real-OBS tests and the benchmark: on its own Xvfb display, with a
# fresh configuration folder (HOME and the XDG folders inside <dir>), its WebSocket server on
# 127.0.0.1:<port> asking for <password>, no first-run wizard and no update check.
#   private_obs.sh start <dir> <port> <password>   starts it and waits until the port accepts
#   private_obs.sh stop <dir>                      stops OBS and its display
set -euo pipefail
command="$1"
dir="$2"

wait_gone() {
    local pid="$1"
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}

case "$command" in
start)
    port="$3"
    password="$4"
    mkdir -p "$dir/home/.config/obs-studio" "$dir/home/.local/share" "$dir/home/.cache" \
        "$dir/runtime"
    chmod 700 "$dir/runtime"
    cat >"$dir/home/.config/obs-studio/global.ini" <<INI
[General]
FirstRun=true
EnableAutoUpdates=false
[BasicWindow]
SysTrayEnabled=true
SysTrayMinimizeToTray=true
[OBSWebSocket]
FirstLoad=false
ServerEnabled=true
ServerPort=$port
AlertsEnabled=false
AuthRequired=true
ServerPassword=$password
INI
    # Xvfb picks a free display and writes its number to the descriptor given.
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$dir/display" \
        </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 1 100); do
        [[ -s "$dir/display" ]] && break
        sleep 0.1
    done
    if [[ ! -s "$dir/display" ]]; then
        echo "Xvfb did not start; log:" >&2
        cat "$dir/xvfb.log" >&2 || true
        exit 1
    fi
    (
        cd "$dir"
        export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
            XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache" \
            XDG_RUNTIME_DIR="$dir/runtime" DISPLAY=":$(cat "$dir/display")" LIBGL_ALWAYS_SOFTWARE=1
        # Sanitizer settings of the test that started it are not OBS's.
        unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS LSAN_OPTIONS LD_PRELOAD
        exec obs --minimize-to-tray --disable-shutdown-check --multi </dev/null >"$dir/obs.log" 2>&1
    ) &
    echo $! >"$dir/obs.pid"
    for _ in $(seq 1 300); do
        if (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            exit 0
        fi
        if ! kill -0 "$(cat "$dir/obs.pid")" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "OBS did not open its WebSocket port $port; log:" >&2
    tail -n 40 "$dir/obs.log" >&2 || true
    exit 1
    ;;
stop)
    for name in obs xvfb; do
        if [[ -f "$dir/$name.pid" ]]; then
            pid="$(cat "$dir/$name.pid")"
            kill "$pid" 2>/dev/null || true
            wait_gone "$pid"
            rm -f "$dir/$name.pid"
        fi
    done
    ;;
*)
    echo "usage: $0 start <dir> <port> <password> | stop <dir>" >&2
    exit 2
    ;;
esac
