# The two cooled full-frame cameras run on the DDR camera model of the USB3
# line; the host side of library tests comes from the stand-in camera's files.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/ddr_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/cooler_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/usb3_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/stream_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/standin_camera.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/identity_model.cpp TIMEOUT 300)
