# Beside the before-open tables, the tests of the C interface as a C host sees it.
include(${CMAKE_CURRENT_SOURCE_DIR}/c_host_test.cmake)
