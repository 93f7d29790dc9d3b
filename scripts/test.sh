#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the whole test suite:
# unit, logic and engine tests, the main view against real ALSA and JACK
# devices, the real window under Xvfb, a ThreadSanitizer build of the engine
# and the audio-thread tests, and an AddressSanitizer + UndefinedBehavior-
# Sanitizer build of the unit, logic, engine and view tests.
# Starts Xvfb, a JACK server with the dummy driver and the test-signal client
# itself, and stops them afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${VELTRA_BUILD_DIR:-$root/build}
tsanDir=${VELTRA_TSAN_BUILD_DIR:-$root/build-tsan}
asanDir=${VELTRA_ASAN_BUILD_DIR:-$root/build-asan}
jobs=${VELTRA_JOBS:-$(nproc)}

started=$(date +%s)
"$root/scripts/build.sh"
echo "build: $(( $(date +%s) - started )) s"

# A sanitizer tree of the given test targets, in a build type of its own
# ("Sanitize", with the given optimisation and line tables, which is all the
# sanitizers need; JUCE's recommended flags add -O3 only to Release).
# ThreadSanitizer gets -O1 (it is very slow without); AddressSanitizer runs
# well enough at -O0, which compiles JUCE much faster.
sanitizer_build()
{
    local dir=$1 sanitizer=$2 optimisation=$3 name=$4
    shift 4
    local t0
    t0=$(date +%s)
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Sanitize \
          -DCMAKE_CXX_FLAGS_SANITIZE="$optimisation -g1 -DNDEBUG" -DCMAKE_C_FLAGS_SANITIZE="$optimisation -g1 -DNDEBUG" \
          -DVELTRA_BUILD_BENCHMARKS=OFF -DVELTRA_SANITIZE="$sanitizer" >/dev/null
    cmake --build "$dir" -j "$jobs" --target "$@"
    echo "$name build: $(( $(date +%s) - t0 )) s"
}

# The other trees compile in the background at the lowest priority while tests
# run, since those mostly wait on real-time audio and keep their own priority:
# the two sanitizer trees during the main build's tests, then the arm64
# cross-build during the sanitizer runs.
logDir="$buildDir/background-builds"
mkdir -p "$logDir"
rm -f "$logDir/sanitizers.done"
(
    trap 'touch "$logDir/sanitizers.done"' EXIT
    renice -n 19 -p "$BASHPID" >/dev/null
    if [ "${VELTRA_SKIP_SANITIZERS:-0}" != 1 ]; then
        sanitizer_build "$tsanDir" thread -O1 ThreadSanitizer veltra_view_tests veltra_engine_tests
        sanitizer_build "$asanDir" address,undefined -O0 "AddressSanitizer + UndefinedBehaviorSanitizer" \
            veltra_unit_tests veltra_logic_tests veltra_engine_tests veltra_view_tests
    fi
) >"$logDir/sanitizers.log" 2>&1 &
sanitizerPid=$!
(
    renice -n 19 -p "$BASHPID" >/dev/null
    until [ -e "$logDir/sanitizers.done" ]; do sleep 2; done
    if [ "${VELTRA_SKIP_ARM64:-0}" != 1 ]; then
        VELTRA_ARM64_BUILD_ONLY=1 "$root/scripts/build-arm64.sh"
    fi
) >"$logDir/arm64.log" 2>&1 &
arm64Pid=$!

# Waits for a background build; shows its log's end if it failed.
wait_for_build()
{
    if ! wait "$1"; then
        echo "background build failed ($2):"
        tail -n 60 "$2"
        exit 1
    fi
    grep -E ": [0-9]+ s$" "$2" || true
}

# shellcheck source=test-services.sh
source "$root/scripts/test-services.sh"
trap services_stop EXIT
services_start "$buildDir" "$buildDir/test-logs"

testsStarted=$(date +%s)
status=0
ctest --test-dir "$buildDir" --output-on-failure -j "$jobs" || status=$?

wait_for_build "$sanitizerPid" "$logDir/sanitizers.log"

if [ "${VELTRA_SKIP_SANITIZERS:-0}" != 1 ]; then
    echo "ThreadSanitizer run of the engine and the audio-thread tests"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
    "$tsanDir/tests/veltra_engine_tests" || status=$?
    "$tsanDir/tests/view/veltra_view_tests" --gtest_filter='AudioThread*:CaptureTest*' || status=$?
    unset TSAN_OPTIONS

    echo "AddressSanitizer + UndefinedBehaviorSanitizer run of the unit, logic, engine and view tests"
    export ASAN_OPTIONS="detect_leaks=0 abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
    for t in veltra_unit_tests veltra_logic_tests veltra_engine_tests view/veltra_view_tests; do
        "$asanDir/tests/$t" --gtest_brief=1 || status=$?
    done
    unset ASAN_OPTIONS UBSAN_OPTIONS
fi

# The arm64 cross-build with its windowless tests under qemu-user, then the
# Debian packages (amd64 from this build) and what they hold.
wait_for_build "$arm64Pid" "$logDir/arm64.log"

if [ "${VELTRA_SKIP_ARM64:-0}" != 1 ]; then
    "$root/scripts/build-arm64.sh" || status=$?
    VELTRA_PKG_BUILD_DIR="$buildDir" "$root/scripts/package.sh" &&
        "$root/scripts/check-package.sh" "$root"/dist/veltra-recorder_*_{amd64,arm64}.deb || status=$?
fi

echo "tests: $(( $(date +%s) - testsStarted )) s"
exit $status
