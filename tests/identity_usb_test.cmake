# The identity camera model lives beside the bench's other models.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/identity_model.cpp)
