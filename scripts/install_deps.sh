#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Idempotent and non-interactive; runs apt-get update once, and only when
# something is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake pkg-config
  libgtest-dev libbenchmark-dev
  gemmi-dev tao-pegtl-dev
  libglfw3-dev libimgui-dev libstb-dev libpng-dev libglm-dev libfreetype-dev libepoxy-dev
  libavcodec-dev libavformat-dev libswscale-dev libembree-dev
  libgl1-mesa-dri fonts-liberation2
  xvfb xauth x11-utils xdotool imagemagick python3 python3-xlib
  clang libclang-rt-14-dev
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

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
