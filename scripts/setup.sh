# Shared by run.sh and test.sh: installs the Debian packages Glyphwell needs and configures a build.
# Sourced, not run.

GLYPHWELL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
GLYPHWELL_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth xdotool xclip x11-utils x11-apps imagemagick fonts-dejavu-core fonts-liberation
  zlib1g-dev libxcb1-dev)

# The desktops of today: the Wayland platform plugin; openbox, a window manager that takes
# Alt+Space; and for the tests on a headless Wayland desktop sway, the screenshot portal with its
# wlroots and Access backends, pipewire that the wlroots one needs, a session bus, grim, wtype,
# wl-clipboard, and libwayland-dev for the tests' virtual pointer.
GLYPHWELL_PACKAGES+=(qt6-wayland openbox sway xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
  pipewire dbus grim wtype wl-clipboard libwayland-dev)

glyphwell_install_packages() {
  local missing=()
  for p in "${GLYPHWELL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# glyphwell_build DIR [cmake options...]
glyphwell_build() {
  local dir=$1
  shift
  cmake -S "$GLYPHWELL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}
