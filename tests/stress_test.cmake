# Several host threads on two simulated cameras through the C interface.
set(ZELVIC_TEST_ARGS HOST TIMEOUT 300)
