#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Veltra Recorder.
# Safe to run again: only missing packages are installed.
#   scripts/install-deps.sh [build|tests|all]   (all by default)
set -euo pipefail

# What the build needs: compilers, JUCE, the libraries, and ImageMagick for
# the program's icon.
BUILD_PACKAGES=(
  build-essential cmake pkg-config git ninja-build ccache
  juce-modules-source juce-tools
  libasound2-dev libjack-jackd2-dev
  libfreetype-dev libfontconfig-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libbenchmark-dev
  libcpp-httplib-dev libqrencode-dev liboscpack-dev libavahi-client-dev libsodium-dev
  imagemagick dpkg-dev file
)
# What the program and its tests need to run: the JACK server, an X server
# and the tools the tests drive and read it with; PipeWire as a Raspberry Pi
# desktop runs it (its daemon, its JACK and ALSA clients, WirePlumber), and
# jack_capture for the benchmarks.
TEST_PACKAGES=(
  jackd2 libasound2-plugins
  xvfb xauth x11-utils xdotool sox desktop-file-utils
  lintian systemd man-db
  tesseract-ocr tesseract-ocr-eng
  ttf-bitstream-vera
  liblo-tools
  sndfile-programs mediainfo
  chromium chromium-driver python3-selenium
  fuse3 python3-fusepy dosfstools fusefat strace iproute2
  dbus-daemon avahi-daemon avahi-utils
  pipewire pipewire-bin pipewire-jack pipewire-alsa wireplumber jack-capture
)

case "${1:-all}" in
  build) PACKAGES=("${BUILD_PACKAGES[@]}") ;;
  tests) PACKAGES=("${TEST_PACKAGES[@]}") ;;
  all)   PACKAGES=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)     echo "usage: scripts/install-deps.sh [build|tests|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# pipewire-alsa comes without its links in /etc/alsa/conf.d: they would make
# PipeWire ALSA's default device for every program on the machine. The tests
# that want them bind them inside a mount namespace of their own.
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o 'Dpkg::Options::=--path-exclude=/etc/alsa/conf.d/*pipewire*' "${missing[@]}"
