// Raw vendor requests, the synchronous bulk read, the I2C bridge and the GPS
// requests, as the simulated camera receives them through the real libusb.
#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "host/forward_camera.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
  uint8_t type, request;
  uint16_t value, index;
  Bytes data;
};

class RawTest : public fwdsim::ForwardTest {
 protected:
  // The control requests the camera received, in order.
  std::vector<Sent> Controls() {
    std::vector<Sent> out;
    for (const sim::Request& r : model().Log(sim::Match::Of(sim::Kind::Control))) {
      if (r.by_kernel || r.setup.standard()) continue;
      out.push_back({r.setup.bmRequestType, r.setup.bRequest, r.setup.wValue, r.setup.wIndex, r.data});
    }
    return out;
  }
  void ExpectSent(const std::vector<Sent>& want) {
    const std::vector<Sent> got = Controls();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      SCOPED_TRACE("request " + std::to_string(i));
      EXPECT_EQ(got[i].type, want[i].type);
      EXPECT_EQ(got[i].request, want[i].request);
      EXPECT_EQ(got[i].value, want[i].value);
      EXPECT_EQ(got[i].index, want[i].index);
      EXPECT_EQ(got[i].data, want[i].data);
    }
    model().ClearLog();
  }
};

constexpr uint8_t kOut = 0x40;
constexpr uint8_t kIn = 0xC0;

// --- the GPS payloads ---

