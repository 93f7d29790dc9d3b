#!/usr/bin/env bash
# The recorder's CPU cost beside jack_capture's, on the same JACK ports in one
# run: for each channel count N, a test client plays N channels of noise
# whose levels move as music does; jack_capture (Debian's jack-capture, as it
# is, 24-bit WAV, its console meter off) records those N ports for the whole
# of the recorder's run, while the recorder (bench/RecordLoad.cpp) opens the
# same client as its device (so it shows exactly N meters), shows the meters
# for IDLE_SECONDS with nothing recorded, then records all N channels for
# SECONDS. Printed per N:
#
#   rec       the recorder's CPU time per recorded channel-second while
#             recording (with its meters running, finalising included)
#   meters    its CPU time per channel-second while only showing the meters
#   jc        jack_capture's CPU time per recorded channel-second (its whole
#             life, finalising included)
#   (rec-meters)/jc   goal: at most 0.8 at 32 and 64 channels
#   rec/jc            goal: at most 1.5
#   peak memory of each (the recorder's VmHWM, jack_capture's ru_maxrss)
#   files     both takes checked sample by sample against the noise the
#             client fed (bench/veltra_bench_check_files --signal music)
#
#   taskset -c 0,1 bench/versus_jack_capture.sh BUILD_DIR [BUILD_DIR...]
#
# Several build folders run one after the other for each N, in the same run
# and beside the same jack_capture, e.g. the program before and after a change:
#   bench/versus_jack_capture.sh /work/before-build build-bench
# A build folder needs bench/veltra_record_load (any version of the driver
# works). The test client is taken from the first of the given build folders,
# build-bench and build whose veltra-test-signal knows --music
# (or VELTRA_TEST_SIGNAL_BIN).
#
# Environment:
#   SECONDS             recording length per run (default 60)
#   CHANNELS            channel counts (default "8 32 64")
#   IDLE_SECONDS        meters-only measurement before each recording (default 20)
#   VELTRA_JACK_RATE    (default 48000)   VELTRA_JACK_PERIOD (default 256)
#   PERF_DATA=PREFIX    also record a profile of each recorder run (perf record -g)
#                       into PREFIX-<build>-<N>.perf
#
# CPU times are user plus system time of the recorder's or jack_capture's own
# process; the JACK server, the test client and the X server are not counted
# for either. The machine's load average is printed before each run: on a
# busy machine repeat the run. Each build folder must be a Release or
# RelWithDebInfo build (bench/lib.sh); its type is printed.

seconds_given=$SECONDS
record_seconds=60
[ "$seconds_given" -gt 0 ] 2>/dev/null && record_seconds=$seconds_given
channel_counts=${CHANNELS:-8 32 64}
idle_seconds=${IDLE_SECONDS:-20}
export VELTRA_JACK_RATE=${VELTRA_JACK_RATE:-48000}
export VELTRA_JACK_PERIOD=${VELTRA_JACK_PERIOD:-256}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")

