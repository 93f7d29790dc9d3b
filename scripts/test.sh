#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the whole test suite:
# unit, logic and engine tests, the main view against real ALSA and JACK
# devices, the real window under Xvfb, the remote control in a real browser,
# the recorder on a PipeWire daemon of its own (no JACK server, no pw-jack),
# a ThreadSanitizer and an AddressSanitizer + UndefinedBehaviorSanitizer run,
# the arm64 cross-build with its windowless tests under qemu-user, and the
# Debian packages with lintian. Prints a table of where the time went.
#
# How it goes, keeping the machine quiet while audio is checked:
#  1. the packages the build needs are installed, and the main tree is built
#     with every core, through ccache (the packages only the tests need, and
#     the arm64 ones, install meanwhile);
#  2. three lanes side by side build the other trees (ThreadSanitizer,
#     ASan+UBSan, arm64), each followed by its tests that record nothing
#     from a JACK server (sanitized windowless tests, qemu, packages), and
#     run the main tree's windowless tests: one lane's tests keep the CPUs
#     busy while another's compiler links or waits for the disk;
#  3. then the tests that record from a JACK test server run in four lanes,
#     side by side where each can have a /dev/shm, a network and a control
#     group of its own (as root), each with an X server and a JACK server of
#     its own and its tests one at a time (scripts/test-lane.sh). No
#     compiler runs while they do, and a test server's xrun excuses a
#     damaged period only when the lane's own tasks waited for a CPU (see
#     tests/support/JackXruns.h); every xrun is printed at the end.
#
# Starts and stops every server it needs.
#   VELTRA_SKIP_SANITIZERS=1   no sanitizer trees
#   VELTRA_SKIP_ARM64=1        no arm64 tree, no packages
#   VELTRA_JOBS                parallel compile jobs (default: number of cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${VELTRA_BUILD_DIR:-$root/build}
tsanDir=${VELTRA_TSAN_BUILD_DIR:-$root/build-tsan}
asanDir=${VELTRA_ASAN_BUILD_DIR:-$root/build-asan}
jobs=${VELTRA_JOBS:-$(nproc)}
sanitizers=$([ "${VELTRA_SKIP_SANITIZERS:-0}" = 1 ] && echo 0 || echo 1)
arm64=$([ "${VELTRA_SKIP_ARM64:-0}" = 1 ] && echo 0 || echo 1)

runStarted=$(date +%s)
logDir="$buildDir/test-logs"
rm -rf "$logDir"
mkdir -p "$logDir"
timesFile="$logDir/times.tsv"
: >"$timesFile"

# timed GROUP COMMAND...: runs COMMAND and notes how long it took and whether
# it passed, for the table at the end. Returns COMMAND's status.
timed()
{
    local group=$1 t0 rc=0
    shift
    t0=$(date +%s)
    "$@" || rc=$?
    printf '%s\t%s\t%s\n' "$group" "$(( $(date +%s) - t0 ))" "$([ $rc = 0 ] && echo passed || echo "FAILED ($rc)")" >>"$timesFile"
    return $rc
}

print_times()
{
    echo
    echo "Where the time went (seconds; groups in a lane run one after another; lanes of one phase side by side):"
    awk -F'\t' '{ printf "  %-62s %6d  %s\n", $1, $2, $3 }' "$timesFile"
    printf '  %-62s %6d\n' "whole run" "$(( $(date +%s) - runStarted ))"
    echo
    "$root/scripts/test-summary.sh" "$logDir" slowest || true
}

# ---- 1. packages and builds

build_main()
{
    "$root/scripts/configure.sh" "$buildDir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$buildDir" -j "$jobs"
}

# A sanitizer tree of the given test targets, in a build type of its own
# ("Sanitize", with the given optimisation and line tables, which is all the
# sanitizers need; JUCE's recommended flags add -O3 only to Release).
# ThreadSanitizer gets -O1 (it is very slow without); AddressSanitizer runs
# well enough at -O0, which compiles JUCE much faster. JUCE's module sources
# get the sanitizers given for them (UndefinedBehaviorSanitizer is for our
# code, and doubles the time JUCE takes to compile).
# build_sanitizer DIR SANITIZERS JUCE_SANITIZERS OPTIMISATION TARGET...
build_sanitizer()
{
    local dir=$1 sanitizer=$2 jucesanitizer=$3 optimisation=$4
    shift 4
    "$root/scripts/configure.sh" "$dir" -DCMAKE_BUILD_TYPE=Sanitize \
        -DCMAKE_CXX_FLAGS_SANITIZE="$optimisation -g1 -DNDEBUG" -DCMAKE_C_FLAGS_SANITIZE="$optimisation -g1 -DNDEBUG" \
        -DVELTRA_BUILD_BENCHMARKS=OFF -DVELTRA_SANITIZE="$sanitizer" -DVELTRA_SANITIZE_JUCE="$jucesanitizer"
    cmake --build "$dir" -j "$jobs" --target "$@"
}

