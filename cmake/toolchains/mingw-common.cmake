# Shared part of the mingw-w64 toolchain files: Debian's cross compilers with
# the POSIX thread model, every program and DLL linked statically against
# libgcc, libstdc++ and winpthread so that it runs on a bare Windows (or under
# Wine) without further DLLs. Expects ZELBRIN_MINGW_TRIPLE to be set by the
# including file.
#
# ZELBRIN_WIN_DEPS (cache, optional): the prefix where scripts/windows-deps
# installed Expat and GoogleTest built with this same toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ZELBRIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELBRIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELBRIN_MINGW_TRIPLE}-windres)

# try_compile projects see the same dependency prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELBRIN_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${ZELBRIN_MINGW_TRIPLE})
if(ZELBRIN_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZELBRIN_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
