# Runs one fuzzer over a fresh copy of its corpus:
#   cmake -DFUZZER=... -DCORPUS=... -DWORK=... -DSECONDS=... -DMAX_LEN=... -P run_fuzzer.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/artifacts)
file(COPY ${CORPUS}/ DESTINATION ${WORK}/corpus)
# AddressSanitizer's default 256 MB quarantine of freed memory counts
# towards the memory limit: a large corpus would run out of it while loaded.
if(NOT "$ENV{ASAN_OPTIONS}" MATCHES "quarantine_size_mb")
  if("$ENV{ASAN_OPTIONS}" STREQUAL "")
    set(ENV{ASAN_OPTIONS} "quarantine_size_mb=16")
  else()
    set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:quarantine_size_mb=16")
  endif()
endif()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -rss_limit_mb=512 -timeout=10
          -max_len=${MAX_LEN} -print_final_stats=1
          -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input is in ${WORK}/artifacts")
endif()
