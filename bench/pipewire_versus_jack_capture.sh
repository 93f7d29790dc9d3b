#!/usr/bin/env bash
# The recorder under PipeWire beside jack_capture, in one run: a PipeWire
# daemon of the benchmark's own (as a Raspberry Pi desktop runs one, with no
# JACK server), a test-signal client on N ports through PipeWire's libjack
# (pw-jack tests/signal/veltra-test-signal), and side by side over the same
# time
#
#   rec   the recorder with no window (--headless --no-page --record; no
#         pw-jack: it loads PipeWire's libjack itself), the saved device that
#         client, every input ticked, 24 bit
#   jc    jack_capture (Debian's jack-capture, as it is: `pw-jack
#         jack_capture`, 24-bit WAV, console meter off) on the same N ports
#
# Printed: CPU ms per recorded channel-second of each (user + system time
# from /proc/PID/stat over the same window of SECONDS, a few seconds after
# both started; the recorder starts first, jack_capture once its take runs) and rec/jc; then for each take the source's frames it holds
# (found from the test signal's phase on every channel), its length against
# the time it ran, and whether every sample of every channel is the signal
# (tests/pipewire/veltra_take_frames).
#
#   bench/pipewire_versus_jack_capture.sh [BUILD_DIR]   (Release or RelWithDebInfo; none: bench/lib.sh finds one)
#   taskset -c 0,1 bench/pipewire_versus_jack_capture.sh build    (held to 2 cores)
#
# Environment: SECONDS (the measured window, default 60), CHANNELS (default 32),
# VELTRA_BENCH_KEEP=1 keeps the files and logs (their folder is printed).
# Needs pipewire, pipewire-jack, jack-capture and sox (scripts/install-deps.sh).
set -uo pipefail

# Bash counts SECONDS up from the value it finds in the environment: read it first.
seconds_given=$SECONDS
window=60
[ "$seconds_given" -gt 0 ] 2>/dev/null && window=$seconds_given
n=${CHANNELS:-32}
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
bench_find_build "${1:-}" || exit 2
buildDir=$BENCH_BUILD
app=$BENCH_APP
signal="$buildDir/tests/signal/veltra-test-signal"
frames_tool="$buildDir/tests/pipewire/veltra_take_frames"
client=VeltraPipeWire$n
rate=48000

for need in "$app" "$signal" "$frames_tool"; do
    [ -x "$need" ] || { echo "$need is missing: build the tree first" >&2; exit 2; }
