# Shared by the scripts here: installs the Debian packages Glyphwell needs and configures a build.
# Sourced, not run.

GLYPHWELL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# What building and running the program needs: the compiler and CMake, Qt with its X11 and
# Wayland platforms and SVG drawings, libpng, libjpeg, librsvg, libwebp and libtiff (the converter
# reads PNG, JPEG, SVG, WebP and TIFF without Qt), wl-clipboard (Paste on Wayland reads through wl-paste, with a deadline and a
# bound), and fonts for the dialogs (fontconfig's headers: the program has it read its
# configuration while Qt starts).
GLYPHWELL_RUN_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev libxkbcommon-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev librsvg2-dev libwebp-dev libtiff-dev libxcb1-dev qt6-qpa-plugins qt6-wayland libqt6svg6
  wl-clipboard fonts-dejavu-core fonts-liberation
  libfontconfig-dev)
# The Debian package: dpkg-dev works out its dependencies (with file, which CPack asks for them).
GLYPHWELL_PACKAGE_PACKAGES=(dpkg-dev file)
# The tests: GoogleTest and Google Benchmark, clang's fuzzer and sanitizers (with llvm's
# symbolizer, so that the leak check reads whose code each frame is), Xvfb and the X tools
# the tests drive the program with, ImageMagick as another program, and the desktop's own tools
# that check the package's files.
GLYPHWELL_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev llvm-14
  xvfb xauth xdotool xclip x11-utils x11-apps imagemagick
  libxcb-xfixes0-dev libxcb-xtest0-dev qt6-svg-dev
  desktop-file-utils appstream groff-base lintian)
# The desktops of today: openbox, a window manager that takes Alt+Space; and for the tests on a
# headless Wayland desktop sway, the screenshot portal with its wlroots and Access backends,
# pipewire that the wlroots one needs, a session bus, grim, wtype, wl-clipboard, and
# libwayland-dev for the tests' virtual pointer.
GLYPHWELL_TEST_PACKAGES+=(openbox sway xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
  pipewire dbus grim wtype wl-clipboard libwayland-dev)
# The converter's benchmarks and tests: Pillow, a peer; GNU time, for peak memory; rsvg-convert, whose
# drawings the converter's SVGs are compared with; real pictures to measure.
GLYPHWELL_TEST_PACKAGES+=(python3-pil time librsvg2-bin oxygen-icon-theme papirus-icon-theme desktop-base mate-backgrounds
  gnome-backgrounds)
# The lightest picture viewers, beside which the benchmarks time start-up, memory and the next icon.
GLYPHWELL_TEST_PACKAGES+=(feh nsxiv qiv)
# What a screen reader sees, read by the tests: the AT-SPI bus and libatspi's Python binding.
GLYPHWELL_TEST_PACKAGES+=(at-spi2-core gir1.2-atspi-2.0 python3-gi)
# What a screen reader says: Orca, speaking through speech-dispatcher with espeak-ng.
GLYPHWELL_TEST_PACKAGES+=(orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng)
# What the desktop's trash is read back with: trash-cli, as a user restores a deleted icon.
GLYPHWELL_TEST_PACKAGES+=(trash-cli)
# A font with Chinese characters, so that the list rows test sees a name in another script.
GLYPHWELL_TEST_PACKAGES+=(fonts-wqy-microhei)
# libcanberra, through which the beep sounds on Wayland (the test sees it fail without a sound device);
# dconf, so that the desktop's bell settings that a test sets reach the Settings portal.
GLYPHWELL_TEST_PACKAGES+=(libcanberra0 dconf-service dconf-gsettings-backend gsettings-desktop-schemas)
# gio, with which the launcher entry test opens an icon as a file manager does.
GLYPHWELL_TEST_PACKAGES+=(libglib2.0-bin)
# Two monitors on one X screen, which Xvfb cannot make: Xorg with its dummy driver, split by xrandr.
GLYPHWELL_TEST_PACKAGES+=(xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils)
# Icon libraries: PE test libraries built by the mingw-w64 resource compiler and linker, and
# icoutils' wrestool to extract their icons for a cross-check.
GLYPHWELL_TEST_PACKAGES+=(binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 icoutils)
# Libraries no one here made, to list and convert: Wine's DLLs and NSIS's installer stubs and plug-ins.
GLYPHWELL_TEST_PACKAGES+=(wine64 nsis)
# The file managers' ways of running the thumbnailer: GNOME's thumbnail factory (through python3-gi)
# with bubblewrap, its sandbox; Tumbler, Thunar's service, and Thunar for the README's picture; and
# gdk-pixbuf's own thumbnailer, the benchmark's peer.
GLYPHWELL_TEST_PACKAGES+=(gir1.2-gnomedesktop-3.0 bubblewrap tumbler thunar libgdk-pixbuf2.0-bin)

# glyphwell_install_packages [PACKAGE...]: those (by default what the tests need, which is all)
# that are not installed yet.
glyphwell_install_packages() {
  local wanted=("$@")
  [[ ${#wanted[@]} -eq 0 ]] &&
    wanted=("${GLYPHWELL_RUN_PACKAGES[@]}" "${GLYPHWELL_PACKAGE_PACKAGES[@]}" "${GLYPHWELL_TEST_PACKAGES[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq &&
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
  local dir=$1
  shift
  glyphwell_configure "$dir" -DGLYPHWELL_TESTS=ON -DGLYPHWELL_BENCH=ON "$@" &&
    cmake --build "$dir" --parallel "$(nproc)"
}

# glyphwell_build_program DIR: only the program (and the files installed with it). A new build
# is configured without the tests, whose tools run.sh does not install; one that has them keeps them
# (and builds them too). The whole build, not a target: ninja's name "glyphwell" is the browser's
# file in libexec/, not the launcher, which needs the browser, the converter and the module beside it.
glyphwell_build_program() {
  local options=()
  [[ -f $1/CMakeCache.txt ]] || options=(-DGLYPHWELL_TESTS=OFF -DGLYPHWELL_BENCH=OFF)
  glyphwell_configure "$1" "${options[@]}" && cmake --build "$1" --parallel "$(nproc)"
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
  local server=$! _
  glyphwell_started+=("$server")
  for _ in $(seq 100); do
    [[ -s "$1/display" ]] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  local number
  number=$(head -n1 "$1/display")
  if [[ ! $number =~ ^[0-9]+$ ]]; then
    echo "Xvfb gave no display number within 10 s (is it installed, and may it listen on a socket?)" >&2
    return 1
  fi
  export DISPLAY=":$number"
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
