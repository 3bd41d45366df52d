#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and starts ReelTwine. Until the
# window lands this starts the headless command host: one JSON call per input line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DREELTWINE_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)"
exec build/bin/reeltwine-host "$@"
