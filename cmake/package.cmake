# The Debian package, built by CPack from the install rules of
# cmake/install.cmake, installing under /usr. `make package` runs
# scripts/package.sh, which builds it in build-deb/ with Debian's flags and the
# runtime shared (fernapp_<version>_<architecture>.deb).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fernapp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Fernwire)
set(CPACK_PACKAGE_CONTACT "Fernwire coordinators <coordinator@fernwire.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "application program of the Fernwire BBS mail network")
# Written as the control file shows it: lines within 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A full-screen 80x25 colour text questionnaire for the sysops of bulletin"
  "boards who apply to join Fernwire, a mail network built on FidoNet"
  "technology. It writes an application file whose first line is a"
  "ready-made nodelist entry for the board."
  ""
  "Typing prune as the board name turns it into the coordinator's pruner,"
  "which assigns node numbers to application files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME fernapp)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The dependencies come from the libraries the program links where
# dpkg-shlibdeps can find them; otherwise, or with -DFERNAPP_DPKG_SHLIBDEPS=OFF,
# they are named here. `make package` (scripts/package.sh) builds the package
# apart, with the runtime shared.
find_program(FERNAPP_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(FERNAPP_DPKG_SHLIBDEPS)
if(FERNAPP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # GMime and ALSA are loaded at run time, where dpkg-shlibdeps cannot see them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgmime-3.0-0")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libtinfo6, libgmime-3.0-0")
  if(NOT FERNAPP_STATIC_RUNTIME)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libgcc-s1, libstdc++6")
  endif()
endif()
if(FERNAPP_WITH_ALSA AND ALSA_FOUND)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libasound2")
endif()

# The hosted page links to Debian's font. fernapp-web is a server of our own
# (Boost's parts of it are headers, built in), and its unit
# (/lib/systemd/system/fernapp-web.service) is installed, not enabled: the
# package has no maintainer scripts.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", fonts-dejavu-core")

include(CPack)
