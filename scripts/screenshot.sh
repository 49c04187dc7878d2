#!/usr/bin/env bash
# Makes docs/screenshot.png again: the browser on the sample icons, the house shown, on Xvfb.
# The samples are mapped to drive D: so the picture shows no path of this machine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
glyphwell_install_packages
build="$GLYPHWELL_ROOT/build"
glyphwell_build_program "$build" >/dev/null
scratch=$(mktemp -d)
trap 'glyphwell_end_started; rm -rf "$scratch"' EXIT

mkdir -p "$scratch/config/glyphwell"
printf '[Drives]\r\nD=%s\r\n' "$build/samples" >"$scratch/config/glyphwell/win.ini"
glyphwell_start_xvfb "$scratch"
XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb "$build/shell/glyphwell" "$build/samples" >/dev/null 2>&1 &
glyphwell_started+=($!)
window=$(glyphwell_wait_for_browser "$!") || { echo "screenshot: the browser did not open" >&2; exit 1; }
glyphwell_show_entry "$window" 5 "Glyphwell - 8 Colors : 32 X 32" # house.ico
xdotool mousemove 0 0 # no pointer over the picture
# Without ImageMagick's time stamps, so the same screen gives the same file.
import -window "$window" png:- | convert - -strip -define png:exclude-chunks=date,time "png:$GLYPHWELL_ROOT/docs/screenshot.png"
echo "docs/screenshot.png"
