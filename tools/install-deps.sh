#!/usr/bin/env bash
# Installs every Debian package that building and testing Tarnwick needs.
# Safe to run repeatedly: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  juce-modules-source fst-dev
  libflac-dev libvorbis-dev libogg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev libebur128-dev
  libjack-jackd2-dev desktop-file-utils
  lilv-utils lame
  xvfb xauth fonts-roboto
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
