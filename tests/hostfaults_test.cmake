# Stand-in cameras, frame stand-ins and the recording host callback.
set(ZELVIC_TEST_ARGS HOST TIMEOUT 300)
