# The hosted mode's page and its server. build/web-page/ holds exactly the
# files the page serves (the server serves every file of the directory);
# build/fernapp-web serves it from the checkout (`make serve`), and
# `make install` puts the server beside fernapp, the page under
# share/fernapp/web. xterm.js comes from web/node_modules (`npm ci`, run by
# the set-up), the font from Debian's fonts-dejavu-core.

include(GNUInstallDirs)

set(FERNAPP_WEB_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(FERNAPP_XTERM_DIR ${FERNAPP_WEB_SOURCE}/node_modules/@xterm/xterm)
set(FERNAPP_MONO_FONT /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
    CACHE FILEPATH "A monospace font that has every glyph of the DOS character set")
set(FERNAPP_WEB_PAGE ${CMAKE_BINARY_DIR}/web-page)
# A new lockfile (a new xterm.js) is taken up at the next build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FERNAPP_WEB_SOURCE}/package-lock.json)

# Each served file: where it comes from, and its name in the page.
set(FERNAPP_PAGE_FILES
  "${FERNAPP_WEB_SOURCE}/index.html|index.html"
  "${FERNAPP_WEB_SOURCE}/fernapp-page.js|fernapp-page.js"
  "${FERNAPP_WEB_SOURCE}/fernapp-page-parts.js|fernapp-page-parts.js"
  "${FERNAPP_WEB_SOURCE}/fernapp-page-screen.js|fernapp-page-screen.js"
  "${FERNAPP_WEB_SOURCE}/fernapp-page-view.js|fernapp-page-view.js"
  "${FERNAPP_WEB_SOURCE}/fernapp-page.css|fernapp-page.css"
  "${FERNAPP_WEB_SOURCE}/favicon.svg|favicon.svg"
  "${FERNAPP_XTERM_DIR}/lib/xterm.mjs|xterm.module.js"
  "${FERNAPP_XTERM_DIR}/css/xterm.css|xterm.css"
  "${FERNAPP_MONO_FONT}|DejaVuSansMono.ttf")

set(FERNAPP_WEB_PAGE_READY ON)
set(FERNAPP_WEB_MISSING "")
foreach(entry IN LISTS FERNAPP_PAGE_FILES)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 from)
  if(NOT EXISTS "${from}")
    set(FERNAPP_WEB_PAGE_READY OFF)
    file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} "${from}")
    if(name MATCHES "^[.][.]/")
      set(name "${from}")
    endif()
    list(APPEND FERNAPP_WEB_MISSING "${name}")
  endif()
endforeach()

# The server (webserver/), built where Boost's headers are there (the web
# part of the set-up installs libboost-dev).
find_package(Boost 1.74 CONFIG QUIET)
if(NOT Boost_FOUND)
  find_package(Boost 1.74 QUIET)
endif()

# The web part (fernapp-web, its page, its manual page, its unit and the
# nginx front) is built and installed whole or not at all: a server is never
# installed without its page. AUTO builds it where Boost's headers and the
# page's files are there, ON requires them (the Debian package), OFF leaves
# it out (the terminal program alone).
set(FERNAPP_WEB AUTO CACHE STRING "The browser page and its server: AUTO, ON or OFF")
set_property(CACHE FERNAPP_WEB PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${FERNAPP_WEB}" FERNAPP_WEB_CHOICE)
if(FERNAPP_WEB_CHOICE MATCHES "^(OFF|NO|FALSE|0|N)$")
  set(FERNAPP_WEB_LEFT_OUT "FERNAPP_WEB=OFF")
  set(FERNAPP_WEB_ADD "configure with -DFERNAPP_WEB=ON")
elseif(NOT FERNAPP_WEB_PAGE_READY)
  list(JOIN FERNAPP_WEB_MISSING ", " missing)
  set(FERNAPP_WEB_LEFT_OUT "the page's files are missing: ${missing}")
  set(FERNAPP_WEB_ADD "`make setup-web` (npm ci in web/), then install again")
elseif(NOT Boost_FOUND)
  set(FERNAPP_WEB_LEFT_OUT "Boost's headers are missing")
  set(FERNAPP_WEB_ADD "`make setup-web` (libboost-dev), then install again")
else()
  set(FERNAPP_WEB_LEFT_OUT "")
endif()
if(FERNAPP_WEB_LEFT_OUT AND FERNAPP_WEB_CHOICE MATCHES "^(ON|YES|TRUE|1|Y)$")
  message(FATAL_ERROR "fernapp: FERNAPP_WEB=ON, but ${FERNAPP_WEB_LEFT_OUT}: ${FERNAPP_WEB_ADD}")
endif()
if(FERNAPP_WEB_LEFT_OUT)
  set(FERNAPP_WEB_BUILT OFF)
  message(STATUS "fernapp: no fernapp-web: ${FERNAPP_WEB_LEFT_OUT} (${FERNAPP_WEB_ADD})")
  # What `make install` says, in one line, before it installs the terminal
  # program alone.
  install(CODE "message(NOTICE \"fernapp: the web part (fernapp-web and its page) was left out, \"
    \"${FERNAPP_WEB_LEFT_OUT}; to add it: ${FERNAPP_WEB_ADD}.\")")
  # Until the page is there, a new web/node_modules (which changes web/)
  # configures the build again, so that the next `make install` takes it up.
  if(NOT FERNAPP_WEB_PAGE_READY AND NOT FERNAPP_WEB_CHOICE STREQUAL "OFF")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FERNAPP_WEB_SOURCE})
  endif()
