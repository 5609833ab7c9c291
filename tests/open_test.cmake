# Stand-in camera classes behind the library's scan and open.
set(ZELVIC_TEST_ARGS HOST TIMEOUT 300)
