# Streams from the simulated development device of the test suite.
set(ZELVIC_BENCH_LIBS zelvic_sim_models)
