#!/usr/bin/env bash
# The per-tick camera conversion on Linux and, under Wine, on Windows, side by side in one
# run: the same 640x360 frame (ffmpeg's mjpeg, quality 5) for both.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DREELTWINE_BENCH=ON >/dev/null
cmake --build build --target bench_tick_conversion >/dev/null
bash tools/build-windows.sh --no-tests >/dev/null

frame_folder=$(mktemp -d)
trap 'rm -rf "$frame_folder"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360 -frames:v 1 -c:v mjpeg -q:v 5 -f mjpeg "$frame_folder/frame.jpg"

build/bench/bench_tick_conversion "$frame_folder/frame.jpg" linux
export WINEPREFIX=$PWD/build-windows/wine-prefix WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
windows_program=$PWD/build-windows/bench/bench_tick_conversion.exe
# Wine reads the frame by a name relative to the folder it starts in.
(cd "$frame_folder" && /usr/lib/wine/wine64 "$windows_program" frame.jpg windows)
/usr/lib/wine/wineserver -w
