#!/usr/bin/env bash
# Makes docs/thumbnails.png again: Thunar on a folder of classic icons and Windows libraries, each
# shown by the thumbnailer through Tumbler, on Xvfb with a session bus and a home of its own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh"
build=${1:-$GLYPHWELL_ROOT/build}
scratch=$(mktemp -d /tmp/glyphwell-shot-XXXXXX)
trap 'glyphwell_end_started; rm -rf "$scratch"' EXIT

# Installed where Tumbler, which runs it unsandboxed, finds its entry and its command.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
folder="$scratch/home/Icons"
mkdir -p "$folder" "$scratch/home/.config"
cp "$build"/samples/{house,floppy,folder,smiley,colours,arrow}.ico "$folder/"
cp "$build/libraries/icons.icl" "$folder/moricons.icl"
cp "$build/libraries/icons64.dll" "$folder/icons64.dll"
for f in notepad.exe winefile.exe wordpad.exe regedit.exe; do
  [[ -f /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/$f ]] && cp "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/$f" "$folder/"
done

glyphwell_start_xvfb "$scratch"
export HOME="$scratch/home" XDG_DATA_DIRS="$scratch/prefix/share:/usr/share" XDG_CONFIG_HOME="$scratch/home/.config"
unset XDG_CACHE_HOME
dbus-run-session -- bash -c '
  /usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd & tumbler=$!
  thunar "$1" >/dev/null 2>&1 & thunar=$!
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --class Thunar 2>/dev/null | head -n1) && [[ -n $window ]] && break
    sleep 0.1
  done
  xdotool windowsize "$window" 900 560 windowmove "$window" 0 0
  # Every file of the folder has its thumbnail before the picture is taken.
  for _ in $(seq 200); do
    [[ $(ls "$HOME/.cache/thumbnails/normal" 2>/dev/null | wc -l) -ge $(ls "$1" | wc -l) ]] && break
    sleep 0.1
  done
  sleep 4
  xdotool mousemove 1000 700
  import -window "$window" png:- | convert - -strip -define png:exclude-chunks=date,time "png:$2"
  kill "$thunar" "$tumbler"
' _ "$folder" "$GLYPHWELL_ROOT/docs/thumbnails.png"
echo "docs/thumbnails.png"
