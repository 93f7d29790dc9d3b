#!/usr/bin/env bash
# Installs what is missing and builds Veltra Recorder into ./build.
# Usage: scripts/build.sh [cmake --build arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"

buildDir=${VELTRA_BUILD_DIR:-$root/build}
jobs=${VELTRA_JOBS:-$(nproc)}

cmake -S "$root" -B "$buildDir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$buildDir" -j "$jobs" "$@"
