# CMake toolchain for the Windows build (MinGW-w64, POSIX threads), used by
# packaging/windows/build.sh for the libraries and for Osmerin itself.
# OSMERIN_WINDOWS_PREFIXES (in the environment, ';'-separated) lists the folders the
# libraries were installed into; packages and libraries are found there and nowhere else.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OSMERIN_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${OSMERIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSMERIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OSMERIN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${OSMERIN_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${OSMERIN_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(_osmerin_prefixes "$ENV{OSMERIN_WINDOWS_PREFIXES}")
set(CMAKE_FIND_ROOT_PATH /usr/${OSMERIN_MINGW_TRIPLE} ${_osmerin_prefixes})
list(APPEND CMAKE_PREFIX_PATH ${_osmerin_prefixes})
# Programs (moc, rcc, lrelease, python) are the build machine's; everything linked is
# Windows'.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the Windows libraries only.
set(ENV{PKG_CONFIG_LIBDIR} "$ENV{OSMERIN_WINDOWS_PKG_CONFIG_LIBDIR}")
set(ENV{PKG_CONFIG_PATH} "")

# Tests and tools built for Windows run under Wine.
find_program(OSMERIN_WINE NAMES wine wine64)
if(OSMERIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OSMERIN_WINE})
endif()