timed "install packages the build needs" "$root/scripts/install-deps.sh" build || exit 1
# The packages only the tests need, then the arm64 ones, install while the
# main tree compiles: apt mostly waits on the network and the disk.
install_beside_the_build()
{
    timed "install packages the tests need (beside the main build)" "$root/scripts/install-deps.sh" tests || return 1
    [ $arm64 = 0 ] ||
        timed "install arm64 packages (beside the main build)" "$root/scripts/build-arm64.sh" --install-only
}
install_beside_the_build >"$logDir/packages.log" 2>&1 &
packagesPid=$!
timed "build: main tree (program, tests, benchmarks)" build_main || exit 1
if ! wait $packagesPid; then
    echo "installing the packages failed:"
    cat "$logDir/packages.log"
    exit 1
fi

# ---- 2. and 3. tests

export VELTRA_TEST_SIGNAL_BIN="$buildDir/tests/signal/veltra-test-signal"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"

# ctest_label LABEL [ctest options]: the main tree's tests of one label.
ctest_label()
{
    ctest --test-dir "$buildDir" --output-on-failure -L "^$1\$" "${@:2}"
}

# The sanitizer trees and qemu run the short forms of the tests that feed a
# take in real time (tests/support/RealTime.h): the same threads and
# hand-offs over seconds, not minutes. The main tree runs the full forms.
qemu_tests()
{
    wait_for_arm64_tree && VELTRA_SHORT_REAL_TIME=1 "$root/scripts/build-arm64.sh"
}

packages()
{
    VELTRA_PKG_BUILD_DIR="$buildDir" "$root/scripts/package.sh" &&
        "$root/scripts/check-package.sh" "$root"/dist/veltra-recorder_*_{amd64,arm64}.deb
}

# Each JACK lane gets a /dev/shm of its own where the system allows a mount
# namespace (as root, as in CI): libjack names a client's socket after the
# client alone, not its server, so two JACK test servers side by side would
# break each other's clients when both open one of the same name (JUCE opens
# "JuceJackDummy" at every scan). It gets a /var/tmp of its own too: the
# program runs once per machine (its lock is in /var/tmp), and the recorders
# two lanes start would refuse each other. And it gets a network of its own
# with only the loopback: the page's and OSC's tests listen on fixed ports,
# which lanes running them side by side would otherwise share. Elsewhere the
# JACK lanes' groups run one after another in one lane.
privateShm=0
if unshare --mount --net --propagation private \
        sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && ip link set lo up' 2>/dev/null; then
    privateShm=1
fi

# And a control group of its own where cgroup v2 lets this command make one
# (as root): an xrun is then judged by how long the lane's own tasks (its
# JACK server and clients, the recorder, the browser) waited for a CPU, not
# the tasks of the lanes beside it (tests/support/JackXruns.h).
cgroupBase=""
for d in /sys/fs/cgroup/unified /sys/fs/cgroup; do
    if [ -f "$d/cgroup.procs" ] && [ ! -e "$d/tasks" ] && mkdir "$d/veltra-probe-$$" 2>/dev/null; then
        [ ! -f "$d/veltra-probe-$$/cpu.pressure" ] || cgroupBase=$d
        rmdir "$d/veltra-probe-$$"
        [ -z "$cgroupBase" ] || break
    fi
done

