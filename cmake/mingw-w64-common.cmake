# Shared part of the Windows toolchain files: Debian's mingw-w64 cross
# compilers for QARVO_MINGW_TRIPLET, and wine to run what they build (CTest
# runs test programs through CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QARVO_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QARVO_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${QARVO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QARVO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages in the sysroot first, then wherever CMAKE_PREFIX_PATH or
# <Package>_ROOT points: an install of Qarvo (or of anything else) for Windows
# under a prefix of its own is found as on any other system.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Debian's wine runs 64-bit programs with wine64 (package wine64); 32-bit
# ones need the loader of wine32, which only an i386 architecture brings.
# Without a wine that fits, the test programs are built but not run.
find_program(QARVO_WINE NAMES ${QARVO_WINE_LOADER} PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CACHE)
if(QARVO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QARVO_WINE})
endif()
