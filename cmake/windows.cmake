# Windows-only pieces of the build, included when the target is Windows.

# A DLL for host programs: named without the "lib" prefix, exporting exactly
# what its module-definition file lists (undecorated names at fixed ordinals).
# On 32-bit Windows the functions use the standard Windows calling convention,
# so their object symbols carry the "@bytes" decoration; stdcall fixup binds
# the undecorated names of the .def file to them.
function(zelbrin_windows_dll target def)
  set_target_properties(${target} PROPERTIES PREFIX "" LINK_DEPENDS ${def})
  target_sources(${target} PRIVATE ${def})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
  endif()
endfunction()
