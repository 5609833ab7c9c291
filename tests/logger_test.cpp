// The logger: threshold, switch, truncation and formatting, as seen on stderr.
#include <gtest/gtest.h>

#include <string>

#include "ZELVICSDK.h"
#include "ZLVLOG.h"

namespace {

std::string Capture(unsigned level, const char* text) {
  testing::internal::CaptureStderr();
  OutputDebugPrintf(level, "%s", text);
  return testing::internal::GetCapturedStderr();
}

struct LogCase {
  unsigned level;
  uint32_t threshold;
  uint8_t enable;
  bool printed;
};

class LoggerTest : public testing::Test {
 protected:
  void TearDown() override {
    SetZELVICLogLevel(4);
    EnableZELVICMessage(1);
  }
};

TEST_F(LoggerTest, LevelThresholdAndSwitchDecideWhatIsPrinted) {
  const LogCase cases[] = {
      {5, 4, 1, false}, {4, 4, 1, true},  {2, 4, 1, true},  {0, 0, 1, true},
      {2, 0, 1, false}, {4, 0, 1, false}, {2, 4, 0, false}, {4, 4, 0, false},
      {5, 5, 1, true},  {4, 0xFFFFFFFFu, 1, true},
  };
  for (const LogCase& c : cases) {
    SetZELVICLogLevel(c.threshold);
    EnableZELVICMessage(c.enable);
    std::string out = Capture(c.level, "ZELVIC|TEST|Case|hello");
    EXPECT_EQ(out, c.printed ? "ZELVIC|TEST|Case|hello\n" : "")
        << "level " << c.level << " threshold " << c.threshold << " enable " << int(c.enable);
  }
}

TEST_F(LoggerTest, SwitchesReturnTheirValueAndRestore) {
  EXPECT_EQ(SetZELVICLogLevel(0), 0u);
  EXPECT_EQ(Capture(4, "x"), "");
  EXPECT_EQ(SetZELVICLogLevel(4), 4u);
  EXPECT_EQ(Capture(4, "x"), "x\n");
  EXPECT_EQ(EnableZELVICMessage(0), 0);
  EXPECT_EQ(Capture(2, "x"), "");
  EXPECT_EQ(EnableZELVICMessage(1), 1);
  EXPECT_EQ(EnableZELVICLogFile(1), 1);
  EXPECT_EQ(gl_logEnable.load(), 1);
  EnableZELVICLogFile(0);
}

TEST_F(LoggerTest, LongMessageIsCutTo4094CharactersAndANewline) {
  std::string text(5000, 'a');
  std::string out = Capture(4, text.c_str());
  EXPECT_EQ(out, std::string(4094, 'a') + "\n\n");
  std::string exact(4093, 'b');
  EXPECT_EQ(Capture(4, exact.c_str()), exact + "\n");
}

TEST_F(LoggerTest, FormatsAsPrintfWould) {
  testing::internal::CaptureStderr();
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|NoArgs");
  OutputDebugPrintf(4, "100%% done");
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|vendTXD|req:0x%x", 0xb5);
  OutputDebugPrintf(4, "no imagequeue loser\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZELVIC|ZLVCAM|NoArgs\n100% done\nZELVIC|ZLVCAM|vendTXD|req:0xb5\nno imagequeue loser\n\n");
}

}  // namespace
