#!/usr/bin/env bash
# Makes the Debian packages of Veltra Recorder, for amd64 (PCs) and arm64
# (Raspberry Pi OS 64-bit), and puts them in ./dist:
#
#   dist/veltra-recorder_<version>_amd64.deb
#   dist/veltra-recorder_<version>_arm64.deb
#
# Installs what is missing first, builds only the program (the arm64 one with
# the cross compiler, see scripts/build-arm64.sh) and packs it with CPack.
# Install a package with: sudo apt install ./dist/veltra-recorder_<version>_<arch>.deb
#
# Usage: scripts/package.sh [amd64] [arm64]     (both when none is named)
#   VELTRA_PKG_BUILD_DIR    amd64 build folder (default ./build-pkg; an
#                           existing build folder, e.g. ./build, is used as it is)
#   VELTRA_DIST_DIR         where the packages go (default ./dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
distDir=${VELTRA_DIST_DIR:-$root/dist}
jobs=${VELTRA_JOBS:-$(nproc)}
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 arm64)

# Packs an already configured build folder whose program is built.
pack() {
    local buildDir=$1
    rm -f "$buildDir"/packages/*.deb
    (cd "$buildDir" && cpack -G DEB >/dev/null)
    mkdir -p "$distDir"
    for deb in "$buildDir"/packages/*.deb; do
        rm -f "$distDir"/veltra-recorder_*_"${deb##*_}"
        cp "$deb" "$distDir/"
        echo "$distDir/$(basename "$deb"): $(stat -c %s "$deb") bytes"
    done
}

for arch in "${arches[@]}"; do
    case $arch in
    amd64)
        "$root/scripts/install-deps.sh"
        buildDir=${VELTRA_PKG_BUILD_DIR:-$root/build-pkg}
        if [ -f "$buildDir/CMakeCache.txt" ]; then
            cmake "$buildDir" >/dev/null
        else
            "$root/scripts/configure.sh" "$buildDir" -DCMAKE_BUILD_TYPE=Release \
                  -DVELTRA_BUILD_TESTS=OFF -DVELTRA_BUILD_BENCHMARKS=OFF
        fi
        cmake --build "$buildDir" -j "$jobs" --target VeltraRecorder
        pack "$buildDir"
        ;;
    arm64)
        "$root/scripts/build-arm64.sh" --no-tests
        pack "${VELTRA_ARM64_BUILD_DIR:-$root/build-arm64}"
        ;;
    *)
        echo "usage: $0 [amd64] [arm64]" >&2
        exit 2
        ;;
    esac
done