if [ $# -eq 0 ]; then
    echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2
    exit 2
fi

# shellcheck source=lib.sh
source "$here/lib.sh"

builds=()
declare -A build_types=()
for b in "$@"; do
    if [ ! -x "$b/bench/veltra_record_load" ]; then
        echo "versus_jack_capture: $b/bench/veltra_record_load not found; build the target veltra_record_load" >&2
        exit 2
    fi
    if ! type=$(bench_build_type "$b"); then
        echo "versus_jack_capture: $b is not a Release or RelWithDebInfo build" >&2
        exit 2
    fi
    b=$(cd "$b" && pwd)
    builds+=("$b")
    build_types[$b]=$type
    echo "build: $b ($type)"
done
checker=${builds[0]}/bench/veltra_bench_check_files
[ -x "$checker" ] || { echo "versus_jack_capture: $checker not found; build the target veltra_bench_check_files" >&2; exit 2; }

for n in $channel_counts; do
    if ! [ "$n" -ge 1 ] 2>/dev/null || [ "$n" -gt 64 ]; then
        echo "versus_jack_capture: channel count '$n' is not between 1 and 64" >&2
        exit 2
    fi
done

# jack_capture is only needed here: install it when it is missing.
if ! command -v jack_capture >/dev/null; then
    echo "versus_jack_capture: installing Debian's jack-capture" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y --no-install-recommends jack-capture >&2 || exit 2
fi

# A test client that can play moving levels.
if [ -z "${VELTRA_TEST_SIGNAL_BIN:-}" ]; then
    for b in "${builds[@]}" "$root/build-bench" "$root/build"; do
        bin=$b/tests/signal/veltra-test-signal
        if [ -x "$bin" ] && "$bin" --help 2>&1 | grep -q -- --music; then
            VELTRA_TEST_SIGNAL_BIN=$bin
            break
        fi
    done
fi
if [ -z "${VELTRA_TEST_SIGNAL_BIN:-}" ]; then
    echo "versus_jack_capture: no veltra-test-signal with --music; build the target veltra-test-signal" >&2
    exit 2
fi
export VELTRA_TEST_SIGNAL_BIN

# shellcheck source=../scripts/test-services.sh
source "$root/scripts/test-services.sh"

logs=$(mktemp -d /tmp/veltra-versus.XXXXXX)
music_pid=""
cleanup()
{
    if [ -n "$music_pid" ]; then kill "$music_pid" 2>/dev/null; wait "$music_pid" 2>/dev/null; fi
    services_stop
}
trap cleanup EXIT

if ! services_start "${builds[0]}" "$logs"; then
    echo "versus_jack_capture: the test services did not start (logs in $logs)" >&2
    exit 2
fi

# Only the music client plays.
signal_stop VeltraTestSignal
signal_stop VeltraTestSignal32

# Frames in the data chunk of a WAV file (RIFF or WAVE_FORMAT_EXTENSIBLE).
wav_frames()
{
    python3 - "$1" <<'EOF'
import struct, sys
with open(sys.argv[1], 'rb') as f:
    f.read(12)
    channels, block, frames = 0, 0, 0
    while True:
        head = f.read(8)
        if len(head) < 8:
            break
        cid, size = head[:4], struct.unpack('<I', head[4:])[0]
        if cid == b'fmt ':
            fmt = f.read(size)
            channels, block = struct.unpack('<H', fmt[2:4])[0], struct.unpack('<H', fmt[12:14])[0]
            f.seek(size & 1, 1)
        elif cid == b'data':
            frames = size // block if block else 0
            break
        else:
            f.seek(size + (size & 1), 1)
print(frames)
EOF
}

echo "recorder vs jack_capture: ${record_seconds} s per run after ${idle_seconds} s of meters only," \
     "24 bit, ${VELTRA_JACK_RATE} Hz, ${VELTRA_JACK_PERIOD}-frame periods, channels: $channel_counts"
echo "test client: $VELTRA_TEST_SIGNAL_BIN --music; logs in $logs"
status=0
declare -A rows=()

for n in $channel_counts; do
    client=VeltraMusic$n
    ready=$logs/$client.ready
    "$VELTRA_TEST_SIGNAL_BIN" --name "$client" --channels "$n" --music --ready-file "$ready" \
        >"$logs/$client.log" 2>&1 </dev/null &
    music_pid=$!
    for ((i = 0; i < 600; ++i)); do [ -e "$ready" ] && break; sleep 0.05; done
    if [ ! -e "$ready" ]; then
        echo "versus_jack_capture: the test client $client did not start (see $logs/$client.log)" >&2
        exit 2
    fi

    for b in "${builds[@]}"; do
        tag=$(basename "$b")-$n
        echo
        echo "== $n channels, $b   (load average: $(cut -d' ' -f1-3 /proc/loadavg))"

        # jack_capture first, through a wrapper that reports its CPU time and peak memory once it has ended.
        jc_wav=$logs/jc-$tag.wav
        /usr/bin/python3 "$here/measured.py" "$logs/jc-$tag.cost" -- \
            jack_capture --disable-console --no-stdin --bitdepth 24 --channels "$n" \
                         --port "$client:out_*" "$jc_wav" >"$logs/jc-$tag.log" 2>&1 </dev/null &
        wrapper=$!
        for ((i = 0; i < 200; ++i)); do [ -s "$jc_wav" ] && break; sleep 0.05; done

        out=$logs/rec-$tag.txt
        profile=()
        [ -n "${PERF_DATA:-}" ] && profile=(perf record -q -g -o "$PERF_DATA-$tag.perf" --)
        "${profile[@]}" "$b/bench/veltra_record_load" --device "JACK - $client" --channels "$n" --seconds "$record_seconds" \
            --idle "$idle_seconds" --bits 24 --signal music >"$out" 2>"$logs/rec-$tag.err"
        rc=$?

        kill -TERM "$(cat "$logs/jc-$tag.cost.pid")" 2>/dev/null
        wait $wrapper
        grep -E '^(channels|CPU|stop|JACK xruns|write error|alert|Load|every bad|the files|\.\.\.)' "$out"
        "$checker" --signal music "$jc_wav" >"$logs/jc-$tag.check" 2>&1
        jc_check=$?
        sed 's/^/jack_capture'"'"'s file: /' "$logs/jc-$tag.check"

        line=$(grep '^RESULT ' "$out" | tail -n 1)
        if [ -z "$line" ] || [ ! -s "$logs/jc-$tag.cost" ]; then
            echo "(run failed: recorder status $rc; see $logs/rec-$tag.err and $logs/jc-$tag.log)"
            rows[$b,$n]="$n - - - - - - - - - failed"
            status=1
            continue
        fi

        declare -A r=()
        for pair in ${line#RESULT }; do r[${pair%%=*}]=${pair#*=}; done

        jc_cpu=$(awk '$1 == "cpu_s" { print $2 }' "$logs/jc-$tag.cost")
        jc_peak=$(awk '$1 == "peak_kib" { printf "%.1f", $2 / 1024 }' "$logs/jc-$tag.cost")
        jc_frames=$(wav_frames "$jc_wav")
        stop_ms=${r[stop_to_closed_ms]:-${r[stop_to_hidden_ms]}}
        echo "jack_capture: CPU ${jc_cpu} s for $(awk -v f="$jc_frames" -v r="$VELTRA_JACK_RATE" 'BEGIN { printf "%.3f", f / r }') s of $n channels"

        # The recorder's figures: "rec" is its CPU per recorded channel-second,
        # "meters" its idle CPU (percent of a core) per channel.
        rows[$b,$n]=$(awk -v n="$n" -v rec="${r[ms_per_ch_s]}" -v idle="${r[idle_pct]}" -v cpu="$jc_cpu" \
                          -v frames="$jc_frames" -v rate="$VELTRA_JACK_RATE" -v stop="$stop_ms" \
                          -v xr="${r[xruns]}" -v we="${r[write_error]}" -v secs="${r[recorded_s]}" \
            'BEGIN {
                meters = idle * 10 / n
                jc = frames > 0 ? cpu * 1000 / (frames / rate * n) : 0
                a = jc > 0 ? (rec - meters) / jc : 0
                w = jc > 0 ? rec / jc : 0
                printf "%d %.1f %.4f %.4f %.4f %.2f %.2f %s %s %s ok", n, secs, rec, meters, jc, a, w, stop, xr, we
            }')
        rows[$b,$n]+=" ${r[peak_mib]} $jc_peak ${r[bad_files]} $([ "$jc_check" = 0 ] && echo 0 || echo "$jc_check")"
        rm -f "$jc_wav"
        unset r
    done

    kill "$music_pid" 2>/dev/null
    wait "$music_pid" 2>/dev/null
    music_pid=""
done

for b in "${builds[@]}"; do
    for n in $channel_counts; do
        # shellcheck disable=SC2086
        set -- ${rows[$b,$n]}
        if [ "${11}" != "ok" ]; then
            bench_row "$n ch: run" failed
            continue
        fi
        bench_row "$n ch: recorded s" "$2"
        bench_row "$n ch: rec, CPU ms per channel-second" "$3"
        bench_row "$n ch: meters only (window idle), CPU ms per channel-second" "$4"
        bench_row "$n ch: jack_capture, CPU ms per channel-second" "$5"
        bench_row "$n ch: rec / jc" "$7" "<=" 1.5
        if [ "$n" -ge 32 ]; then
            bench_row "$n ch: (rec - meters) / jc" "$6" "<=" 0.8
        else
            bench_row "$n ch: (rec - meters) / jc" "$6"
        fi
        bench_row "$n ch: peak memory, rec MiB" "${12}"
        bench_row "$n ch: peak memory, jack_capture MiB" "${13}"
        bench_row "$n ch: rec / jc peak memory" "$(awk -v a="${12}" -v b="${13}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
        bench_row "$n ch: stop to every file closed, ms" "$8"
        bench_row "$n ch: JACK xruns while recording" "$9"
        bench_row "$n ch: write error" "${10}"
        bench_row "$n ch: recorder's files not what was fed" "${14}" "<=" 0
        bench_row "$n ch: jack_capture's file not what was fed (1: bad, 2: unreadable)" "${15}" "<=" 0
        [ "${10}" = no ] || status=1
        [ "${14}" = 0 ] && [ "${15}" = 0 ] || status=1
    done
    bench_table "Recorder with its window ($b, ${build_types[$b]}) vs jack_capture: ${VELTRA_JACK_RATE} Hz, 24 bit, JACK dummy driver, ${VELTRA_JACK_PERIOD}-frame periods, moving levels, ${record_seconds} s"
done

exit $status
