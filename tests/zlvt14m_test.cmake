# The USB3 camera model (framed by the bench's streaming model) and the host
# side of library tests from the stand-in camera's files.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/usb3_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/stream_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/standin_camera.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/identity_model.cpp TIMEOUT 300)
