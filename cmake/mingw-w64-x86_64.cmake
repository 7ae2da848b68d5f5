# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix and
# libz-mingw-w64-dev). The "-posix" compiler has the thread model that std::thread and
# std::mutex need. Use: cmake --preset windows, or -DCMAKE_TOOLCHAIN_FILE=<this file>.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KASPREL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KASPREL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KASPREL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KASPREL_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KASPREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
