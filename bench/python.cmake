# Cost of the Python conversion binding: a timeit/getrusage script run with
# the 3.10 interpreter (`cmake --build <dir> --target bench_python`).
if(QUARN_BUILD_PYTHON)
  pybind11_add_module(bench_python_baseline MODULE bench_python_baseline.cpp)
  target_include_directories(bench_python_baseline PRIVATE ${PROJECT_SOURCE_DIR}/python/include)
  target_link_libraries(bench_python_baseline PRIVATE Corvane::mesh Quarn::warnings)
  set_target_properties(bench_python_baseline PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench-python)
  add_custom_target(bench_python
    COMMAND ${CMAKE_COMMAND} -E env
      "PYTHONPATH=${PROJECT_BINARY_DIR}/bench-python:${QUARN_PYTHON_OUTPUT_DIRECTORY}"
      "QUARN_RECORDING_MODULE_DIR=${PROJECT_BINARY_DIR}/python-recording"
      ${Python_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/bench_python.py
    DEPENDS bench_python_baseline quarn_zentrim_py_conversion corvane_py_mesh
    USES_TERMINAL)
endif()
