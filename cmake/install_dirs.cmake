# Where an installation puts things, relative to its prefix, and how the
# installed programs and modules find the project's shared libraries.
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
