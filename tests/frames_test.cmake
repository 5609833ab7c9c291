# Frame stand-ins over the stand-in camera class, with the identity and streaming camera models.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/frame_camera.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/standin_camera.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/identity_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/stream_model.cpp TIMEOUT 300)