TEST_F(RawTest, GpsRequestsCarryTheirBigEndianPayloads) {
  struct Case {
    const char* name;
    std::function<int32_t(void*)> call;
    std::vector<Sent> sent;
  };
  const Case cases[] = {
      {"VCOX frequency masked to 12 bits",
       [](void* h) { return SetZELVICGPSVCOXFreq(h, 0x1234); },
       {{kOut, 0xDD, 0, 0, {0x02, 0x34}}}},
      {"VCOX frequency high bits only",
       [](void* h) { return SetZELVICGPSVCOXFreq(h, 0xF000); },
       {{kOut, 0xDD, 0, 0, {0x00, 0x00}}}},
      {"LED calibration",
       [](void* h) { return SetZELVICGPSLedCal(h, 0x01020304, 7); },
       {{kOut, 0xDA, 7, 0, {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04}}}},
      {"master/slave", [](void* h) { return SetZELVICGPSMasterSlave(h, 5); }, {{kOut, 0xD8, 5, 0, {0}}}},
      {"calibration mode", [](void* h) { return SetZELVICGPSLedCalMode(h, 3); }, {{kOut, 0xD9, 3, 0, {0}}}},
      {"slave mode parameters",
       [](void* h) { return SetZELVICGPSSlaveModeParameter(h, 0x11223344, 0x00AABBCC, 1, 2, 3); },
       {{kOut, 0xDC, 0, 0, {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02}},
        {kOut, 0xDB, 0, 0, {0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x03}}}},
      {"slave mode parameters keep 24 bits of p2 to p4",
       [](void* h) {
         return SetZELVICGPSSlaveModeParameter(h, 0xFFFFFFFF, 0xFFAABBCC, 0x01000001, 0x12345678, 0x89ABCDEF);
       },
       {{kOut, 0xDC, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x01, 0x34, 0x56, 0x78}},
        {kOut, 0xDB, 0, 0, {0x00, 0x00, 0x00, 0x64, 0x89, 0xAB, 0xCD, 0xEF}}}},
      {"position A mode 0",
       [](void* h) { return SetZELVICGPSPOSA(h, 0, 0xA0B0C0D0, 9); },
       {{kOut, 0xD9, 2, 0, {0}}, {kOut, 0xDA, 9, 0, {0, 0, 0, 0, 0xA0, 0xB0, 0xC0, 0xD0}}}},
      {"position A mode 1",
       [](void* h) { return SetZELVICGPSPOSA(h, 1, 1, 0); },
       {{kOut, 0xD9, 1, 0, {0}}, {kOut, 0xDA, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}}},
      {"position B mode 0",
       [](void* h) { return SetZELVICGPSPOSB(h, 0, 2, 3); },
       {{kOut, 0xD9, 1, 0, {0}}, {kOut, 0xDA, 3, 0, {0, 0, 0, 0, 0, 0, 0, 2}}}},
      {"position B mode 1",
       [](void* h) { return SetZELVICGPSPOSB(h, 1, 2, 3); },
       {{kOut, 0xD9, 2, 0, {0}}, {kOut, 0xDA, 3, 0, {0, 0, 0, 0, 0, 0, 0, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(handle()), 0);
    ExpectSent(c.sent);
  }
}

TEST_F(RawTest, PositionWithAnotherModeSendsNothingAndIsRefused) {
  for (uint8_t mode : {2, 5, 255}) {
    EXPECT_EQ(SetZELVICGPSPOSA(handle(), mode, 1, 1), 65535);
    EXPECT_EQ(SetZELVICGPSPOSB(handle(), mode, 1, 1), 65535);
  }
  ExpectSent({});
}

// Only the last request's result counts; a failure arrives as 65535.
TEST_F(RawTest, GpsResultsAreThoseOfTheLastRequest) {
  model().FailNext(sim::Match::ControlOut(0xDC), sim::Fault::Stall());
  EXPECT_EQ(SetZELVICGPSSlaveModeParameter(handle(), 1, 2, 3, 4, 5), 0);
  model().FailNext(sim::Match::ControlOut(0xDB), sim::Fault::Stall());
  EXPECT_EQ(SetZELVICGPSSlaveModeParameter(handle(), 1, 2, 3, 4, 5), 65535);
  model().FailNext(sim::Match::ControlOut(0xD9), sim::Fault::Stall());
  EXPECT_EQ(SetZELVICGPSPOSB(handle(), 0, 1, 1), 0);
  model().FailNext(sim::Match::ControlOut(0xDD), sim::Fault::Stall());
  EXPECT_EQ(SetZELVICGPSVCOXFreq(handle(), 1), 65535);
}

TEST_F(RawTest, GpsWithoutAnOpenCameraSendsNothing) {
  int other = 0;
  EXPECT_EQ(SetZELVICGPSVCOXFreq(&other, 1), 0);
  EXPECT_EQ(SetZELVICGPSPOSA(&other, 0, 1, 1), 0);
  MakeClosed();
  EXPECT_EQ(SetZELVICGPSLedCal(handle(), 1, 1), 0);
  MakeRemoved();
  EXPECT_EQ(SetZELVICGPSSlaveModeParameter(handle(), 1, 2, 3, 4, 5), 0);
  ExpectSent({});
}

// --- raw vendor requests ---

TEST_F(RawTest, VendorWriteIsSentExactly) {
  uint8_t data[5] = {9, 8, 7, 6, 5};
  EXPECT_EQ(ZELVICVendRequestWrite(handle(), 0xB3, 0xFFFF, 0x8001, 5, data), 0);
  EXPECT_EQ(ZELVICVendRequestWrite(handle(), 0xB4, 1, 2, 0, nullptr), 0);
  ExpectSent({{kOut, 0xB3, 0xFFFF, 0x8001, {9, 8, 7, 6, 5}}, {kOut, 0xB4, 1, 2, {}}});
  model().FailNext(sim::Match::ControlOut(0xB3), sim::Fault::Stall());
  EXPECT_EQ(ZELVICVendRequestWrite(handle(), 0xB3, 0, 0, 1, data), 65535);
}

TEST_F(RawTest, VendorReadFillsTheBuffer) {
  model().Answer(0xC5, 0x0102, 0x0304, {0xDE, 0xAD, 0xBE, 0xEF});
  uint8_t buffer[4] = {};
  EXPECT_EQ(ZELVICVendRequestRead(handle(), 0xC5, 0x0102, 0x0304, 4, buffer), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  const std::vector<Sent> got = Controls();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, kIn);
  EXPECT_EQ(model().Log(sim::Match::ControlIn(0xC5))[0].setup.wLength, 4);
  model().FailNext(sim::Match::ControlIn(0xC5), sim::Fault::Stall());
  EXPECT_EQ(ZELVICVendRequestRead(handle(), 0xC5, 0x0102, 0x0304, 4, buffer), 65535);
}

// A length the 16-bit wLength cannot carry is refused, not cut.
TEST_F(RawTest, LengthAbove65535IsRefused) {
  std::vector<uint8_t> big(70000, 0x5A);
  EXPECT_EQ(ZELVICVendRequestWrite(handle(), 0xB3, 0, 0, 65536, big.data()), 65535);
  EXPECT_EQ(ZELVICVendRequestWrite(handle(), 0xB3, 0, 0, 70000, big.data()), 65535);
  EXPECT_EQ(ZELVICVendRequestRead(handle(), 0xC5, 0, 0, 65536, big.data()), 65535);
  EXPECT_EQ(ZELVICVendRequestRead(handle(), 0xC5, 0, 0, 0xFFFFFFFFu, big.data()), 65535);
  ExpectSent({});
}

TEST_F(RawTest, VendorWriteLogShowsOnlyTheBytesItCarries) {
  auto logOf = [](const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  };
  const std::string head = "ZELVIC|ZELVIC|ZELVICVendRequestWrite|  ZELVICVendRequestWrite   ";
  uint8_t two[2] = {0xAB, 0xCD};
  int other = 0;
  struct Case {
    std::function<void()> call;
    std::string line;
  };
  const Case cases[] = {
      {[&] { ZELVICVendRequestWrite(&other, 0xD8, 1, 0, 2, two); },
       "req = d8 value = 1 index1 = 0 length = 2 data[0] = ab data[1] = cd"},
      {[&] { ZELVICVendRequestWrite(handle(), 0xD8, 0x10, 0x20, 1, two); },
       "req = d8 value = 10 index1 = 20 length = 1 data[0] = ab data[1] = 0"},
      {[&] { ZELVICVendRequestWrite(handle(), 0xB4, 0, 0, 0, nullptr); },
       "req = b4 value = 0 index1 = 0 length = 0 data[0] = 0 data[1] = 0"},
      {[&] { ZELVICVendRequestWrite(&other, 0xB4, 0, 0, 8, nullptr); },
       "req = b4 value = 0 index1 = 0 length = 8 data[0] = 0 data[1] = 0"},
  };
  for (const Case& c : cases) {
    const std::string log = logOf(c.call);
    EXPECT_NE(log.find(head + c.line + "\n"), std::string::npos) << log;
  }
}

// --- the synchronous bulk read ---

TEST_F(RawTest, SyncBulkReadReadsWithoutLookingAtOpenOrStatus) {
  model().QueueIn(0x82, {1, 2, 3, 4});
  uint8_t buffer[4] = {};
  EXPECT_EQ(ZELVICReadUSB_SYNC(handle(), 0x82, 4, buffer, 1000), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
  MakeClosed();
  MakeRemoved();
  model().QueueIn(0x82, {5, 6, 7, 8});
  EXPECT_EQ(ZELVICReadUSB_SYNC(handle(), 0x82, 4, buffer, 1000), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{5, 6, 7, 8}));
}

TEST_F(RawTest, SyncBulkReadShortReadIsLoggedAndStillZero) {
  model().QueueIn(0x82, {1, 2});
  uint8_t buffer[8] = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(ZELVICReadUSB_SYNC(handle(), 0x82, 8, buffer, 1000), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ZELVIC|ZELVIC|ZELVICReadUSB_SYNC|ZELVICReadUSB_SYNC: retVal: 0, requested/transferred bytes: "
                     "8 / 2 \n"),
            std::string::npos)
      << log;
}

TEST_F(RawTest, SyncBulkReadPassesLibusbErrors) {
  uint8_t buffer[8];
  EXPECT_EQ(ZELVICReadUSB_SYNC(handle(), 0x82, 8, buffer, 50), LIBUSB_ERROR_TIMEOUT);
  model().FailNext(sim::Match::Endpoint(0x82), sim::Fault::Stall());
  EXPECT_EQ(ZELVICReadUSB_SYNC(handle(), 0x82, 8, buffer, 1000), LIBUSB_ERROR_PIPE);
}

TEST_F(RawTest, SyncBulkReadRefusals) {
  uint8_t buffer[8];
  int other = 0;
  EXPECT_EQ(ZELVICReadUSB_SYNC(&other, 0x82, 8, buffer, 10), 0);
  EXPECT_EQ(ZELVICReadUSB_SYNC(nullptr, 0x82, 8, buffer, 10), 0);
  EXPECT_EQ(ZELVICReadUSB_SYNC(handle(), 0x82, 8, nullptr, 10), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(ZELVICReadUSB_SYNC(handle(), 0x82, 0x80000000u, buffer, 10), LIBUSB_ERROR_INVALID_PARAM);
  camera().usbtype = 1;  // not a libusb connection
  EXPECT_EQ(ZELVICReadUSB_SYNC(handle(), 0x82, 8, buffer, 10), 0);
  camera().usbtype = 3;
  fwdsim::ForwardCamera* cam = &camera();
  record().camera = nullptr;
  EXPECT_EQ(ZELVICReadUSB_SYNC(handle(), 0x82, 8, buffer, 10), 0);
  record().camera = cam;
  EXPECT_EQ(model().Count(sim::Match::Endpoint(0x82)), 0u);
}

// --- the I2C bridge ---

TEST_F(RawTest, I2CTwoWriteAndRead) {
  EXPECT_EQ(ZELVICI2CTwoWrite(handle(), 0x1234, 0xABCD), 0);
  ExpectSent({{kOut, 0xBB, 0, 0x1234, {0xAB, 0xCD}}});
  model().Answer(0xB7, 0, 0x0055, {0x12, 0x34});
  EXPECT_EQ(ZELVICI2CTwoRead(handle(), 0x55), 0x1234);
  int other = 0;
  EXPECT_EQ(ZELVICI2CTwoRead(&other, 0x55), 0);
  EXPECT_EQ(ZELVICI2CTwoWrite(&other, 0x55, 1), 0);
  MakeClosed();
  EXPECT_EQ(ZELVICI2CTwoWrite(handle(), 0x55, 1), -1);
  EXPECT_EQ(ZELVICI2CTwoRead(handle(), 0x55), 0);
}

// No camera class has the generic I2C operations.
TEST_F(RawTest, GenericI2COfTheCameraBase) {
  auto base = std::make_unique<ZLVBASE>();
  base->usbtype = 3;
  record().camera = base.get();
  uint8_t data[2] = {};
  EXPECT_EQ(ZELVICI2C_Write(handle(), 1, 2, 3, data, 2), -1);
  EXPECT_EQ(ZELVICI2C_Read(handle(), 1, 2, 3, data, 2), 65535);
  record().camera = &camera();
  ExpectSent({});
}

}  // namespace
