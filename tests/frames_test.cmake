# Frame stand-ins over the stand-in camera class.
set(ZELVIC_TEST_ARGS HOST TIMEOUT 300)
