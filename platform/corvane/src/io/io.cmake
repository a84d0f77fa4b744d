# Import/export of user mesh files (OBJ, OFF, STL, PLY) and the native
# triangulated surface files.
find_package(ZLIB REQUIRED)
# glTF through Debian's libtinygltf-dev (a shared library with its JSON and
# image dependencies inside).
find_package(TinyGLTF REQUIRED)

corvane_module(io
  src/io/file_access.cpp
  src/io/text_reader.cpp
  src/io/triangle_collector.cpp
  src/io/file_attributes.cpp
  src/io/surface_arrays.cpp
  src/io/obj.cpp
  src/io/off.cpp
  src/io/stl.cpp
  src/io/ply.cpp
  src/io/gltf.cpp
  src/io/triangulated_surface_file.cpp
  src/io/surface_formats.cpp
  src/io/surface_import.cpp
  src/io/surface_export.cpp)
target_link_libraries(corvane_io
  PUBLIC Corvane::mesh
  PRIVATE ZLIB::ZLIB TinyGLTF::TinyGLTF absl::flat_hash_map absl::flat_hash_set absl::strings)

if(QUARN_FUZZ)
  # Coverage feedback for the fuzzers reaches into the readers.
  target_compile_options(corvane_io PRIVATE -fsanitize=fuzzer-no-link)
  include(fuzz/fuzz.cmake)
endif()

if(QUARN_BUILD_TESTS)
  add_executable(corvane_io_tests
    tests/io/test_native_file.cpp
    tests/io/test_import.cpp
    tests/io/test_import_attributes.cpp
    tests/io/test_export.cpp
    tests/io/test_gltf.cpp)
  target_link_libraries(corvane_io_tests PRIVATE Corvane::testing
    Corvane::io ZLIB::ZLIB TinyGLTF::TinyGLTF GTest::gtest_main Quarn::warnings)
  target_compile_definitions(corvane_io_tests PRIVATE
    CORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    QUARN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
  gtest_discover_tests(corvane_io_tests DISCOVERY_TIMEOUT 60)

  # The exported files read back by VTK's own readers (Debian's
  # python3-vtk9, run by the system Python).
  add_executable(corvane_io_write_samples tests/io/write_samples.cpp)
  target_link_libraries(corvane_io_write_samples PRIVATE Corvane::io Quarn::warnings)
  find_program(QUARN_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(QUARN_SYSTEM_PYTHON)
    add_test(NAME corvane_io_read_back
      COMMAND ${QUARN_SYSTEM_PYTHON} -m unittest -v read_back
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/io)
    set_tests_properties(corvane_io_read_back PROPERTIES
      ENVIRONMENT "CORVANE_IO_WRITE_SAMPLES=$<TARGET_FILE:corvane_io_write_samples>;PYTHONDONTWRITEBYTECODE=1")
  endif()
endif()
