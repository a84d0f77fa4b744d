add_executable(bench_mesh bench_mesh.cpp)
target_link_libraries(bench_mesh PRIVATE Corvane::mesh Corvane::testing benchmark::benchmark_main)
