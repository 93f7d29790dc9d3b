#!/usr/bin/env bash
# CPU the recorder uses while idle with a device open: the real program with
# a JACK test device of CHANNELS channels chosen (so it shows that many
# meters), nothing recording, measured over SECONDS_TO_MEASURE.
#
#   taskset -c 13,14 bench/idle_cpu.sh [BUILD_DIR]
#
# BUILD_DIR must be a Release or RelWithDebInfo build; with none given, the
# first of build-release, build-bench and build that is one (bench/lib.sh).
# The lines it prints first are read by prerecord_idle.sh; the table at the
# end has the ratio to the bare JUCE window (goal with 32 moving meters: at
# most 1.25).
#
# Environment:
#   SECONDS_TO_MEASURE   default 30
#   CHANNELS             the test device's channels, 1..64 (default 4)
#   MUSIC=1              the device plays levels that move as music does
#                        (default: the steady test signal, whose meters stand still)
#   TICK_ALL=1           every channel ticked (default: none)
#   PRE_RECORD           pre-record seconds: 0 (default, off), 2, 5 or 10; it
#                        keeps the ticked channels, so set TICK_ALL=1 with it
#   PERF_DATA=FILE       also record a profile of the recorder over those seconds
#                        (perf record -g), for: perf report -i FILE --sort comm,dso,sym
#   BARE=0               do not run the bare JUCE window beside it (by default an
#                        empty JUCE window with the same device open runs at the
#                        same time, measured over the same seconds: the floor)
#   VELTRA_TEST_SIGNAL_BIN   the test client (default: BUILD_DIR's, else build-bench's
#                        or build's; MUSIC=1 needs one that knows --music)
#
# Only one copy of the program runs per machine: waits while another runs.
#
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
bench_find_build "${1:-}" >&2 || exit 2
buildDir=$BENCH_BUILD
seconds=${SECONDS_TO_MEASURE:-30}
channels=${CHANNELS:-4}
music=${MUSIC:-0}
tickAll=${TICK_ALL:-0}
preRecord=${PRE_RECORD:-0}
bare=${BARE:-1}
bareApp="$buildDir/bench/veltra_bare_juce_window"
app=$BENCH_APP
lister="$buildDir/tests/e2e/veltra_e2e_list_devices"

if [ -z "${VELTRA_TEST_SIGNAL_BIN:-}" ]; then
    for b in "$buildDir" "$root/build-bench" "$root/build"; do
        bin=$b/tests/signal/veltra-test-signal
        [ -x "$bin" ] || continue
        if [ "$music" = 1 ] && ! "$bin" --help 2>&1 | grep -q -- --music; then continue; fi
        export VELTRA_TEST_SIGNAL_BIN=$bin
        break
    done
fi

for ((i = 0; i < 600; ++i)); do
    pgrep -x VeltraRecorder >/dev/null || break
    [ "$i" -eq 0 ] && echo "idle_cpu: waiting while another VeltraRecorder runs" >&2
    sleep 1
done

source "$root/scripts/test-services.sh"
work=$(mktemp -d /tmp/veltra-idle-XXXXXX)
cleanup()
{
    if [ -n "${appPid:-}" ]; then kill "$appPid" 2>/dev/null; wait "$appPid" 2>/dev/null || true; fi
    if [ -n "${barePid:-}" ]; then kill "$barePid" 2>/dev/null; wait "$barePid" 2>/dev/null || true; fi
    if [ -n "${signalPid:-}" ]; then kill "$signalPid" 2>/dev/null; wait "$signalPid" 2>/dev/null || true; fi
    services_stop
    rm -rf "$work"
}
trap cleanup EXIT
services_start "$buildDir" "$work/logs" >/dev/null 2>&1 || { echo "the test services did not start"; exit 1; }
signal_stop VeltraTestSignal
signal_stop VeltraTestSignal32
client=VeltraIdle$channels
signalArgs=()
[ "$music" = 1 ] && signalArgs=(--music)
"$VELTRA_TEST_SIGNAL_BIN" --name "$client" --channels "$channels" "${signalArgs[@]}" --ready-file "$work/signal.ready" \
    >"$work/logs/signal-$client.log" 2>&1 </dev/null &
