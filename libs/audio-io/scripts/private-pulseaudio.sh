#!/usr/bin/env bash
# A private PulseAudio server for the real-device tests: no sound card, no D-Bus, no user
# session. It listens on <dir>/native only and has one null sink, "qm_test" (48 kHz stereo),
# whose monitor is a source.
#   private-pulseaudio.sh start <dir>   starts it and waits until it answers
#   private-pulseaudio.sh stop <dir>    stops it
set -euo pipefail
command="$1"
dir="$2"

case "$command" in
start)
    mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
    export XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
        PULSE_STATE_PATH="$dir/state" HOME="$dir/home"
    # --system=no: root may run a per-user server too. No default script (-n), so nothing probes
    # for hardware; the only modules are the socket and the null sink.
    pulseaudio --daemonize=no --system=no -n --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no --disable-shm=yes --log-target=file:"$dir/pulseaudio.log" \
        -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
        -L "module-null-sink sink_name=qm_test rate=48000 channels=2 sink_properties=device.description=QuillMarsh-Test" \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 100); do
        if PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1; then
            exit 0
        fi
        sleep 0.1
    done
    echo "pulseaudio did not start; log:" >&2
    cat "$dir/pulseaudio.log" >&2 || true
    exit 1
    ;;
stop)
    if [[ -f "$dir/pid" ]]; then
        pid="$(cat "$dir/pid")"
        kill "$pid" 2>/dev/null || true
        # Wait for it to end, so that it writes nothing into the folder after the caller removed it.
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        rm -f "$dir/pid"
    fi
    ;;
*)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac
