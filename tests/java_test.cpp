// The Java binding on a real virtual machine (-Xcheck:jni) in front of the
// real libusb and simulated cameras. Each scenario runs in a process of its
// own, which the binding may end itself (quit, unload); the test checks how
// that process ended and what it wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#ifdef ZELVIC_NO_JVM
TEST(JavaBinding, NeedsAJdk) { GTEST_SKIP() << "built without a JDK (or one for the target machine), or under ThreadSanitizer: the Java binding is not tested here"; }
#else
#include "java/jvm_host.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
  return n;
}

// What no scenario may show: a JNI check that failed, a crash of the machine.
::testing::Matcher<const std::string&> Clean() {
  return AllOf(Not(HasSubstr("in native method")), Not(HasSubstr("JNI local refs")),
               Not(HasSubstr("A fatal error has been detected")), Not(HasSubstr("JNI SCENARIO FAILED")));
}

struct Case {
  jvmhost::Setup setup;
  const char* marker;  // what the process wrote before it ended
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.setup.scenario; }

class JavaBinding : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Scenarios whose host ends normally: they report that they passed.
const Case kScenarios[] = {
    {{"frames", true, false}, jvmhost::kPassed},
    {{"idsAndReadModes", true, false}, jvmhost::kPassed},
    {{"badInput", false, false}, jvmhost::kPassed},
    {{"unplugDuringLive", true, false}, jvmhost::kPassed},
    {{"callbackCallsIn", true, false}, jvmhost::kPassed},
    {{"firmware", false, true}, jvmhost::kPassed},
    // The binding ends these processes, with status 0, after the marker.
    {{"quitIdle", false, false}, "quit requested"},
    {{"quitLive", true, false}, "quit requested"},
    {{"unload", false, false}, "unload requested"},
};

TEST_P(JavaBinding, Scenario) {
  const Case& c = GetParam();
  EXPECT_EXIT(jvmhost::RunScenario(c.setup), ::testing::ExitedWithCode(0), AllOf(HasSubstr(c.marker), Clean()));
}

INSTANTIATE_TEST_SUITE_P(, JavaBinding, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.setup.scenario; });

// The firmware connect's log: one context, made by the first connect that got
// a descriptor, on its usbfs root; and the eight lines before each download.
TEST(JavaBindingLog, ConnectMakesOneContextAndAnnouncesEachDownload) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string ones(61, '1');
  EXPECT_EXIT(jvmhost::RunScenario({"firmware", false, true}), ::testing::ExitedWithCode(0),
              ::testing::Truly([&](const std::string& err) {
                return Count(err, ":call #libusb_init") == 1 && Count(err, ":call #libusb_init2") == 1 &&
                       Count(err, "E/ZELVIC: " + ones + "\n") == 16;
              }));
}

}  // namespace
#endif
