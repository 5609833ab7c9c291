# Feeds a camera object of the test suite's host side from memory (tests/sim/host).
set(ZELVIC_BENCH_LIBS zelvic_sim_models)
