# Through the C interface, with the host side of library tests; frames of the
# 14304-column sensor from the frame memory and the stream take their time.
set(ZELVIC_TEST_ARGS HOST TIMEOUT 300)
