# Python modules for several interpreters in one build. Every interpreter in
# QUARN_PYTHON_INTERPRETERS (a list of paths; empty: Python 3.10 found by
# CMake) gets each module, built against its own headers, in
# build/python/<major.minor>/. Modules are built like pybind11's own helper
# builds them (hidden visibility, the interpreter's extension suffix, no link
# to libpython), with the one pybind11 of the system, so that every module of
# one interpreter shares pybind11's binding state.

set(QUARN_PYTHON_INTERPRETERS "" CACHE STRING
  "Python interpreters to build the modules for (a list; empty: Python 3.10 found by CMake)")

include(GNUInstallDirs)
set(PYBIND11_NOPYTHON ON)
find_package(pybind11 CONFIG REQUIRED)

set(interpreters ${QUARN_PYTHON_INTERPRETERS})
if(NOT interpreters)
  find_package(Python 3.10 EXACT REQUIRED COMPONENTS Interpreter Development.Module)
  set(interpreters ${Python_EXECUTABLE})
endif()

# Where `cmake --install` puts the modules of an interpreter, relative to
# the prefix: the interpreter's own site folder when it lies directly under
# the prefix (lib/pythonX.Y/site-packages, Debian's lib/python3/dist-packages
# for the prefix /usr, lib/python3.11/dist-packages for /usr/local, a venv's
# for the venv), otherwise the same last three parts as its first site
# folder, so that the folder is the one the interpreter reads under that
# prefix (/usr/local for Debian's). "." puts them at the top of the prefix
# (the layout of a wheel).
set(QUARN_PYTHON_SITE "" CACHE STRING
  "Folder of the installed Python modules, relative to the prefix (empty: ask each interpreter)")

