#!/usr/bin/env bash
# The headless board's idle cost, two builds side by side in one run: both
# programs run at the same time (each with no DISPLAY, a HOME of its own and
# the same JACK test device, CHANNELS inputs ticked, 24 bit, nothing
# recording), each case measured over SECONDS_TO_MEASURE, per thread
# (/proc/PID/task/*/stat):
#
#   page-off      the page server off
#   page-on       the page server on, no page open
#   page-open     the page server on, one status stream open (a phone)
#
#   bench/headless_idle.sh BUILD_A [BUILD_B]
#
# Prints, per case and build, the share of one core of the message thread,
# the audio thread (the busiest of the other threads JUCE did not name),
# the other threads, and the whole process; with two builds, B / A.
# Goal: page-on at most 0.3 % of a core.
#
# As root (each program gets a /var/tmp of its own, where JUCE keeps its
# one-copy lock). Environment: SECONDS_TO_MEASURE (default 30), CHANNELS (default 8),
# ROUNDS (default 1), VELTRA_JACK_PERIOD (default 256 frames).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
builds=()
for b in "$@"; do builds+=("$(cd "$b" && pwd)"); done
seconds=${SECONDS_TO_MEASURE:-30}
channels=${CHANNELS:-8}
rounds=${ROUNDS:-1}
export VELTRA_JACK_PERIOD=${VELTRA_JACK_PERIOD:-256}
secret=0123456789abcdef0123456789abcdef
basePort=18620

appOf()
{
    local app="$1/VeltraRecorder_artefacts/RelWithDebInfo/VeltraRecorder"
    [ -x "$app" ] || app="$1/VeltraRecorder_artefacts/Release/VeltraRecorder"
    [ -x "$app" ] || { echo "headless_idle: no Release or RelWithDebInfo build in $1" >&2; exit 2; }
    echo "$app"
}

source "$root/scripts/test-services.sh"
work=$(mktemp -d /tmp/veltra-headless-idle-XXXXXX)
pids=()
cleanup()
{
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    services_stop
    rm -rf "$work"
}
trap cleanup EXIT
services_start "${builds[0]}" "$work/logs" >/dev/null 2>&1 || { echo "the test services did not start"; exit 1; }
signal_stop VeltraTestSignal
signal_stop VeltraTestSignal32
client=VeltraIdle$channels
"$VELTRA_TEST_SIGNAL_BIN" --name "$client" --channels "$channels" --ready-file "$work/signal.ready" \
    >"$work/logs/signal.log" 2>&1 </dev/null &
pids+=($!)
for ((i = 0; i < 600; ++i)); do [ -e "$work/signal.ready" ] && break; sleep 0.05; done

# start BUILD-INDEX PAGE(0|1): the program with no window, in a home of its own
start()
{
    local home="$work/home-$1-$RANDOM"
    mkdir -p "$home/.config/Orlenzia/Veltra Recorder"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<vrSettings>\n <SETTING ID="0" Obj="device" Value="JACK - %s"/>\n <SETTING ID="1" Obj="tickedInputs" Value="%s"/>\n <SETTING ID="2" Obj="bitsPerSample" Value="24"/>\n <SETTING ID="3" Obj="remotePage" Value="%s"/>\n <SETTING ID="4" Obj="remotePort" Value="%s"/>\n <SETTING ID="5" Obj="remoteSecret" Value="%s"/>\n</vrSettings>\n' \
        "$client" "$(seq -s, 0 $((channels - 1)))" "$2" $((basePort + $1)) "$secret" \
        >"$home/.config/Orlenzia/Veltra Recorder/Settings.xml"
    # A /var/tmp of its own (as root): JUCE's one-copy lock lives there.
    env -i HOME="$home" JACK_DEFAULT_SERVER="$JACK_DEFAULT_SERVER" JACK_NO_START_SERVER=1 \
        unshare --mount --propagation private -- /bin/sh -c 'mount -t tmpfs tmpfs /var/tmp && exec "$0" --headless' \
        "$(appOf "${builds[$1]}")" >"$home/recorder.log" 2>&1 &
    echo $!
}

