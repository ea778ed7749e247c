# A fuzz build (-DFERNAPP_FUZZ=ON, clang only: `cmake --preset fuzz`)
# instruments every library for coverage and the sanitizers, without
# libFuzzer's main; cmake/fuzz.cmake then adds the targets.

option(FERNAPP_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(FERNAPP_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FERNAPP_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(FERNAPP_FUZZ_SANITIZERS address,undefined)
  add_compile_options(-fsanitize=fuzzer-no-link,${FERNAPP_FUZZ_SANITIZERS}
                      -fno-omit-frame-pointer -fno-sanitize-recover=all -g)
  add_link_options(-fsanitize=${FERNAPP_FUZZ_SANITIZERS})
endif()
