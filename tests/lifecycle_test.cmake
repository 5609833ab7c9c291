# Stand-in camera class, identity and streaming camera models beside the bench's other models.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/standin_camera.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/identity_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/stream_model.cpp TIMEOUT 300)
