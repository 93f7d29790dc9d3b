#!/usr/bin/env bash
# The quick loop while working on one part: builds the main tree only (what
# changed, through ccache) and runs the tests you name, each with the servers
# it needs: an X server, a JACK server with its test-signal clients, and, as
# root, a /dev/shm and a network of their own, so that a run beside another
# (or beside the whole suite) does not meet it.
#
#   scripts/test-some.sh REGEX [ctest options...]     tests whose names match REGEX
#   scripts/test-some.sh -L LABEL [ctest options...]  tests of one label (engine, view, e2e, remote, group, ...)
#   ctest --test-dir build -N                         lists the tests (LABEL.Suite.Test)
#
# Examples:
#   scripts/test-some.sh TakeLog                      the take log's tests (a second)
#   scripts/test-some.sh 'view.DeviceTest' -V         the main view on a JACK device, with its output
#   scripts/test-some.sh -L e2e                       the built recorder clicked through under Xvfb
#   scripts/test-some.sh -L group                     the group's suites (as root: they make namespaces)
#
# A test binary alone is quicker still for tests that need no server:
#   build/tests/veltra_logic_tests --gtest_filter='TakeFolder*'
#
# Installs nothing: run scripts/test.sh once first.
#   VELTRA_BUILD_DIR   the tree (default build)
#   VELTRA_JOBS        parallel compile jobs (default: number of cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${VELTRA_BUILD_DIR:-$root/build}
jobs=${VELTRA_JOBS:-$(nproc)}
[ $# -gt 0 ] || { sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
if [ "$1" = -L ]; then
    selection=(-L "^$2\$")
    shift 2
else
    selection=(-R "$1")
    shift
fi

"$root/scripts/configure.sh" "$buildDir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$buildDir" -j "$jobs"

export buildDir VELTRA_TEST_SIGNAL_BIN="$buildDir/tests/signal/veltra-test-signal"
run='source "$0"/scripts/test-services.sh && trap services_stop EXIT &&
     services_start "$buildDir" "$buildDir/test-logs/some" >/dev/null && ctest --test-dir "$buildDir" --output-on-failure "$@"'
if [ "$(id -u)" = 0 ]; then
    exec unshare --mount --net --propagation private -- bash -c '
        ip link set lo up && mount -t tmpfs -o mode=1777 tmpfs /dev/shm && mount -t tmpfs -o mode=1777 tmpfs /var/tmp &&
        '"$run" "$root" "${selection[@]}" "$@"
fi
exec bash -c "$run" "$root" "${selection[@]}" "$@"
