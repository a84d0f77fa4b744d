# libFuzzer targets of the tool: the batch planner on fuzzed path lists
# (planning only, nothing is run) and the command line's parser.
quarn_fuzz_target(tools_fuzz_batch_plan fuzz/fuzz_batch_plan.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/batch_plan)
target_sources(tools_fuzz_batch_plan PRIVATE batch.cpp process_pool.cpp)
target_link_libraries(tools_fuzz_batch_plan PRIVATE Quarn::qem_proxy)

quarn_fuzz_target(tools_fuzz_command_line fuzz/fuzz_command_line.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/command_line)
target_sources(tools_fuzz_command_line PRIVATE command_line.cpp batch.cpp process_pool.cpp)
target_link_libraries(tools_fuzz_command_line PRIVATE Quarn::qem_proxy Corvane::io CLI11::CLI11)
