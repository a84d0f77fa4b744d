add_executable(bench_modifier bench_modifier.cpp)
target_link_libraries(bench_modifier PRIVATE Quarn::modifier_surface Corvane::testing benchmark::benchmark_main)
