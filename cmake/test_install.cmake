# Installs the build into a fresh prefix, moves the prefix elsewhere, and
# builds and runs the examples against it the way another project would:
# proof that the package configuration works and that nothing installed
# depends on where it was built or first installed.
#
# Arguments: BUILD_DIR, SOURCE_DIR, WORK, LIBDIR, BINDIR, CMAKEDIR, VERSION
# (the project's, x.y.z), CXX,
# CXX_FLAGS (the sanitizer flags of the build, if any), and when the Python
# modules are built PYTHON_VERSIONS (comma-separated) with PYTHON_<version>,
# each version's interpreter, PYTHON_<version>_SITE, the folder of its
# modules relative to the prefix, and PYTHON_PRELOAD, the sanitizers' runtime
# the interpreter loads first in a sanitizer build.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Libraries are found through run paths only.
unset(ENV{LD_LIBRARY_PATH})

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' exited ${code}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/first)
file(RENAME ${WORK}/first ${WORK}/moved)
set(prefix ${WORK}/moved)

foreach(file
    ${CMAKEDIR}/QuarnConfig.cmake
    ${CMAKEDIR}/QuarnConfigVersion.cmake
    ${BINDIR}/quarn-simplify
    ${MANDIR}/man1/quarn-simplify.1
    ${DATADIR}/bash-completion/completions/quarn-simplify
    ${LIBDIR}/libQuarn-Zentrim_qem_proxy.so
    include/corvane/io/surface_import.hpp
    include/corvane/io/surface_export.hpp
    include/quarn/qem_proxy/simplify.hpp)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# No installed text names the build, the sources or the first prefix.
file(GLOB_RECURSE texts ${prefix}/*.cmake ${prefix}/*.hpp ${prefix}/*.pc)
foreach(text IN LISTS texts)
  file(READ ${text} content)
  foreach(path ${BUILD_DIR} ${SOURCE_DIR} ${WORK}/first)
    string(FIND "${content}" "${path}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${text} holds the path ${path}")
    endif()
  endforeach()
endforeach()

# Every installed binary looks for the libraries relative to itself only.
find_program(READELF readelf REQUIRED)
file(GLOB_RECURSE binaries ${prefix}/${LIBDIR}/*.so ${prefix}/${BINDIR}/*)
foreach(binary IN LISTS binaries)
  run(${READELF} -d ${binary})
  string(REGEX MATCHALL "R(UN)?PATH\\)[^\n]*" paths "${out}")
  foreach(path IN LISTS paths)
    if(NOT path MATCHES "\\[\\$ORIGIN(/[^]:]*)?\\]")
      message(FATAL_ERROR "${binary}: ${path}")
    endif()
  endforeach()
endforeach()

# Each shared library carries its versioned soname, and the linker's name
# leads to it.
string(REGEX MATCH "^[0-9]+\\.[0-9]+" soversion "${VERSION}")
foreach(library Quarn-Zentrim_qem_proxy Quarn-Zentrim_conversion Quarn-Common_modifier_surface
    corvane_basic corvane_mesh corvane_io)
  set(file ${prefix}/${LIBDIR}/lib${library}.so)
  run(${READELF} -d ${file})
  if(NOT out MATCHES "\\(SONAME\\)[^\n]*\\[lib${library}\\.so\\.${soversion}\\]")
    message(FATAL_ERROR "${file}: no soname lib${library}.so.${soversion}\n${out}")
  endif()
  if(NOT EXISTS ${prefix}/${LIBDIR}/lib${library}.so.${VERSION})
    message(FATAL_ERROR "not installed: lib${library}.so.${VERSION}")
  endif()
endforeach()

# pkg-config finds quarn.pc in the moved prefix, and its flags build and
# link the arrays example.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --modversion quarn)
string(STRIP "${out}" modversion)
if(NOT modversion STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config --modversion quarn: '${modversion}', not ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags --libs quarn)
separate_arguments(flags UNIX_COMMAND "${out}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
run(${CXX} -std=c++17 -O1 ${cxx_flags} ${SOURCE_DIR}/examples/simplify_arrays.cpp ${flags}
  -o ${WORK}/arrays_by_pkg_config)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${WORK}/arrays_by_pkg_config)
if(NOT out MATCHES "triangles: 8192 -> 81[0-9]\n")
  message(FATAL_ERROR "unexpected result of the program built with pkg-config: ${out}")
endif()

# The examples as a separate project, found through the moved prefix only.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK}/consumer
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/consumer -j 2)
run(${WORK}/consumer/simplify_mesh ${SOURCE_DIR}/data/fandisk.off ${WORK}/out.ply 0.25)
if(NOT out MATCHES "12946 -> [0-9]+ triangles \\(target_reached\\)" OR NOT EXISTS ${WORK}/out.ply)
  message(FATAL_ERROR "unexpected result of the example: ${out}")
endif()
run(${WORK}/consumer/simplify_arrays)
if(NOT out MATCHES "triangles: 8192 -> 81[0-9]\n")
  message(FATAL_ERROR "unexpected result of the arrays example: ${out}")
endif()

# The installed tool runs from the moved prefix.
run(${prefix}/${BINDIR}/quarn-simplify ${SOURCE_DIR}/data/sphereWithHole.stl
  -o ${WORK}/tool.off -C ${WORK}/tool --json)
if(NOT out MATCHES "\"input_triangles\": 285")
  message(FATAL_ERROR "unexpected summary: ${out}")
endif()
run(${prefix}/${BINDIR}/quarn-simplify ${SOURCE_DIR}/data/sphereWithHole.stl
  ${SOURCE_DIR}/data/fandisk.off --output-dir ${WORK}/batch -j 2 --no-diagnostics)
if(NOT out MATCHES "2 of 2 files simplified")
  message(FATAL_ERROR "unexpected batch summary: ${out}")
endif()

# The Python example on the installed modules of each interpreter.
string(REPLACE "," ";" versions "${PYTHON_VERSIONS}")
foreach(version IN LISTS versions)
  set(ENV{PYTHONPATH} ${prefix}/${PYTHON_${version}_SITE})
  set(ENV{PYTHONDONTWRITEBYTECODE} 1)
  if(PYTHON_PRELOAD)
    # A sanitizer build: the interpreter needs the sanitizers' runtime.
    set(ENV{LD_PRELOAD} ${PYTHON_PRELOAD})
    set(ENV{ASAN_OPTIONS} detect_leaks=0)
  endif()
  run(${PYTHON_${version}} ${SOURCE_DIR}/examples/surface_from_arrays.py ${WORK}/terrain-${version})
  unset(ENV{LD_PRELOAD})
  if(NOT EXISTS ${WORK}/terrain-${version}.vtp)
    message(FATAL_ERROR "Python ${version}: the example wrote nothing\n${out}")
  endif()
endforeach()
