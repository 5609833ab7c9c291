# The camera object and fixture of the forwarding tests.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/forward_camera.cpp)
