#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and non-interactive: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev
  libgtest-dev googletest
  ffmpeg
  libicu-dev
  libbrotli-dev libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  webkit2gtk-driver xvfb xauth x11-utils openbox
  libcurl4-openssl-dev libzip-dev libbz2-dev libzstd-dev zlib1g-dev
  libturbojpeg0-dev libstb-dev libxxhash-dev
  libopencv-dev
  nodejs
  clang libclang-rt-14-dev
  libpipewire-0.3-dev libspa-0.2-dev libyuv-dev
  pipewire wireplumber dbus-daemon
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
