pybind11_add_module(corvane_py_mesh MODULE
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
target_link_libraries(corvane_py_mesh PRIVATE corvane_py_buffer_rows Corvane::mesh Quarn::warnings)
if(TARGET Corvane::io)
  target_sources(corvane_py_mesh PRIVATE src/surface_file_bindings.cpp)
  target_compile_definitions(corvane_py_mesh PRIVATE CORVANE_PYTHON_WITH_IO)
  target_link_libraries(corvane_py_mesh PRIVATE Corvane::io)
endif()

pybind11_add_module(corvane_py_model MODULE src/model_module.cpp src/mesh_guard_client.cpp)
target_link_libraries(corvane_py_model PRIVATE corvane_py_buffer_rows Corvane::model Quarn::warnings)

target_compile_definitions(corvane_py_mesh PRIVATE QUARN_VERSION="${PROJECT_VERSION}")
target_compile_definitions(corvane_py_model PRIVATE QUARN_VERSION="${PROJECT_VERSION}")
set_target_properties(corvane_py_mesh corvane_py_model PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${QUARN_PYTHON_OUTPUT_DIRECTORY})
add_library(Corvane::py_mesh ALIAS corvane_py_mesh)
add_library(Corvane::py_model ALIAS corvane_py_model)

if(QUARN_BUILD_TESTS)
  # Buffers of any shape, format and strides, for the tests of bad input.
  pybind11_add_module(strange_buffers MODULE tests/strange_buffers.cpp)
  set_target_properties(strange_buffers PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/python-testing)
  add_test(NAME corvane_python_classes
    COMMAND ${Python_EXECUTABLE} -m unittest -v test_mesh_classes
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  set_tests_properties(corvane_python_classes PROPERTIES
    ENVIRONMENT "PYTHONPATH=${QUARN_PYTHON_OUTPUT_DIRECTORY}:${PROJECT_BINARY_DIR}/python-testing;PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 300)
endif()
