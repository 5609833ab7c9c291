# Exposures and windows against the simulated camera.
set(ZELVIC_TEST_ARGS TIMEOUT 120)
