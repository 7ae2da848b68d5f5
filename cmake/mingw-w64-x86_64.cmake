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

# The audio libraries (libsndfile with its codecs) are static Windows builds that
# scripts/build-windows-deps.sh makes into a prefix of their own. pkg-config reads only that
# prefix's files, always with the flags for a static link, and find_* may look in it.
if(NOT KASPREL_WINDOWS_DEPS)
  if(DEFINED ENV{KASPREL_WINDOWS_DEPS})
    set(KASPREL_WINDOWS_DEPS $ENV{KASPREL_WINDOWS_DEPS})
  else()
    set(KASPREL_WINDOWS_DEPS /var/cache/kasprel-windows-deps/current)
  endif()
endif()
# Seen by CMake's checks too, which run this file again without the project's variables.
set(ENV{KASPREL_WINDOWS_DEPS} ${KASPREL_WINDOWS_DEPS})
list(APPEND CMAKE_FIND_ROOT_PATH ${KASPREL_WINDOWS_DEPS})
set(ENV{PKG_CONFIG_LIBDIR} ${KASPREL_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)
