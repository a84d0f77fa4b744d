# libFuzzer targets, one per reader, each run briefly by CTest over a copy of
# its committed corpus (the copy receives what the run discovers). For a
# longer campaign run a target by hand, e.g.
#   bin/corvane_fuzz_ply -max_total_time=3600 -rss_limit_mb=512 my_corpus/
# and add the inputs that found faults to fuzz/corpus/<format>/.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUARN_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
endif()

set(QUARN_FUZZ_SECONDS 15 CACHE STRING "How long each fuzz test runs")

foreach(format obj off stl ply native)
  add_executable(corvane_fuzz_${format} fuzz/fuzz_${format}.cpp)
  target_link_libraries(corvane_fuzz_${format} PRIVATE Corvane::io Quarn::warnings)
  target_compile_options(corvane_fuzz_${format} PRIVATE -fsanitize=fuzzer)
  target_link_options(corvane_fuzz_${format} PRIVATE -fsanitize=fuzzer)
  if(format STREQUAL "native")
    target_link_libraries(corvane_fuzz_${format} PRIVATE ZLIB::ZLIB)
  endif()
  if(QUARN_BUILD_TESTS)
    add_test(NAME corvane_fuzz_${format}
      COMMAND ${CMAKE_COMMAND}
        -DFUZZER=$<TARGET_FILE:corvane_fuzz_${format}>
        -DCORPUS=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${format}
        -DWORK=${CMAKE_CURRENT_BINARY_DIR}/fuzz/${format}
        -DSECONDS=${QUARN_FUZZ_SECONDS}
        -P ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzzer.cmake)
    set_tests_properties(corvane_fuzz_${format} PROPERTIES
      TIMEOUT 600 LABELS fuzz)
  endif()
endforeach()
