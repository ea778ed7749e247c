# The error tone on a sound card through ALSA, where its development files
# (libasound2-dev) are installed; without them the tone is the Linux virtual
# console's beeper or the terminal bell. -DFERNAPP_WITH_ALSA=OFF leaves ALSA
# out even where it is installed.

option(FERNAPP_WITH_ALSA "Play the error tone on a sound card through ALSA, if found" ON)

if(FERNAPP_WITH_ALSA)
  pkg_check_modules(ALSA IMPORTED_TARGET alsa)
endif()

# ALSA_FOUND stays in the cache after the option is turned off.
if(FERNAPP_WITH_ALSA AND ALSA_FOUND)
  message(STATUS "fernapp: the error tone plays through ALSA")
  target_sources(fernapp_console PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/console/alsa_sound.cpp)
  target_compile_definitions(fernapp_console PRIVATE FERNAPP_HAVE_ALSA)
  # Only the headers: the library is loaded at the first tone.
  target_include_directories(fernapp_console SYSTEM PRIVATE ${ALSA_INCLUDE_DIRS})
  if(TARGET fernapp_tests)
    # Under tests/alsa/, out of the test glob's reach: built only with ALSA.
    target_sources(fernapp_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/alsa/alsa_sound_test.cpp)
    target_compile_definitions(fernapp_tests PRIVATE FERNAPP_HAVE_ALSA)
    # The package test looks for libasound2 among the package's dependencies.
    target_compile_definitions(fernapp_package_tests PRIVATE FERNAPP_HAVE_ALSA)
  endif()
else()
  message(STATUS "fernapp: no ALSA: the error tone is the console beeper or the bell")
endif()
