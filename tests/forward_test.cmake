# The camera object of the forwarding tests and the streaming camera model.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/forward_camera.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/stream_model.cpp)
