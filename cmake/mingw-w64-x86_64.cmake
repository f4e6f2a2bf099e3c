# 64-bit Windows with Debian's mingw-w64: cmake --preset windows-x64
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QARVO_MINGW_TRIPLET x86_64-w64-mingw32)
set(QARVO_WINE_LOADER wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
