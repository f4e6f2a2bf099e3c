# Read by cpack before it builds a package.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "The Debian package needs the prefix /usr, not "
        "'${CPACK_PACKAGING_INSTALL_PREFIX}': build it with scripts/package.sh "
        "(the presets \"deb\").")
endif()
