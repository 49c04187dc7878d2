# The Debian package, made by `cpack` from the install rules of packaging/.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glyphwell)
set(CPACK_PACKAGE_VENDOR "The Glyphwell team")
set(CPACK_PACKAGE_CONTACT "Glyphwell maintainers <maintainers@users.noreply.c-seed-781d25ff.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Browse, copy, paste, grab and save classic Windows icons")
# The summary above is its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Glyphwell is a small utility for collections of classic Windows icons. It
lists the icon files of a folder and shows the one picked in a preview; it
copies the shown icon to the clipboard, pastes any picture into it, grabs any
area of the screen into it, saves it as a 2-, 8- or 16-colour icon file,
deletes icon files and hands a file to the icon editor of the user's choice.
It looks and works like the Windows 3.0 program it was written as, on X11
and on Wayland.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(GLYPHWELL_HOMEPAGE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${GLYPHWELL_HOMEPAGE_URL}")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # glyphwell_1.0_amd64.deb
# The libraries the program links, as dpkg-shlibdeps finds them, and what it loads at run time,
# which no linker sees: the X11 (xcb, in qt6-qpa-plugins) and Wayland plugins, and SVG drawings.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libqt6svg6")
# The beep's sound on Wayland, loaded at the first beep; without it the window flashes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra0")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