done
for program in pipewire pw-cli pw-jack jack_capture soxi; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/veltra-pipewire-bench.XXXXXX)
runtime="$work/runtime"
mkdir -m 700 "$runtime"
pids=()
cleanup()
{
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[$i]}" 2>/dev/null; wait "${pids[$i]}" 2>/dev/null; done
    [ -n "${VELTRA_BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
[ -z "${VELTRA_BENCH_KEEP:-}" ] || echo "files and logs in $work"

# Everything below talks to this daemon, and no JACK server of the machine
# is reached: the recorder must choose PipeWire's libjack by itself.
export XDG_RUNTIME_DIR=$runtime JACK_DEFAULT_SERVER=veltra-bench-no-server-$$
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
pipewire >"$work/pipewire.log" 2>&1 </dev/null &
pids+=($!)
for ((i = 0; i < 200; ++i)); do pw-cli info 0 >/dev/null 2>&1 && break; sleep 0.05; done
pw-cli info 0 >/dev/null 2>&1 || { echo "pipewire did not start:"; cat "$work/pipewire.log"; exit 2; } >&2

pw-jack "$signal" --name "$client" --channels "$n" --ready-file "$work/signal.ready" >"$work/signal.log" 2>&1 </dev/null &
pids+=($!)
for ((i = 0; i < 200; ++i)); do [ -e "$work/signal.ready" ] && break; sleep 0.05; done
[ -e "$work/signal.ready" ] || { echo "the test signal did not start:"; cat "$work/signal.log"; exit 2; } >&2

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now() { date +%s.%N; }
hz=$(getconf CLK_TCK)

home="$work/home"
settings="$home/.config/Orlenzia/Veltra Recorder"
mkdir -p "$settings"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<vrSettings>\n <SETTING ID="0" Obj="device" Value="JACK - %s"/>\n <SETTING ID="1" Obj="tickedInputs" Value="%s"/>\n <SETTING ID="2" Obj="bitsPerSample" Value="24"/>\n</vrSettings>\n' \
    "$client" "$(seq -s, 0 $((n - 1)))" >"$settings/Settings.xml"

# The recorder starts first, and jack_capture once the recorder's take runs:
# jack_capture links its ports again when another client registers ports
# (">>> Reconnecting ports."), which leaves a period of zeros in its file.
take="$home/Documents/Orlenzia/Veltra Recorder/Track"
rec_started=$(now)
env -i HOME="$home" PATH="$PATH" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" JACK_DEFAULT_SERVER="$JACK_DEFAULT_SERVER" \
    "$app" --headless --no-page --record >"$work/recorder.log" 2>&1 </dev/null &
rec=$!
pids+=($rec)
for ((i = 0; i < 400; ++i)); do [ -s "$take/Track01.wav" ] && break; sleep 0.05; done
[ -s "$take/Track01.wav" ] || { echo "the recorder did not start its take; its log:"; cat "$work/recorder.log"; exit 1; } >&2

jc_started=$(now)
pw-jack jack_capture --disable-console --no-stdin --bitdepth 24 --channels "$n" --port "$client:out_*" "$work/jc.wav" \
    >"$work/jc.log" 2>&1 </dev/null &
jc=$!
pids+=($jc)

sleep 3
if ! grep -q "pipewire-0.3/jack/libjack.so.0" "/proc/$rec/maps" 2>/dev/null; then
    echo "the recorder did not load PipeWire's libjack; its log:" >&2
    cat "$work/recorder.log" >&2
    exit 1
fi
rec_a=$(ticks "$rec"); jc_a=$(ticks "$jc")
sleep "$window"
rec_b=$(ticks "$rec"); jc_b=$(ticks "$jc")

kill -TERM "$rec"; kill -TERM "$jc"
rec_stopped=$(now); jc_stopped=$rec_stopped
wait "$rec" 2>/dev/null; wait "$jc" 2>/dev/null

rec_files=()
for ((c = 1; c <= n; ++c)); do rec_files+=("$take/$(printf 'Track%02d.wav' "$c")"); done

# frames_of NAME FILE...: the take's frames, as veltra_take_frames finds them.
frames_of()
{
    local name=$1
    shift
    "$frames_tool" "$@" >"$work/$name.frames" 2>&1
    echo $?
}
rec_check=$(frames_of rec "${rec_files[@]}")
jc_check=$(frames_of jc "$work/jc.wav")
field() { awk -v k="$2" '$1 == k { print $2 }' "$work/$1.frames"; }

echo "PipeWire $(pipewire --version | sed -n 's/.*with libpipewire \([0-9.]*\).*/\1/p' | head -n 1), $n channels at $rate Hz, quantum $(pw-metadata -n settings 0 clock.quantum 2>/dev/null | sed -n "s/.*value:'\([0-9]*\)'.*/\1/p"), on $(nproc) CPUs, window $window s"
awk -v n="$n" -v s="$window" -v hz="$hz" -v r=$((rec_b - rec_a)) -v j=$((jc_b - jc_a)) 'BEGIN {
    rec = r / hz * 1000 / (s * n); jc = j / hz * 1000 / (s * n)
    printf "CPU per channel-second:  rec %.4f ms   jc %.4f ms   rec/jc %.2f\n", rec, jc, (jc > 0 ? rec / jc : 0)
}'
printf '%-6s %12s %14s %14s %12s %12s  %s\n' take frames "first frame" "last frame" "audio s" "ran s" "every sample the signal"
for t in rec jc; do
    started=${t}_started; stopped=${t}_stopped; check=${t}_check
    verdict=$([ "${!check}" = 0 ] && echo yes || echo "NO: $(sed -n '/^bad/,$p' "$work/$t.frames" | tr '\n' ' ')")
    [ "$t" = jc ] && [ "${!check}" != 0 ] && [ "$(field jc frames)" = "" ] && verdict="not read: $(cat "$work/jc.frames")"
    awk -v t="$t" -v f="$(field "$t" frames)" -v a="$(field "$t" first-frame)" -v b="$(field "$t" last-frame)" \
        -v ran="$(awk -v x="${!started}" -v y="${!stopped}" 'BEGIN { print y - x }')" -v rate="$rate" -v v="$verdict" \
        'BEGIN { printf "%-6s %12d %14s %14s %12.3f %12.3f  %s\n", t, f, a, b, f / rate, ran, v }'
done
# Where the takes overlap, they hold the same frames of the source.
awk -v ra="$(field rec first-frame)" -v rb="$(field rec last-frame)" -v ja="$(field jc first-frame)" -v jb="$(field jc last-frame)" 'BEGIN {
    printf "rec began %+.3f s after jc and ended %+.3f s after it, by the source'\''s frames\n", (ra - ja) / 48000, (rb - jb) / 48000
}'
grep -E "^(Sample rate measured|Dropouts|Length)" "$take/TakeLog.txt" 2>/dev/null | sed 's/^/rec take log: /'

rec=$(awk -v n="$n" -v s="$window" -v hz="$hz" -v r=$((rec_b - rec_a)) 'BEGIN { printf "%.4f", r / hz * 1000 / (s * n) }')
jc=$(awk -v n="$n" -v s="$window" -v hz="$hz" -v j=$((jc_b - jc_a)) 'BEGIN { printf "%.4f", j / hz * 1000 / (s * n) }')
bench_row "rec, CPU ms per channel-second" "$rec"
bench_row "jack_capture, CPU ms per channel-second" "$jc"
bench_row "rec / jc" "$(awk -v a="$rec" -v b="$jc" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "<=" 1.0
bench_row "rec: every sample the signal (0: yes)" "$rec_check" "<=" 0
bench_row "jc: every sample the signal (0: yes)" "$jc_check" "<=" 0
bench_table "Headless recorder under PipeWire vs jack_capture ($buildDir, $BENCH_BUILD_TYPE): $n channels at $rate Hz, window $window s"
[ "$rec_check" = 0 ]
