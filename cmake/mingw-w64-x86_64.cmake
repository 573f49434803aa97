# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix), run under
# Wine. Use: cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
# The -posix compilers: the win32-threads ones have no std::thread or std::jthread.
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the programs need no DLL beyond the system's (KERNEL32, msvcrt, WS2_32).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# A wrapper rather than wine itself: the environment Wine needs holds a ';', which CMake would
# split as a list separator.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# The libraries built for Windows by scripts/build-windows-deps.sh (Qt, libcurl, SQLite, pugixml): each
# prefix is searched as a root of its own, as the mingw-w64 system's is.
set(LINKCASTER_WINDOWS_PREFIXES "" CACHE STRING
    "Prefixes of Windows builds of Qt, libcurl, SQLite and pugixml (scripts/build-windows-deps.sh)")
list(APPEND CMAKE_FIND_ROOT_PATH ${LINKCASTER_WINDOWS_PREFIXES})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LINKCASTER_WINDOWS_PREFIXES)
