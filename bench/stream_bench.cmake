# Streams from a camera on the simulated bus of the test suite.
set(ZELVIC_BENCH_LIBS zelvic_sim_models)
