#!/usr/bin/env bash
# Fails when a file under src/ includes a header from a room above its own, or when a
# folder of src/ has no place in the order. Usage: tools/check_rooms.sh [SRC FOLDER]
set -euo pipefail

src=${1:-"$(dirname "${BASH_SOURCE[0]}")/../src"}
src=${src%/}

# Bottom up, one tier a line: a room includes its own tier and the tiers below it.
tiers=(
  "common"
  "runtime"
  "platform"
  "app_base"
  "virtual_camera softcam_manager video_processor camera_capture video_upload"
  "lib shell"
)

declare -A tier_of
for tier in "${!tiers[@]}"; do
  for room in ${tiers[tier]}; do
    tier_of[$room]=$tier
  done
done

faults=()
for folder in "$src"/*/; do
  room=$(basename "$folder")
  [[ -v tier_of[$room] ]] || faults+=("src/$room: a folder with no place in the order of rooms")
done

include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"/]+)/[^"]*"'
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ $text =~ $include_pattern ]] || continue
  target=${BASH_REMATCH[1]}
  [[ -v tier_of[$target] ]] || continue # a path of its own folder, a generated file, a library
  relative=${file#"$src"/}
  room=${relative%%/*}
  [[ -v tier_of[$room] ]] || continue # reported above
  if ((tier_of[$target] > tier_of[$room])); then
    included=${text#*\"}
    faults+=("src/$relative:$line: $room includes ${included%%\"*} from $target, a room above it")
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.inc' "$include_pattern" "$src" | sort -t: -k1,1 -k2,2n)

if ((${#faults[@]})); then
  order=$(printf '%s\n' "${tiers[@]}" | sed 's/ /, /g' | paste -sd '<' | sed 's/</ < /g')
  echo "Rooms out of order (bottom up: $order):" >&2
  printf '  %s\n' "${faults[@]}" >&2
  exit 1
fi
