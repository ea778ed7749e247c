# fernapp-web as a system service, and the examples of running it: `make
# install` and the Debian package put the unit fernapp-web.service where
# systemd looks for it (not enabled), its user and group in
# lib/sysusers.d/fernapp-web.conf, and the unit, the nginx front, a --notify
# script, a binkd and a sendmail example in share/doc/fernapp/examples/. The
# unit, its user, the nginx front and the --notify script come with the web
# part only (cmake/web.cmake).
#
# The unit names fernapp-web by the prefix in force at install time (the
# package's /usr included), so it is written then. Its directory: /lib/systemd/system
# for the prefix /usr, as Debian 12's systemd has it (the same directory where
# /usr is merged); PREFIX/lib/systemd/system otherwise (systemd looks in
# /usr/local/lib/systemd/system too).

include(GNUInstallDirs)

set(FERNAPP_UNIT_DIR_RULE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(unit_dir "/lib/systemd/system")
  else()
    set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
  endif()
]])

# The README's nginx front, taken from the README at build time.
set(FERNAPP_NGINX_EXAMPLE ${CMAKE_BINARY_DIR}/examples/nginx-fernapp-web.conf)
add_custom_command(OUTPUT ${FERNAPP_NGINX_EXAMPLE}
  COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_CURRENT_SOURCE_DIR}/README.md
          -DOUTPUT=${FERNAPP_NGINX_EXAMPLE} -P ${CMAKE_CURRENT_LIST_DIR}/nginx_example.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/nginx_example.cmake
  COMMENT "Example: the README's nginx front"
  VERBATIM)

set(FERNAPP_EXAMPLES_DIR ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/examples/binkd.conf packaging/examples/sendmail.conf
              packaging/examples/fernapp-take-in.service packaging/examples/fernapp-take-in.timer
        DESTINATION ${FERNAPP_EXAMPLES_DIR})

# For the uninstall script of cmake/install.cmake.
set(FERNAPP_SERVICE_INSTALLED_FILES
  ${FERNAPP_EXAMPLES_DIR}/fernapp-web.service
  ${FERNAPP_EXAMPLES_DIR}/nginx-fernapp-web.conf
  ${FERNAPP_EXAMPLES_DIR}/notify-take-in
  ${FERNAPP_EXAMPLES_DIR}/binkd.conf
  ${FERNAPP_EXAMPLES_DIR}/sendmail.conf
  ${FERNAPP_EXAMPLES_DIR}/fernapp-take-in.service
  ${FERNAPP_EXAMPLES_DIR}/fernapp-take-in.timer
  lib/sysusers.d/fernapp-web.conf)

if(NOT FERNAPP_WEB_BUILT)
  return()
endif()

add_custom_target(fernapp_examples DEPENDS ${FERNAPP_NGINX_EXAMPLE})
add_dependencies(fernapp fernapp_examples)
install(FILES ${FERNAPP_NGINX_EXAMPLE} DESTINATION ${FERNAPP_EXAMPLES_DIR})
install(PROGRAMS packaging/examples/notify-take-in DESTINATION ${FERNAPP_EXAMPLES_DIR})
# The unit's user and group, made by systemd-sysusers (the package's
# postinst runs it; after `make install`, `systemd-sysusers` with this file).
# /usr/lib/sysusers.d for the prefix /usr, where systemd-sysusers reads it.
install(FILES packaging/fernapp-web.sysusers DESTINATION lib/sysusers.d RENAME fernapp-web.conf)

string(CONFIGURE [[
  @FERNAPP_UNIT_DIR_RULE@
  set(FERNAPP_WEB_PROGRAM "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/fernapp-web")
  if(IS_ABSOLUTE "@CMAKE_INSTALL_BINDIR@")
    set(FERNAPP_WEB_PROGRAM "@CMAKE_INSTALL_BINDIR@/fernapp-web")
  endif()
  set(examples "${CMAKE_INSTALL_PREFIX}/@FERNAPP_EXAMPLES_DIR@")
  if(IS_ABSOLUTE "@FERNAPP_EXAMPLES_DIR@")
    set(examples "@FERNAPP_EXAMPLES_DIR@")
  endif()
  file(READ "@CMAKE_CURRENT_SOURCE_DIR@/packaging/fernapp-web.service.in" unit)
  string(CONFIGURE "${unit}" unit @ONLY)
  foreach(dir IN ITEMS "${unit_dir}" "${examples}")
    set(path "$ENV{DESTDIR}${dir}/fernapp-web.service")
    message(STATUS "Installing: ${path}")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${dir}")
    file(WRITE "${path}" "${unit}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${path}")
  endforeach()
]] FERNAPP_UNIT_INSTALL @ONLY)
install(CODE "${FERNAPP_UNIT_INSTALL}")

