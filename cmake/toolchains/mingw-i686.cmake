# 32-bit Windows (the system's own target) with Debian's mingw-w64. Programs
# built here cannot run on this machine: they are compiled, linked and their
# export tables checked.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZELBRIN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
