// main() of every test executable: the umockdev preload, the watchdog, GoogleTest.
#include "watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace sim {
namespace {

// Aborts a test that overruns, from a second thread. GoogleTest's events arm and disarm it on the
// test's thread, while Loop() sleeps until the deadline. The two sides share the fields below,
// under mu_, and cv_ tells Loop() that they changed.
class Watchdog : public testing::EmptyTestEventListener {
 public:
  explicit Watchdog(std::chrono::seconds limit) : default_(limit) {
    // Started in the constructor body, when every member is initialised, because Loop() locks mu_
    // at once.
    thread_ = std::thread([this] { Loop(); });
  }
  ~Watchdog() override {
    {
      std::lock_guard<std::mutex> lk(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void OnTestStart(const testing::TestInfo& t) override {
    std::lock_guard<std::mutex> lk(mu_);
    name_ = std::string(t.test_suite_name()) + "." + t.name();
    start_ = std::chrono::steady_clock::now();
    // Drops a limit that the previous test set with SetLimit().
    limit_ = default_;
    armed_ = true;
    cv_.notify_all();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    std::lock_guard<std::mutex> lk(mu_);
    // Needs no notify: Loop() wakes at the old deadline at the latest, sees armed_ false and waits
    // again.
    armed_ = false;
  }
  void SetLimit(std::chrono::seconds limit) {
    std::lock_guard<std::mutex> lk(mu_);
    // The limit counts from the start of the test, not from this call: 10 s set after 12 s aborts
    // at once.
    limit_ = limit;
    cv_.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lk(mu_);
    while (!quit_) {
      if (!armed_ || limit_.count() <= 0) {
        cv_.wait(lk);
        continue;
      }
      // Worked out anew after each wake-up, so a changed limit, a new test or a spurious wake-up
      // is handled alike.
      const auto deadline = start_ + limit_;
      if (std::chrono::steady_clock::now() >= deadline) {
        fprintf(stderr, "\n*** WATCHDOG: test %s ran longer than %lld s: aborting\n", name_.c_str(),
                static_cast<long long>(limit_.count()));
        fflush(stderr);
        std::abort();
      }
      cv_.wait_until(lk, deadline);
    }
  }

  const std::chrono::seconds default_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::seconds limit_{0};
  bool armed_ = false, quit_ = false;
  std::thread thread_;
};

Watchdog* g_watchdog = nullptr;

// Limits grow by ZELVIC_TEST_SLOWDOWN under an emulator, which runs every
// program several times slower.
std::chrono::seconds Scaled(std::chrono::seconds limit) {
  const char* e = getenv("ZELVIC_TEST_SLOWDOWN");
  const long factor = e != nullptr ? atol(e) : 1;
  return factor > 1 ? limit * factor : limit;
}

// A test binary started by hand gets the environment that ctest gives it.
void ReexecWithPreload(int argc, char** argv) {
#ifdef ZELVIC_TEST_ENVIRONMENT
  const char* preload = getenv("LD_PRELOAD");
  // The re-executed process returns here; without this check it would re-execute itself again and
  // again.
  if (preload && strstr(preload, "libumockdev-preload")) return;
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--gtest_list_tests") == 0) return;  // listing needs no test bed
  const std::string env = ZELVIC_TEST_ENVIRONMENT;           // NAME=value;NAME=value...
  for (size_t pos = 0; pos < env.size();) {
    size_t end = env.find(';', pos);
    if (end == std::string::npos) end = env.size();
    const std::string entry = env.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = entry.substr(0, eq);
    std::string value = entry.substr(eq + 1);
    // A preload that the caller had set stays, after the one from the test environment.
    if (name == "LD_PRELOAD" && preload && *preload) value += std::string(":") + preload;
    // Only LD_PRELOAD is overwritten; other variables keep a value already set by hand.
    setenv(name.c_str(), value.c_str(), name == "LD_PRELOAD");
  }
  // The loader reads LD_PRELOAD only at program start, hence the exec. It returns only on failure,
  // and the tests then run without the preload.
  execv("/proc/self/exe", argv);
  perror("re-executing under the umockdev preload");
#else
  (void)argc;
  (void)argv;
#endif
}

}  // namespace

void SetTestTimeLimit(std::chrono::seconds limit) {
  if (g_watchdog) g_watchdog->SetLimit(Scaled(limit));
}

}  // namespace sim

int main(int argc, char** argv) {
  // Comes before InitGoogleTest, which removes its flags from argv; the new process needs them
  // all.
  sim::ReexecWithPreload(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  long seconds = 60;
  if (const char* e = getenv("ZELVIC_TEST_TIME_LIMIT")) seconds = atol(e);
  sim::g_watchdog = new sim::Watchdog(sim::Scaled(std::chrono::seconds(seconds)));
  testing::UnitTest::GetInstance()->listeners().Append(sim::g_watchdog);  // owns it
  return RUN_ALL_TESTS();
}
