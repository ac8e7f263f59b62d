#!/usr/bin/env bash
# The desktop program's start-up and idle costs, on its own X server (Xvfb) and a private
# PulseAudio server with one null sink, in private home and XDG folders, with no session bus and
# a web API that refuses at once (no network). For each run it reports:
#   window   from exec to the first picture the program sends to the X server
#   content  from exec to the first picture that is not one flat colour (the window's views, not
#            the empty element shown until the settings are loaded)
#   rss      resident memory once the content is up and the program had `settle` seconds
#   idle     CPU time over the next `idle` seconds with the window open and nothing happening,
#            as a share of one core
# The pictures are seen by a small preload library that wraps xcb_put_image (Qt's shared-memory
# path is turned off so that the pixels pass through it); it changes nothing else.
#
#   bench/shell/desktop_start.sh [program] [runs] [core] [idle seconds]
#   bench/shell/desktop_start.sh build/release/apps/desktop/quillmarsh-desktop 5 7 10
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
program="$(realpath "${1:-$root/build/release/apps/desktop/quillmarsh-desktop}")"
runs="${2:-5}"
core="${3:-7}"
idle="${4:-10}"
settle=2

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    "$root/libs/audio-io/scripts/private-pulseaudio.sh" stop "$work/pulse" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/frames.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

static int seen_window, seen_content;

static void note(const char* what) {
    const char* path = getenv("QM_FRAME_LOG");
    FILE* file = path ? fopen(path, "a") : NULL;
    if (!file) return;
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    fprintf(file, "%s %lld%09ld\n", what, (long long)t.tv_sec, t.tv_nsec);
    fclose(file);
}

static int flat(const uint8_t* data, uint32_t length) {
    for (uint32_t i = 4; i + 4 <= length; i += 4) {
        if (memcmp(data, data + i, 4) != 0) return 0;
    }
    return 1;
}

xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, uint8_t format, xcb_drawable_t drawable,
                                xcb_gcontext_t gc, uint16_t width, uint16_t height, int16_t x,
                                int16_t y, uint8_t left_pad, uint8_t depth, uint32_t length,
                                const uint8_t* data) {
    static xcb_void_cookie_t (*real)(xcb_connection_t*, uint8_t, xcb_drawable_t, xcb_gcontext_t,
                                     uint16_t, uint16_t, int16_t, int16_t, uint8_t, uint8_t,
                                     uint32_t, const uint8_t*);
    if (!real) real = dlsym(RTLD_NEXT, "xcb_put_image");
    if (!seen_window) {
        seen_window = 1;
        note("window");
    }
    if (!seen_content && length >= 8 && !flat(data, length)) {
        seen_content = 1;
        note("content");
    }
    return real(c, format, drawable, gc, width, height, x, y, left_pad, depth, length, data);
}
EOF
cc -O2 -shared -fPIC -o "$work/frames.so" "$work/frames.c" -ldl

"$root/libs/audio-io/scripts/private-pulseaudio.sh" start "$work/pulse" >/dev/null

display=""
for n in $(seq 120 7 400); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
        Xvfb ":$n" -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 1 100); do
            [[ -e /tmp/.X11-unix/X$n ]] && break
            sleep 0.05
        done
        if [[ -e /tmp/.X11-unix/X$n ]]; then
            display=":$n"
            break
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
done
[[ -n "$display" ]] || { echo "no X server could be started" >&2; exit 1; }

ticks="$(getconf CLK_TCK)"
# Seconds between two nanosecond stamps, in milliseconds.
ms_between() { echo $((($2 - $1) / 1000000)); }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

printf "%-4s %10s %11s %9s %12s\n" run "window ms" "content ms" "rss MiB" "idle % core"
for run in $(seq 1 "$runs"); do
    home="$work/run-$run"
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    log="$home/frames.txt"
    : >"$log"
    start_file="$home/start"
    env -i HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" PATH="$PATH" DISPLAY="$display" \
        QT_QPA_PLATFORM=xcb QT_XCB_NO_MITSHM=1 PULSE_SERVER="unix:$work/pulse/native" \
        QUILLMARSH_API_URL="http://127.0.0.1:9" QM_FRAME_LOG="$log" \
        LD_PRELOAD="$work/frames.so" \
        bash -c 'printf "%s" "${EPOCHREALTIME/./}000" >"$0"; exec taskset -c "$1" "$2"' \
        "$start_file" "$core" "$program" 2>"$home/stderr.txt" &
    pid=$!
    for _ in $(seq 1 600); do
        grep -q '^content ' "$log" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if ! grep -q '^content ' "$log"; then
        echo "run $run: no content frame; standard error:" >&2
        cat "$home/stderr.txt" >&2
        kill "$pid" 2>/dev/null || true
        exit 1
    fi
    started="$(cat "$start_file")"
    window_ns="$(awk '$1 == "window" {print $2}' "$log")"
    content_ns="$(awk '$1 == "content" {print $2}' "$log")"
    sleep "$settle"
    rss_kib="$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")"
    before="$(cpu_ticks "$pid")"
    sleep "$idle"
    after="$(cpu_ticks "$pid")"
    kill -TERM "$pid"
    wait "$pid" || { echo "run $run: the program did not end cleanly" >&2; exit 1; }
    printf "%-4s %10s %11s %9s %12s\n" "$run" "$(ms_between "$started" "$window_ns")" \
        "$(ms_between "$started" "$content_ns")" "$((rss_kib / 1024))" \
        "$(awk -v t=$((after - before)) -v hz="$ticks" -v s="$idle" 'BEGIN {printf "%.1f", 100 * t / hz / s}')"
done
