# The bench's own test needs none of the library.
set(ZELVIC_TEST_ARGS NO_LIBRARY)
