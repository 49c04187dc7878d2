#!/usr/bin/env bash
# Builds and opens Glyphwell on a fresh Debian 12 machine: only the program, not the tests.
# Opens on the folder named (bash scripts/run.sh ~/icons); with none, started inside the project,
# on the sample icons the build makes, and from anywhere else on the folder you are in.
set -euo pipefail
# First of all, since building for nothing takes a while: is there a screen to open the window on?
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Glyphwell needs a desktop session: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set." >&2
  exit 1
fi
here=$(pwd)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
glyphwell_install_packages "${GLYPHWELL_RUN_PACKAGES[@]}"
build="$GLYPHWELL_ROOT/build"
[[ -f "$build/shell/glyphwell" ]] ||
  echo "Building Glyphwell for the first time: about 20 s on 2 cores, 10 s on 16; later runs start at once."
glyphwell_build_program "$build"
if [[ $# -eq 0 ]]; then
  case "$here/" in
    "$GLYPHWELL_ROOT"/*) set -- "$build/samples" ;;
  esac
fi
exec "$build/shell/glyphwell" "$@"
