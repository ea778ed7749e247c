# `make screenshots`: the renderer that turns tmux captures of the screen
# into the SVG pictures under docs/screens/. Built only on request; its
# conversion is also compiled into the unit tests.

add_executable(fernapp_screen_svg EXCLUDE_FROM_ALL
  tools/screen_svg_main.cpp
  tools/screen_svg.cpp)
target_include_directories(fernapp_screen_svg PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fernapp_screen_svg PRIVATE fernapp_support)

if(TARGET fernapp_tests)
  target_sources(fernapp_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools/screen_svg.cpp)
endif()
