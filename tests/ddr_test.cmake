# The camera models of the USB3 line, its cooler and its DDR memory live beside the bench's other models.
set(ZELVIC_TEST_ARGS ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/ddr_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/cooler_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/usb3_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/stream_model.cpp TIMEOUT 300)
