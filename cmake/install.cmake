# `make install`: the program, its manual page, the README, the copyright and
# the changelog, the service unit and the examples (cmake/service.cmake), laid out by GNUInstallDirs under CMAKE_INSTALL_PREFIX (or the
# --prefix of `cmake --install`, and DESTDIR at install time).
# `make uninstall` runs the script written below, which removes the same
# files again for the prefix and DESTDIR it is given.

include(GNUInstallDirs)

# The manual pages, the README and the changelog go out compressed, as Debian
# wants them:
# gzip -9 without a name or time stamp, so that the bytes depend on the text
# alone. Building the program makes them, since `make` builds only that.
find_program(FERNAPP_GZIP gzip REQUIRED)
mark_as_advanced(FERNAPP_GZIP)
set(FERNAPP_COMPRESSED "")
foreach(pair IN ITEMS "docs/fernapp.1|fernapp.1.gz" "docs/fernapp-web.1|fernapp-web.1.gz"
                      "README.md|README.md.gz" "packaging/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  string(REGEX REPLACE "[.]gz$" "" name "${target}")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${target}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${CMAKE_BINARY_DIR}/${name}
    COMMAND ${FERNAPP_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/${name}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND FERNAPP_COMPRESSED ${CMAKE_BINARY_DIR}/${target})
endforeach()
add_custom_target(fernapp_compressed_docs DEPENDS ${FERNAPP_COMPRESSED})
add_dependencies(fernapp fernapp_compressed_docs)

install(TARGETS fernapp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped program also loses the compiler's notes (.comment, .note), as
# dh_strip does; fernapp-web too, where it is built (its install rule comes
# before this one).
set(FERNAPP_STRIPPED_PROGRAMS fernapp)
if(FERNAPP_WEB_BUILT)
  list(APPEND FERNAPP_STRIPPED_PROGRAMS fernapp-web)
endif()
string(CONFIGURE [[
  foreach(name IN ITEMS @FERNAPP_STRIPPED_PROGRAMS@)
    if(CMAKE_INSTALL_DO_STRIP AND EXISTS "@CMAKE_OBJCOPY@")
      set(program "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/${name}")
      execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note
                              "${program}" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "Could not remove the .comment section of ${program}")
      endif()
    endif()
  endforeach()
]] FERNAPP_STRIP_NOTES @ONLY)
install(CODE "${FERNAPP_STRIP_NOTES}")
install(FILES ${CMAKE_BINARY_DIR}/fernapp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(FERNAPP_WEB_BUILT)
  install(FILES ${CMAKE_BINARY_DIR}/fernapp-web.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_BINARY_DIR}/README.md.gz packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(${CMAKE_CURRENT_LIST_DIR}/service.cmake)
# The pictures the README shows, where its links expect them.
file(GLOB FERNAPP_SCREENS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/docs/screens
     ${CMAKE_CURRENT_SOURCE_DIR}/docs/screens/*.svg ${CMAKE_CURRENT_SOURCE_DIR}/docs/screens/*.png)
list(SORT FERNAPP_SCREENS)
foreach(screen IN LISTS FERNAPP_SCREENS)
  install(FILES docs/screens/${screen} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/screens)
endforeach()

# What the rules above install, relative to the prefix. Keep the two in step.
set(FERNAPP_INSTALLED_FILES
  ${CMAKE_INSTALL_BINDIR}/fernapp
  ${CMAKE_INSTALL_MANDIR}/man1/fernapp.1.gz
  ${CMAKE_INSTALL_DOCDIR}/README.md.gz
  ${CMAKE_INSTALL_DOCDIR}/copyright
  ${CMAKE_INSTALL_DOCDIR}/changelog.gz)
foreach(screen IN LISTS FERNAPP_SCREENS)
  list(APPEND FERNAPP_INSTALLED_FILES ${CMAKE_INSTALL_DOCDIR}/docs/screens/${screen})
endforeach()
# The hosted page and its starter (cmake/web.cmake), where they are built; the
# uninstall script removes them in any case.
list(APPEND FERNAPP_INSTALLED_FILES ${CMAKE_INSTALL_BINDIR}/fernapp-web
     ${CMAKE_INSTALL_MANDIR}/man1/fernapp-web.1.gz)
foreach(name IN LISTS FERNAPP_PAGE_NAMES)
  list(APPEND FERNAPP_INSTALLED_FILES ${CMAKE_INSTALL_DATADIR}/fernapp/web/${name})
endforeach()
list(APPEND FERNAPP_INSTALLED_FILES ${FERNAPP_SERVICE_INSTALLED_FILES})
set(FERNAPP_INSTALLED_FILES_QUOTED "")
foreach(file IN LISTS FERNAPP_INSTALLED_FILES)
  string(APPEND FERNAPP_INSTALLED_FILES_QUOTED " \"${file}\"")
endforeach()

# The uninstall script. It does not read install_manifest.txt: that file only
# remembers the last install, while the script works
# for whatever prefix and DESTDIR `make uninstall` passes:
#   DESTDIR=... cmake -DCMAKE_INSTALL_PREFIX=... -P build/cmake_uninstall.cmake
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/cmake_uninstall.cmake @ONLY CONTENT [=[
# Written by cmake/install.cmake: removes what the install rules put under
# $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}.
if(NOT CMAKE_INSTALL_PREFIX)
  set(CMAKE_INSTALL_PREFIX "@CMAKE_INSTALL_PREFIX@")
endif()
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# A file or directory of the install rules, under DESTDIR and the prefix.
function(installed_path var name)
  if(IS_ABSOLUTE "${name}")
    set(${var} "$ENV{DESTDIR}${name}" PARENT_SCOPE)
  else()
    set(${var} "${root}/${name}" PARENT_SCOPE)
  endif()
endfunction()
foreach(file IN ITEMS@FERNAPP_INSTALLED_FILES_QUOTED@)
  installed_path(path "${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
      message(FATAL_ERROR "Could not remove ${path}")
    endif()
  else()
    message(STATUS "Not installed: ${path}")
  endif()
endforeach()
# The service unit, in systemd's directory for this prefix.
@FERNAPP_UNIT_DIR_RULE@
set(path "$ENV{DESTDIR}${unit_dir}/fernapp-web.service")
if(EXISTS "${path}")
  message(STATUS "Removing: ${path}")
  file(REMOVE "${path}")
endif()
# Directories that are ours alone go once they are empty, innermost first.
function(remove_if_empty)
  foreach(dir IN LISTS ARGN)
    file(GLOB left "${dir}/*")
    if(IS_DIRECTORY "${dir}" AND NOT left)
      message(STATUS "Removing: ${dir}")
      file(REMOVE_RECURSE "${dir}")
    endif()
  endforeach()
endfunction()
installed_path(datadir "@CMAKE_INSTALL_DATADIR@")
remove_if_empty("${datadir}/fernapp/web" "${datadir}/fernapp")
installed_path(docdir "@CMAKE_INSTALL_DOCDIR@")
remove_if_empty("${docdir}/docs/screens" "${docdir}/docs" "${docdir}/examples" "${docdir}")
]=])

# The install tests (and the service unit's, on a staged install) run the
# install rules and the script of this build.
foreach(tests IN ITEMS fernapp_tests fernapp_package_tests)
  if(TARGET ${tests})
    target_compile_definitions(${tests} PRIVATE
      FERNAPP_BUILD_DIR="${CMAKE_BINARY_DIR}"
      FERNAPP_CMAKE_COMMAND="${CMAKE_COMMAND}")
  endif()
endforeach()

