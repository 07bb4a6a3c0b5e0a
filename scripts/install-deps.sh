#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running QALMIR need. Idempotent and
# quiet: when everything is present it only checks.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config
  libgtest-dev libbenchmark-dev libpixman-1-dev
  zlib1g-dev libpng-dev libjpeg-dev libsdl2-dev
  xvfb xauth xdotool libgl1 libgl1-mesa-dri
  clang libclang-rt-dev liblua5.4-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libvorbis-dev sox vorbis-tools
  libdbus-1-dev dbus libx11-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
