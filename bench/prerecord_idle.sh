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
buildDir=${1:-$root/build}
rounds=${ROUNDS:-3}
preRecord=${PRE_RECORD:-10}
results=$(mktemp /tmp/veltra-prerecord-XXXXXX)
trap 'rm -f "$results"' EXIT

for channels in 8 32; do
    for ((round = 1; round <= rounds; ++round)); do
        for pre in 0 "$preRecord"; do
            line=$(CHANNELS=$channels TICK_ALL=1 PRE_RECORD=$pre "$root/bench/idle_cpu.sh" "$buildDir")
            echo "$line"
            cpu=$(sed -E 's/.*: ([0-9.]+) % of one core.*/\1/' <<<"$line")
            rss=$(sed -E 's/.*resident memory ([0-9.]+) MB.*/\1/' <<<"$line")
            echo "$channels $pre $cpu $rss" >>"$results"
        done
    done
done

echo
awk -v pre="$preRecord" '
    { key = $1 " " ($2 > 0 ? "on" : "off"); cpu[key] += $3; rss[key] += $4; n[key]++ }
    END {
        printf "| channels | pre-record | idle CPU, %% of one core (mean) | resident memory, MB (mean) |\n|---|---|---|---|\n"
        split("8 32", counts, " ")
        for (i = 1; i <= 2; ++i) {
            c = counts[i]
            off = c " off"; on = c " on"
            printf "| %s | off | %.2f | %.1f |\n", c, cpu[off] / n[off], rss[off] / n[off]
            printf "| %s | %d s | %.2f | %.1f |\n", c, pre, cpu[on] / n[on], rss[on] / n[on]
            printf "| %s | added | %+.2f | %+.1f |\n", c, cpu[on] / n[on] - cpu[off] / n[off], rss[on] / n[on] - rss[off] / n[off]
        }
    }' "$results"
