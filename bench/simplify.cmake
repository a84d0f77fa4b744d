# Links the simplifier's objects to reach the state class and its counts.
add_executable(bench_simplify bench_simplify.cpp)
target_include_directories(bench_simplify PRIVATE ${PROJECT_SOURCE_DIR}/qem_proxy/src)
target_link_libraries(bench_simplify PRIVATE qem_proxy_objects Corvane::io Corvane::testing benchmark::benchmark_main)
target_compile_definitions(bench_simplify PRIVATE QUARN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
