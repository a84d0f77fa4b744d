# Cost of the Python conversion binding: a timeit/getrusage script run with
# the 3.10 interpreter (`cmake --build <dir> --target bench_python`).
if(QUARN_BUILD_PYTHON)
  set(version ${QUARN_PYTHON_FIRST_VERSION})
  quarn_add_python_module(bench_python_baseline ${version}
    DIRECTORY ${PROJECT_BINARY_DIR}/bench-python SOURCES bench_python_baseline.cpp)
  quarn_python_target(baseline bench_python_baseline ${version})
  quarn_python_target(conversion quarn_zentrim_py_conversion ${version})
  quarn_python_target(mesh corvane_py_mesh ${version})
  target_include_directories(${baseline} PRIVATE ${PROJECT_SOURCE_DIR}/python/include)
  target_link_libraries(${baseline} PRIVATE Corvane::mesh Quarn::warnings)
  add_custom_target(bench_python
    COMMAND ${CMAKE_COMMAND} -E env
      "PYTHONPATH=${PROJECT_BINARY_DIR}/bench-python:${QUARN_PYTHON_OUTPUT_DIRECTORY}"
      "QUARN_RECORDING_MODULE_DIR=${PROJECT_BINARY_DIR}/python-recording/${version}"
      ${Python_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/bench_python.py
    DEPENDS ${baseline} ${conversion} ${mesh}
    USES_TERMINAL)
endif()

# Arrays out and threads, with the last interpreter of the build (Debian's
# python3, which has NumPy): `cmake --build <dir> --target bench_python_arrays`.
if(QUARN_BUILD_PYTHON)
  list(GET QUARN_PYTHON_VERSIONS -1 numpy_version)
  quarn_python_directory(numpy_modules ${numpy_version})
  quarn_python_target(numpy_mesh corvane_py_mesh ${numpy_version})
  quarn_python_target(numpy_qem quarn_zentrim_py_qem_proxy ${numpy_version})
  add_custom_target(bench_python_arrays
    COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${numpy_modules}"
      ${QUARN_PYTHON_${numpy_version}_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/bench_python_arrays.py
    DEPENDS ${numpy_mesh} ${numpy_qem}
    USES_TERMINAL)
endif()