else()
  set(FERNAPP_WEB_BUILT ON)
endif()

# The page's names, for the uninstall script whether or not this build has it.
set(FERNAPP_PAGE_NAMES "")
foreach(entry IN LISTS FERNAPP_PAGE_FILES)
  string(REGEX REPLACE "^.*[|]" "" name "${entry}")
  list(APPEND FERNAPP_PAGE_NAMES ${name})
endforeach()
if(FERNAPP_WEB_BUILT)
  set(outputs "")
  foreach(entry IN LISTS FERNAPP_PAGE_FILES)
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 from)
    list(GET pair 1 name)
    add_custom_command(OUTPUT ${FERNAPP_WEB_PAGE}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${FERNAPP_WEB_PAGE}
      COMMAND ${CMAKE_COMMAND} -E copy ${from} ${FERNAPP_WEB_PAGE}/${name}
      DEPENDS ${from}
      COMMENT "Page: ${name}")
    list(APPEND outputs ${FERNAPP_WEB_PAGE}/${name})
    if(NOT from STREQUAL FERNAPP_MONO_FONT)
      install(FILES ${from} DESTINATION ${CMAKE_INSTALL_DATADIR}/fernapp/web RENAME ${name})
    endif()
  endforeach()
  add_custom_target(fernapp_web_page ALL DEPENDS ${outputs})
  # The installed page links to the system's font rather than copying it
  # (Debian keeps one copy of a font, in its package): a link relative to
  # where the page lands, worked out at install time for the prefix then in
  # force (the package's /usr included).
  string(CONFIGURE [[
    set(page "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/fernapp/web")
    if(IS_ABSOLUTE "@CMAKE_INSTALL_DATADIR@")
      set(page "@CMAKE_INSTALL_DATADIR@/fernapp/web")
    endif()
    file(RELATIVE_PATH target "${page}" "@FERNAPP_MONO_FONT@")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${page}")
    file(REMOVE "$ENV{DESTDIR}${page}/DejaVuSansMono.ttf")
    file(CREATE_LINK "${target}" "$ENV{DESTDIR}${page}/DejaVuSansMono.ttf" SYMBOLIC)
    message(STATUS "Installing: $ENV{DESTDIR}${page}/DejaVuSansMono.ttf -> ${target}")
  ]] FERNAPP_FONT_LINK @ONLY)
  install(CODE "${FERNAPP_FONT_LINK}")
endif()

# The server finds the program beside itself and the page by its path from
# there, so it works wherever the tree is put (DESTDIR, the package's /usr).
if(FERNAPP_WEB_BUILT)
  add_subdirectory(webserver)
endif()

# The browser tests and the WebSocket tests, one ctest each: node runs them
# against this build's fernapp-web.
find_program(FERNAPP_NODE node)
mark_as_advanced(FERNAPP_NODE)
if(BUILD_TESTING AND FERNAPP_NODE AND FERNAPP_WEB_BUILT AND TARGET fernapp_test_guard)
  file(GLOB FERNAPP_WEB_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/web/*_test.cjs)
  foreach(script IN LISTS FERNAPP_WEB_TESTS)
    get_filename_component(name ${script} NAME_WE)
    # Under the guard, which ends the server, the browser and the tmux
    # servers a file leaves, also when it runs past its time.
    add_test(NAME web.${name}
      COMMAND ${FERNAPP_TEST_GUARD} 870 ${FERNAPP_NODE} --test-reporter=tap ${script})
    set_tests_properties(web.${name} PROPERTIES
      ENVIRONMENT "FERNAPP_BUILD_DIR=${CMAKE_BINARY_DIR};FERNAPP_SANITIZED=$<BOOL:${FERNAPP_SANITIZE}>"
      SKIP_REGULAR_EXPRESSION "# SKIP"
      LABELS browser
      FIXTURES_REQUIRED machine
      TIMEOUT 900)
  endforeach()
elseif(BUILD_TESTING)
  message(STATUS "fernapp: no browser tests: node or the page is missing (make setup-test)")
endif()
