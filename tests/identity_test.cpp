// Camera recognition and the class factory, as plain functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ZELVIC.h"
#include "ZELVIC_factory.h"
#include "ZELVIC_identity.h"
#include "ZLVBASE.h"

namespace {

// The vendor and product ids are judged as a pair. 0x0921 is accepted under vendor 0x1618 but
// refused under 0x16C0 and 0x04B4, and 0x00F1 is accepted under 0x04B4 but refused under 0x1618,
// so a lookup by product id alone would fail here.
TEST(Recognition, AcceptTable) {
  struct Case {
    uint16_t vid, pid;
    bool accepted;
  } cases[] = {
      {0x1618, 0x0921, true},  {0x1618, 0x0343, true},  {0x16C0, 0x296D, true},  {0x16C0, 0x2971, true},
      {0x04B4, 0x00F1, true},  {0x04B4, 0x8614, true},  {0x1618, 0xF368, true},  {0x1618, 0x5301, true},
      {0x1618, 0xC601, true},  {0x1618, 0x0237, true},  {0x16C0, 0x0921, false}, {0x1618, 0x0000, false},
      {0x0000, 0x0000, false}, {0x1618, 0x00F1, false}, {0x04B4, 0x0921, false}, {0x1618, 0x1234, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsAcceptedCamera(c.vid, c.pid), c.accepted) << std::hex << c.vid << ":" << c.pid;
}

TEST(Recognition, Usb3ModelRules) {
  struct Case {
    int ms;
    uint8_t s, c;
    int32_t type;
  } cases[] = {
      {4024, 0, 0, 4026}, {4024, 0, 1, 4025}, {4000, 3, 0, 4001}, {4000, 0, 1, 4002}, {4018, 0, 1, 4019},
      {4018, 0, 0, 4001},  // no own rule matches: the last rule
      {4006, 0, 0, 4008}, {4006, 0, 1, 4007}, {4006, 1, 0, 4001}, {4012, 0, 1, 4013}, {4003, 0, 0, 4004},
      {4003, 0, 1, 4005}, {4009, 1, 0, 4049}, {4009, 1, 1, 4001}, {4009, 0, 0, 4010}, {4009, 0, 1, 4011},
      {4021, 0, 1, 4023}, {4027, 0, 1, 4029}, {4027, 0, 0, 4028}, {4037, 0, 1, 4039}, {4037, 0, 0, 4038},
      {4040, 0, 1, 4041}, {4042, 9, 7, 4043}, {4066, 0, 0, 4066}, {4047, 0, 1, 4048}, {4050, 0, 0, 4051},
      {4044, 0, 1, 4045}, {4044, 0, 0, 4044}, {4052, 0, 0, 4053}, {4054, 0, 0, 4054}, {4060, 0, 0, 4060},
      {4065, 0, 0, 4065}, {4061, 0, 0, 4063}, {4061, 0, 1, 4062}, {4061, 0, 2, 4001}, {4064, 0, 0, 4064},
      {4067, 0, 0, 4067}, {4070, 0, 0, 4070}, {4024, 0, 2, 4001}, {1234, 0, 0, 4001},
  };
  // The casts print the bytes as numbers; a uint8_t streamed as it is would come out as a
  // character.
  for (const Case& c : cases)
    EXPECT_EQ(ZLVTSeriesMatchRule(c.ms, c.s, c.c), c.type) << c.ms << " s" << int(c.s) << " c" << int(c.c);
}

// The suffix takes the high digit of bytes 0-7 (0x12, 0x34 ... 0xF0 give 13579bdf), the low digit
// of bytes 8-14 (1234567) and then byte 15 in hex without a leading zero: 0x08 adds "8", 0x10 adds
// "10".
TEST(Recognition, SerialSuffix) {
  struct Case {
    uint8_t last;
    const char* suffix;
  } cases[] = {
      {0x08, "13579bdf12345678"},
      {0xAB, "13579bdf1234567ab"},
      {0x10, "13579bdf123456710"},
      {0x00, "13579bdf12345670"},
  };
  for (const Case& c : cases) {
    uint8_t block[16] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, c.last};
    // 8 + 7 digits, up to two for the last byte and the terminator make 18.
    char out[18];
    SerialSuffix(block, out);
    EXPECT_STREQ(out, c.suffix);
  }
}

// InitZELVICClass writes into the global cydev records, so objects left there would carry over
// into the next test.
class FactoryTest : public testing::Test {
 protected:
  void TearDown() override {
    for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
      // The pointer is taken from the record, so the delete comes before the reset; on a null
      // camera it does nothing.
      delete cydev[i].camera;
      ResetDeviceRecord(i);
    }
  }
};

