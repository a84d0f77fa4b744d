add_executable(bench_simplify bench_simplify.cpp)
target_link_libraries(bench_simplify PRIVATE Quarn::qem_proxy Corvane::io Corvane::testing benchmark::benchmark_main)
target_compile_definitions(bench_simplify PRIVATE QUARN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
