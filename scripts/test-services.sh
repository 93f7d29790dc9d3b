# Test services for Veltra Recorder: a virtual X display (Xvfb), a JACK server
# with the dummy driver, and JACK clients playing the test signal.
#
# Source this file from bash, then:
#
#   services_start BUILD_DIR [LOG_DIR]   Xvfb + jackd + "VeltraTestSignal" (4 channels)
#                                        + "VeltraTestSignal32" (32 channels);
#                                        logs go to LOG_DIR (default BUILD_DIR/test-logs)
#   signal_start NAME CHANNELS           another test-signal client, e.g. VeltraTestSignal64 64
#   signal_stop NAME
#   services_stop                        stops everything; safe to call twice / from an EXIT trap
#
# Typical use:
#   source scripts/test-services.sh
#   trap services_stop EXIT
#   services_start build
#
# Exported for the tests:
#   DISPLAY                    the Xvfb display, e.g. ":1"
#   JACK_DEFAULT_SERVER        the JACK server name of this run (libjack clients use it)
#   JACK_NO_START_SERVER=1     clients never start a server of their own
#   JACK_NO_AUDIO_RESERVATION=1
#   VELTRA_TEST_SIGNAL_BIN     path of the veltra-test-signal client
#   VELTRA_SERVICES_LOG_DIR    where the services write their logs
#
# The JACK server name is "veltra-test-SLOT", SLOT being the first of a few
# slots not in use (an flock on /dev/shm/veltra-test-jack-SLOT.lock, held by
# this shell and by jackd; in /dev/shm, since the registry below is there too:
# a run with a /dev/shm of its own has all the slots to itself). When every
# slot is taken by other runs, it waits for one (up to VELTRA_JACK_SLOT_WAIT
# seconds, default 900). Reusing a small set of names matters: jackd keeps its
# servers in a registry of 8 entries (/dev/shm/jack-shm-registry); the entry of
# a server that died without a clean shutdown is only reclaimed by a server
# starting with the same name. With a new name per run, a few killed servers
# would leave "too many servers already active" and no JACK server would start.

VELTRA_JACK_RATE=${VELTRA_JACK_RATE:-48000}
VELTRA_JACK_PERIOD=${VELTRA_JACK_PERIOD:-1024}
VELTRA_JACK_SLOTS=${VELTRA_JACK_SLOTS:-6}
VELTRA_JACK_SLOT_WAIT=${VELTRA_JACK_SLOT_WAIT:-900}

_veltra_xvfb_pid=""
_veltra_jack_pid=""
_veltra_jack_lock_fd=""
declare -gA _veltra_signal_pids=()

_veltra_log() { echo "test-services: $*" >&2; }

# True while the process exists and is not a zombie.
_veltra_alive()
{
    local pid=$1 state=""
    [ -n "$pid" ] || return 1
    kill -0 "$pid" 2>/dev/null || return 1
    if [ -r "/proc/$pid/stat" ]; then
        state=$(sed -e 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)
        [ "$state" != "Z" ] || return 1
    fi
    return 0
}

# Sends SIGTERM, waits up to TIMEOUT seconds, then SIGKILL as a last resort.
_veltra_stop_pid()
{
    local pid=$1 what=$2 timeout=${3:-15} i
    [ -n "$pid" ] || return 0
    if _veltra_alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < timeout * 20; ++i)); do
            _veltra_alive "$pid" || break
            sleep 0.05
        done
        if _veltra_alive "$pid"; then
            _veltra_log "$what (pid $pid) ignored SIGTERM for ${timeout}s, killing it"
            kill -KILL "$pid" 2>/dev/null || true
            for ((i = 0; i < 100; ++i)); do
                _veltra_alive "$pid" || break
                sleep 0.05
            done
        fi
    fi
    wait "$pid" 2>/dev/null || true
}

# Waits up to TIMEOUT seconds for COMMAND to succeed while PID lives.
_veltra_wait_for()
{
    local pid=$1 timeout=$2 i
    shift 2
    for ((i = 0; i < timeout * 20; ++i)); do
        "$@" && return 0
        _veltra_alive "$pid" || return 1
        sleep 0.05
    done
    return 1
}

_veltra_logs_dir()
{
    if [ -z "${VELTRA_SERVICES_LOG_DIR:-}" ]; then
        VELTRA_SERVICES_LOG_DIR=$(mktemp -d /tmp/veltra-test-logs.XXXXXX)
    fi
    mkdir -p "$VELTRA_SERVICES_LOG_DIR"
    export VELTRA_SERVICES_LOG_DIR
}

_veltra_show_log()
{
    if [ -s "$1" ]; then
        _veltra_log "last lines of $1:"
        tail -n 15 "$1" >&2
    fi
}

xvfb_start()
{
    _veltra_logs_dir
    if _veltra_alive "$_veltra_xvfb_pid"; then return 0; fi

    local displayFile="$VELTRA_SERVICES_LOG_DIR/xvfb.display"
    local log="$VELTRA_SERVICES_LOG_DIR/xvfb.log"
    rm -f "$displayFile"

    # One X server starts at a time on the machine: each compiles its keymap
    # into the same file of /var/lib/xkb, and one that read another's half
    # written file failed to start ("XKB: Failed to compile keymap").
    local lock started=0
    exec {lock}>"${TMPDIR:-/tmp}/veltra-xvfb-start.lock"
    flock "$lock"

    # -displayfd: Xvfb picks a free display itself and writes its number once it accepts clients.
    # (The lock's descriptor is not the server's: it would hold the lock for its life.)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$displayFile" >"$log" 2>&1 {lock}>&- &
    _veltra_xvfb_pid=$!
    _veltra_wait_for "$_veltra_xvfb_pid" 30 grep -q '[0-9]' "$displayFile" && started=1
    exec {lock}>&-

    if [ $started = 0 ]; then
        _veltra_log "Xvfb did not start"
        _veltra_show_log "$log"
        return 1
    fi

    export DISPLAY=":$(tr -dc '0-9' <"$displayFile")"
}

