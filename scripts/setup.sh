# Shared by the scripts here: installs the Debian packages Glyphwell needs and configures a build.
# Sourced, not run.

GLYPHWELL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Building, the tests on Xvfb, and the package: dpkg-dev works out its dependencies, the desktop's
# own tools check its files.
GLYPHWELL_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth xdotool xclip x11-utils x11-apps imagemagick fonts-dejavu-core fonts-liberation
  zlib1g-dev libxcb1-dev libxcb-xfixes0-dev libxcb-xtest0-dev qt6-qpa-plugins qt6-wayland qt6-svg-dev
  dpkg-dev desktop-file-utils appstream groff-base)

# The desktops of today: the Wayland platform plugin; openbox, a window manager that takes
# Alt+Space; and for the tests on a headless Wayland desktop sway, the screenshot portal with its
# wlroots and Access backends, pipewire that the wlroots one needs, a session bus, grim, wtype,
# wl-clipboard, and libwayland-dev for the tests' virtual pointer.
GLYPHWELL_PACKAGES+=(qt6-wayland openbox sway xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
  pipewire dbus grim wtype wl-clipboard libwayland-dev)
# What the desktop's trash is read back with: trash-cli, as a user restores a deleted icon.
GLYPHWELL_PACKAGES+=(trash-cli)
# Icon libraries: PE test libraries built by the mingw-w64 resource compiler and linker, and
# icoutils' wrestool to extract their icons for a cross-check.
GLYPHWELL_PACKAGES+=(binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 icoutils)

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

# glyphwell_configure DIR [cmake options...]
glyphwell_configure() {
  local dir=$1
  shift
  cmake -S "$GLYPHWELL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# glyphwell_build DIR [cmake options...]: everything, tests and benchmarks too.
glyphwell_build() {
  glyphwell_configure "$@"
  cmake --build "$1" --parallel "$(nproc)"
}

# glyphwell_build_program DIR: only the program (and the files installed with it).
glyphwell_build_program() {
  glyphwell_configure "$1"
  cmake --build "$1" --parallel "$(nproc)" --target glyphwell
}

# For scripts that drive the real program on Xvfb. What they start is ended when they exit.
glyphwell_started=()
glyphwell_end_started() {
  local p
  for p in "${glyphwell_started[@]}"; do kill "$p" 2>/dev/null || true; done
}

# glyphwell_start_xvfb SCRATCH: an X server of 1024x768 on a free display, as DISPLAY.
glyphwell_start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
  glyphwell_started+=($!)
  local _
  for _ in $(seq 100); do [[ -s "$1/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$1/display")"
}

# glyphwell_wait_for_browser PID: the browser's window id once it shows; fails if PID ends first.
glyphwell_wait_for_browser() {
  local window _
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name '^Glyphwell$' 2>/dev/null | head -n1) && [[ -n $window ]] &&
      { echo "$window"; return 0; }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# glyphwell_show_entry WINDOW ROW CAPTION: clicks the ROW-th entry (from 0) of the Files list,
# whose rows are 13 pixels apart, until the caption reads CAPTION.
glyphwell_show_entry() {
  local left top _
  read -r left top < <(xdotool getwindowgeometry --shell "$1" | sed -n 's/^[XY]=//p' | paste -sd' ')
  for _ in $(seq 50); do
    xdotool mousemove $((left + 25)) $((top + 100 + $2 * 13)) click 1
    [[ $(xdotool getwindowname "$1") == "$3" ]] && return 0
    sleep 0.1
  done
  echo "expected the caption \"$3\", got \"$(xdotool getwindowname "$1")\"" >&2
  return 1
}
