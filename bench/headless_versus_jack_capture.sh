#!/usr/bin/env bash
# The recorder with no window (--headless) beside jack_capture, in one run: a
# test client plays N channels of noise whose levels move as music does, and
# for each N and each build folder the program (no DISPLAY, only HOME and the
# JACK server's name in its environment, the saved device that client, every
# input ticked, 24 bit) is measured in these cases:
#
#   idle, page off        the device open, no take, --no-page
#   idle, page on         the same with the page on (as a board runs), none open
#   idle, one page open   the same with one status stream open (a phone)
#   page loads            idle with the page on: the virtual size (VSZ) and
#                         resident memory (RSS) before and after PAGE_LOADS
#                         (default 50) loads of the page, four requests at
#                         once each (goal: VSZ grown by at most 64 MiB)
#   rec                   recording with --record (page on, none open) while
#                         jack_capture (Debian's jack-capture, as it is, 24-bit
#                         WAV, console meter off) records the same ports
#
# Printed in one table: idle in % of one core, rec and jc in CPU ms per
# recorded channel-second and rec/jc (goal: at most 1.0 at 32 inputs; idle
# with the page on: at most 0.3 %), the bytes the recorder wrote to the disk
# (write_bytes of /proc/PID/io over its whole run) over its files' bytes (goal:
# at most 1.05), peak memory of each, and both takes checked sample by sample
# against the noise the client fed (bench/veltra_bench_check_files). Before
# the table, the recorder's threads while recording, each in % of one core.
#
#   taskset -c 13,14 bench/headless_versus_jack_capture.sh [BUILD_DIR...]
#
# With no folder: the first Release, then RelWithDebInfo build of build-release,
# build-bench and build (bench/lib.sh). Several folders run one after the
# other for each N in the same run, each beside its own jack_capture, e.g. the
# program before and after a change:
#   bench/headless_versus_jack_capture.sh /tmp/before/build build-bench
#
# Environment: SECONDS (recording, default 40), IDLE_SECONDS (default 20),
# CHANNELS (default "32"), PERF_DATA=PREFIX (a profile of each recording,
# perf record -g --call-graph dwarf, into PREFIX-<build>-<N>.perf),
# VELTRA_BENCH_KEEP=1 keeps the takes and logs (their folder is printed).
# The takes are written under /var/tmp (a disk, so that write_bytes counts).

# Bash counts SECONDS up from the value it finds in the environment: read it first.
record_seconds=40
[ "$SECONDS" -gt 0 ] 2>/dev/null && record_seconds=$SECONDS
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
idle_seconds=${IDLE_SECONDS:-20}
page_loads=${PAGE_LOADS:-50}
channel_counts=${CHANNELS:-32}
secret=0123456789abcdef0123456789abcdef
port=18590
export VELTRA_JACK_RATE=48000 VELTRA_JACK_PERIOD=${VELTRA_JACK_PERIOD:-256}

# shellcheck source=lib.sh
source "$here/lib.sh"
bench_find_builds "$@" || exit 2

command -v jack_capture >/dev/null || { echo "jack_capture is missing (Debian: jack-capture)" >&2; exit 2; }
checker=${bench_builds[0]}/bench/veltra_bench_check_files
[ -x "$checker" ] || { echo "$checker not found; build the target veltra_bench_check_files" >&2; exit 2; }
bench_find_music_client "${bench_builds[@]}" || exit 2

source "$root/scripts/test-services.sh"
logs=$(mktemp -d /var/tmp/veltra-headless-versus.XXXXXX)
pids=()
cleanup()
{
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    services_stop
    if [ "${VELTRA_BENCH_KEEP:-0}" = 1 ]; then echo "kept: $logs"; else rm -rf "$logs"; fi
}
trap cleanup EXIT
services_start "${bench_builds[0]}" "$logs" >/dev/null 2>&1 || { echo "the test services did not start (logs in $logs)" >&2; exit 2; }
signal_stop VeltraTestSignal
signal_stop VeltraTestSignal32

hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# thread_ticks PID: "TID TICKS NAME" per thread
thread_ticks() { for t in /proc/"$1"/task/*; do awk -v tid="${t##*/}" '{ sub(/^[^)]*\) /, ""); print tid, $12 + $13 }' "$t/stat" | tr '\n' ' '; tr ' ' '_' <"$t/comm"; done 2>/dev/null; }
percent() { awk -v t="$1" -v hz="$hz" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

# start_recorder BUILD N [ARG...]: the program with no window, in a home of its
# own, through bench/measured.py (its cost over its whole life in $cost)
start_recorder()
{
    local build=$1 n=$2; shift 2
    home=$(mktemp -d "$logs/home-XXXX")
    cost=$home/cost
    mkdir -p "$home/.config/Orlenzia/Veltra Recorder"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<vrSettings>\n <SETTING ID="0" Obj="device" Value="JACK - %s"/>\n <SETTING ID="1" Obj="tickedInputs" Value="%s"/>\n <SETTING ID="2" Obj="bitsPerSample" Value="24"/>\n <SETTING ID="3" Obj="remotePage" Value="1"/>\n <SETTING ID="4" Obj="remotePort" Value="%s"/>\n <SETTING ID="5" Obj="remoteSecret" Value="%s"/>\n</vrSettings>\n' \
        "$client" "$(seq -s, 0 $((n - 1)))" "$port" "$secret" >"$home/.config/Orlenzia/Veltra Recorder/Settings.xml"
    local profile=()
    [ -n "${PERF_DATA:-}" ] && [ "${1:-}" = --record ] && \
        profile=(perf record -q -g --call-graph dwarf,16384 -F 10000 -o "$PERF_DATA-$(basename "$(dirname "$build")")-$(basename "$build")-$n.perf" --)
    env -i HOME="$home" JACK_DEFAULT_SERVER="$JACK_DEFAULT_SERVER" /usr/bin/python3 "$here/measured.py" "$cost" -- \
        "${profile[@]}" "${bench_apps[$build]}" --headless "$@" >"$home/recorder.log" 2>&1 &
    wrapper=$!
    pids+=("$wrapper")
    for ((i = 0; i < 100; ++i)); do [ -s "$cost.pid" ] && break; sleep 0.05; done
    recorder=$(cat "$cost.pid")
    if [ ${#profile[@]} -gt 0 ]; then
        for ((i = 0; i < 100; ++i)); do
            child=$(pgrep -P "$recorder" | head -n 1) && [ -n "$child" ] && { recorder=$child; break; }
            sleep 0.05
        done
    fi
}

stop_recorder() { kill -TERM "$recorder" 2>/dev/null; wait "$wrapper" 2>/dev/null; }

# idle_case BUILD N TITLE [ARG...]: percent of one core over IDLE_SECONDS
idle_case()
{
    local build=$1 n=$2 title=$3 a b; shift 3
    start_recorder "$build" "$n" "$@"
    sleep 5
    if [ "$title" = "one page open" ]; then
        curl -sN "http://127.0.0.1:$port/r/$secret/events" >/dev/null 2>&1 &
        stream=$!
        sleep 2
    fi
    a=$(ticks "$recorder"); sleep "$idle_seconds"; b=$(ticks "$recorder")
    [ "$title" = "one page open" ] && { kill "$stream" 2>/dev/null; wait "$stream" 2>/dev/null; }
    stop_recorder
    percent $((b - a)) "$idle_seconds"
}

# page_memory_case BUILD N LABEL: virtual size and resident memory, idle with
# the page on, before and after PAGE_LOADS loads of the page (each as a
# browser makes it: the page, its script, its style and the status at once)
page_memory_case()
{
    local build=$1 n=$2 label=$3 before after i urls=()
    start_recorder "$build" "$n"
    sleep 3
    before=$(awk '$1 == "VmSize:" || $1 == "VmRSS:" { printf "%s ", $2 }' "/proc/$recorder/status")
    for f in index.html app.js style.css status; do urls+=("http://127.0.0.1:$port/r/$secret/$f"); done
    for ((i = 0; i < page_loads; ++i)); do curl -s --parallel --parallel-immediate "${urls[@]}" -o /dev/null -o /dev/null -o /dev/null -o /dev/null >/dev/null 2>&1; done
    sleep 1
    after=$(awk '$1 == "VmSize:" || $1 == "VmRSS:" { printf "%s ", $2 }' "/proc/$recorder/status")
    stop_recorder
    mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
    set -- $before $after
    bench_row "$label, $n inputs: idle, page on, VSZ before / after $page_loads page loads, MiB" "$(mib "$1") / $(mib "$3")"
    bench_row "$label, $n inputs: idle, page on, RSS before / after $page_loads page loads, MiB" "$(mib "$2") / $(mib "$4")"
    bench_row "$label, $n inputs: VSZ grown over $page_loads page loads, MiB" "$(mib $(($3 - $1)))" "<=" 64
}

# record_case BUILD N LABEL: the recorder and jack_capture record the same ports over the same time
record_case()
{
    local build=$1 n=$2 label=$3 a b t0 t1 jc_cost=$logs/jc-$label-$n
    /usr/bin/python3 "$here/measured.py" "$jc_cost" -- \
        jack_capture --disable-console --no-stdin --bitdepth 24 --channels "$n" --port "$client:out_*" "$logs/jc-$label-$n.wav" \
        >"$logs/jc-$label-$n.log" 2>&1 </dev/null &
    local jc_wrapper=$!
    for ((i = 0; i < 200; ++i)); do [ -s "$logs/jc-$label-$n.wav" ] && break; sleep 0.05; done
    start_recorder "$build" "$n" --record
    sleep 3
    t0=$(thread_ticks "$recorder"); a=$(ticks "$recorder")
    sleep "$record_seconds"
    t1=$(thread_ticks "$recorder"); b=$(ticks "$recorder")
    stop_recorder
    kill -TERM "$(cat "$jc_cost.pid")"; wait "$jc_wrapper"

    echo "$label, $n inputs: the recorder's threads while recording, % of one core (a name of more than 15 characters stays the program's)"
    awk -v hz="$hz" -v s="$record_seconds" -v before="$t0" -v after="$t1" -v pid="$recorder" 'BEGIN {
            n = split(before, x, " "); for (i = 1; i + 2 <= n; i += 3) start[x[i]] = x[i + 1]
            n = split(after, y, " ")
            for (i = 1; i + 2 <= n; i += 3) {
                used = y[i + 1] - start[y[i]]
                name = y[i] == pid ? "message_thread" : y[i + 2]
                if (used > 0) printf "    %-28s %6.2f\n", name " (" y[i] ")", 100 * used / hz / s
            }
        }' | sort -k3 -n -r
    local take="$home/Documents/Orlenzia/Veltra Recorder"
    mapfile -t files < <(find "$take" -name '*.wav' | sort -V)
    "$checker" --signal music "${files[@]}" >"$logs/check-$label-$n" 2>&1; rec_check=$?
    "$checker" --signal music "$logs/jc-$label-$n.wav" >"$logs/jc-check-$label-$n" 2>&1; jc_check=$?
    tail -n 1 "$logs/check-$label-$n" | sed 's/^/    recorder: /'
    tail -n 1 "$logs/jc-check-$label-$n" | sed 's/^/    jack_capture: /'

    local file_bytes jc_frames jc_cpu
    file_bytes=$(cat "${files[@]}" /dev/null | wc -c)
    jc_frames=$(soxi -s "$logs/jc-$label-$n.wav" 2>/dev/null || echo 0)
    jc_cpu=$(awk '$1 == "cpu_s" { print $2 }' "$jc_cost")
    rec=$(awk -v t=$((b - a)) -v hz="$hz" -v s="$record_seconds" -v n="$n" 'BEGIN { printf "%.4f", t / hz * 1000 / (s * n) }')
    jc=$(awk -v c="$jc_cpu" -v f="$jc_frames" -v n="$n" 'BEGIN { printf "%.4f", (f > 0 ? c * 1000 / (f / 48000 * n) : 0) }')
    bench_row "$label, $n inputs: rec, CPU ms per channel-second" "$rec"
    bench_row "$label, $n inputs: jack_capture, CPU ms per channel-second" "$jc"
    local goal=(); [ "$n" -ge 32 ] && goal=("<=" 1.0)
    bench_row "$label, $n inputs: rec / jc" "$(awk -v a="$rec" -v b="$jc" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "${goal[@]}"
    bench_row "$label, $n inputs: written to the disk / files' bytes" \
        "$(awk -v w="$(awk '$1 == "write_bytes" { print $2 }' "$cost")" -v f="$file_bytes" 'BEGIN { printf "%.3f", (f > 0 ? w / f : 0) }')" "<=" 1.05
    bench_row "$label, $n inputs: files' MB (rec)" "$(awk -v f="$file_bytes" 'BEGIN { printf "%.1f", f / 1e6 }')"
    bench_row "$label, $n inputs: peak memory rec / jc, MiB" \
        "$(awk '$1 == "peak_kib" { printf "%.0f", $2 / 1024 }' "$cost") / $(awk '$1 == "peak_kib" { printf "%.0f", $2 / 1024 }' "$jc_cost")"
    bench_row "$label, $n inputs: recorder's channels not what was fed" "$(sed -n 's/.*: \([0-9]*\) bad$/\1/p' "$logs/check-$label-$n")" "<=" 0
    bench_row "$label, $n inputs: jack_capture's channels not what was fed" "$(sed -n 's/.*: \([0-9]*\) bad$/\1/p' "$logs/jc-check-$label-$n")" "<=" 0
    [ "$rec_check" = 0 ] && [ "$jc_check" = 0 ] || status=1
    [ "${VELTRA_BENCH_KEEP:-0}" = 1 ] || rm -rf "$take" "$logs/jc-$label-$n.wav"
}

status=0
for n in $channel_counts; do
    client=VeltraMusic$n
    "$VELTRA_TEST_SIGNAL_BIN" --name "$client" --channels "$n" --music --ready-file "$logs/$client.ready" >"$logs/$client.log" 2>&1 </dev/null &
    pids+=($!)
    for ((i = 0; i < 600; ++i)); do [ -e "$logs/$client.ready" ] && break; sleep 0.05; done

    for build in "${bench_builds[@]}"; do
        label=${bench_labels[$build]}
        echo "== $n inputs, $label: $build   (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
        bench_row "$label, $n inputs: idle, page off, % of a core" "$(idle_case "$build" "$n" "page off" --no-page)"
        bench_row "$label, $n inputs: idle, page on, none open, % of a core" "$(idle_case "$build" "$n" "page on")" "<=" 0.3
        bench_row "$label, $n inputs: idle, one page open, % of a core" "$(idle_case "$build" "$n" "one page open")"
        page_memory_case "$build" "$n" "$label"
        record_case "$build" "$n" "$label"
    done
done

bench_print_builds
bench_table "Headless recorder vs jack_capture: 48000 Hz, 24 bit, JACK dummy driver, moving levels, ${record_seconds} s takes, idle over ${idle_seconds} s"
exit $status