# lane NAME jack|cpu GROUP COMMAND [GROUP COMMAND ...]: starts
# scripts/test-lane.sh in the background; its output goes to its own log,
# printed when it ends. A jack lane has a JACK server, and a /dev/shm,
# /var/tmp, network and control group of its own where that is possible; a
# cpu lane (builds, and tests that record nothing from JACK) has neither.
lanePids=()
laneNames=()
laneGroups=()
lane()
{
    local name=$1 kind=$2 group=""
    shift 2
    if [ "$kind" = jack ] && [ $privateShm = 1 ]; then
        if [ -n "$cgroupBase" ] && mkdir "$cgroupBase/veltra-test-$$-$name" 2>/dev/null; then
            group="$cgroupBase/veltra-test-$$-$name"
        fi
        VELTRA_LANE_CGROUP=$group unshare --mount --net --propagation private -- \
            bash -c 'if [ -n "$VELTRA_LANE_CGROUP" ] && echo $$ >"$VELTRA_LANE_CGROUP/cgroup.procs"; then
                         export VELTRA_CPU_PRESSURE_FILE=$VELTRA_LANE_CGROUP/cpu.pressure
                     fi
                     ip link set lo up && mount -t tmpfs -o mode=1777 tmpfs /dev/shm &&
                     mount -t tmpfs -o mode=1777 tmpfs /var/tmp && exec "$@"' \
            _ "$root/scripts/test-lane.sh" "$name" 1 "$@" \
            >"$logDir/lane-$name.log" 2>&1 &
    elif [ "$kind" = jack ]; then
        "$root/scripts/test-lane.sh" "$name" 1 "$@" >"$logDir/lane-$name.log" 2>&1 &
    else
        "$root/scripts/test-lane.sh" "$name" 0 "$@" >"$logDir/lane-$name.log" 2>&1 &
    fi
    lanePids+=($!)
    laneNames+=("$name")
    laneGroups+=("$group")
}

wait_for_lanes()
{
    local i
    for i in "${!lanePids[@]}"; do
        if ! wait "${lanePids[$i]}"; then
            status=1
            echo "---- lane ${laneNames[$i]} FAILED; its log ($logDir/lane-${laneNames[$i]}.log):"
            cat "$logDir/lane-${laneNames[$i]}.log"
        else
            echo "---- lane ${laneNames[$i]} passed"
            grep -E "tests passed|^\[  PASSED|^qemu-aarch64: .*: [0-9]+ s$|^package checks:" "$logDir/lane-${laneNames[$i]}.log" || true
        fi
        [ -z "${laneGroups[$i]}" ] || rmdir "${laneGroups[$i]}" 2>/dev/null || true
    done
    lanePids=()
    laneNames=()
    laneGroups=()
}

build_tsan()
{
    build_sanitizer "$tsanDir" thread thread -O1 veltra_view_tests veltra_core_tests veltra_engine_tests
}

build_asan()
{
    build_sanitizer "$asanDir" address,undefined address -O0 \
        veltra_unit_tests veltra_logic_tests veltra_engine_tests veltra_core_tests veltra_view_tests
}

# The arm64 tree is built in one lane and its tests run in another: its
# build leaves LOG_DIR/arm64-tree.ok or .failed, which the tests wait for
# (two builds of one tree at once would spoil it).
build_arm64()
{
    local rc=0
    VELTRA_ARM64_BUILD_ONLY=1 "$root/scripts/build-arm64.sh" || rc=$?
    touch "$logDir/arm64-tree.$([ $rc = 0 ] && echo ok || echo failed)"
    return $rc
}

wait_for_arm64_tree()
{
    until [ -e "$logDir/arm64-tree.ok" ]; do
        if [ -e "$logDir/arm64-tree.failed" ]; then
            echo "the arm64 tree did not build"
            return 1
        fi
        sleep 2
    done
}

export -f ctest_label qemu_tests packages build_sanitizer build_tsan build_asan build_arm64 wait_for_arm64_tree
export root buildDir tsanDir asanDir logDir jobs
export VELTRA_TIMES_FILE="$timesFile" VELTRA_LANE_LOG_DIR="$logDir"

status=0

# 2. The other trees, each followed by its tests that record nothing from
# JACK, side by side with the main tree's windowless tests (which mostly
# wait on a take in real time, and leave their lane free soon for the arm64
# tree). A build that fails ends its lane (its tests would only fail after
# it).
echo "The other trees, and the tests that record nothing from JACK"
cpuLaneA=()
cpuLaneB=()
cpuLaneC=("logic and engine tests" "ctest_label logic && ctest_label engine"
          "unit tests" "ctest_label unit")
