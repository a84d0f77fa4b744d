# Tests of what a user of the project sees: the examples run, an installed
# tree serves another project, and the project builds inside another one.
# The last two build the libraries or the example again: labelled slow, out
# of the quick loop `ctest -LE "slow|fuzz"`.

if(TARGET simplify_mesh)
  add_test(NAME example_simplify_mesh
    COMMAND simplify_mesh ${PROJECT_SOURCE_DIR}/data/fandisk.off
            ${PROJECT_BINARY_DIR}/examples/fandisk-simplified.obj 0.25)
  # Printed once the output is written.
  set_tests_properties(example_simplify_mesh PROPERTIES
    PASS_REGULAR_EXPRESSION "12946 -> [0-9]+ triangles \\(target_reached\\)")
endif()
if(TARGET simplify_arrays)
  add_test(NAME example_simplify_arrays COMMAND simplify_arrays 0.1)
  set_tests_properties(example_simplify_arrays PROPERTIES
    PASS_REGULAR_EXPRESSION "triangles: 8192 -> 81[0-9]\n")
endif()
if(QUARN_BUILD_EXAMPLES AND QUARN_BUILD_PYTHON)
  add_test(NAME example_surface_from_arrays
    COMMAND ${Python_EXECUTABLE} ${PROJECT_SOURCE_DIR}/examples/surface_from_arrays.py
            ${PROJECT_BINARY_DIR}/examples/terrain)
  set_tests_properties(example_surface_from_arrays PROPERTIES
    ENVIRONMENT "PYTHONPATH=${QUARN_PYTHON_OUTPUT_DIRECTORY};PYTHONDONTWRITEBYTECODE=1;${QUARN_PYTHON_SANITIZER_ENVIRONMENT}")
endif()

# The compiler and sanitizer flags of this build, for the projects built
# against it.
set(consumer_flags "")
if(QUARN_SANITIZE)
  set(consumer_flags "-fsanitize=address,undefined")
endif()

# The installed Python modules, each run with its interpreter.
set(python_arguments "")
if(QUARN_BUILD_PYTHON)
  string(REPLACE ";" "," versions "${QUARN_PYTHON_VERSIONS}")
  list(APPEND python_arguments -DPYTHON_VERSIONS=${versions})
  foreach(version IN LISTS QUARN_PYTHON_VERSIONS)
    list(APPEND python_arguments -DPYTHON_${version}=${QUARN_PYTHON_${version}_EXECUTABLE}
      -DPYTHON_${version}_SITE=${QUARN_PYTHON_${version}_SITE})
  endforeach()
  if(QUARN_PYTHON_SANITIZER_RUNTIME)
    list(APPEND python_arguments -DPYTHON_PRELOAD=${QUARN_PYTHON_SANITIZER_RUNTIME})
  endif()
endif()

if(QUARN_INSTALL AND QUARN_BUILD_TOOLS)
  add_test(NAME quarn_install_and_consume
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK=${PROJECT_BINARY_DIR}/install-test
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DBINDIR=${CMAKE_INSTALL_BINDIR}
      -DMANDIR=${CMAKE_INSTALL_MANDIR}
      -DDATADIR=${CMAKE_INSTALL_DATADIR}
      -DCMAKEDIR=${QUARN_INSTALL_CMAKEDIR}
      -DVERSION=${PROJECT_VERSION}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DCXX_FLAGS=${consumer_flags}
      ${python_arguments}
      -P ${CMAKE_CURRENT_LIST_DIR}/test_install.cmake)
  set_tests_properties(quarn_install_and_consume PROPERTIES TIMEOUT 600 LABELS slow)
endif()

# pip install of the repository and a wheel made by python3 -m build, each
# into a fresh venv of the system Python: their own build of the libraries
# and modules, so slow, and once is enough (not in a sanitizer build).
if(QUARN_BUILD_PYTHON AND NOT QUARN_SANITIZE AND EXISTS /usr/bin/python3)
  add_test(NAME quarn_python_packaging
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/test_python_packaging.py
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(quarn_python_packaging PROPERTIES
    ENVIRONMENT "WORK=${PROJECT_BINARY_DIR}/packaging-test;PYTHONDONTWRITEBYTECODE=1"
    SKIP_RETURN_CODE 77 TIMEOUT 1800 LABELS slow)
endif()

# Checks the configuration logic, the same in every build: once is enough.
if(NOT QUARN_SANITIZE)
  add_test(NAME quarn_as_subproject
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK=${PROJECT_BINARY_DIR}/subproject-test
      -DCXX=${CMAKE_CXX_COMPILER}
      -P ${CMAKE_CURRENT_LIST_DIR}/test_subproject.cmake)
  set_tests_properties(quarn_as_subproject PROPERTIES TIMEOUT 900 LABELS slow)
endif()