// Looks types up without creating an object. Types 0 and 12002 both have no entry here, yet
// InitZELVICClass treats them differently: RefusedTypes expects -1 for 0 and success for 12002.
TEST_F(FactoryTest, EveryKnownTypeHasItsPrefixAndFlags) {
  struct Case {
    uint32_t type;
    const char* prefix;
    uint8_t flags;
  } cases[] = {
      {16, "ZLVL11-M-", 0},        {900, "ZLVA10-Series-M-", 0}, {907, "ZLVA07M-", 0},  {908, "ZLVS04-M-", 2},
      {3008, "ZLVU05-", 0},        {4001, "ZLVT05M-", 1},        {4036, "ZLVN11-", 1},  {4043, "ZLVK13C-", 1},
      {4046, "ZLVDevelopDev-", 1}, {4064, "ZLVT15-", 1},         {4066, "ZLVK16C-", 1}, {9001, "ZLVS03-M-", 2},
      {9009, "ZLVS08-M-", 0},      {9013, "ZLVS11-", 2},
  };
  for (const Case& c : cases) {
    const CameraClassInfo* info = FindCameraClass(c.type);
    // An assertion that ends the test, because the next checks dereference info.
    ASSERT_NE(info, nullptr) << c.type;
    EXPECT_STREQ(info->prefix, c.prefix);
    EXPECT_EQ(info->flags, c.flags) << c.type;
  }
  EXPECT_EQ(FindCameraClass(12002), nullptr);
  EXPECT_EQ(FindCameraClass(0), nullptr);
}

ZLVBASE* MakeBase() { return new ZLVBASE(); }

// The table's flags reach the created object: 4043 has flags 1 and gets isfx3 1, while 9001 has
// flags 2 and gets isfx3 0 and usbtype 0.
TEST_F(FactoryTest, CreatesStoresTypeFlagsAndPrefix) {
  SetCameraMakerOverride(4043, MakeBase);
  SetCameraMakerOverride(4066, MakeBase);
  SetCameraMakerOverride(9001, MakeBase);
  ASSERT_EQ(InitZELVICClass(4043, 0), 0);
  ASSERT_EQ(InitZELVICClass(4066, 1), 0);
  ASSERT_EQ(InitZELVICClass(9001, 2), 0);
  EXPECT_STREQ(cydev[0].id, "ZLVK13C-");
  EXPECT_STREQ(cydev[1].id, "ZLVK16C-");
  EXPECT_EQ(cydev[0].camera->camtype, 4043u);
  EXPECT_EQ(cydev[1].camera->camtype, 4066u);
  EXPECT_EQ(cydev[0].camera->isfx3, 1);
  EXPECT_NE(cydev[0].camera, cydev[1].camera);
  EXPECT_EQ(cydev[2].camera->usbtype, 0);
  EXPECT_EQ(cydev[2].camera->isfx3, 0);
}

// Each call names a different record, so the checks on a record see what that one call left there.
TEST_F(FactoryTest, RefusedTypes) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(InitZELVICClass(0, 0), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("The camType 0 is not correct\n"), std::string::npos);
  EXPECT_STREQ(cydev[0].id, "");
  EXPECT_EQ(cydev[0].camera, nullptr);
  // A type this library has no driver class for: no object, empty id.
  EXPECT_EQ(InitZELVICClass(4067, 1), -1);
  EXPECT_EQ(cydev[1].camera, nullptr);
  EXPECT_STREQ(cydev[1].id, "");
  // 12002 creates nothing and succeeds.
  EXPECT_EQ(InitZELVICClass(12002, 2), 0);
  EXPECT_EQ(cydev[2].camera, nullptr);
  EXPECT_EQ(InitZELVICClass(16, 8), -1);
}

}  // namespace
