# Install rules of the Qarvo library for other programs: the library
# (component "library"), and its header, development link, pkg-config file and
# CMake package (component "development"). Used by the whole build and by the
# library-only one (QARVO_LIBRARY_ONLY).
include(CMakePackageConfigHelpers)

set(QARVO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Qarvo)
set(QARVO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(qarvo_packaging_binary_dir ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS Qarvo EXPORT QarvoTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT library NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# CMake package: find_package(Qarvo) gives the imported target Qarvo::Qarvo.
# Its paths are relative to where it is installed, so it is relocatable.
install(EXPORT QarvoTargets
    NAMESPACE Qarvo::
    DESTINATION ${QARVO_CMAKE_PACKAGE_DIR}
    COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QarvoConfig.cmake.in
    ${qarvo_packaging_binary_dir}/QarvoConfig.cmake
    INSTALL_DESTINATION ${QARVO_CMAKE_PACKAGE_DIR})
# A new major version is a new ABI (a new soname), so only the same major
# version satisfies a request, and only when at least the requested one.
write_basic_package_version_file(${qarvo_packaging_binary_dir}/QarvoConfigVersion.cmake
    VERSION ${QARVO_LIBRARY_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
        ${qarvo_packaging_binary_dir}/QarvoConfig.cmake
        ${qarvo_packaging_binary_dir}/QarvoConfigVersion.cmake
    DESTINATION ${QARVO_CMAKE_PACKAGE_DIR}
    COMPONENT development)

# pkg-config: every path relative to the file's own folder, so that the
# installed tree works under whatever prefix `cmake --install --prefix` gives,
# as the CMake package does. A directory given as an absolute path stays one.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(QARVO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(QARVO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
    file(RELATIVE_PATH up "/prefix/${QARVO_PKGCONFIG_DIR}" "/prefix")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(QARVO_PC_PREFIX "\${pcfiledir}/${up}")
    set(QARVO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(QARVO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
    set(QARVO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/qarvo.pc.in ${qarvo_packaging_binary_dir}/qarvo.pc @ONLY)
install(FILES ${qarvo_packaging_binary_dir}/qarvo.pc
    DESTINATION ${QARVO_PKGCONFIG_DIR}
    COMPONENT development)
