#!/usr/bin/env bash
# Builds the benchmarks with optimisation and prints their figures: argument decoding beside
# node's JSON.parse of the same arguments text, measured in the same run, then the upload roads.
set -euo pipefail
cd "$(dirname "$0")/.."
# OpenCV is the camera conversion's speed reference, needed by nothing else.
bash tools/install-deps.sh libopencv-dev
source tools/node-env.sh
cmake -S . -B build -G Ninja -DREELTWINE_BENCH=ON >/dev/null
cmake --build build --target bench_argument_decoding bench_upload_roads >/dev/null
mkdir -p bench/out
build/bench/bench_argument_decoding bench/out/upload-arguments.json
node -e '
const fs = require("fs");
const text = fs.readFileSync(process.argv[1], "utf8");
const times = [];
for (let run = 0; run < 5; ++run) {
  const start = process.hrtime.bigint();
  const value = JSON.parse(text);
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (value.fileData.length !== 10485760) throw new Error("bad parse");
}
times.sort((a, b) => a - b);
console.log(`node JSON.parse of the same text: median ${times[2].toFixed(1)} ms`);
' bench/out/upload-arguments.json

# The driver library's PipeWire camera node through scSendFrame: its CPU per delivered 1080p frame
# with a consumer, beside the conversion alone.
cmake --build build --target bench_pipewire_camera >/dev/null
build/bench/bench_pipewire_camera

# The upload roads through the dispatcher: the whole-file call and a 100 MiB chunked upload.
build/bench/bench_upload_roads

# Serving the embedded page: unpacking each asset per request.
cmake --build build --target bench_asset_serving >/dev/null
build/bench/bench_asset_serving

# The page in the real window (Xvfb, WebKitWebDriver): a 50 MiB clip from the file input to its
# information card; the upload roads beside a fetch() posting the same bytes to the app's scheme;
# the web process's CPU while a 1080p30 clip plays with the metrics panel open, beside the same
# page showing the same frames from memory (its painting floor).
cmake --build build --target reeltwine-automation >/dev/null
(cd tests/e2e && npm ci --no-audit --no-fund >/dev/null)
REELTWINE_BUILD_DIR="$PWD/build" node bench/page/main_screen_bench.mjs
# The clip's own speed at the camera, visible and minimized (openbox minimizes the window):
# 30 and 60 fps clips as clip seconds per wall-clock second at the recording driver.
REELTWINE_BUILD_DIR="$PWD/build" node bench/page/clip_speed_bench.mjs 20
# One frame-sender tick (640x360 JPEG to 1920x1080 BGR) beside TurboJPEG and OpenCV, on one core.
cmake --build build --target bench_camera_conversion >/dev/null
taskset -c 0 build/bench/bench_camera_conversion

# The looping stream through the dispatcher with the page's polling and the recording driver
# library, beside ffmpeg decoding the same clip straight to raw BGR.
cmake --build build --target bench_streaming >/dev/null
build/bench/bench_streaming 20
