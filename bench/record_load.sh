#!/usr/bin/env bash
# Recording load: records N channels at 24 bit from the JACK test client and
# reports, per channel count, the recorder's CPU time per recorded
# channel-second, its peak memory, whether any write error or lost sample
# occurred (every file is checked sample by sample), and the time from Stop
# until every file is closed (with a driver older than the recording engine:
# until the "Please wait..." overlay hides).
#
#   cmake --build build --target veltra_record_load veltra-test-signal
#   bench/record_load.sh [BUILD_DIR]          (a Release or RelWithDebInfo build;
#                                             none given: bench/lib.sh finds one)
#
# Environment:
#   SECONDS       recording length per run (default 60)
#   CHANNELS      channel counts to run, from 1 to 64 (default "8 32 64")
#   IDLE_SECONDS  idle measurement (device open, nothing recorded) before each
#                 recording, subtracted for the "above idle" figure (default 5)
#   VELTRA_JACK_RATE, VELTRA_JACK_PERIOD   the test server's sample rate and
#                 period (default 48000 and 1024)
#
# The long run of 64 channels at 96 kHz:
#   VELTRA_JACK_RATE=96000 VELTRA_JACK_PERIOD=256 CHANNELS=64 SECONDS=600 bench/record_load.sh build
#
# Starts its own Xvfb, JACK server (dummy driver) and the
# 64-channel test-signal client "VeltraTestSignal64", and stops them at the end.
# Each channel count runs in a process of its own (bench/RecordLoad.cpp) with a
# temporary home, so its peak memory is its own. Exits non-zero if any run
# had a write error, a bad file or a message box.
#
# "JACK xruns" counts the cycles the JACK server reported as late while
# recording. The server runs without real-time scheduling, so on a busy
# machine a cycle can come late; the test client's signal then jumps by a
# period and the file check reports it at that sample. A bad file with no
# xrun is the recorder's fault.

# Bash counts SECONDS up from the value it finds in the environment: read it first.
seconds_given=$SECONDS
record_seconds=60
[ "$seconds_given" -gt 0 ] 2>/dev/null && record_seconds=$seconds_given
channel_counts=${CHANNELS:-8 32 64}
idle_seconds=${IDLE_SECONDS:-5}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
# shellcheck source=lib.sh
source "$here/lib.sh"
bench_find_build "${1:-}" || exit 2
build=$BENCH_BUILD
driver=$build/bench/veltra_record_load

if [ ! -x "$driver" ]; then
    echo "record_load: $driver not found; build the target veltra_record_load first" >&2
    exit 2
fi

for n in $channel_counts; do
    if ! [ "$n" -ge 1 ] 2>/dev/null || [ "$n" -gt 64 ]; then
        echo "record_load: channel count '$n' is not between 1 and 64" >&2
        exit 2
    fi
done

# shellcheck source=../scripts/test-services.sh
source "$root/scripts/test-services.sh"
trap services_stop EXIT

logs=$(mktemp -d /tmp/veltra-record-load.XXXXXX)

if ! services_start "$build" "$logs"; then
    echo "record_load: the test services did not start (logs in $logs)" >&2
    exit 2
fi

# Only the 64-channel client plays: the smaller ones would only add load.
signal_stop VeltraTestSignal
signal_stop VeltraTestSignal32

if ! signal_start VeltraTestSignal64 64; then
    echo "record_load: the 64-channel test client did not start (logs in $logs)" >&2
    exit 2
fi

echo "recording ${record_seconds} s per run, 24 bit, channels: $channel_counts"
results=()
status=0

for n in $channel_counts; do
    echo
    echo "== $n channels"
    out="$logs/run-$n.txt"
    "$driver" --device "JACK - VeltraTestSignal64" --channels "$n" --seconds "$record_seconds" \
              --idle "$idle_seconds" --bits 24 >"$out" 2>"$logs/run-$n.err"
    rc=$?
    grep -v '^RESULT ' "$out"
    [ $rc -eq 0 ] || { status=1; echo "(run failed with status $rc; see $logs/run-$n.err)"; }

    line=$(grep '^RESULT ' "$out" | tail -n 1)
    if [ -z "$line" ]; then
        results+=("$n - - - - - - - failed")
        continue
    fi

    # key=value pairs into an associative array
    declare -A r=()
    for pair in ${line#RESULT }; do r[${pair%%=*}]=${pair#*=}; done

    lost="no"
    if [ "${r[bad_files]}" != "0" ]; then
        lost="yes (${r[bad_files]} files"
        [ -n "${r[jump_places]:-}" ] && lost="$lost; jumps at ${r[jump_places]} places, ${r[jumps_off_boundary]} off period boundaries"
        lost="$lost)"
    fi
    results+=("$n ${r[recorded_s]} ${r[ms_per_ch_s]} ${r[net_ms_per_ch_s]} ${r[peak_mib]} ${r[stop_to_closed_ms]:-${r[stop_to_hidden_ms]}} ${r[write_error]} ${r[xruns]} $lost")
    unset r
done

for row in "${results[@]}"; do
    # shellcheck disable=SC2086
    set -- $row
    if [ "$9" = failed ]; then bench_row "$1 ch: run" failed; continue; fi
    bench_row "$1 ch: recorded s" "$2"
    bench_row "$1 ch: CPU ms per channel-second" "$3"
    bench_row "$1 ch: above idle, CPU ms per channel-second" "$4"
    bench_row "$1 ch: peak memory MiB" "$5"
    bench_row "$1 ch: stop to every file closed, ms" "$6"
    bench_row "$1 ch: write error" "$7"
    bench_row "$1 ch: JACK xruns" "$8"
    bench_row "$1 ch: lost or wrong samples" "${*:9}"
done
bench_table "Recording load ($build, $BENCH_BUILD_TYPE): ${VELTRA_JACK_RATE} Hz, 24 bit, JACK dummy driver, ${VELTRA_JACK_PERIOD}-frame periods, ${record_seconds} s"

exit $status
