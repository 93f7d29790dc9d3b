#!/usr/bin/env bash
# CPU the recorder uses while idle with a device open: the real program with
# the JACK test device chosen, nothing recording, measured over SECONDS.
#
#   bench/idle_cpu.sh [BUILD_DIR]            (SECONDS_TO_MEASURE=30 by default)
#
# To compare status timer ticks, configure a build with -DVELTRA_TIMER_PERIOD_MS=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
buildDir=$(cd "${1:-$root/build}" && pwd)
seconds=${SECONDS_TO_MEASURE:-30}
app="$buildDir/VeltraRecorder_artefacts/RelWithDebInfo/VeltraRecorder"
lister="$buildDir/tests/e2e/veltra_e2e_list_devices"

source "$root/scripts/test-services.sh"
work=$(mktemp -d /tmp/veltra-idle-XXXXXX)
cleanup()
{
    if [ -n "${appPid:-}" ]; then kill "$appPid" 2>/dev/null; wait "$appPid" 2>/dev/null || true; fi
    services_stop
    rm -rf "$work"
}
trap cleanup EXIT
services_start "$buildDir" "$work/logs" >/dev/null 2>&1 || { echo "the test services did not start"; exit 1; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME/Orlenzia/Veltra Recorder" "$HOME/Documents"

id=$("$lister" 2>/dev/null | grep -n -x "JACK - VeltraTestSignal" | cut -d: -f1)
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<vrSettings>\r\n  <SETTING ID="0" Obj="deviceAsioCombo" Value="%s"/>\r\n</vrSettings>\r\n' "$id" \
    > "$XDG_CONFIG_HOME/Orlenzia/Veltra Recorder/Settings.xml"

"$app" >/dev/null 2>&1 &
appPid=$!
sleep 5

ticks() { awk '{ print $14 + $15 }' "/proc/$appPid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)

awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "idle CPU with the JACK test device open: %.1f %% of one core (%.2f s over %d s)\n", 100 * t / hz / s, t / hz, s }'
