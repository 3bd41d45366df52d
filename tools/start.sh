#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and starts ReelTwine's window
# (it needs a display: DISPLAY or WAYLAND_DISPLAY).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
source tools/node-env.sh
cmake -S . -B build -G Ninja -DREELTWINE_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)"
exec build/bin/reeltwine
