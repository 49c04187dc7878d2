#!/usr/bin/env bash
# Each theme icon is the application icon with every pixel an exact square block: the same
# picture as ImageMagick's nearest-pixel enlargement of the .ico, pixel for pixel.
# Usage: check_theme_icons.sh ICON.ico THEME SIZE...
set -euo pipefail
icon=$1 theme=$2
shift 2
expected=$(mktemp --suffix=.png)
trap 'rm -f "$expected"' EXIT
for size in "$@"; do
  png="$theme/${size}x${size}/apps/glyphwell.png"
  [[ $(identify -format '%m %wx%h' "$png") == "PNG ${size}x${size}" ]] || { echo "$png is not a ${size}x${size} PNG"; exit 1; }
  convert "$icon" -sample "${size}x${size}" "png32:$expected"
  differing=$(compare -metric AE "$png" "$expected" null: 2>&1) || true
  [[ "$differing" == 0 ]] || { echo "$png: $differing pixels differ from the icon enlarged"; exit 1; }
done