# Per thread CPU of each process over the seconds: "role share" lines for each pid.
measure()
{
    /usr/bin/python3 - "$seconds" "$@" <<'EOF'
import os, sys, time
span, pids = float(sys.argv[1]), [int(p) for p in sys.argv[2:]]
hz = os.sysconf("SC_CLK_TCK")
def threads(pid):
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            text = open("/proc/%d/task/%s/stat" % (pid, tid)).read()
        except OSError:
            continue
        f = text.rsplit(")", 1)[1].split()
        out[int(tid)] = (text[text.index("(") + 1:text.rindex(")")], (int(f[11]) + int(f[12])) / hz)
    return out
before, t0 = [threads(p) for p in pids], time.monotonic()
time.sleep(span)
after, took = [threads(p) for p in pids], time.monotonic() - t0
for pid, b, a in zip(pids, before, after):
    d = {t: (n, s - b.get(t, (n, 0.0))[1]) for t, (n, s) in a.items()}
    unnamed = [t for t, (n, _) in d.items() if t != pid and n == "VeltraRecorder"]
    audio = max(unnamed, key=lambda t: d[t][1], default=None)
    roles = {"message": 0.0, "audio": 0.0, "other": 0.0}
    for t, (n, s) in d.items():
        roles["message" if t == pid else "audio" if t == audio else "other"] += s
    print(pid, " ".join("%.4f" % (100 * roles[r] / took) for r in ("message", "audio", "other")),
          "%.4f" % (100 * sum(s for _, s in d.values()) / took))
EOF
}

declare -A sum
cases=(page-off page-on page-open)
labels=(A B)
for ((r = 0; r < rounds; ++r)); do
    for c in "${cases[@]}"; do
        page=1; [ "$c" = page-off ] && page=0
        running=()
        for i in "${!builds[@]}"; do running+=("$(start "$i" "$page")"); done
        pids+=("${running[@]}")
        sleep 5
        streams=()
        if [ "$c" = page-open ]; then
            for i in "${!builds[@]}"; do
                curl -sN "http://127.0.0.1:$((basePort + i))/r/$secret/events" >/dev/null 2>&1 &
                streams+=($!)
            done
            sleep 2
        fi
        i=0
        while read -r pid m a o t; do
            for k in m a o t; do sum[$c,$i,$k]=$(awk -v x="${sum[$c,$i,$k]:-0}" -v y="${!k}" 'BEGIN { print x + y }'); done
            i=$((i + 1))
        done < <(measure "${running[@]}")
        for p in "${streams[@]}" "${running[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
        sleep 1
    done
done

printf '%-10s %-6s %9s %9s %9s %9s\n' case build message audio other total
for c in "${cases[@]}"; do
    for i in "${!builds[@]}"; do
        awk -v c="$c" -v b="${labels[$i]}" -v n="$rounds" -v m="${sum[$c,$i,m]}" -v a="${sum[$c,$i,a]}" \
            -v o="${sum[$c,$i,o]}" -v t="${sum[$c,$i,t]}" \
            'BEGIN { printf "%-10s %-6s %8.3f%% %8.3f%% %8.3f%% %8.3f%%\n", c, b, m / n, a / n, o / n, t / n }'
    done
    if [ ${#builds[@]} -ge 2 ]; then
        awk -v c="$c" -v m0="${sum[$c,0,m]}" -v a0="${sum[$c,0,a]}" -v o0="${sum[$c,0,o]}" -v t0="${sum[$c,0,t]}" \
            -v m1="${sum[$c,1,m]}" -v a1="${sum[$c,1,a]}" -v o1="${sum[$c,1,o]}" -v t1="${sum[$c,1,t]}" \
            'function r(x, y) { return y > 0 ? sprintf("%8.2fx", x / y) : "       -" }
             BEGIN { printf "%-10s %-6s %9s %9s %9s %9s\n", c, "B/A", r(m1, m0), r(a1, a0), r(o1, o0), r(t1, t0) }'
    fi
done
echo "builds: A ${builds[0]}${builds[1]:+, B ${builds[1]}}; $channels inputs ticked, $seconds s x $rounds per case, JACK period $VELTRA_JACK_PERIOD"
