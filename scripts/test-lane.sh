#!/usr/bin/env bash
# test-lane.sh NAME WITH_SERVERS GROUP COMMAND [GROUP COMMAND ...]
#
# One lane of the test command (scripts/test.sh): runs its groups one after
# another (a build that fails, or the wait for one, ends it), with an X
# server and, when WITH_SERVERS is 1, a JACK server with its test-signal
# clients of its own. Each group's time and result go to $VELTRA_TIMES_FILE;
# the services' logs to $VELTRA_LANE_LOG_DIR/NAME.
# The commands run in bash and may use what test.sh exports.
set -uo pipefail
name=$1 servers=$2
shift 2
# shellcheck source=test-services.sh
source "$(dirname "$0")/test-services.sh"
trap services_stop EXIT

if [ "$servers" = 1 ]; then
    services_start "$buildDir" "$VELTRA_LANE_LOG_DIR/$name" || exit 1
else
    export VELTRA_SERVICES_LOG_DIR="$VELTRA_LANE_LOG_DIR/$name"
    xvfb_start || exit 1
fi

rc=0
while [ $# -gt 0 ]; do
    group=$1 command=$2
    shift 2
    echo "===== $group"
    t0=$(date +%s)
    groupRc=0
    bash -c "$command" || groupRc=$?
    printf '%s\t%s\t%s\n' "$name: $group" "$(( $(date +%s) - t0 ))" \
        "$([ $groupRc = 0 ] && echo passed || echo "FAILED ($groupRc)")" >>"$VELTRA_TIMES_FILE"
    [ $groupRc = 0 ] || rc=1
    # A tree that did not build has no tests to run.
    if [ $groupRc != 0 ] && [[ $group == build:* || $group == wait:* ]]; then
        echo "===== $group failed: the rest of this lane is not run"
        break
    fi
done
exit $rc
