#!/usr/bin/env bash
# Installs what is missing and builds Veltra Recorder into ./build.
# Usage: scripts/build.sh [cmake --build arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"

buildDir=${VELTRA_BUILD_DIR:-$root/build}
jobs=${VELTRA_JOBS:-$(nproc)}

"$root/scripts/configure.sh" "$buildDir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$buildDir" -j "$jobs" "$@"
