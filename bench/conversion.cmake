add_executable(bench_conversion bench_conversion.cpp)
target_link_libraries(bench_conversion PRIVATE Quarn::conversion Corvane::testing benchmark::benchmark_main)
