# Point sets, curves, grids, images and solids.
target_sources(corvane_mesh PRIVATE
  src/mesh/vertex_points.cpp
  src/mesh/edged_curve.cpp
  src/mesh/regular_grid.cpp
  src/mesh/raster_image.cpp
  src/mesh/solid_mesh.cpp)

if(QUARN_BUILD_TESTS)
  add_executable(corvane_types_tests
    tests/types/test_mesh_types.cpp
    tests/types/test_models.cpp)
  target_link_libraries(corvane_types_tests PRIVATE
    Corvane::mesh Corvane::model GTest::gtest_main Quarn::warnings)
  gtest_discover_tests(corvane_types_tests DISCOVERY_TIMEOUT 60)
endif()
