# Through the C interface, with the host side of library tests; streams and
# frame-memory reads of the whole sensor take their time.
set(ZELVIC_TEST_ARGS HOST TIMEOUT 300)
