#!/usr/bin/env bash
# The room check on small trees: includes within a tier and downwards pass; an upward
# include and a folder outside the order fail, each named.
set -euo pipefail

check="$(dirname "${BASH_SOURCE[0]}")/check_rooms.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

# put FILE LINE...: writes the lines into src/FILE of the tree.
put() {
  local file=$tree/src/$1
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}
expect() {
  local want=$1 name=$2 pattern=${3:-}
  local output status=0
  output=$(bash "$check" "$tree/src" 2>&1) || status=$?
  if [[ $want == pass && $status -ne 0 ]] || [[ $want == fail && $status -eq 0 ]] ||
    [[ -n $pattern && $output != *"$pattern"* ]]; then
    echo "FAILED: $name (exit $status)"
    printf '%s\n' "$output"
    failures=$((failures + 1))
  fi
}

put common/result.h '#pragma once'
put app_base/app_handle.h '#pragma once' '#include "common/result.h"'
put video_processor/video_processor.h '#pragma once' '#include "app_base/app_handle.h"' '#include "virtual_camera/frame_entry.h"'
put virtual_camera/frame_entry.h '#pragma once' '#include "video_processor/video_processor.h"'
put lib/command_table.cpp '#include "shell/settings.h"' '#include "video_processor/video_processor.h"'
put shell/gtk/start_up.cpp '#include "lib/command_table.h"' '#include <gtk/gtk.h>' '#include "generated_assets.h"'
expect pass "includes within a tier and downwards"

put platform/linux/video_devices.cpp '#include "common/result.h"' '' '  #  include "lib/command_table.h"'
expect fail "an upward include from a nested folder" \
  'src/platform/linux/video_devices.cpp:3: platform includes lib/command_table.h from lib'
rm "$tree/src/platform/linux/video_devices.cpp"

put app_base/settings.h '#include "camera_capture/camera_capture.h"'
expect fail "the base room reaching a subsystem" 'src/app_base/settings.h:1: app_base includes camera_capture/camera_capture.h'
rm "$tree/src/app_base/settings.h"

put windows_camera/camera.cpp '#include "common/result.h"'
expect fail "a folder outside the order" 'src/windows_camera: a folder with no place in the order'
rm -r "$tree/src/windows_camera"

expect pass "the tree once mended"
exit $((failures > 0))
