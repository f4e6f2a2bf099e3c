# The Debian package qarvo-demo_<version>_amd64.deb, built by CPack from the
# install rules. Configure with the prefix /usr (preset "deb") so that the
# library lands in Debian's multiarch folder and the pkg-config file names it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qarvo-demo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The qarvo-demo developers")
set(CPACK_PACKAGE_CONTACT "The qarvo-demo developers <developers@qarvo.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "demonstration window for the Qarvo text and number library")
set(CPACK_PACKAGE_DESCRIPTION
"qarvo-demo shows one window that demonstrates Qarvo, a C library for binary
notation and for counting and removing a pattern in a text: it converts a
whole number between decimal and binary notation, and counts and removes the
blanks and line breaks of a text.

The package also holds the library libQarvo.so.1 with its C header, its
pkg-config file and its CMake package, for building other programs against
it.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://qarvo.io/)
# The libraries the binaries link come from dpkg-shlibdeps; the window also
# needs its font and Qt's platform plugins, which nothing links directly.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-paratype, qt6-qpa-plugins")
# Qt's Wayland plugin, for a Wayland session without Xwayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# A shlibs file for libQarvo.so.1, so that packages built against it depend
# on this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Debian refreshes the loader's cache through the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)

# A Debian package under another prefix would break Debian's layout.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackChecks.cmake)

include(CPack)
