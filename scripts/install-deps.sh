#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Veltra Recorder.
# Safe to run again: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git ninja-build ccache
  juce-modules-source juce-tools
  libasound2-dev libjack-jackd2-dev jackd2
  libfreetype-dev libfontconfig-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick sox desktop-file-utils
  dpkg-dev file lintian systemd man-db
  tesseract-ocr tesseract-ocr-eng
  ttf-bitstream-vera
  libasound2-plugins
  libcpp-httplib-dev libqrencode-dev liboscpack-dev liblo-tools
  sndfile-programs mediainfo
  chromium chromium-driver python3-selenium
  fuse3 python3-fusepy dosfstools fusefat strace iproute2
)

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
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
