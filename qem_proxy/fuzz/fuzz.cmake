# libFuzzer target past the readers: simplify, every writer, read back. The
# simplifier and the surface modifier are instrumented for coverage too.
target_compile_options(qem_proxy_objects PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(Quarn-Common_modifier_surface PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(corvane_mesh PRIVATE -fsanitize=fuzzer-no-link)

quarn_fuzz_target(qem_proxy_fuzz_simplify fuzz/fuzz_simplify.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/simplify MAX_LEN 2097152)
target_link_libraries(qem_proxy_fuzz_simplify PRIVATE Quarn::qem_proxy Corvane::io)