if [ $sanitizers = 1 ]; then
    # ThreadSanitizer looks for races: the header's way to RF64 runs on one
    # thread through 8 GiB of samples (minutes under it), and is left to
    # the main tree and AddressSanitizer.
    cpuLaneA+=("build: ThreadSanitizer tree (engine, core and view tests)" build_tsan
               "ThreadSanitizer: engine tests"
               'VELTRA_SHORT_REAL_TIME=1 "$tsanDir/tests/veltra_engine_tests" --gtest_filter=-BroadcastWav.TheHeaderKeepsItsSizeFromTheFirstSampleToRF64')
    cpuLaneB+=("build: ASan+UBSan tree (unit, logic, engine, core, view tests)" build_asan
               "ASan+UBSan: unit, logic, engine tests"
               'for t in veltra_unit_tests veltra_logic_tests veltra_engine_tests; do VELTRA_SHORT_REAL_TIME=1 "$asanDir/tests/$t" || exit 1; done')
fi
if [ $arm64 = 1 ]; then
    cpuLaneC+=("build: arm64 tree (program, logic and engine tests)" build_arm64
               "packages and lintian" packages)
    cpuLaneA+=("arm64: logic and engine tests under qemu" qemu_tests)
fi
[ ${#cpuLaneA[@]} -eq 0 ] || lane cpu-a cpu "${cpuLaneA[@]}"
[ ${#cpuLaneB[@]} -eq 0 ] || lane cpu-b cpu "${cpuLaneB[@]}"
lane cpu-c cpu "${cpuLaneC[@]}"
wait_for_lanes

# 3. The tests that record from JACK test servers, nothing compiling: four
# lanes side by side (they mostly wait for audio in real time, but the
# sanitized view tests keep a CPU busy, and a fifth lane would leave the
# test servers waiting for one), else their groups one after another in one
# lane. The remote-control tests, the longest group, are split between the
# page's and the rest.
echo "Tests that record from JACK test servers"
remotePage="^remote\.(.*/)?Page"
jackLaneA=("remote-control tests: the page" "ctest_label remote -R '$remotePage'"
           "end-to-end tests" "ctest_label e2e"
           "PipeWire tests (a PipeWire daemon of each test's own)" "ctest_label pipewire")
jackLaneB=("remote-control tests: OSC, no window, the command line" "ctest_label remote -E '$remotePage'"
           "recorder core tests" "ctest_label core"
           "group tests (boards in namespaces of their own)" "ctest_label group")
jackLaneC=("view tests" "ctest_label view")
jackLaneD=()
if [ $sanitizers = 1 ]; then
    jackLaneA+=("ThreadSanitizer: audio-thread and capture tests"
                '"$tsanDir/tests/view/veltra_view_tests" --gtest_filter="AudioThread*" && "$tsanDir/tests/veltra_core_tests" --gtest_filter="CaptureTest*"')
    jackLaneD+=("ASan+UBSan: view tests and the core's capture tests"
                '"$asanDir/tests/view/veltra_view_tests" && "$asanDir/tests/veltra_core_tests" --gtest_filter="CaptureTest*"')
fi
if [ $privateShm = 1 ]; then
    lane jack-a jack "${jackLaneA[@]}"
    lane jack-b jack "${jackLaneB[@]}"
    lane jack-c jack "${jackLaneC[@]}"
    [ ${#jackLaneD[@]} -eq 0 ] || lane jack-d jack "${jackLaneD[@]}"
else
    lane jack jack "${jackLaneA[@]}" "${jackLaneB[@]}" "${jackLaneC[@]}" "${jackLaneD[@]}"
fi
wait_for_lanes

print_times

xrunLogs=$(find "$logDir" -name xruns.log -size +0 2>/dev/null || true)
if [ -n "$xrunLogs" ]; then
    echo
    echo "!!!!! The JACK test servers had xruns while tests recorded from them:"
    # shellcheck disable=SC2086
    cat $xrunLogs | sed 's/^/!!!!!   /'
    echo "!!!!! A period an xrun damaged was accepted only where the machine's load explained the xrun."
fi

# A red run ends by saying why: every group that failed, and every failed
# test with its lane and the place in the log that holds its output.
if [ $status != 0 ]; then
    echo
    echo "THE RUN FAILED."
    awk -F'\t' '$3 != "passed" { printf "  group failed: %s (%s)\n", $1, $3 }' "$timesFile"
    "$root/scripts/test-summary.sh" "$logDir" failed || true
fi

exit $status
