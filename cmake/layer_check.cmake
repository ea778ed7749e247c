# The check step of one folder's library (cmake/layers.cmake):
#   cmake -DSOURCE_DIR=<tree> -DTABLE=<tests/layers.txt> -DLAYER=<folder>
#         [-DSTAMP=<file>] -P layer_check.cmake
# reads every #include of the folder's files, its sub-folders' too (the test
# files, which belong to the test program, left out), whether written with
# quotes or angle brackets, and fails with one line for each include of a
# folder of the tree that the table does not let the folder use:
#   dosfile/x.cpp: #include "form/y.hpp" — dosfile may not use form
# On success it touches STAMP.

cmake_minimum_required(VERSION 3.22)

foreach(var IN ITEMS SOURCE_DIR TABLE LAYER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "layer_check.cmake needs -D${var}=...")
  endif()
endforeach()

# What each folder may use: itself and, row by row from the ground up, what
# the folders its row names may use.
file(STRINGS ${TABLE} rows REGEX "^[a-z]")
set(known "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "[ \t]+" ";" words "${row}")
  list(POP_FRONT words name)
  set(uses ${name})
  foreach(below IN LISTS words)
    if(NOT below IN_LIST known)
      message(FATAL_ERROR "${TABLE}: ${name} names ${below} before its row")
    endif()
    list(APPEND uses ${uses_${below}})
  endforeach()
  list(REMOVE_DUPLICATES uses)
  set(uses_${name} ${uses})
  list(APPEND known ${name})
endforeach()
if(NOT LAYER IN_LIST known)
  message(FATAL_ERROR "${TABLE} has no row for ${LAYER}")
endif()

file(GLOB_RECURSE files ${SOURCE_DIR}/${LAYER}/*.cpp ${SOURCE_DIR}/${LAYER}/*.hpp)
list(FILTER files EXCLUDE REGEX "_test\\.(cpp|hpp)$")
list(SORT files)
set(refused 0)
foreach(file IN LISTS files)
  file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
  get_filename_component(here ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)([\">])")
      continue()
    endif()
    set(open "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    set(written "${CMAKE_MATCH_2}")
    set(close "${CMAKE_MATCH_3}")
    # A quoted include is first looked for beside the file, as the compiler
    # does; a path that starts with . or .. is taken from there in any case.
    set(from_here OFF)
    if(path MATCHES "^[.]")
      set(from_here ON)
    elseif(open STREQUAL "\"" AND EXISTS ${here}/${path})
      set(from_here ON)
    endif()
    if(from_here)
      get_filename_component(resolved ${here}/${path} ABSOLUTE)
      file(RELATIVE_PATH path ${SOURCE_DIR} ${resolved})
    endif()
    # Only an include of a folder of the tree is the table's business
    # (<sys/types.h>, <gtest/gtest.h> are not).
    if(NOT path MATCHES "^([^/]+)/")
      continue()
    endif()
    set(folder "${CMAKE_MATCH_1}")
    if(folder STREQUAL ".." OR NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
      continue()
    endif()
    if(NOT folder IN_LIST uses_${LAYER})
      message(NOTICE "${shown}: #include ${open}${written}${close} — ${LAYER} may not use ${folder}")
      math(EXPR refused "${refused} + 1")
    endif()
  endforeach()
endforeach()

if(refused GREATER 0)
  message(FATAL_ERROR "${LAYER}/: ${refused} include(s) against the layers of ${TABLE}")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
