add_executable(bench_io bench_io.cpp)
target_link_libraries(bench_io PRIVATE Corvane::io Corvane::testing benchmark::benchmark_main)
