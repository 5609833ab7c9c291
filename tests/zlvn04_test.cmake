# Through the C interface, with the host side of library tests; whole
# frames take their time.
set(ZELVIC_TEST_ARGS HOST TIMEOUT 300)
