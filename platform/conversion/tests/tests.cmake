# Checks of the viewable files: a program writes one object per function and
# a manifest of their content, and VTK's own readers (Debian's python3-vtk9,
# run by the system Python) read them back; plus the failures in C++.

add_executable(conversion_write_samples tests/write_samples.cpp)
target_link_libraries(conversion_write_samples PRIVATE
  Quarn::conversion absl::strings Quarn::warnings)

find_program(QUARN_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(QUARN_SYSTEM_PYTHON)
  add_test(NAME conversion_read_back
    COMMAND ${QUARN_SYSTEM_PYTHON} -m unittest -v read_back
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  set_tests_properties(conversion_read_back PROPERTIES
    ENVIRONMENT "QUARN_WRITE_SAMPLES=$<TARGET_FILE:conversion_write_samples>;PYTHONDONTWRITEBYTECODE=1")
endif()

add_executable(conversion_tests tests/test_save_viewable.cpp)
target_link_libraries(conversion_tests PRIVATE
  Quarn::conversion Corvane::testing GTest::gtest_main Quarn::warnings)
gtest_discover_tests(conversion_tests DISCOVERY_TIMEOUT 60)
