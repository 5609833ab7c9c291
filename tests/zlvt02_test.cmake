# The cooled USB3 camera with a DDR frame memory and its cooler.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/ddr_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/cooler_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/usb3_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/stream_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/standin_camera.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/identity_model.cpp TIMEOUT 300)
