# libFuzzer targets for the parsers: the key decoder, the line editor, item
# parsing, the field list reader, the file name rules, and node addresses
# with flow files. Built only with
# -DFERNAPP_FUZZ=ON and clang (`cmake --preset fuzz`); `make fuzz` runs them.

option(FERNAPP_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(FERNAPP_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FERNAPP_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()

  set(FERNAPP_FUZZ_SANITIZERS address,undefined)
  set(FERNAPP_FUZZ_FLAGS
    -fno-omit-frame-pointer
    -fno-sanitize-recover=all
    -g)

  # The core once more, instrumented for coverage and the sanitizers but
  # without libFuzzer's main.
  add_library(fernapp_core_fuzz STATIC ${FERNAPP_CORE_SOURCES})
  target_include_directories(fernapp_core_fuzz PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(fernapp_core_fuzz SYSTEM PRIVATE ${GMIME_INCLUDE_DIRS})
  target_link_libraries(fernapp_core_fuzz PUBLIC PkgConfig::TINFO)
  target_compile_options(fernapp_core_fuzz PRIVATE
    -fsanitize=fuzzer-no-link,${FERNAPP_FUZZ_SANITIZERS} ${FERNAPP_FUZZ_FLAGS})

  set(FERNAPP_FUZZ_TARGETS key_decoder line_editor items field_list file_name flow_file)
  foreach(name IN LISTS FERNAPP_FUZZ_TARGETS)
    add_executable(${name}_fuzz fuzz/${name}_fuzz.cpp)
    target_link_libraries(${name}_fuzz PRIVATE fernapp_core_fuzz)
    target_compile_options(${name}_fuzz PRIVATE
      -fsanitize=fuzzer,${FERNAPP_FUZZ_SANITIZERS} ${FERNAPP_FUZZ_FLAGS})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,${FERNAPP_FUZZ_SANITIZERS})
  endforeach()
  list(TRANSFORM FERNAPP_FUZZ_TARGETS APPEND _fuzz OUTPUT_VARIABLE FERNAPP_FUZZ_TARGETS_LIST)
  add_custom_target(fuzz_all DEPENDS ${FERNAPP_FUZZ_TARGETS_LIST})
endif()
