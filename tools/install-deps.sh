#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need; with the
# argument "windows", the cross toolchain and Wine that tools/build-windows.sh needs instead.
# Idempotent and non-interactive: packages already present are left alone.
set -euo pipefail

group=${1:-linux}
case $group in
  linux) ;;
  windows) ;;
  *) echo "usage: $0 [linux|windows]" >&2; exit 2 ;;
esac

linux_packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev
  libgtest-dev googletest
  ffmpeg
  libicu-dev
  libbrotli-dev libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  webkit2gtk-driver xvfb xauth x11-utils
  libcurl4-openssl-dev libzip-dev libbz2-dev libzstd-dev zlib1g-dev
  libturbojpeg0-dev libstb-dev libxxhash-dev
  libopencv-dev
  nodejs
  clang libclang-rt-14-dev
  libpipewire-0.3-dev libspa-0.2-dev libyuv-dev
  pipewire wireplumber dbus-daemon
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
)

# MinGW-w64 with posix threads (std::thread and std::mutex), Wine to run what it builds,
# and zlib, Debian's one MinGW library of use here; the build's own tools (cmake, ninja,
# the Boost and GoogleTest sources) come from the Linux group.
windows_packages=(
  cmake ninja-build libboost1.81-dev googletest
  g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev
)

if [[ $group == windows ]]; then
  packages=("${windows_packages[@]}")
else
  packages=("${linux_packages[@]}")
fi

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
