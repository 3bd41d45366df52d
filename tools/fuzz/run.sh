#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, ASan and UBSan and runs each for a bounded time.
# Usage: tools/fuzz/run.sh [seconds per target, default 60]
# Not part of CI. Builds and corpora live in build-fuzz/ at the top of the repository.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/build-fuzz"
cxx="${CXX_FUZZ:-clang++-14}"
flags=(-std=c++20 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -O1 -g -I "$root/src")

# One line per target: name, then the sources it needs besides tools/fuzz/<name>.cpp.
targets=(
  "base64_fuzz src/common/base64.cpp"
  "json_reader_fuzz src/common/json_reader.cpp src/common/text_format.cpp"
  "mp4_probe_fuzz src/video_processor/mp4_probe.cpp src/video_processor/mp4_header.cpp src/video_processor/buffered_file_reader.cpp src/common/os_error.cpp src/common/output.cpp src/common/text_format.cpp src/common/uuid.cpp src/common/system_random.cpp"
  "argument_decoder_fuzz src/lib/argument_decoding.cpp src/app_base/argument_kinds.cpp src/app_base/argument_reasons.cpp src/lib/call_arguments.cpp src/lib/page_call.cpp src/app_base/app_handle.cpp src/app_base/settings.cpp src/platform/linux/executable_path.cpp src/common/json_reader.cpp src/common/json_writer.cpp src/common/text_format.cpp src/common/os_error.cpp"
)

mkdir -p "$out"
status=0
for target in "${targets[@]}"; do
  read -r name sources <<<"$target"
  source_paths=()
  for source in $sources; do source_paths+=("$root/$source"); done
  echo "== building $name"
  "$cxx" "${flags[@]}" "$root/tools/fuzz/$name.cpp" "${source_paths[@]}" -o "$out/$name"
  corpus="$out/corpus/$name" # grows across runs; seeds stay read-only
  mkdir -p "$corpus" "$out/crashes/$name"
  echo "== running $name for ${seconds}s"
  if ! "$out/$name" "$corpus" "$root/tools/fuzz/seeds/$name" -max_total_time="$seconds" -max_len=4096 \
      -artifact_prefix="$out/crashes/$name/" -print_final_stats=1; then
    echo "!! $name found a failure; see $out/crashes/$name/"
    status=1
  fi
done
exit "$status"
