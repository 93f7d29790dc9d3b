#!/usr/bin/env bash
# What pre-record adds to the idle recorder: the real program with a JACK
# test device of 8 and of 32 channels, every channel ticked, nothing
# recording, pre-record off and at 10 s (the most memory), measured in turns
# (off, on, off, on ...) in one run so that both see the same machine.
#
#   bench/prerecord_idle.sh [BUILD_DIR]
#
# Environment:
#   ROUNDS               turns of off and on per channel count (default 3)
#   SECONDS_TO_MEASURE   per turn (default 30)
#   PRE_RECORD           the seconds measured against off (default 10)
#
# Prints each turn, then per channel count the mean CPU off and on, in % of
# one core, and what pre-record adds (the goal: under 0.5 % of a core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
bench_find_build "${1:-}" || exit 2
buildDir=$BENCH_BUILD
rounds=${ROUNDS:-3}
preRecord=${PRE_RECORD:-10}
results=$(mktemp /tmp/veltra-prerecord-XXXXXX)
trap 'rm -f "$results"' EXIT

for channels in 8 32; do
    for ((round = 1; round <= rounds; ++round)); do
        for pre in 0 "$preRecord"; do
            line=$(CHANNELS=$channels TICK_ALL=1 PRE_RECORD=$pre "$root/bench/idle_cpu.sh" "$buildDir" 2>/dev/null | head -n 1)
            echo "$line"
            cpu=$(sed -E 's/.*: ([0-9.]+) % of one core.*/\1/' <<<"$line")
            rss=$(sed -E 's/.*resident memory ([0-9.]+) MB.*/\1/' <<<"$line")
            echo "$channels $pre $cpu $rss" >>"$results"
        done
    done
done

for channels in 8 32; do
    mean() { awk -v c="$channels" -v on="$1" -v f="$2" '$1 == c && (($2 > 0) == on) { t += $f; n++ } END { printf "%.2f", (n ? t / n : 0) }' "$results"; }
    off=$(mean 0 3); on=$(mean 1 3)
    bench_row "$channels ch: idle, pre-record off, % of one core" "$off"
    bench_row "$channels ch: idle, pre-record $preRecord s, % of one core" "$on"
    bench_row "$channels ch: added by pre-record, points" "$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", a - b }')" "<" 0.5
    bench_row "$channels ch: resident MB off / on" "$(mean 0 4) / $(mean 1 4)"
done
bench_table "What pre-record adds to the idle recorder ($BENCH_BUILD, $BENCH_BUILD_TYPE): every channel ticked, $rounds turns"
