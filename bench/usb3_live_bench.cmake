# Streams from the simulated development device of the test suite.
if(NOT TARGET zelvic_sim)
  message(FATAL_ERROR "usb3_live_bench needs the test suite's simulated bus (ZELVIC_TESTS=ON)")
endif()
set(ZELVIC_BENCH_SOURCES_EXTRA ${PROJECT_SOURCE_DIR}/tests/sim/models/usb3_model.cpp
    ${PROJECT_SOURCE_DIR}/tests/sim/models/stream_model.cpp)
set(ZELVIC_BENCH_LIBS zelvic_sim)
