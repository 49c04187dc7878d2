#!/usr/bin/env bash
# Checks the Debian package as a user gets it: builds it, unpacks it with dpkg-deb into a scratch
# folder, checks its files and its declared dependencies, and starts the unpacked program the
# way its launcher entry does, under Xvfb, until its window shows. `cmake --install` into an
# empty prefix must install the same files. Usage: check_package.sh [BUILD]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
build=${1:-"$GLYPHWELL_ROOT/build"}
deb=$(bash "$GLYPHWELL_ROOT/scripts/package.sh" "$build")
scratch=$(mktemp -d)
trap 'glyphwell_end_started; rm -rf "$scratch"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

expected_files="bin/glyphwell
libexec/glyphwell/glyphwell
libexec/glyphwell/glyphwell-convert
libexec/glyphwell/glyphwell-pictures.so
libexec/glyphwell/glyphwell-svg.so
libexec/glyphwell/glyphwell-thumbnailer
libexec/glyphwell/qt-plugins/iconengines
libexec/glyphwell/qt-plugins/imageformats
libexec/glyphwell/qt-plugins/platforminputcontexts
libexec/glyphwell/qt-plugins/platforms/libqwayland-generic.so
libexec/glyphwell/qt-plugins/platforms/libqxcb.so
libexec/glyphwell/qt-plugins/wayland-decoration-client
libexec/glyphwell/qt-plugins/wayland-graphics-integration-client
libexec/glyphwell/qt-plugins/wayland-shell-integration
share/applications/glyphwell.desktop
share/doc/glyphwell/changelog.gz
share/doc/glyphwell/copyright
share/icons/hicolor/128x128/apps/glyphwell.png
share/icons/hicolor/256x256/apps/glyphwell.png
share/icons/hicolor/32x32/apps/glyphwell.png
share/icons/hicolor/64x64/apps/glyphwell.png
share/man/man1/glyphwell.1.gz
share/metainfo/org.example.glyphwell.metainfo.xml
share/thumbnailers/glyphwell.thumbnailer"
files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

dpkg-deb -x "$deb" "$scratch/root"
[[ $(files_under "$scratch/root") == "$(sed 's|^|usr/|' <<<"$expected_files")" ]] ||
  fail "the package holds other files than expected:"$'\n'"$(files_under "$scratch/root")"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[[ $(files_under "$scratch/prefix") == "$expected_files" ]] ||
  fail "cmake --install put other files than expected:"$'\n'"$(files_under "$scratch/prefix")"

# Dependencies: the libraries the program links, found by dpkg-shlibdeps, and the Qt platform
# plugins it loads at run time, which no linker sees.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for needed in qt6-qpa-plugins qt6-wayland libqt6svg6 libqt6widgets6 libqt6gui6 libqt6core6 libxcb1 libstdc++6 libc6; do
  grep -qxF "$needed" <<<"$names" || fail "Depends lacks $needed: $depends"
done
# Debian's own checks of the package: no error and no warning.
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
  fail "lintian: $(grep -v "^running with root privileges" "$scratch/lintian.log")"
for field in Maintainer Section Description; do
  [[ -n $(dpkg-deb -f "$deb" "$field") ]] || fail "the package has no $field"
done
desktop-file-validate "$scratch/root/usr/share/applications/glyphwell.desktop"
appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/"*.metainfo.xml >/dev/null ||
  fail "$(appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/"*.metainfo.xml)"
# Nothing of the build is looked up at run time.
"$scratch/prefix/bin/glyphwell" --version | grep -qx "Glyphwell 1.0" || fail "the installed program gives no version"

# The launcher entry's command, with a copy of the sample icons for its %f, on a fresh X server.
exec_line=$(sed -n 's/^Exec=//p' "$scratch/root/usr/share/applications/glyphwell.desktop")
[[ $exec_line == "glyphwell %f" ]] || fail "unexpected Exec line: $exec_line"
mkdir -p "$scratch/samples" "$scratch/config"
cp "$build"/samples/*.ico "$scratch/samples/"
glyphwell_start_xvfb "$scratch"
(cd / && PATH="$scratch/root/usr/bin:$PATH" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb \
  exec ${exec_line/\%f/"$scratch/samples"}) >"$scratch/program.log" 2>&1 &
glyphwell_started+=($!)
window=$(glyphwell_wait_for_browser "$!") || fail "the unpacked program's window did not show: $(cat "$scratch/program.log")"
# The desktop matches the window to the entry by its class, and shows its icon.
xprop -id "$window" WM_CLASS | grep -q '"Glyphwell"$' || fail "window class: $(xprop -id "$window" WM_CLASS)"
xprop -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "the window has no icon"
# It opened on the folder named: the first sample, arrow.ico, shows when clicked.
glyphwell_show_entry "$window" 0 "Glyphwell - 2 Colors : 32 X 16" || fail "it did not open on the samples"
echo "check_package: $(basename "$deb") holds the expected files and starts from its launcher entry"
