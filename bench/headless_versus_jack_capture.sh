#!/usr/bin/env bash
# The recorder with no window (--headless) beside jack_capture, in one run:
# a test client plays N channels of noise whose levels move as music does,
# and for each N the program (no DISPLAY, only HOME and the JACK server's
# name in its environment, the saved device that client, every input ticked,
# 24 bit) is measured
#
#   idle      the device open, no take, the page off
#   page      the same with the page on and one status stream open (a phone)
#   rec       recording with --record for SECONDS, while jack_capture (Debian's
#             jack-capture, as it is, 24-bit WAV, console meter off) records
#             the same ports for the same time
#
# and printed as percent of one core (idle, page) and as CPU ms per recorded
# channel-second (rec, jc), with rec/jc (goal: at most 1.15) and the
# recorder's files checked for length.
#
#   bench/headless_versus_jack_capture.sh [BUILD_DIR]
#
# Environment: SECONDS (recording, default 60), IDLE_SECONDS (default 20),
# CHANNELS (default "32").
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
buildDir=$(cd "${1:-$root/build}" && pwd)
record_seconds=60
[ "$SECONDS" -gt 0 ] 2>/dev/null && record_seconds=$SECONDS
idle_seconds=${IDLE_SECONDS:-20}
channel_counts=${CHANNELS:-32}
app="$buildDir/VeltraRecorder_artefacts/RelWithDebInfo/VeltraRecorder"
[ -x "$app" ] || app="$buildDir/VeltraRecorder_artefacts/Release/VeltraRecorder"
secret=0123456789abcdef0123456789abcdef
port=18590

for b in "$buildDir" "$root/build"; do
    bin=$b/tests/signal/veltra-test-signal
    if [ -x "$bin" ] && "$bin" --help 2>&1 | grep -q -- --music; then export VELTRA_TEST_SIGNAL_BIN=$bin; break; fi
done
[ -n "${VELTRA_TEST_SIGNAL_BIN:-}" ] || { echo "no veltra-test-signal with --music" >&2; exit 2; }
command -v jack_capture >/dev/null || { echo "jack_capture is missing (Debian: jack-capture)" >&2; exit 2; }

source "$root/scripts/test-services.sh"
logs=$(mktemp -d /tmp/veltra-headless-versus.XXXXXX)
pids=()
cleanup()
{
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    services_stop
}
trap cleanup EXIT
services_start "$buildDir" "$logs" >/dev/null 2>&1 || { echo "the test services did not start (logs in $logs)" >&2; exit 2; }
signal_stop VeltraTestSignal
signal_stop VeltraTestSignal32

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
to_seconds() { awk -v t="$1" 'BEGIN { split(t, a, "m"); sub("s", "", a[2]); printf "%.3f", a[1] * 60 + a[2] }'; }
wav_frames() { soxi -s "$1" 2>/dev/null || echo 0; }

# start_recorder N PAGE(0|1) [--record]: the program with no window, in a home of its own
start_recorder()
{
    local n=$1 page=$2; shift 2
    home=$(mktemp -d "$logs/home-XXXX")
    mkdir -p "$home/.config/Orlenzia/Veltra Recorder"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<vrSettings>\n <SETTING ID="0" Obj="device" Value="JACK - %s"/>\n <SETTING ID="1" Obj="tickedInputs" Value="%s"/>\n <SETTING ID="2" Obj="bitsPerSample" Value="24"/>\n <SETTING ID="3" Obj="remotePage" Value="%s"/>\n <SETTING ID="4" Obj="remotePort" Value="%s"/>\n <SETTING ID="5" Obj="remoteSecret" Value="%s"/>\n</vrSettings>\n' \
        "$client" "$(seq -s, 0 $((n - 1)))" "$page" "$port" "$secret" >"$home/.config/Orlenzia/Veltra Recorder/Settings.xml"
    env -i HOME="$home" JACK_DEFAULT_SERVER="$JACK_DEFAULT_SERVER" "$app" --headless "$@" >"$home/recorder.log" 2>&1 &
    recorder=$!
    pids+=("$recorder")
}

stop_recorder() { kill -TERM "$recorder"; wait "$recorder" 2>/dev/null; }

# measure PID SECONDS: percent of one core over SECONDS
measure() { local a b; a=$(ticks "$1"); sleep "$2"; b=$(ticks "$1"); awk -v t=$((b - a)) -v hz="$hz" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

printf '%-8s %10s %10s %10s %10s %8s %s\n' channels "idle %" "page %" "rec" "jc" "rec/jc" "recorded"
for n in $channel_counts; do
    client=VeltraMusic$n
    "$VELTRA_TEST_SIGNAL_BIN" --name "$client" --channels "$n" --music --ready-file "$logs/$client.ready" >"$logs/$client.log" 2>&1 </dev/null &
    pids+=($!)
    for ((i = 0; i < 600; ++i)); do [ -e "$logs/$client.ready" ] && break; sleep 0.05; done

    start_recorder "$n" 0
    sleep 5
    idle=$(measure "$recorder" "$idle_seconds")
    stop_recorder

    start_recorder "$n" 1
    sleep 5
    curl -sN "http://127.0.0.1:$port/r/$secret/events" >/dev/null 2>&1 &
    stream=$!
    sleep 2
    page=$(measure "$recorder" "$idle_seconds")
    kill "$stream" 2>/dev/null
    stop_recorder

    # jack_capture and the recorder record the same ports over the same time.
    (
        jack_capture --disable-console --no-stdin --bitdepth 24 --channels "$n" --port "$client:out_*" "$logs/jc-$n.wav" \
            >"$logs/jc-$n.log" 2>&1 </dev/null &
        jc=$!
        echo $jc >"$logs/jc-$n.pid"
        wait $jc
        times >"$logs/jc-$n.times"
    ) &
    wrapper=$!
    start_recorder "$n" 0 --record
    sleep 3
    a=$(ticks "$recorder")
    sleep "$record_seconds"
    b=$(ticks "$recorder")
    stop_recorder
    kill -TERM "$(cat "$logs/jc-$n.pid")"
    wait $wrapper

    recorded=$(wav_frames "$home/Documents/Orlenzia/Veltra Recorder/Track/Track01.wav")
    jc_cpu=$(sed -n 2p "$logs/jc-$n.times" | { read -r u s; echo "$(to_seconds "$u") $(to_seconds "$s")"; } | awk '{ printf "%.3f", $1 + $2 }')
    jc_frames=$(wav_frames "$logs/jc-$n.wav")
    awk -v n="$n" -v idle="$idle" -v page="$page" -v t=$((b - a)) -v hz="$hz" -v s="$record_seconds" \
        -v cpu="$jc_cpu" -v frames="$jc_frames" -v recorded="$recorded" \
        'BEGIN {
            rec = t / hz * 1000 / (s * n)
            jc = frames > 0 ? cpu * 1000 / (frames / 48000 * n) : 0
            printf "%-8d %10s %10s %10.4f %10.4f %8.2f %.1f s per file\n", n, idle, page, rec, jc, (jc > 0 ? rec / jc : 0), recorded / 48000
        }'
    rm -f "$logs/jc-$n.wav"
done
