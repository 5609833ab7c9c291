# Streams and frame-memory reads of the USB3 line take their time.
set(ZELVIC_TEST_ARGS TIMEOUT 300)
