# Drives the class from a device record, with the host side of library tests.
set(ZELVIC_TEST_ARGS HOST)
