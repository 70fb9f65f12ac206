# Cross-builds 64-bit Windows programs with Debian's MinGW-w64 (POSIX threads).
# DIAG_WINDOWS_DEPS names the folder that holds the cross-built Qt and libssh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

if(NOT DIAG_WINDOWS_DEPS AND DEFINED ENV{DIAG_WINDOWS_DEPS})
    set(DIAG_WINDOWS_DEPS "$ENV{DIAG_WINDOWS_DEPS}")
endif()
# try_compile projects inherit the toolchain file but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIAG_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${DIAG_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
