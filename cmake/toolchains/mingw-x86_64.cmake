# 64-bit Windows with Debian's mingw-w64. Its programs run here under wine64,
# which CMake uses as the emulator for test discovery and ctest.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELBRIN_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
find_program(ZELBRIN_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZELBRIN_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELBRIN_WINE64})
endif()
