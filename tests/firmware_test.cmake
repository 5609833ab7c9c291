# The loader-state camera models and synthetic images live beside the bench's other models.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/fx_loader_model.cpp)
