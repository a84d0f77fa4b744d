# `cmake --install` puts the libraries, their public headers and the tool
# under the prefix, with QuarnConfig.cmake so that another project's
#   find_package(Quarn CONFIG REQUIRED)
# gives Corvane::basic, ::geometry, ::mesh, ::io, ::model and
# Quarn::modifier_surface, ::conversion, ::qem_proxy, with Abseil found.
# Nothing installed holds a path of the build machine: headers are found
# relative to the package file, libraries relative to each binary ($ORIGIN).
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(QUARN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quarn
  CACHE STRING "Folder of QuarnConfig.cmake, relative to the prefix")

# Gives a target installed into `destination` (relative to the prefix) a
# run path to the library folder relative to its own location, so that an
# installed tree works wherever it is moved.
function(quarn_install_rpath target destination)
  file(RELATIVE_PATH to_libraries /prefix/${destination} /prefix/${CMAKE_INSTALL_LIBDIR})
  if(to_libraries STREQUAL "")
    set(path "$ORIGIN")
  else()
    set(path "$ORIGIN/${to_libraries}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${path}")
endfunction()

set(corvane_libraries)
foreach(module basic geometry mesh io model)
  if(TARGET corvane_${module})
    list(APPEND corvane_libraries corvane_${module})
    set_target_properties(corvane_${module} PROPERTIES EXPORT_NAME ${module})
  endif()
endforeach()
set_target_properties(Quarn-Common_modifier_surface PROPERTIES EXPORT_NAME modifier_surface)
set_target_properties(Quarn-Zentrim_conversion PROPERTIES EXPORT_NAME conversion)
set_target_properties(Quarn-Zentrim_qem_proxy PROPERTIES EXPORT_NAME qem_proxy)
set(quarn_libraries Quarn-Common_modifier_surface Quarn-Zentrim_conversion Quarn-Zentrim_qem_proxy)

foreach(library IN LISTS corvane_libraries quarn_libraries)
  quarn_install_rpath(${library} ${CMAKE_INSTALL_LIBDIR})
endforeach()

# Two export sets, one per namespace; the Quarn targets refer to the Corvane
# ones across them.
# The shared libraries are the component "libraries" (with "python", all
# that the Python modules need: what a wheel holds).
install(TARGETS ${corvane_libraries} EXPORT CorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ${quarn_libraries} EXPORT QuarnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION ${QUARN_INSTALL_CMAKEDIR})
install(EXPORT QuarnTargets NAMESPACE Quarn:: DESTINATION ${QUARN_INSTALL_CMAKEDIR})

# Public headers: <corvane/...> and <quarn/...>.
install(DIRECTORY
    ${PROJECT_SOURCE_DIR}/platform/corvane/include/
    ${PROJECT_SOURCE_DIR}/platform/modifier_surface/include/
    ${PROJECT_SOURCE_DIR}/platform/conversion/include/
    ${PROJECT_SOURCE_DIR}/qem_proxy/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp")

if(TARGET quarn-simplify)
  quarn_install_rpath(quarn-simplify ${CMAKE_INSTALL_BINDIR})
  install(TARGETS quarn-simplify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The Python modules are installed by quarn_add_python_module
# (QuarnPython.cmake), into the site folder of each interpreter.

# pkg-config: quarn.pc in <libdir>/pkgconfig, every library in the order a
# static link would need (users before what they use).
file(RELATIVE_PATH QUARN_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(QUARN_PC_LIBS "")
foreach(library Quarn-Zentrim_qem_proxy Quarn-Zentrim_conversion Quarn-Common_modifier_surface
    corvane_model corvane_io corvane_mesh corvane_geometry corvane_basic)
  if(TARGET ${library})
    string(APPEND QUARN_PC_LIBS " -l${library}")
  endif()
endforeach()
string(STRIP "${QUARN_PC_LIBS}" QUARN_PC_LIBS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quarn.pc.in ${PROJECT_BINARY_DIR}/package/quarn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/quarn.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuarnConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/QuarnConfig.cmake
  INSTALL_DESTINATION ${QUARN_INSTALL_CMAKEDIR})
# 0.x: a minor version may change the API.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/QuarnConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/package/QuarnConfig.cmake
    ${PROJECT_BINARY_DIR}/package/QuarnConfigVersion.cmake
  DESTINATION ${QUARN_INSTALL_CMAKEDIR})
