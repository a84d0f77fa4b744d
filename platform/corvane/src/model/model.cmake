# Models: named components (corners, lines, surfaces, blocks) owning meshes.
corvane_module(model src/model/model_components.cpp)
target_link_libraries(corvane_model PUBLIC Corvane::mesh)
