# Drives the colour 728 x 512 camera from a device record, with the host side of library tests.
set(ZELVIC_TEST_ARGS HOST)
