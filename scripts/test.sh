#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the whole test suite:
# unit tests, the main view against real ALSA and JACK devices, the real
# window under Xvfb, and a ThreadSanitizer build of the audio-thread tests.
# Starts Xvfb, a JACK server with the dummy driver and the test-signal client
# itself, and stops them afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${VELTRA_BUILD_DIR:-$root/build}
tsanDir=${VELTRA_TSAN_BUILD_DIR:-$root/build-tsan}
jobs=${VELTRA_JOBS:-$(nproc)}

started=$(date +%s)
"$root/scripts/build.sh"
echo "build: $(( $(date +%s) - started )) s"

if [ "${VELTRA_SKIP_TSAN:-0}" != 1 ]; then
    tsanStarted=$(date +%s)
    cmake -S "$root" -B "$tsanDir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DVELTRA_BUILD_BENCHMARKS=OFF -DVELTRA_SANITIZE=thread >/dev/null
    cmake --build "$tsanDir" -j "$jobs" --target veltra_view_tests
    echo "ThreadSanitizer build: $(( $(date +%s) - tsanStarted )) s"
fi

# shellcheck source=test-services.sh
source "$root/scripts/test-services.sh"
trap services_stop EXIT
services_start "$buildDir" "$buildDir/test-logs"

testsStarted=$(date +%s)
status=0
ctest --test-dir "$buildDir" --output-on-failure -j "$jobs" || status=$?

if [ "${VELTRA_SKIP_TSAN:-0}" != 1 ]; then
    echo "ThreadSanitizer run of the audio-thread tests"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
        "$tsanDir/tests/view/veltra_view_tests" --gtest_filter='AudioThread*' || status=$?
fi

echo "tests: $(( $(date +%s) - testsStarted )) s"
exit $status
