# libFuzzer target of the viewable writers' name and path handling; its
# checker parses the written files with expat.
find_package(EXPAT REQUIRED)

target_compile_options(Quarn-Zentrim_conversion PRIVATE -fsanitize=fuzzer-no-link)

quarn_fuzz_target(conversion_fuzz_viewable_names fuzz/fuzz_viewable_names.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/viewable_names)
target_link_libraries(conversion_fuzz_viewable_names PRIVATE
  Quarn::conversion Corvane::model EXPAT::EXPAT)
