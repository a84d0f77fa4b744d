# libFuzzer targets, one per reader, each run briefly by CTest over a copy of
# its committed corpus (the copy receives what the run discovers). Longer
# campaigns: scripts/fuzz, which finds every target through the files that
# quarn_fuzz_target writes into fuzz-targets/ of the build folder.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUARN_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
endif()

set(QUARN_FUZZ_SECONDS 15 CACHE STRING "How long each fuzz test runs")

# A fuzz target `name` built from `source`, with its corpus in `corpus`;
# MAX_LEN bytes: its longest input (default 65536).
function(quarn_fuzz_target name source corpus)
  cmake_parse_arguments(arg "" "MAX_LEN" "" ${ARGN})
  if(NOT arg_MAX_LEN)
    set(arg_MAX_LEN 65536)
  endif()
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE Quarn::warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/corvane/fuzz)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets/${name}
    CONTENT "$<TARGET_FILE:${name}>\n${corpus}\n${arg_MAX_LEN}\n")
  if(QUARN_BUILD_TESTS)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND}
        -DFUZZER=$<TARGET_FILE:${name}>
        -DCORPUS=${corpus}
        -DWORK=${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name}
        -DSECONDS=${QUARN_FUZZ_SECONDS}
        -DMAX_LEN=${arg_MAX_LEN}
        -P ${PROJECT_SOURCE_DIR}/platform/corvane/fuzz/run_fuzzer.cmake)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
  endif()
endfunction()

foreach(format obj off stl ply gltf native)
  quarn_fuzz_target(corvane_fuzz_${format} fuzz/fuzz_${format}.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${format})
  target_link_libraries(corvane_fuzz_${format} PRIVATE Corvane::io)
  if(format STREQUAL "native")
    target_link_libraries(corvane_fuzz_${format} PRIVATE ZLIB::ZLIB)
  endif()
endforeach()
