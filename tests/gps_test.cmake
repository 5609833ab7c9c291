# The camera object and fixture of the forwarding tests.
set(ZELVIC_TEST_ARGS HOST)
