# The layers, kept by the build: tests/layers.txt names each folder and the
# folders beneath it that it may use. For each folder this writes an include
# directory, build/layers/<folder>/, holding a link to each folder it may use
# (itself and everything beneath it) and nothing else, so that a header of a
# folder above or beside is not found, however the include is written; and a
# check step, run before any of the folder's files compiles, that reads every
# #include of the folder (sub-folders too) against the table and fails the
# build naming the file, the include and the rule (cmake/layer_check.cmake).
# tests/layers_test.cpp states the table again as a test.
#
#   fernapp_layer_includes(<folder>)  the include directory and the check of
#                                     <folder>, given to its library

set(FERNAPP_LAYER_TABLE ${CMAKE_CURRENT_SOURCE_DIR}/tests/layers.txt)
set(FERNAPP_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/layer_check.cmake)
file(STRINGS ${FERNAPP_LAYER_TABLE} FERNAPP_LAYERS REGEX "^[a-z]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FERNAPP_LAYER_TABLE})
# -DFERNAPP_LAYER_CHECK=OFF leaves the check step out (the include
# directories still keep the layers); the layers test uses it to show both.
option(FERNAPP_LAYER_CHECK "Check every #include against tests/layers.txt before compiling" ON)
mark_as_advanced(FERNAPP_LAYER_CHECK)

# FERNAPP_LAYER_USES_<folder>: the folder and every folder beneath it. Rows
# stand from the ground up, so a row's folders are known when it is read.
foreach(row IN LISTS FERNAPP_LAYERS)
  string(REGEX REPLACE "[ \t]+" ";" words "${row}")
  list(POP_FRONT words name)
  set(uses ${name})
  foreach(below IN LISTS words)
    list(APPEND uses ${FERNAPP_LAYER_USES_${below}})
  endforeach()
  list(REMOVE_DUPLICATES uses)
  set(FERNAPP_LAYER_USES_${name} ${uses})
endforeach()

function(fernapp_layer_includes name)
  set(target fernapp_${name})
  set(dir ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(folder IN LISTS FERNAPP_LAYER_USES_${name})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endforeach()
  # Public: what stands above may use everything this folder may.
  target_include_directories(${target} PUBLIC ${dir})
  if(NOT FERNAPP_LAYER_CHECK)
    return()
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp
       ${PROJECT_SOURCE_DIR}/${name}/*.hpp)
  set(stamp ${CMAKE_BINARY_DIR}/layers/${name}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DTABLE=${FERNAPP_LAYER_TABLE}
            -DLAYER=${name} -DSTAMP=${stamp} -P ${FERNAPP_LAYER_CHECK_SCRIPT}
    DEPENDS ${files} ${FERNAPP_LAYER_TABLE} ${FERNAPP_LAYER_CHECK_SCRIPT}
    COMMENT "Layers: the includes of ${name}/"
    VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer_check)
endfunction()
