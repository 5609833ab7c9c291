# Through the C interface, with the host side of library tests.
set(ZELVIC_TEST_ARGS HOST TIMEOUT 300)
