#!/usr/bin/env bash
# Builds Veltra Recorder (installing what is missing) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/build.sh" --target VeltraRecorder

buildDir=${VELTRA_BUILD_DIR:-$root/build}
exec "$buildDir/VeltraRecorder_artefacts/RelWithDebInfo/VeltraRecorder" "$@"
