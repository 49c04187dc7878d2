#!/usr/bin/env bash
# Builds Glyphwell on a fresh Debian 12 machine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
glyphwell_install_packages
glyphwell_build "$GLYPHWELL_ROOT/build"
echo "Glyphwell's icon core is built; the browser window comes with the next piece of work."
