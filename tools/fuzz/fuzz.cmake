# libFuzzer targets of the tool: the batch planner on fuzzed path lists
# (planning only, nothing is run) and the command line's parser. The option
# table is instrumented for coverage too.
target_compile_options(quarn_simplify_cli PRIVATE -fsanitize=fuzzer-no-link)

quarn_fuzz_target(tools_fuzz_batch_plan fuzz/fuzz_batch_plan.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/batch_plan)
target_sources(tools_fuzz_batch_plan PRIVATE batch.cpp process_pool.cpp)
target_link_libraries(tools_fuzz_batch_plan PRIVATE quarn_simplify_cli quarn_simplify_json
  Quarn::qem_proxy)

quarn_fuzz_target(tools_fuzz_command_line fuzz/fuzz_command_line.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/command_line)
target_sources(tools_fuzz_command_line PRIVATE batch.cpp process_pool.cpp)
target_link_libraries(tools_fuzz_command_line PRIVATE quarn_simplify_cli quarn_simplify_json
  Quarn::qem_proxy Corvane::io)
