#!/usr/bin/env bash
# Builds and opens Glyphwell on a fresh Debian 12 machine. Started from inside the project, it
# opens on the sample icons the build makes; from anywhere else, on the folder you are in.
set -euo pipefail
here=$(pwd)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
glyphwell_install_packages
glyphwell_build "$GLYPHWELL_ROOT/build"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Glyphwell needs a desktop session (no DISPLAY is set)." >&2
  exit 1
fi
case "$here/" in
  "$GLYPHWELL_ROOT"/*) cd "$GLYPHWELL_ROOT/build/samples" ;;
  *) cd "$here" ;;
esac
exec "$GLYPHWELL_ROOT/build/shell/glyphwell"