set(QUARN_PYTHON_VERSIONS "")
foreach(interpreter IN LISTS interpreters)
  execute_process(
    COMMAND ${interpreter} -c "import sys, sysconfig, os, site
include = sysconfig.get_paths()['include']
prefix = os.path.abspath(sys.argv[1])
folders = site.getsitepackages() if hasattr(site, 'getsitepackages') else []
folders = folders or [sysconfig.get_paths()['platlib']]
relative = [os.path.relpath(f, prefix) for f in folders
            if os.path.commonpath([os.path.abspath(f), prefix]) == prefix]
relative = [r for r in relative if len(r.split(os.sep)) == 3 and r.startswith('lib')]
site_folder = relative[0] if relative else os.path.join(*folders[0].split(os.sep)[-3:])
print('%d.%d' % sys.version_info[:2], include, sysconfig.get_config_var('EXT_SUFFIX'),
      os.path.exists(os.path.join(include, 'Python.h')), site_folder, sep=';', end='')"
      "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE facts RESULT_VARIABLE failed)
  list(LENGTH facts count)
  if(failed OR NOT count EQUAL 5)
    message(FATAL_ERROR "${interpreter} does not run or does not describe itself")
  endif()
  list(GET facts 0 version)
  list(GET facts 1 include)
  list(GET facts 2 suffix)
  list(GET facts 3 has_headers)
  list(GET facts 4 site_folder)
  if(QUARN_PYTHON_SITE)
    set(site_folder ${QUARN_PYTHON_SITE})
  endif()
  if(NOT has_headers STREQUAL "True")
    message(FATAL_ERROR "${interpreter} (Python ${version}) has no development headers (Python.h in ${include})")
  endif()
  if(version IN_LIST QUARN_PYTHON_VERSIONS)
    message(FATAL_ERROR "two interpreters of Python ${version} in QUARN_PYTHON_INTERPRETERS")
  endif()
  list(APPEND QUARN_PYTHON_VERSIONS ${version})
  set(QUARN_PYTHON_${version}_EXECUTABLE ${interpreter})
  set(QUARN_PYTHON_${version}_INCLUDE ${include})
  set(QUARN_PYTHON_${version}_SUFFIX ${suffix})
  set(QUARN_PYTHON_${version}_SITE ${site_folder})
  message(STATUS "Python modules for Python ${version}: ${interpreter} (installed into <prefix>/${site_folder})")
endforeach()
list(GET QUARN_PYTHON_VERSIONS 0 QUARN_PYTHON_FIRST_VERSION)

# What an interpreter needs to load the modules of a sanitizer build: it is
# not instrumented, so the sanitizers' runtime goes in first, and leaks are
# not reported (the interpreter keeps much alive until exit).
set(QUARN_PYTHON_SANITIZER_RUNTIME "")
set(QUARN_PYTHON_SANITIZER_ENVIRONMENT "")
if(QUARN_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
    OUTPUT_VARIABLE QUARN_PYTHON_SANITIZER_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(QUARN_PYTHON_SANITIZER_ENVIRONMENT "LD_PRELOAD=${QUARN_PYTHON_SANITIZER_RUNTIME}"
    "ASAN_OPTIONS=detect_leaks=0" "UBSAN_OPTIONS=print_stacktrace=1")
endif()

# The target name of module `name` for Python `version`: name_py310.
function(quarn_python_target variable name version)
  string(REPLACE "." "" digits ${version})
  set(${variable} ${name}_py${digits} PARENT_SCOPE)
endfunction()

# The folder of the modules for Python `version`.
function(quarn_python_directory variable version)
  set(${variable} ${PROJECT_BINARY_DIR}/python/${version} PARENT_SCOPE)
endfunction()

# quarn_add_python_module(name version [INSTALL] [DIRECTORY dir] SOURCES ...)
# builds extension module `name` for Python `version` into `dir` (by default
# the version's module folder); the target is quarn_python_target's name.
# With INSTALL, `cmake --install` puts it in the interpreter's site folder
# under the prefix (QUARN_PYTHON_<version>_SITE), from where it finds the
# project's shared libraries in <prefix>/<libdir> by a relative RPATH.
function(quarn_add_python_module name version)
  cmake_parse_arguments(PARSE_ARGV 2 arg "INSTALL" "DIRECTORY" "SOURCES")
  quarn_python_target(target ${name} ${version})
  if(NOT arg_DIRECTORY)
    quarn_python_directory(arg_DIRECTORY ${version})
  endif()
  add_library(${target} MODULE ${arg_SOURCES})
  target_include_directories(${target} SYSTEM PRIVATE ${QUARN_PYTHON_${version}_INCLUDE})
  target_link_libraries(${target} PRIVATE pybind11::headers)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX "${QUARN_PYTHON_${version}_SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY ${arg_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE QUARN_VERSION="${PROJECT_VERSION}")
  if(arg_INSTALL)
    set(destination ${QUARN_PYTHON_${version}_SITE})
    file(RELATIVE_PATH to_libraries /prefix/${destination} /prefix/${CMAKE_INSTALL_LIBDIR})
    if(to_libraries STREQUAL "")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    else()
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libraries}")
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${destination} COMPONENT python)
  endif()
endfunction()

# A unittest module run by CTest with Python `version`, its modules on the
# path (and `extra_path`, a list, before them).
function(quarn_add_python_test name version directory module)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "PATH;ENVIRONMENT")
  quarn_python_directory(modules ${version})
  list(APPEND arg_PATH ${modules})
  string(REPLACE ";" ":" path "${arg_PATH}")
  add_test(NAME ${name}_${version}
    COMMAND ${QUARN_PYTHON_${version}_EXECUTABLE} -m unittest -v ${module}
    WORKING_DIRECTORY ${directory})
  set(environment "PYTHONPATH=${path};PYTHONDONTWRITEBYTECODE=1;${arg_ENVIRONMENT}")
  list(APPEND environment ${QUARN_PYTHON_SANITIZER_ENVIRONMENT})
  set_tests_properties(${name}_${version} PROPERTIES
    ENVIRONMENT "${environment}"
    TIMEOUT 300)
endfunction()