xvfb_stop()
{
    _veltra_stop_pid "$_veltra_xvfb_pid" Xvfb 10
    _veltra_xvfb_pid=""
}

_veltra_jack_server_up()
{
    jack_lsp -s "$JACK_DEFAULT_SERVER" system:playback_1 >/dev/null 2>&1
}

jack_start()
{
    _veltra_logs_dir
    if _veltra_alive "$_veltra_jack_pid"; then return 0; fi

    export JACK_NO_AUDIO_RESERVATION=1
    export JACK_NO_START_SERVER=1

    # Take a free server-name slot (see the top of this file).
    local slot fd waited=0
    while :; do
        for ((slot = 0; slot < VELTRA_JACK_SLOTS; ++slot)); do
            exec {fd}>>"/dev/shm/veltra-test-jack-$slot.lock"
            if flock -n "$fd"; then
                _veltra_jack_lock_fd=$fd
                break
            fi
            exec {fd}>&-
        done
        [ -z "$_veltra_jack_lock_fd" ] || break
        if [ "$waited" -ge "$VELTRA_JACK_SLOT_WAIT" ]; then
            _veltra_log "all $VELTRA_JACK_SLOTS JACK server slots stayed in use for ${waited} s"
            return 1
        fi
        [ "$waited" -gt 0 ] || _veltra_log "all $VELTRA_JACK_SLOTS JACK server slots are in use: waiting for one"
        sleep 1
        waited=$((waited + 1))
    done

    export JACK_DEFAULT_SERVER="veltra-test-$slot"
    local log="$VELTRA_SERVICES_LOG_DIR/jackd.log"

    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" \
        -d dummy -r "$VELTRA_JACK_RATE" -p "$VELTRA_JACK_PERIOD" -C 2 -P 2 >"$log" 2>&1 </dev/null &
    _veltra_jack_pid=$!

    if ! _veltra_wait_for "$_veltra_jack_pid" 30 _veltra_jack_server_up; then
        _veltra_log "jackd ($JACK_DEFAULT_SERVER) did not start"
        _veltra_show_log "$log"
        return 1
    fi
}

jack_stop()
{
    # jackd must exit by itself: only a clean shutdown frees its registry entry.
    _veltra_stop_pid "$_veltra_jack_pid" jackd 20
    _veltra_jack_pid=""
    if [ -n "$_veltra_jack_lock_fd" ]; then
        exec {_veltra_jack_lock_fd}>&-
        _veltra_jack_lock_fd=""
    fi
}

# signal_start NAME CHANNELS: starts a test-signal client and waits until its ports play.
signal_start()
{
    local name=${1:?signal_start NAME CHANNELS} channels=${2:?signal_start NAME CHANNELS}
    _veltra_logs_dir

    local bin=${VELTRA_TEST_SIGNAL_BIN:-}
    if [ ! -x "$bin" ]; then
        _veltra_log "veltra-test-signal not found (VELTRA_TEST_SIGNAL_BIN='$bin')"
        return 1
    fi

    if _veltra_alive "${_veltra_signal_pids[$name]:-}"; then return 0; fi

    local ready="$VELTRA_SERVICES_LOG_DIR/signal-$name.ready"
    local log="$VELTRA_SERVICES_LOG_DIR/signal-$name.log"
    rm -f "$ready"

    "$bin" --name "$name" --channels "$channels" --ready-file "$ready" >"$log" 2>&1 </dev/null &
    _veltra_signal_pids[$name]=$!

    if ! _veltra_wait_for "${_veltra_signal_pids[$name]}" 30 test -e "$ready"; then
        _veltra_log "test signal client $name did not start"
        _veltra_show_log "$log"
        signal_stop "$name"
        return 1
    fi
}

signal_stop()
{
    local name=${1:?signal_stop NAME}
    _veltra_stop_pid "${_veltra_signal_pids[$name]:-}" "test signal $name" 10
    unset "_veltra_signal_pids[$name]"
}

# services_start BUILD_DIR [LOG_DIR]
services_start()
{
    local buildDir=${1:?services_start BUILD_DIR [LOG_DIR]}
    if [ ! -d "$buildDir" ]; then
        _veltra_log "build folder '$buildDir' not found"
        return 1
    fi
    if [ -z "${VELTRA_TEST_SIGNAL_BIN:-}" ]; then
        VELTRA_TEST_SIGNAL_BIN=$(cd "$buildDir" && pwd)/tests/signal/veltra-test-signal
    fi
    export VELTRA_TEST_SIGNAL_BIN

    VELTRA_SERVICES_LOG_DIR=${2:-${VELTRA_SERVICES_LOG_DIR:-$buildDir/test-logs}}
    _veltra_logs_dir

    if ! xvfb_start || ! jack_start || ! signal_start VeltraTestSignal 4; then
        services_stop
        return 1
    fi
    signal_start VeltraTestSignal32 32 || { services_stop; return 1; }
    _veltra_log "DISPLAY=$DISPLAY JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER logs in $VELTRA_SERVICES_LOG_DIR"
}

services_stop()
{
    local name
    for name in "${!_veltra_signal_pids[@]}"; do
        signal_stop "$name"
    done
    jack_stop
    xvfb_stop
    return 0
}
