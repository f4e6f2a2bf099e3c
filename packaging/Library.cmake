# Install rules of the Qarvo library for other programs: the library
# (component "library"), and its header, development link, pkg-config file and
# CMake package (component "development"). Used by the whole build and by the
# library-only one (QARVO_LIBRARY_ONLY).
include(CMakePackageConfigHelpers)

set(QARVO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Qarvo)
set(QARVO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(qarvo_packaging_binary_dir ${PROJECT_BINARY_DIR}/packaging)

set(qarvo_targets Qarvo)
if(TARGET QarvoStatic)
    list(APPEND qarvo_targets QarvoStatic)
endif()
install(TARGETS ${qarvo_targets} EXPORT QarvoTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT library NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(WIN32)
    # Qarvo.def, the exports, and Qarvo.lib, the import library for MSVC,
    # beside mingw's libQarvo.dll.a.
    install(FILES ${PROJECT_SOURCE_DIR}/qarvo/Qarvo.def ${QARVO_MSVC_IMPORT_LIBRARY}
        DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

# CMake package: find_package(Qarvo) gives the imported target Qarvo::Qarvo,
# and Qarvo::QarvoStatic where the static library is built.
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

# pkg-config. Installed under the prefix /usr, it names the system's paths as
# they are (prefix=/usr), so that pkg-config knows them and leaves them out:
# a -I/usr/include or -L/usr/lib/<multiarch> on the command line would put the
# system's copy of any other library before the one its own .pc file names.
# Anywhere else every path is relative to the file's own folder, so that the
# installed tree works under whatever prefix `cmake --install --prefix` gives,
# as the CMake package does. A directory given as an absolute path stays one.
# Which of the two is chosen at install time, by the prefix installed into.
function(qarvo_pkg_config output prefix)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
        set(QARVO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
    else()
        set(QARVO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    endif()
    if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
        set(QARVO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
    else()
        set(QARVO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
    endif()
    set(QARVO_PC_PREFIX "${prefix}")
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qarvo.pc.in ${output} @ONLY)
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(qarvo_pc_relative_prefix "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH up "/prefix/${QARVO_PKGCONFIG_DIR}" "/prefix")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(qarvo_pc_relative_prefix "\${pcfiledir}/${up}")
endif()
qarvo_pkg_config(${qarvo_packaging_binary_dir}/qarvo.pc "${qarvo_pc_relative_prefix}")
qarvo_pkg_config(${qarvo_packaging_binary_dir}/system/qarvo.pc /usr)
install(CODE "set(qarvo_pc_built \"${qarvo_packaging_binary_dir}\")
set(qarvo_pc_destination \"${QARVO_PKGCONFIG_DIR}\")" COMPONENT development)
install(CODE [[
    if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/*$")
        set(qarvo_pc "${qarvo_pc_built}/system/qarvo.pc")
    else()
        set(qarvo_pc "${qarvo_pc_built}/qarvo.pc")
    endif()
    if(NOT IS_ABSOLUTE "${qarvo_pc_destination}")
        set(qarvo_pc_destination "${CMAKE_INSTALL_PREFIX}/${qarvo_pc_destination}")
    endif()
    file(INSTALL DESTINATION "${qarvo_pc_destination}" TYPE FILE FILES "${qarvo_pc}")
]] COMPONENT development)

# Manual pages of the library's functions, section 3.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
# Compressed without a name or time stamp, so the output is reproducible.
function(qarvo_gzip input output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${GZIP_EXECUTABLE} -9n --stdout ${input} > ${output}
        DEPENDS ${input}
        VERBATIM)
endfunction()
set(QARVO_LIBRARY_MANUAL_PAGES)
set(qarvo_compressed_pages)
foreach(page binToDec countSymbols decToBin delSymbols qarvoVersion)
    set(source ${CMAKE_CURRENT_LIST_DIR}/man/${page}.3.in)
    set(configured ${qarvo_packaging_binary_dir}/man/${page}.3)
    configure_file(${source} ${configured} @ONLY)
    qarvo_gzip(${configured} ${configured}.gz)
    list(APPEND QARVO_LIBRARY_MANUAL_PAGES ${configured})
    list(APPEND qarvo_compressed_pages ${configured}.gz)
endforeach()
add_custom_target(library_manual_pages ALL DEPENDS ${qarvo_compressed_pages})
install(FILES ${qarvo_compressed_pages}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
if(QARVO_BUILD_TESTS OR QARVO_BUILD_LIBRARY_TESTS)
    find_program(QARVO_MAN man)
    if(QARVO_MAN)
        add_test(NAME library_manual_pages
            COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/man/check_pages.sh ${QARVO_MAN}
                    ${QARVO_LIBRARY_MANUAL_PAGES})
    else()
        message(STATUS "man not found (man-db): the manual pages are not checked")
    endif()
endif()
