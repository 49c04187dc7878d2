#!/usr/bin/env bash
# Builds the Debian package of Glyphwell and prints where it is:
#   bash scripts/package.sh            -> build/package/glyphwell_1.0_amd64.deb
#   sudo apt install ./build/package/glyphwell_1.0_amd64.deb
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
glyphwell_install_packages "${GLYPHWELL_RUN_PACKAGES[@]}" "${GLYPHWELL_PACKAGE_PACKAGES[@]}"
build=${1:-"$GLYPHWELL_ROOT/build"}
glyphwell_build_program "$build" >/dev/null
rm -f "$build"/package/*.deb
(cd "$build" && cpack --config CPackConfig.cmake) 2> >(grep -v "Generating dependency list" >&2) >/dev/null
ls "$build"/package/*.deb
