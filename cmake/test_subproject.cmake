# Builds the project inside another one (add_subdirectory) with its default
# options, on an empty Python path: only the libraries are configured (no
# test framework, benchmark library, CLI parser or Python looked for), and
# the example program builds and runs against them.
#
# Arguments: SOURCE_DIR, WORK, CXX. The libraries build on every core
# (CMAKE_BUILD_PARALLEL_LEVEL in the environment sets another count).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/parent)
file(WRITE ${WORK}/parent/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.18)\n"
  "project(Parent LANGUAGES CXX)\n"
  "add_subdirectory(\"${SOURCE_DIR}\" quarn)\n"
  "add_subdirectory(\"${SOURCE_DIR}/examples\" examples)\n")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' exited ${code}\n${out}\n${err}")
  endif()
endfunction()

# A Python that does not exist: finding one would fail the configuration.
run(${CMAKE_COMMAND} -S ${WORK}/parent -B ${WORK}/build
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_CXX_COMPILER=${CXX}
  -DPython_EXECUTABLE=${WORK}/no-python)
file(READ ${WORK}/build/CMakeCache.txt cache)
foreach(package GTest benchmark CLI11 pybind11)
  if(cache MATCHES "\n${package}_DIR:")
    message(FATAL_ERROR "the subproject looked for ${package}")
  endif()
endforeach()
if(EXISTS ${WORK}/build/quarn/CTestTestfile.cmake)
  message(FATAL_ERROR "the subproject registered tests")
endif()

if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL} AND "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" MATCHES "^[1-9][0-9]*$")
  set(jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
else()
  include(ProcessorCount)
  ProcessorCount(jobs)
  if(jobs EQUAL 0)
    set(jobs 2)
  endif()
endif()
run(${CMAKE_COMMAND} --build ${WORK}/build --target simplify_mesh -j ${jobs})
run(${WORK}/build/examples/simplify_mesh ${SOURCE_DIR}/data/fandisk.off ${WORK}/out.off 0.25)
if(NOT EXISTS ${WORK}/out.off)
  message(FATAL_ERROR "the example wrote nothing")
endif()
