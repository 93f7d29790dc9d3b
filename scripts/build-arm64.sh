#!/usr/bin/env bash
# Cross-builds Veltra Recorder for 64-bit ARM (Raspberry Pi OS 64-bit, Debian
# arm64) into ./build-arm64: the program and the test programs that need no
# window and no audio device. Then runs those tests under qemu-user.
# Installs what is missing from Debian first (the arm64 architecture, the
# cross compilers, the arm64 -dev packages the program links, qemu-user).
# Safe to run again.
#
# Usage: scripts/build-arm64.sh [--no-tests | --install-only]
#   --no-tests      the program only
#   --install-only  install what is missing, build nothing
#   VELTRA_ARM64_BUILD_ONLY=1  build the tests too, but do not run them yet
#   VELTRA_ARM64_BUILD_DIR  build folder (default ./build-arm64)
#   VELTRA_JOBS             parallel jobs (default: number of cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${VELTRA_ARM64_BUILD_DIR:-$root/build-arm64}
jobs=${VELTRA_JOBS:-$(nproc)}
runTests=1
installOnly=0
[ "${1:-}" = --no-tests ] && runTests=0
[ "${1:-}" = --install-only ] && installOnly=1

# The test programs that run without X and without an audio device.
WINDOWLESS_TESTS=(veltra_logic_tests veltra_engine_tests)

HOST_PACKAGES=(crossbuild-essential-arm64 qemu-user pkg-config cmake
               juce-modules-source juce-tools imagemagick file)
# The :arm64 -dev package of every library the program or these tests link
# (as in install-deps.sh): a new library goes here too.
ARM64_PACKAGES=(libasound2-dev libjack-jackd2-dev
                libfreetype-dev libfontconfig-dev libx11-dev libxrandr-dev
                libxinerama-dev libxcursor-dev libxext-dev
                libpng-dev libjpeg-dev zlib1g-dev
                libgtest-dev libcpp-httplib-dev libqrencode-dev liboscpack-dev
                libavahi-client-dev libsodium-dev)

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
apt_install() {
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

missing=()
for p in "${HOST_PACKAGES[@]}" "${ARM64_PACKAGES[@]/%/:arm64}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        "${SUDO[@]}" dpkg --add-architecture arm64
    fi
    echo "Installing: ${missing[*]}"
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    apt_install "${missing[@]}"
fi

[ $installOnly = 0 ] || exit 0

started=$(date +%s)
"$root/scripts/configure.sh" "$buildDir" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-arm64.cmake" \
      -DCMAKE_BUILD_TYPE=Release \
      -DVELTRA_BUILD_TESTS=ON -DVELTRA_BUILD_BENCHMARKS=OFF

# Only the program and the windowless tests: nothing else is built for arm64.
targets=(VeltraRecorder)
if [ $runTests = 1 ]; then
    known=$(cmake --build "$buildDir" --target help)
    for t in "${WINDOWLESS_TESTS[@]}"; do
        if grep -qw -- "$t" <<<"$known"; then targets+=("$t"); fi
    done
fi
cmake --build "$buildDir" -j "$jobs" --target "${targets[@]}"
echo "arm64 cross-build (${targets[*]}): $(( $(date +%s) - started )) s"

file -b "$buildDir/VeltraRecorder_artefacts/Release/VeltraRecorder" | grep -q 'ARM aarch64' || {
    echo "error: the program is not an arm64 executable" >&2
    exit 1
}

[ ${#targets[@]} -gt 1 ] || exit 0
[ "${VELTRA_ARM64_BUILD_ONLY:-0}" != 1 ] || exit 0

# The windowless tests under qemu-user. qemu-aarch64 finds the arm64 loader
# and libraries in the multiarch folders; no display is needed or wanted.
status=0
for t in "${targets[@]:1}"; do
    exe=$(find "$buildDir/tests" -maxdepth 2 -type f -name "$t" | head -n 1)
    echo "qemu-aarch64: $t"
    testStarted=$(date +%s)
    env -u DISPLAY -u WAYLAND_DISPLAY qemu-aarch64 "$exe" || status=$?
    echo "qemu-aarch64: $t: $(( $(date +%s) - testStarted )) s"
done
exit $status
