#!/usr/bin/env bash
# Starts ReelTwine under Xvfb (1200x600, the window's default size) with a fresh profile
# and saves a picture of its window to the given PNG file.
# It waits until the picture has settled (two equal captures of a drawn page, at most
# 40 s); SECONDS_TO_WAIT sets the least wait (default 3).
# With --scenes OUT_DIR it takes the window instead in the states a user sees (start, a
# loaded clip, playing with the metrics panel, live, live while recording), each from the
# top of the page to its end, driven through WebDriver with canned cameras and the
# stand-in camera ffmpeg (tests/e2e/scenes.mjs).
# usage: tools/screenshot.sh OUT.png [SECONDS_TO_WAIT]
#        tools/screenshot.sh --scenes OUT_DIR
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 OUT.png [SECONDS_TO_WAIT] | $0 --scenes OUT_DIR" >&2
  exit 2
fi
if [ "$1" = "--scenes" ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --scenes OUT_DIR" >&2; exit 2; }
  out=$(realpath -m "$2")
  cd "$(dirname "$0")/.."
  source tools/node-env.sh
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target reeltwine-automation stand_in_ffmpeg >/dev/null
  cd tests/e2e
  [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null
  exec node scenes.mjs "$out"
fi
out=$(realpath -m "$1")
wait_seconds=${2:-3}
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target reeltwine >/dev/null

profile=$(mktemp -d)
Xvfb -displayfd 4 -screen 0 1200x600x24 -nolisten tcp 4>"$profile/display" 2>/dev/null &
xvfb=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$profile"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$profile/display" ] && break
  sleep 0.1
done
display=":$(head -n1 "$profile/display")"
mkdir -p "$profile/home" "$profile/data" "$profile/config" "$profile/cache"
mkdir -m 700 "$profile/runtime"
env -i PATH="$PATH" LANG=C.UTF-8 DISPLAY="$display" HOME="$profile/home" \
  XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache" \
  XDG_RUNTIME_DIR="$profile/runtime" NO_AT_BRIDGE=1 build/bin/reeltwine >"$profile/app.log" 2>&1 &
app=$!
capture() {
  ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size 1200x600 -i "$display" -frames:v 1 -y "$1"
}
sleep "$wait_seconds"
previous=""
for _ in $(seq 40); do
  if ! kill -0 "$app" 2>/dev/null; then
    echo "ReelTwine ended early:" >&2
    cat "$profile/app.log" >&2
    exit 1
  fi
  capture "$profile/shot.png"
  current=$(md5sum <"$profile/shot.png")
  # A page still being drawn is one flat colour: its PNG is tiny.
  if [ "$current" = "$previous" ] && [ "$(stat -c %s "$profile/shot.png")" -gt 20000 ]; then
    break
  fi
  previous=$current
  sleep 1
done
cp "$profile/shot.png" "$out"
echo "$out"
