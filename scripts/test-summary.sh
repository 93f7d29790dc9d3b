#!/usr/bin/env bash
# test-summary.sh LOG_DIR [slowest|failed]
#
# Reads the lane logs of a test run (LOG_DIR/lane-NAME.log, written by
# scripts/test.sh) and prints either the slowest ten tests of the run, with
# their lane and group, or every failed test with its lane, group and the
# place in the log that holds its output. Tests run by CTest are read from
# CTest's lines ("Test #N: NAME ... Passed 7.07 sec"); test programs run
# directly (sanitizers, qemu) from GoogleTest's ("[       OK ] NAME (N ms)").
set -euo pipefail
logDir=${1:?usage: test-summary.sh LOG_DIR [slowest|failed]}
what=${2:-failed}

# One line per test: seconds, result, lane, group, log:line, name.
tests()
{
    local log lane
    for log in "$logDir"/lane-*.log; do
        [ -e "$log" ] || continue
        lane=$(basename "$log" .log)
        lane=${lane#lane-}
        awk -v lane="$lane" -v logFile="$log" '
            /^===== / { group = substr ($0, 7); inCtest = 0; next }
            /^Test project / { inCtest = 1 }
            # CTest: " 3/78 Test  #73: core.X ......***Failed    5.15 sec"
            match ($0, /Test +#[0-9]+: [^ ]+ /) {
                name = $0; sub (/^.*Test +#[0-9]+: /, "", name); sub (/ .*$/, "", name)
                secs = $0; sub (/ sec$/, "", secs); sub (/^.* /, "", secs)
                result = ($0 ~ /Passed/) ? "passed" : "FAILED"
                if ($0 ~ /Timeout/) result = "FAILED (timeout)"
                if (secs !~ /^[0-9.]+$/) secs = 0
                printf "%s\t%s\t%s\t%s\t%s:%d\t%s\n", secs, result, lane, group, logFile, NR, name
                next
            }
            # GoogleTest, run directly: "[       OK ] Suite.Name (1316 ms)"
            # (In a CTest group such lines repeat the output of a failed test.)
            ! inCtest && (/^\[       OK \] .* \([0-9]+ ms\)$/ || /^\[  FAILED  \] .* \([0-9]+ ms\)$/) {
                name = $4
                ms = $0; sub (/ ms\)$/, "", ms); sub (/^.*\(/, "", ms)
                result = ($0 ~ /FAILED/) ? "FAILED" : "passed"
                printf "%.2f\t%s\t%s\t%s\t%s:%d\t%s\n", ms / 1000, result, lane, group, logFile, NR, name
            }' "$log"
    done
}

case "$what" in
    slowest)
        echo "The slowest ten tests (seconds, lane: group):"
        tests | sort -t$'\t' -k1,1 -g -r |
            awk -F'\t' 'NR <= 10 { printf "  %8.1f  %-70s %s: %s\n", $1, $6, $3, $4 }'
        ;;
    failed)
        failed=$(tests | awk -F'\t' '$2 != "passed"')
        if [ -n "$failed" ]; then
            echo "Failed tests (name, result, lane: group, the log and line that hold its output):"
            awk -F'\t' '{ printf "  %s  %s  in %s: %s  (%s)\n", $6, $2, $3, $4, $5 }' <<<"$failed"
        fi
        ;;
esac
