# Helpers of the build: layered libraries whose includes the build checks,
# and shared libraries for host programs with an exact export list.

# zelbrin_layer(<target> MAY_INCLUDE <folder>...)
# Makes building <target> check that its sources (headers listed among them
# included) include headers only from the given folders, paths relative to
# the repository root: a lower layer that includes a higher one fails the
# build with the file and the header named.
function(zelbrin_layer target)
  cmake_parse_arguments(ARG "" "" "MAY_INCLUDE" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE path)
    list(APPEND files "${path}")
  endforeach()
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.layer-checked")
  # Lists travel to the script joined by '|', which no path here holds.
  string(REPLACE ";" "|" files_arg "${files}")
  string(REPLACE ";" "|" allowed_arg "${ARG_MAY_INCLUDE}")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DFILES=${files_arg}" "-DALLOWED=${allowed_arg}" "-DLAYER=${target}"
            "-DSTAMP=${stamp}" -P "${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake"
    DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake"
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_layer_check)
endfunction()

# zelbrin_shared_library(<name> SOURCES <file>... EXPORTS <version script>
#                        [DEF <module-definition file>]
#                        LINK <target>... [DEFINITIONS <definition>...])
# A shared library for host programs: hidden visibility by default, and only
# the names of the version script leave it (also none of the static libraries
# linked in); every symbol must be resolved at link time. On Windows the
# module-definition file decides the exports instead (names and ordinals,
# cmake/windows.cmake). The C boundary of its exported functions uses
# libs/c_boundary.h.
function(zelbrin_shared_library name)
  cmake_parse_arguments(ARG "" "EXPORTS;DEF" "SOURCES;LINK;DEFINITIONS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(WIN32)
    cmake_path(ABSOLUTE_PATH ARG_DEF BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE def)
    zelbrin_windows_dll(${name} "${def}")
    return()
  endif()
  cmake_path(ABSOLUTE_PATH ARG_EXPORTS BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE script)
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${script}")
  target_link_options(${name} PRIVATE "-Wl,--version-script=${script}" -Wl,--no-undefined)
endfunction()
