# 32-bit Windows with Debian's mingw-w64: cmake --preset windows-x86
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QARVO_MINGW_TRIPLET i686-w64-mingw32)
set(QARVO_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
