# Cross build for 64-bit Windows with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(tarnwick_triple x86_64-w64-mingw32)
# The posix thread model: GCC 12's std::thread and std::mutex need it.
set(CMAKE_C_COMPILER ${tarnwick_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tarnwick_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${tarnwick_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${tarnwick_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
