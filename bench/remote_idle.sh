#!/usr/bin/env bash
# CPU the recorder uses while idle with the remote control's page server off,
# on with no page open, and on with one page open (headless chromium showing
# it, its status stream running), in one run, side by side. The real program
# with the 4-channel JACK test device open, two channels ticked, nothing
# recording; each case measured over SECONDS_TO_MEASURE.
#
#   taskset -c 13,14 bench/remote_idle.sh [BUILD_DIR]
#
# BUILD_DIR: a Release or RelWithDebInfo build (bench/lib.sh finds one when
# none is given).
#
# Environment: SECONDS_TO_MEASURE (default 30), ROUNDS (default 1: each case
# once per round, the cases in turn).
#
# Goal: the server adds less than 0.5 % of a core with no page open and less
# than 2 % with one page open.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
bench_find_build "${1:-}" || exit 2
buildDir=$BENCH_BUILD
seconds=${SECONDS_TO_MEASURE:-30}
rounds=${ROUNDS:-1}
app=$BENCH_APP
lister="$buildDir/tests/e2e/veltra_e2e_list_devices"
port=18571
secret=00112233445566778899aabbccddeeff

for ((i = 0; i < 600; ++i)); do
    pgrep -x VeltraRecorder >/dev/null || break
    [ "$i" -eq 0 ] && echo "remote_idle: waiting while another VeltraRecorder runs" >&2
    sleep 1
done

source "$root/scripts/test-services.sh"
work=$(mktemp -d /tmp/veltra-remote-idle-XXXXXX)
stopApp()
{
    if [ -n "${browserPid:-}" ]; then kill "$browserPid" 2>/dev/null; wait "$browserPid" 2>/dev/null || true; browserPid=; fi
    if [ -n "${appPid:-}" ]; then kill "$appPid" 2>/dev/null; wait "$appPid" 2>/dev/null || true; appPid=; fi
}
cleanup()
{
    stopApp
    services_stop
    rm -rf "$work"
}
trap cleanup EXIT
services_start "$buildDir" "$work/logs" >/dev/null 2>&1 || { echo "the test services did not start"; exit 1; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
settingsDir="$XDG_CONFIG_HOME/Orlenzia/Veltra Recorder"
mkdir -p "$settingsDir" "$HOME/Documents"

id=$("$lister" 2>/dev/null | grep -n -x "JACK - VeltraTestSignal" | cut -d: -f1)
[ -n "$id" ] || { echo "remote_idle: the device \"JACK - VeltraTestSignal\" is not listed"; exit 1; }

writeSettings()
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<vrSettings>\n  <SETTING ID="0" Obj="devicePosition" Value="%s"/>\n  <SETTING ID="1" Obj="device" Value="JACK - VeltraTestSignal"/>\n  <SETTING ID="2" Obj="tickedInputs" Value="0,1"/>\n  <SETTING ID="3" Obj="remotePage" Value="%s"/>\n  <SETTING ID="4" Obj="remotePort" Value="%s"/>\n  <SETTING ID="5" Obj="remoteSecret" Value="%s"/>\n</vrSettings>\n' \
        "$id" "$1" "$port" "$secret" > "$settingsDir/Settings.xml"
}

hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$appPid/stat"; }

declare -A total
measure()   # case-name page(0/1) browser(0/1)
{
    writeSettings "$2"
    "$app" >/dev/null 2>&1 &
    appPid=$!
    sleep 5
    if [ "$3" = 1 ]; then
        chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
            --disable-background-networking --disable-component-update --disable-sync \
            --user-data-dir="$work/chromium" --remote-debugging-port=0 --window-size=360,740 \
            "http://127.0.0.1:$port/r/$secret/" >/dev/null 2>&1 &
        browserPid=$!
        sleep 5
    fi
    local before after
    before=$(ticks)
    sleep "$seconds"
    after=$(ticks)
    total[$1]=$(( ${total[$1]:-0} + after - before ))
    stopApp
    sleep 1
}

for ((r = 0; r < rounds; ++r)); do
    measure off 0 0
    measure on-no-page 1 0
    measure on-one-page 1 1
done

for c in off on-no-page on-one-page; do
    awk -v t="${total[$c]}" -v hz="$hz" -v s=$((seconds * rounds)) -v c="$c" \
        'BEGIN { printf "remote_idle: page server %-12s %.2f %% of one core (%.2f s over %d s)\n", c, 100 * t / hz / s, t / hz, s }'
done
awk -v off="${total[off]}" -v on="${total[on-no-page]}" -v page="${total[on-one-page]}" -v hz="$hz" -v s=$((seconds * rounds)) \
    'BEGIN { printf "remote_idle: the server adds %.2f %% of a core with no page open (goal < 0.5), %.2f %% with one page open (goal < 2)\n", 100 * (on - off) / hz / s, 100 * (page - off) / hz / s }'

pct() { awk -v t="$1" -v hz="$hz" -v s=$((seconds * rounds)) 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }
bench_row "page server off, % of one core" "$(pct "${total[off]}")"
bench_row "page server on, no page open, % of one core" "$(pct "${total[on-no-page]}")"
bench_row "page server on, one page open, % of one core" "$(pct "${total[on-one-page]}")"
bench_row "added with no page open, points" "$(pct $(( ${total[on-no-page]} - ${total[off]} )))" "<" 0.5
bench_row "added with one page open, points" "$(pct $(( ${total[on-one-page]} - ${total[off]} )))" "<" 2
bench_table "The page server's idle cost ($BENCH_BUILD, $BENCH_BUILD_TYPE): 4-channel JACK device, two ticked, $((seconds * rounds)) s per case"
