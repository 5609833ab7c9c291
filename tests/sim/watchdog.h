// The per-test watchdog of every test executable (linked in through zelvic_test_main).
#pragma once

#include <chrono>

namespace sim {

// Sets the time limit of the running test; the default is 60 s, or ZELVIC_TEST_TIME_LIMIT
// seconds from the environment (0: no limit). A test that runs longer aborts the process with a
// message naming it, instead of hanging.
void SetTestTimeLimit(std::chrono::seconds limit);

}  // namespace sim
