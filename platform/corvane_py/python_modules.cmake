# The modules for each Python of the build (see cmake/QuarnPython.cmake).
set(mesh_sources
  src/mesh_module.cpp
  src/array_input.cpp
  src/mesh_bindings.cpp
  src/point_set_and_curve_bindings.cpp
  src/surface_bindings.cpp
  src/grid_and_image_bindings.cpp
  src/solid_bindings.cpp
  src/text_arguments.cpp
  src/array_views.cpp
  src/mesh_guard.cpp)
if(TARGET Corvane::io)
  list(APPEND mesh_sources src/surface_file_bindings.cpp)
endif()

foreach(version IN LISTS QUARN_PYTHON_VERSIONS)
  quarn_add_python_module(corvane_py_mesh ${version} INSTALL SOURCES ${mesh_sources})
  quarn_python_target(mesh corvane_py_mesh ${version})
  target_link_libraries(${mesh} PRIVATE corvane_py_buffer_rows Corvane::mesh Quarn::warnings)
  if(TARGET Corvane::io)
    target_compile_definitions(${mesh} PRIVATE CORVANE_PYTHON_WITH_IO)
    target_link_libraries(${mesh} PRIVATE Corvane::io)
  endif()

  quarn_add_python_module(corvane_py_model ${version} INSTALL
    SOURCES src/model_module.cpp src/mesh_guard_client.cpp)
  quarn_python_target(model corvane_py_model ${version})
  target_link_libraries(${model} PRIVATE corvane_py_buffer_rows Corvane::model Quarn::warnings)

  if(QUARN_BUILD_TESTS)
    # Buffers of any shape, format and strides, for the tests of bad input.
    set(testing ${PROJECT_BINARY_DIR}/python-testing/${version})
    quarn_add_python_module(strange_buffers ${version}
      DIRECTORY ${testing} SOURCES tests/strange_buffers.cpp src/array_input.cpp)
    quarn_python_target(strange strange_buffers ${version})
    target_link_libraries(${strange} PRIVATE corvane_py_buffer_rows)
    if(QUARN_SANITIZE)
      # Its buffers overflow their shape's product on purpose, and pybind11
      # multiplies the shape when it describes a buffer.
      target_compile_options(${strange} PRIVATE -fno-sanitize=signed-integer-overflow)
    endif()
    quarn_add_python_test(corvane_python_classes ${version}
      ${CMAKE_CURRENT_SOURCE_DIR}/tests test_mesh_classes PATH ${testing})
    # NumPy and VTK, where the interpreter has them (Debian's python3).
    execute_process(COMMAND ${QUARN_PYTHON_${version}_EXECUTABLE} -c "import numpy"
      RESULT_VARIABLE no_numpy OUTPUT_QUIET ERROR_QUIET)
    if(NOT no_numpy)
      quarn_add_python_test(corvane_python_numpy ${version}
        ${CMAKE_CURRENT_SOURCE_DIR}/tests test_numpy_interop PATH ${testing})
    endif()
  endif()
endforeach()