signalPid=$!
for ((i = 0; i < 600; ++i)); do [ -e "$work/signal.ready" ] && break; sleep 0.05; done

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME/Orlenzia/Veltra Recorder" "$HOME/Documents"

id=$("$lister" 2>/dev/null | grep -n -x "JACK - $client" | cut -d: -f1)
[ -n "$id" ] || { echo "idle_cpu: the device \"JACK - $client\" is not listed"; exit 1; }
ticked=
[ "$tickAll" = 1 ] && ticked=$(seq -s, 0 $((channels - 1)))
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<vrSettings>\r\n  <SETTING ID="0" Obj="devicePosition" Value="%s"/>\r\n  <SETTING ID="1" Obj="tickedInputs" Value="%s"/>\r\n  <SETTING ID="2" Obj="preRecordSeconds" Value="%s"/>\r\n</vrSettings>\r\n' "$id" "$ticked" "$preRecord" \
    > "$XDG_CONFIG_HOME/Orlenzia/Veltra Recorder/Settings.xml"

"$app" >/dev/null 2>&1 &
appPid=$!
if [ "$bare" = 1 ]; then
    [ -x "$bareApp" ] || { echo "idle_cpu: $bareApp is missing (configure with -DVELTRA_BUILD_BENCHMARKS=ON, or BARE=0)"; exit 1; }
    "$bareApp" "JACK - $client" >"$work/logs/bare.log" 2>&1 &
    barePid=$!
fi
sleep 5

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks "$appPid")
[ "$bare" = 1 ] && bareBefore=$(ticks "$barePid")
if [ -n "${PERF_DATA:-}" ]; then
    perf record -q -g -o "$PERF_DATA" -p "$appPid" -- sleep "$seconds" >/dev/null 2>&1
else
    sleep "$seconds"
fi
after=$(ticks "$appPid")
[ "$bare" = 1 ] && bareAfter=$(ticks "$barePid")
rssKb=$(awk '/^VmRSS/ { print $2 }' "/proc/$appPid/status")

awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v rss="$rssKb" \
    -v n="$channels" -v sig="$([ "$music" = 1 ] && echo "moving levels" || echo "steady test signal")" \
    -v how="$([ "$tickAll" = 1 ] && echo "all ticked" || echo "none ticked"), pre-record $([ "$preRecord" = 0 ] && echo off || echo "$preRecord s")" \
    'BEGIN { printf "idle CPU with a %d-channel JACK test device open (%s; %s): %.2f %% of one core (%.2f s over %d s), resident memory %.1f MB\n", n, sig, how, 100 * t / hz / s, t / hz, s, rss / 1024 }'

if [ "$bare" = 1 ]; then
    grep -q '^OPEN' "$work/logs/bare.log" || { echo "idle_cpu: the bare JUCE window did not open the device:"; cat "$work/logs/bare.log"; exit 1; }
    awk -v t=$((after - before)) -v b=$((bareAfter - bareBefore)) -v hz="$hz" -v s="$seconds" \
        'BEGIN { printf "bare JUCE window, same device, same seconds: %.2f %% of one core; the recorder is %.2f points above it (%.2f x)\n", 100 * b / hz / s, 100 * (t - b) / hz / s, (b > 0 ? t / b : 0) }'
fi

cpu=$(awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }')
bench_row "recorder, % of one core" "$cpu"
bench_row "recorder, resident MB" "$(awk -v r="$rssKb" 'BEGIN { printf "%.1f", r / 1024 }')"
if [ "$bare" = 1 ]; then
    goal=()
    [ "$music" = 1 ] && [ "$channels" -ge 32 ] && goal=("<=" 1.25)
    bench_row "bare JUCE window, % of one core" "$(awk -v b=$((bareAfter - bareBefore)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * b / hz / s }')"
    bench_row "recorder / bare JUCE window" "$(awk -v t=$((after - before)) -v b=$((bareAfter - bareBefore)) 'BEGIN { printf "%.2f", (b > 0 ? t / b : 0) }')" "${goal[@]}"
fi
bench_table "Idle with a ${channels}-channel JACK device open ($BENCH_BUILD, $BENCH_BUILD_TYPE): $([ "$music" = 1 ] && echo "moving levels" || echo "steady signal"), $([ "$tickAll" = 1 ] && echo "all ticked" || echo "none ticked"), over $seconds s"
