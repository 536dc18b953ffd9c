# Run as a script (cmake -P) by the build of each library: fails when one of
# FILES includes, by a path relative to the repository root, a header of a
# folder that is not among ALLOWED (its own layer and the layers below it).
# Includes without a folder (system and third-party headers) are not checked.
# On success touches STAMP, so the check runs again only when a file changes.
foreach(var FILES ALLOWED STAMP LAYER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layer.cmake needs -D${var}=...")
  endif()
endforeach()

# FILES and ALLOWED come joined by '|'.
string(REPLACE "|" ";" FILES "${FILES}")
string(REPLACE "|" ";" ALLOWED "${ALLOWED}")

# The folders whose headers are checked: every layer of the tree.
set(layers platform core/base core/store core/catalogue core/link interchange tools libs)

string(REPLACE ";" ", " allowed_text "${ALLOWED}")
set(failures "")
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    set(layer_of_header "")
    foreach(layer IN LISTS layers)
      string(LENGTH "${layer}/" n)
      string(SUBSTRING "${header}" 0 ${n} prefix)
      if(prefix STREQUAL "${layer}/")
        set(layer_of_header "${layer}")
      endif()
    endforeach()
    if(layer_of_header STREQUAL "")
      continue()
    endif()
    set(allowed FALSE)
    foreach(ok IN LISTS ALLOWED)
      string(LENGTH "${ok}/" n)
      string(SUBSTRING "${header}" 0 ${n} prefix)
      if(prefix STREQUAL "${ok}/")
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      string(APPEND failures "${file}: includes \"${header}\", above the ${LAYER} layer (it may include: ${allowed_text})\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Upward include:\n${failures}")
endif()
file(TOUCH "${STAMP}")
