# libFuzzer targets for the parsers: the key decoder, the line editor, item
# parsing, the field list reader, the file name rules, node addresses with
# flow files, binkd's configuration, nodelist segments, the packets
# waiting in an outbound, and what the take-in finds arrived. Built only in a fuzz build (cmake/fuzz_flags.cmake);
# `make fuzz` runs them.

if(FERNAPP_FUZZ)
  set(FERNAPP_FUZZ_TARGETS key_decoder line_editor items field_list file_name flow_file
      nodelist_segment netmail_packet binkd_config take_in)
  foreach(name IN LISTS FERNAPP_FUZZ_TARGETS)
    add_executable(${name}_fuzz fuzz/${name}_fuzz.cpp)
    target_link_libraries(${name}_fuzz PRIVATE fernapp_app)
    target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,${FERNAPP_FUZZ_SANITIZERS})
  endforeach()
  list(TRANSFORM FERNAPP_FUZZ_TARGETS APPEND _fuzz OUTPUT_VARIABLE FERNAPP_FUZZ_TARGETS_LIST)
  add_custom_target(fuzz_all DEPENDS ${FERNAPP_FUZZ_TARGETS_LIST})
endif()
