#!/usr/bin/env bash
# Cross-builds the Windows form with MinGW-w64 into build-windows/ and runs its tests under
# Wine through CTest. Installs its packages first (tools/install-deps.sh windows).
# Usage: tools/build-windows.sh [--no-tests]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh windows

build=$PWD/build-windows
jobs=${REELTWINE_JOBS:-$(nproc)}

# Brotli's decoder for the packed page: Debian has no MinGW build of it, so its source comes
# from Debian's own source package (the version the Linux build links, checked by apt against
# the archive's signed index), fetched through an apt state of the build folder's own.
brotli_version=1.0.9
brotli_source=$build/brotli-$brotli_version
if [[ ! -f $brotli_source/c/include/brotli/decode.h ]]; then
  apt_state=$build/apt
  mkdir -p "$apt_state"/{lists/partial,cache/archives/partial,source}
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$apt_state/sources.list"
  apt_options=(-o Dir::Etc::SourceList="$apt_state/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_state/lists" -o Dir::Cache="$apt_state/cache" -o APT::Sandbox::User=root -qq)
  apt-get "${apt_options[@]}" update
  (cd "$apt_state/source" && apt-get "${apt_options[@]}" source --download-only "brotli=$brotli_version-2")
  rm -rf "$brotli_source"
  tar -xzf "$apt_state/source/brotli_$brotli_version.orig.tar.gz" -C "$build"
fi
# Wine's own state lives in the build folder: test discovery runs the programs while
# building, and without a prefix of our own a 700 MB one lands in $HOME. Wine's loader is
# called directly (the `wine` wrapper prints a notice on every start); its debug channels
# stay quiet, the prefix is 64-bit only (there is no 32-bit Wine here), and a UTF-8 locale lets it load from folders with non-ASCII names. No Mono
# or Gecko: nothing here uses .NET or HTML, and the set-up would ask for them.
export WINEPREFIX=$build/wine-prefix WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
# The server starts in the prefix: on a fresh machine its folder must be there first.
mkdir -p "$WINEPREFIX"
# One Wine server, with Wine's services, for the whole run: a server started afresh by a test
# starts the services again, and a test process now and then then hangs at its end. A server
# of this prefix left by a program run by hand would make the start fail: it is ended first.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p
# Ends Wine's server and waits for it, so that nothing of Wine outlives the script.
trap '/usr/lib/wine/wineserver -k; /usr/lib/wine/wineserver -w' EXIT
/usr/lib/wine/wine64 wineboot -i

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DREELTWINE_LAYERS=all -DREELTWINE_BENCH=ON -DREELTWINE_BROTLI_SOURCE="$brotli_source" >/dev/null
cmake --build "$build" -j "$jobs"
if [[ ${1:-} != --no-tests ]]; then
  # A Wine process now and then never gets going on a loaded machine; one more try tells
  # that apart from a test that fails.
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 120 --repeat until-pass:2
fi
