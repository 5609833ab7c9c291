// The per-camera C functions that hand one call to the camera: their handle
// guard in each record state, the cut of results to 16 bits, the arguments
// and outputs they pass, their log lines, refused null pointers, and the
// stream's buffer number.
#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "host/forward_camera.h"

namespace {

using fwdsim::ForwardCamera;
using fwdsim::ForwardTest;

// How a function answers the guard's failures and passes the camera's result.
enum class Guard {
  A,       // 0 / -1 / -1, the result unchanged
  B,       // 0 / 0 / 0, the result cut to 16 bits
  BWhole,  // 0 / 0 / 0, the result unchanged
};

struct Row {
  const char* name;
  Guard guard;
  std::function<double(void* handle)> call;
  // The camera call it makes when the camera is open; empty for a function
  // that reaches no settable camera operation.
  std::string camera;
};

char gOrder[] = "3";
char gText[] = "AB";
char gLine1[] = "one", gLine2[] = "two", gLine3[] = "three", gLine4[] = "four";

// Every forwarding function whose result a test can set through the camera,
// with arguments that show any narrowing on the way.
std::vector<Row> SlotRows() {
  using H = void*;
  return {
      {"SetZELVICBinMode", Guard::A, [](H h) { return SetZELVICBinMode(h, 0x10002, 3); }, "SetChipBinMode(65538,3)"},
      {"SetZELVICBitsMode", Guard::A, [](H h) { return SetZELVICBitsMode(h, 70000); }, "SetChipBitsMode(70000)"},
      {"ControlZELVICTemp", Guard::A, [](H h) { return ControlZELVICTemp(h, -12.5); }, "AutoTempControl(-12.5)"},
      {"ControlZELVICGuide", Guard::A, [](H h) { return ControlZELVICGuide(h, 0x10003, 65535); },
       "Send2GuiderPort(65539,65535)"},
      {"GetZELVICCFWStatus", Guard::A,
       [](H h) {
         char s[4] = {};
         return GetZELVICCFWStatus(h, s);
       },
       "GetCFWStatus()"},
      {"IsZELVICCFWPlugged", Guard::A, [](H h) { return IsZELVICCFWPlugged(h); }, "IsCFWPlugged()"},
      {"SendOrder2ZELVICCFW", Guard::A, [](H h) { return SendOrder2ZELVICCFW(h, gOrder, 1); }, "SendOrder2CFW(3,1)"},
      {"SetZELVICFocusSetting", Guard::A, [](H h) { return SetZELVICFocusSetting(h, 100000, 7); },
       "SetFocusSetting(100000,7)"},
      {"SetZELVICInterCamSerialParam", Guard::A, [](H h) { return SetZELVICInterCamSerialParam(h, 115200); },
       "SetInterCamSerialParam(115200)"},
      {"ZELVICInterCamSerialTX", Guard::A, [](H h) { return ZELVICInterCamSerialTX(h, gText, 2); },
       "InterCamSerialTX(AB,2)"},
      {"ZELVICInterCamSerialRX", Guard::A,
       [](H h) {
         char b[16] = {};
         return ZELVICInterCamSerialRX(h, b);
       },
       "InterCamSerialRX()"},
      {"ZELVICInterCamOledOnOff", Guard::A, [](H h) { return ZELVICInterCamOledOnOff(h, 255); },
       "InterCamOledOnOff(255)"},
      {"SetZELVICInterCamOledBrightness", Guard::A, [](H h) { return SetZELVICInterCamOledBrightness(h, 200); },
       "SetInterCamOledBrightness(200)"},
      {"SendFourLine2ZELVICInterCamOled", Guard::A,
       [](H h) { return SendFourLine2ZELVICInterCamOled(h, gLine1, gLine2, gLine3, gLine4); },
       "SendFourLine2InterCamOled(one,two,three,four)"},
      {"SendTwoLine2ZELVICInterCamOled", Guard::A,
       [](H h) { return SendTwoLine2ZELVICInterCamOled(h, gLine1, gLine2); }, "SendTwoLine2InterCamOled(one,two)"},
      {"SendOneLine2ZELVICInterCamOled", Guard::A, [](H h) { return SendOneLine2ZELVICInterCamOled(h, gLine3); },
       "SendOneLine2InterCamOled(three)"},
      {"GetZELVICCameraStatus", Guard::A,
       [](H h) {
         uint8_t b[8] = {};
         return GetZELVICCameraStatus(h, b);
       },
       "GetCameraStatus()"},
      {"GetZELVICShutterStatus", Guard::A, [](H h) { return GetZELVICShutterStatus(h); }, "GetShutterStatus()"},
      {"ControlZELVICShutter", Guard::A, [](H h) { return ControlZELVICShutter(h, 1); }, "ControlShutter(1)"},
      {"SetZELVICBurstModeStartEnd", Guard::A, [](H h) { return SetZELVICBurstModeStartEnd(h, 65535, 40000); },
       "BurstModeStart(65535) BurstModeEnd(40000)"},
      {"EnableZELVICBurstCountFun", Guard::A, [](H h) { return EnableZELVICBurstCountFun(h, true); },
       "EnableBurstCountFun(1)"},
      {"EnableZELVICBurstMode", Guard::A, [](H h) { return EnableZELVICBurstMode(h, true); }, "EnableBurstMode(1)"},
      {"ResetZELVICFrameCounter", Guard::A, [](H h) { return ResetZELVICFrameCounter(h); }, "ResetFrameCounter()"},
      {"SetZELVICBurstIDLE", Guard::A, [](H h) { return SetZELVICBurstIDLE(h); }, "SetBurstIDLE()"},
      {"ReleaseZELVICBurstIDLE", Guard::A, [](H h) { return ReleaseZELVICBurstIDLE(h); }, "ReleaseBurstIDLE()"},
      {"SetZELVICTrigerFunction", Guard::B, [](H h) { return SetZELVICTrigerFunction(h, true); },
       "SetTrigerFunction(1)"},
      {"SetZELVICFineTone", Guard::B, [](H h) { return SetZELVICFineTone(h, 1, 2, 254, 255); },
       "SetFineTone(1,2,254,255)"},
      {"GetZELVICNumberOfReadModes", Guard::B,
       [](H h) {
         uint32_t n = 0;
         return GetZELVICNumberOfReadModes(h, &n);
       },
       "GetNumberOfReadModes()"},
      {"GetZELVICReadModeResolution", Guard::B,
       [](H h) {
         uint32_t w = 0, ht = 0;
         return GetZELVICReadModeResolution(h, 70000, &w, &ht);
       },
       "GetReadModeResolution(70000)"},
      {"GetZELVICReadModeName", Guard::B,
       [](H h) {
         char name[64];
         return GetZELVICReadModeName(h, 70001, name);
       },
       "GetReadModeName(70001)"},
      {"SetZELVICReadMode", Guard::B, [](H h) { return SetZELVICReadMode(h, 70002); }, "SetReadMode(70002)"},
      {"GetZELVICReadMode", Guard::B,
       [](H h) {
         uint32_t m = 0;
         return GetZELVICReadMode(h, &m);
       },
       "GetReadMode()"},
      {"ZELVICI2C_Write", Guard::A,
       [](H h) {
         uint8_t d[2] = {1, 2};
         return ZELVICI2C_Write(h, 0xA0, 0x1234, 0xFFFF, d, 2);
       },
       "I2C_Write(160,4660,65535,2)"},
      {"ZELVICI2C_Read", Guard::B,
       [](H h) {
         uint8_t d[2] = {};
         return ZELVICI2C_Read(h, 0xA1, 0x4321, 1, d, 2);
       },
       "I2C_Read(161,17185,1,2)"},
      {"GetZELVICExposureRemaining", Guard::BWhole, [](H h) { return GetZELVICExposureRemaining(h); },
       "ExposureRemaining()"},
      {"GetZELVICReadingProgress", Guard::BWhole, [](H h) { return GetZELVICReadingProgress(h); },
       "GetReadingProgress()"},
  };
}

// Functions that reach the camera's own state rather than a settable
// operation; their result when open is what the camera base answers.
std::vector<Row> StateRows() {
  using H = void*;
  return {
      {"GetZELVICChipInfo", Guard::A,
       [](H h) {
         double cw, ch, pw, ph;
         uint32_t iw, ih, bpp;
         return GetZELVICChipInfo(h, &cw, &ch, &iw, &ih, &pw, &ph, &bpp);
       },
       ""},
      {"GetZELVICEffectiveArea", Guard::A,
       [](H h) {
         uint32_t v[4];
         return GetZELVICEffectiveArea(h, &v[0], &v[1], &v[2], &v[3]);
       },
       ""},
      {"GetZELVICOverScanArea", Guard::A,
       [](H h) {
         uint32_t v[4];
         return GetZELVICOverScanArea(h, &v[0], &v[1], &v[2], &v[3]);
       },
       ""},
      {"GetZELVICHumidity", Guard::A,
       [](H h) {
         double v;
         return GetZELVICHumidity(h, &v);
       },
       ""},
      {"TestZELVICPIDParas", Guard::B, [](H h) { return TestZELVICPIDParas(h, 1, 2, 3); }, ""},
      {"SetZELVICDebayerOnOff", Guard::B, [](H h) { return SetZELVICDebayerOnOff(h, true); }, ""},
      {"GetZELVICType", Guard::B, [](H h) { return GetZELVICType(h); }, ""},
      {"ZELVICI2CTwoWrite", Guard::A, [](H h) { return ZELVICI2CTwoWrite(h, 1, 2); }, ""},
      {"ZELVICI2CTwoRead", Guard::B, [](H h) { return ZELVICI2CTwoRead(h, 1); }, ""},
      {"ZELVICVendRequestWrite", Guard::B,
       [](H h) {
         uint8_t d[2] = {1, 2};
         return ZELVICVendRequestWrite(h, 0xB0, 0, 0, 2, d);
       },
       ""},
      {"ZELVICVendRequestRead", Guard::B,
       [](H h) {
         uint8_t d[2] = {};
         return ZELVICVendRequestRead(h, 0xB1, 0, 0, 2, d);
       },
       ""},
  };
}

std::vector<Row> AllRows() {
  std::vector<Row> rows = SlotRows();
  for (Row& r : StateRows()) rows.push_back(std::move(r));
  return rows;
}

std::string Joined(const std::vector<std::string>& calls) {
  std::string s;
  for (const std::string& c : calls) s += (s.empty() ? "" : " ") + c;
  return s;
}

class GuardTest : public ForwardTest {
 protected:
  // Every row answers `a` (convention A) or `b` (B) and reaches neither the
  // camera object nor the USB device.
  void ExpectRefusedEverywhere(void* h, double a, double b) {
    for (const Row& row : AllRows()) {
      SCOPED_TRACE(row.name);
      camera().result = 0x4321;
      camera().remaining = 55;
      camera().progress = 55;
      const double want = row.guard == Guard::A ? a : b;
      EXPECT_EQ(row.call(h), want);
      EXPECT_EQ(Joined(camera().calls), "");
      camera().calls.clear();
    }
    EXPECT_EQ(model().Log().size(), 0u) << "a refused call reached the camera";
  }
};

TEST_F(GuardTest, UnmatchedHandleAnswersZero) {
  int other = 0;
  ExpectRefusedEverywhere(&other, 0, 0);
  ExpectRefusedEverywhere(nullptr, 0, 0);
}

TEST_F(GuardTest, RemovedCameraAnswersMinusOneUnderAAndZeroUnderB) {
  MakeRemoved();
  ExpectRefusedEverywhere(handle(), -1, 0);
}

TEST_F(GuardTest, CameraNotOpenAnswersMinusOneUnderAAndZeroUnderB) {
  MakeClosed();
  ExpectRefusedEverywhere(handle(), -1, 0);
}

TEST_F(GuardTest, RecordWithoutCameraCountsAsNotOpen) {
  fwdsim::ForwardCamera* cam = &camera();
  record().camera = nullptr;
  ExpectRefusedEverywhere(handle(), -1, 0);
  record().camera = cam;
}

// Open: each slot row calls its operation once with the host's arguments and
// hands back its result, cut to 16 bits under B.
TEST_F(GuardTest, OpenCameraGetsTheCallAndItsResultIsCutUnderB) {
  struct Result {
    int32_t camera;
    double a, b;
  };
  const Result results[] = {{0, 0, 0}, {-1, -1, 65535}, {0x12345, 0x12345, 0x2345}, {-2, -2, 65534}, {7, 7, 7}};
  for (const Row& row : SlotRows()) {
    for (const Result& r : results) {
      SCOPED_TRACE(std::string(row.name) + " camera answers " + std::to_string(r.camera));
      camera().calls.clear();
      camera().result = r.camera;
      camera().remaining = static_cast<uint32_t>(r.camera);
      camera().progress = r.camera;
      const double want = row.guard == Guard::A   ? r.a
                          : row.guard == Guard::B ? r.b
                                                  : (row.name == std::string("GetZELVICExposureRemaining")
                                                         ? static_cast<double>(static_cast<uint32_t>(r.camera))
                                                         : r.camera);
      EXPECT_EQ(row.call(handle()), want);
      EXPECT_EQ(Joined(camera().calls), row.camera);
    }
  }
}

TEST_F(GuardTest, StateRowsAnswerWhatTheCameraBaseAnswers) {
  struct Want {
    const char* name;
    double result;
  };
  // A mono camera refuses debayering (-1, cut); the product id gives type 901.
  const Want wants[] = {{"GetZELVICChipInfo", 0}, {"GetZELVICEffectiveArea", 0}, {"GetZELVICOverScanArea", 0},
                        {"GetZELVICHumidity", 0}, {"TestZELVICPIDParas", 0},     {"SetZELVICDebayerOnOff", 65535},
                        {"GetZELVICType", 901}};
  for (const Want& w : wants) {
    for (const Row& row : StateRows()) {
      if (row.name != std::string(w.name)) continue;
      SCOPED_TRACE(w.name);
      EXPECT_EQ(row.call(handle()), w.result);
    }
  }
  EXPECT_EQ(camera().pidP, 1);
  EXPECT_EQ(camera().pidD, 3);
  camera().bayerpattern = 2;
  EXPECT_EQ(SetZELVICDebayerOnOff(handle(), true), 0);
  EXPECT_EQ(camera().debayeronoff, 1);
  // A product id without a camera type: -1 arrives as 65535.
  record().pid = 0x1234;
  EXPECT_EQ(GetZELVICType(handle()), 65535);
  EXPECT_EQ(TestZELVICPIDParas(handle(), NAN, 0, 0), 65535);
}

TEST_F(GuardTest, BurstStartEndReturnsTheEndResultEvenWhenTheStartFailed) {
  camera().results["BurstModeStart"] = -1;
  camera().results["BurstModeEnd"] = 0;
  EXPECT_EQ(SetZELVICBurstModeStartEnd(handle(), 1, 2), 0);
  camera().results["BurstModeStart"] = 0;
  camera().results["BurstModeEnd"] = -1;
  EXPECT_EQ(SetZELVICBurstModeStartEnd(handle(), 1, 2), -1);
}

TEST_F(GuardTest, ExposureRemainingIsZeroWithoutTheExposureControl) {
  camera().remaining = 40;
  camera().hasFunction = -1;
  EXPECT_EQ(GetZELVICExposureRemaining(handle()), 0u);
  EXPECT_EQ(Joined(camera().calls), "");
  camera().hasFunction = 0;
  EXPECT_EQ(GetZELVICExposureRemaining(handle()), 40u);
}

TEST_F(GuardTest, HumidityIsStoredAndTheResultIsZero) {
  camera().humidity = 61.25;
  double h = 0;
  EXPECT_EQ(GetZELVICHumidity(handle(), &h), 0);
  EXPECT_EQ(h, 61.25);
}

TEST_F(GuardTest, TrigerModeAlwaysMinusOne) {
  int other = 0;
  EXPECT_EQ(SetZELVICTrigerMode(handle(), 1), -1);
  EXPECT_EQ(SetZELVICTrigerMode(&other, 1), -1);
  EXPECT_EQ(SetZELVICTrigerMode(nullptr, 0), -1);
  EXPECT_EQ(DownloadFX3FirmWare(0x1618, 0x0174, "/nowhere"), 0);
  EXPECT_EQ(Joined(camera().calls), "");
}

// The outputs the camera wrote reach the host.
TEST_F(GuardTest, OutputsReachTheHost) {
  ForwardCamera& c = camera();
  c.cfwStatus = '5';
  char status[2] = {};
  EXPECT_EQ(GetZELVICCFWStatus(handle(), status), 0);
  EXPECT_EQ(status[0], '5');

  c.readModes = 3, c.readModeWidth = 6000, c.readModeHeight = 4000, c.readMode = 2, c.readModeName = "HDR MODE";
  uint32_t n = 0, w = 0, h = 0, m = 0;
  char name[32] = "xxxxxxxxxxxx";
  EXPECT_EQ(GetZELVICNumberOfReadModes(handle(), &n), 0);
  EXPECT_EQ(GetZELVICReadModeResolution(handle(), 1, &w, &h), 0);
  EXPECT_EQ(GetZELVICReadModeName(handle(), 1, name), 0);
  EXPECT_EQ(GetZELVICReadMode(handle(), &m), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(w, 6000u);
  EXPECT_EQ(h, 4000u);
  EXPECT_STREQ(name, "HDR MODE");
  EXPECT_EQ(m, 2u);

  c.cameraStatus = {9, 8, 7};
  uint8_t block[3] = {};
  EXPECT_EQ(GetZELVICCameraStatus(handle(), block), 0);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 3), c.cameraStatus);
  c.serialReceived = "OK";
  char rx[8] = {};
  EXPECT_EQ(ZELVICInterCamSerialRX(handle(), rx), 0);
  EXPECT_STREQ(rx, "OK");

  c.ccdchipw = 23.5, c.ccdchiph = 15.6, c.ccdimagew = 6024, c.ccdimageh = 4024, c.ccdpixelw = 3.9, c.ccdpixelh = 3.8,
  c.cambits = 16;
  double cw = 0, ch = 0, pw = 0, ph = 0;
  uint32_t iw = 0, ih = 0, bpp = 0;
  EXPECT_EQ(GetZELVICChipInfo(handle(), &cw, &ch, &iw, &ih, &pw, &ph, &bpp), 0);
  EXPECT_EQ(cw, 23.5);
  EXPECT_EQ(ch, 15.6);
  EXPECT_EQ(iw, 6024u);
  EXPECT_EQ(ih, 4024u);
  EXPECT_EQ(pw, 3.9);
  EXPECT_EQ(ph, 3.8);
  EXPECT_EQ(bpp, 16u);

  c.onlyStartX = 1, c.onlyStartY = 2, c.onlySizeX = 3, c.onlySizeY = 4;
  c.overScanStartX = 5, c.overScanStartY = 6, c.overScanSizeX = 7, c.overScanSizeY = 8;
  uint32_t e[4] = {}, o[4] = {};
  EXPECT_EQ(GetZELVICEffectiveArea(handle(), &e[0], &e[1], &e[2], &e[3]), 0);
  EXPECT_EQ(GetZELVICOverScanArea(handle(), &o[0], &o[1], &o[2], &o[3]), 0);
  EXPECT_EQ(std::vector<uint32_t>(e, e + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<uint32_t>(o, o + 4), (std::vector<uint32_t>{5, 6, 7, 8}));
}

// The camera base's read modes: only mode 0 exists.
TEST_F(ForwardTest, DefaultReadModesThroughTheInterface) {
  ZLVBASE* base = new ZLVBASE();
  base->ccdimagew = 1280, base->ccdimageh = 960;
  record().camera = base;
  EXPECT_EQ(SetZELVICReadMode(handle(), 1), 65535);
  EXPECT_EQ(SetZELVICReadMode(handle(), 0), 0);
  char name[32];
  EXPECT_EQ(GetZELVICReadModeName(handle(), 1, name), 65535);
  EXPECT_STREQ(name, "NON-EXIST");
  uint32_t w = 11, h = 12;
  EXPECT_EQ(GetZELVICReadModeResolution(handle(), 1, &w, &h), 65535);
  EXPECT_EQ(w, 11u);  // untouched
  EXPECT_EQ(GetZELVICReadModeResolution(handle(), 0, &w, &h), 0);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 960u);
  // Operations the camera lacks: -1, cut to 65535 under B.
  EXPECT_EQ(SetZELVICTrigerFunction(handle(), true), 65535);
  EXPECT_EQ(ControlZELVICShutter(handle(), 1), -1);
  record().camera = &camera();
  delete base;
}

// --- null pointers ---

struct NullCase {
  const char* name;
  Guard guard;
  std::function<int32_t(void* handle)> call;
};

std::vector<NullCase> NullCases() {
  using H = void*;
  double d = 0;
  uint32_t u = 0;
  return {
      {"GetZELVICCFWStatus", Guard::A, [](H h) { return GetZELVICCFWStatus(h, nullptr); }},
      {"SendOrder2ZELVICCFW", Guard::A, [](H h) { return SendOrder2ZELVICCFW(h, nullptr, 1); }},
      {"SendOrder2ZELVICCFW empty", Guard::A, [](H h) { return SendOrder2ZELVICCFW(h, nullptr, 0); }},
      {"GetZELVICChipInfo", Guard::A,
       [d, u](H h) mutable { return GetZELVICChipInfo(h, &d, &d, &u, &u, &d, nullptr, &u); }},
      {"GetZELVICChipInfo first", Guard::A,
       [d, u](H h) mutable { return GetZELVICChipInfo(h, nullptr, &d, &u, &u, &d, &d, &u); }},
      {"GetZELVICEffectiveArea", Guard::A, [u](H h) mutable { return GetZELVICEffectiveArea(h, &u, &u, &u, nullptr); }},
      {"GetZELVICOverScanArea", Guard::A, [u](H h) mutable { return GetZELVICOverScanArea(h, nullptr, &u, &u, &u); }},
      {"ZELVICInterCamSerialTX", Guard::A, [](H h) { return ZELVICInterCamSerialTX(h, nullptr, 4); }},
      {"ZELVICInterCamSerialRX", Guard::A, [](H h) { return ZELVICInterCamSerialRX(h, nullptr); }},
      {"SendFourLine2ZELVICInterCamOled", Guard::A,
       [](H h) { return SendFourLine2ZELVICInterCamOled(h, gLine1, gLine2, nullptr, gLine4); }},
      {"SendTwoLine2ZELVICInterCamOled", Guard::A,
       [](H h) { return SendTwoLine2ZELVICInterCamOled(h, nullptr, gLine2); }},
      {"SendOneLine2ZELVICInterCamOled", Guard::A, [](H h) { return SendOneLine2ZELVICInterCamOled(h, nullptr); }},
      {"GetZELVICCameraStatus", Guard::A, [](H h) { return GetZELVICCameraStatus(h, nullptr); }},
      {"GetZELVICHumidity", Guard::A, [](H h) { return GetZELVICHumidity(h, nullptr); }},
      {"GetZELVICNumberOfReadModes", Guard::B, [](H h) { return GetZELVICNumberOfReadModes(h, nullptr); }},
      {"GetZELVICReadModeResolution", Guard::B,
       [u](H h) mutable { return GetZELVICReadModeResolution(h, 0, &u, nullptr); }},
      {"GetZELVICReadModeName", Guard::B, [](H h) { return GetZELVICReadModeName(h, 0, nullptr); }},
      {"GetZELVICReadMode", Guard::B, [](H h) { return GetZELVICReadMode(h, nullptr); }},
      {"ZELVICI2C_Write", Guard::A, [](H h) { return ZELVICI2C_Write(h, 0, 0, 0, nullptr, 2); }},
      {"ZELVICI2C_Read", Guard::B, [](H h) { return ZELVICI2C_Read(h, 0, 0, 0, nullptr, 2); }},
      {"ZELVICVendRequestWrite", Guard::B, [](H h) { return ZELVICVendRequestWrite(h, 0xB0, 0, 0, 2, nullptr); }},
      {"ZELVICVendRequestRead", Guard::B, [](H h) { return ZELVICVendRequestRead(h, 0xB1, 0, 0, 2, nullptr); }},
  };
}

// Refused before the camera sees the call: -1 under A, 65535 under B; and for
// a handle of no camera the guard's 0 as usual.
TEST_F(ForwardTest, NullPointersAreRefusedWithoutACall) {
  for (const NullCase& c : NullCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(handle()), c.guard == Guard::A ? -1 : 65535);
    EXPECT_EQ(Joined(camera().calls), "");
    int other = 0;
    EXPECT_EQ(c.call(&other), 0);
  }
  EXPECT_EQ(model().Log().size(), 0u);
}

TEST_F(ForwardTest, ImageHelpersWithNullBuffersDoNothing) {
  uint8_t src[8] = {0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80};
  Bits16ToBits8(handle(), nullptr, src, 4, 1, 0, 65535);
  Bits16ToBits8(handle(), src, nullptr, 4, 1, 0, 65535);
  HistInfo192x130(handle(), 192, 130, nullptr, nullptr);
  EXPECT_EQ(src[1], 0x80);
}

// --- image helpers ---

TEST_F(ForwardTest, Bits16ToBits8StretchesOnlyForAnOpenCamera) {
  // Samples 0, 0x8000, 0xFFFF (little-endian) over the full range.
  const uint8_t src[6] = {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF};
  auto run = [&](void* h) {
    std::vector<uint8_t> in(src, src + 6), out(4, 0xEE);
    Bits16ToBits8(h, in.data(), out.data(), 3, 1, 0, 65535);
    return out;
  };
  int other = 0;
  const std::vector<uint8_t> untouched(4, 0xEE);
  EXPECT_EQ(run(&other), untouched);
  MakeClosed();
  EXPECT_EQ(run(handle()), untouched);
  record().isopen = 1;
  MakeRemoved();
  EXPECT_EQ(run(handle()), untouched);
  record().status = ZELVIC_CAMERA_ARRIVED;
  const std::vector<uint8_t> out = run(handle());
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 128);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 0xEE) << "written past the frame";
}

TEST_F(ForwardTest, HistInfoHasNoEffect) {
  std::vector<uint8_t> in(192 * 130, 7), out(192 * 130, 0xEE);
  HistInfo192x130(handle(), 192, 130, in.data(), out.data());
  EXPECT_EQ(out, std::vector<uint8_t>(192 * 130, 0xEE));
  EXPECT_EQ(in, std::vector<uint8_t>(192 * 130, 7));
}

// --- log lines ---

std::string Logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

bool Has(const std::string& log, const std::string& line) { return log.find(line + "\n") != std::string::npos; }

TEST_F(ForwardTest, BinModeEndLineOnEveryPathButRemoved) {
  const std::string start = "ZELVIC|ZELVIC|SetZELVICBinMode|START";
  int other = 0;
  std::string log = Logged([&] { SetZELVICBinMode(&other, 1, 1); });
  EXPECT_TRUE(Has(log, start));
  EXPECT_TRUE(Has(log, "ZELVIC|ZELVIC|SetZELVICBinMode|END   ret = 0")) << log;
  camera().result = 5;
  log = Logged([&] { SetZELVICBinMode(handle(), 1, 1); });
  EXPECT_TRUE(Has(log, "ZELVIC|ZELVIC|SetZELVICBinMode|END   ret = 5")) << log;
  MakeClosed();
  log = Logged([&] { SetZELVICBinMode(handle(), 1, 1); });
  EXPECT_TRUE(Has(log, "ZELVIC|ZELVIC|SetZELVICBinMode|END   ret = -1")) << log;
  MakeRemoved();
  log = Logged([&] { EXPECT_EQ(SetZELVICBinMode(handle(), 1, 1), -1); });
  EXPECT_TRUE(Has(log, start));
  EXPECT_EQ(log.find("END"), std::string::npos) << log;
}

TEST_F(ForwardTest, EntryLinesComeFirstAndExitLinesShowWhatWasWritten) {
  ForwardCamera& c = camera();
  c.result = 3;
  c.readModes = 4, c.readModeWidth = 640, c.readModeHeight = 480, c.readMode = 2, c.readModeName = "STD MODE";
  c.cfwStatus = '4';
  c.ccdchipw = 1.5, c.ccdimagew = 10, c.cambits = 8;
  c.onlySizeX = 9, c.overScanSizeY = 6;
  struct Case {
    std::function<void()> call;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {[&] { SetZELVICBitsMode(handle(), 8); },
       {"ZELVIC|ZELVIC|SetZELVICBitsMode|START", "ZELVIC|ZELVIC|SetZELVICBitsMode|END return value=3,bits=8"}},
      {[&] { ControlZELVICTemp(handle(), -5); }, {"ZELVIC|ZELVIC|ControlZELVICTemp|START"}},
      {[&] { ControlZELVICGuide(handle(), 2, 500); }, {"ZELVIC|ZELVIC|ControlZELVICGuide|direction,duration 2 500"}},
      {[&] {
         char s[2];
         GetZELVICCFWStatus(handle(), s);
       },
       {"ZELVIC|ZELVIC|GetZELVICCFWStatus|status[0] 4"}},
      {[&] { IsZELVICCFWPlugged(handle()); }, {"ZELVIC|ZELVIC|IsZELVICCFWPlugged|ret 3"}},
      {[&] { SendOrder2ZELVICCFW(handle(), gOrder, 1); }, {"ZELVIC|ZELVIC|SendOrder2ZELVICCFW|order[0] 3 length 1"}},
      {[&] {
         double d[4];
         uint32_t u[3];
         GetZELVICChipInfo(handle(), &d[0], &d[1], &u[0], &u[1], &d[2], &d[3], &u[2]);
       },
       {"ZELVIC|ZELVIC|GetZELVICChipInfo|   GetZELVICChipInfo   chipw,chiph,imagew,imageh,pixelw,pixelh,bpp "
        "1.500000,0.000000,10,0,0.000000,0.000000,8"}},
      {[&] {
         uint32_t u[4];
         GetZELVICEffectiveArea(handle(), &u[0], &u[1], &u[2], &u[3]);
       },
       {"ZELVIC|ZELVIC|GetZELVICEffectiveArea|   GetEffectiveArea startx starty sizex sizey 0 0 9 0"}},
      {[&] {
         uint32_t u[4];
         GetZELVICOverScanArea(handle(), &u[0], &u[1], &u[2], &u[3]);
       },
       {"ZELVIC|ZELVIC|GetZELVICOverScanArea|    GetOverscanArea startx starty sizex sizey 0 0 0 6"}},
      {[&] { SetZELVICDebayerOnOff(handle(), false); },
       {"ZELVIC|ZELVIC|SetZELVICDebayerOnOff|   SetZELVICDebayerOnOff   START"}},
      {[&] {
         uint32_t n;
         GetZELVICNumberOfReadModes(handle(), &n);
       },
       {"ZELVIC|ZELVIC|GetZELVICNumberOfReadModes|START", "ZELVIC|ZELVIC|GetZELVICNumberOfReadModes|numModes:4"}},
      {[&] {
         uint32_t w, h;
         GetZELVICReadModeResolution(handle(), 1, &w, &h);
       },
       {"ZELVIC|ZELVIC|GetZELVICReadModeResolution|START",
        "ZELVIC|ZELVIC|GetZELVICReadModeResolution|modeNumber:1 width:640 height:480"}},
      {[&] {
         char n[16];
         GetZELVICReadModeName(handle(), 1, n);
       },
       {"ZELVIC|ZELVIC|GetZELVICReadModeName|START", "ZELVIC|ZELVIC|GetZELVICReadModeName|modeNumber:1 name:STD MODE"}},
      {[&] { SetZELVICReadMode(handle(), 1); },
       {"ZELVIC|ZELVIC|SetZELVICReadMode|START", "ZELVIC|ZELVIC|SetZELVICReadMode|numModes:1"}},
      {[&] {
         uint32_t m;
         GetZELVICReadMode(handle(), &m);
       },
       {"ZELVIC|ZELVIC|GetZELVICReadMode|START", "ZELVIC|ZELVIC|GetZELVICReadMode|numModes:2"}},
  };
  for (const Case& k : cases) {
    const std::string log = Logged(k.call);
    SCOPED_TRACE(log);
    size_t at = 0;
    for (const std::string& line : k.lines) {
      const size_t found = log.find(line + "\n", at);
      ASSERT_NE(found, std::string::npos) << line;
      at = found + line.size();
    }
    // An entry line is the call's first output.
    if (k.lines[0].find("START") != std::string::npos || k.lines[0].find("direction") != std::string::npos) {
      EXPECT_EQ(log.rfind(k.lines[0], 0), 0u);
    }
  }
}

// Where nothing was written, the exit lines show zeros and read none of the
// caller's pointers, which may be null or point at nothing valid.
TEST_F(ForwardTest, ExitLinesOfFailedCallsShowNothingWritten) {
  int other = 0;
  struct Case {
    std::function<void()> call;
    std::string line;
  };
  const Case cases[] = {
      {[&] { GetZELVICChipInfo(&other, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       "ZELVIC|ZELVIC|GetZELVICChipInfo|   GetZELVICChipInfo   chipw,chiph,imagew,imageh,pixelw,pixelh,bpp "
       "0.000000,0.000000,0,0,0.000000,0.000000,0"},
      {[&] { GetZELVICChipInfo(handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       "ZELVIC|ZELVIC|GetZELVICChipInfo|   GetZELVICChipInfo   chipw,chiph,imagew,imageh,pixelw,pixelh,bpp "
       "0.000000,0.000000,0,0,0.000000,0.000000,0"},
      {[&] { GetZELVICEffectiveArea(&other, nullptr, nullptr, nullptr, nullptr); },
       "ZELVIC|ZELVIC|GetZELVICEffectiveArea|   GetEffectiveArea startx starty sizex sizey 0 0 0 0"},
      {[&] { GetZELVICOverScanArea(handle(), nullptr, nullptr, nullptr, nullptr); },
       "ZELVIC|ZELVIC|GetZELVICOverScanArea|    GetOverscanArea startx starty sizex sizey 0 0 0 0"},
      {[&] { GetZELVICCFWStatus(&other, nullptr); }, "ZELVIC|ZELVIC|GetZELVICCFWStatus|status[0] -"},
      {[&] { GetZELVICCFWStatus(handle(), nullptr); }, "ZELVIC|ZELVIC|GetZELVICCFWStatus|status[0] -"},
      {[&] { SendOrder2ZELVICCFW(&other, nullptr, 5); }, "ZELVIC|ZELVIC|SendOrder2ZELVICCFW|order[0] - length 5"},
      {[&] { IsZELVICCFWPlugged(&other); }, "ZELVIC|ZELVIC|IsZELVICCFWPlugged|ret 0"},
      {[&] { GetZELVICNumberOfReadModes(handle(), nullptr); }, "ZELVIC|ZELVIC|GetZELVICNumberOfReadModes|numModes:0"},
      {[&] { GetZELVICReadModeResolution(&other, 3, nullptr, nullptr); },
       "ZELVIC|ZELVIC|GetZELVICReadModeResolution|modeNumber:3 width:0 height:0"},
      {[&] { GetZELVICReadModeName(&other, 3, nullptr); }, "ZELVIC|ZELVIC|GetZELVICReadModeName|modeNumber:3 name:"},
      {[&] { GetZELVICReadMode(&other, nullptr); }, "ZELVIC|ZELVIC|GetZELVICReadMode|numModes:0"},
  };
  for (const Case& k : cases) {
    const std::string log = Logged(k.call);
    EXPECT_TRUE(Has(log, k.line)) << log;
  }
  EXPECT_EQ(Joined(camera().calls), "");
  // An empty order reaches the camera, but has no first character to show.
  const std::string log = Logged([&] { SendOrder2ZELVICCFW(handle(), gOrder, 0); });
  EXPECT_TRUE(Has(log, "ZELVIC|ZELVIC|SendOrder2ZELVICCFW|order[0] - length 0")) << log;
}

// A name the camera leaves unwritten is logged as empty, never read past.
TEST_F(ForwardTest, ReadModeNameNotWrittenByTheCameraLogsEmpty) {
  struct Silent : ZLVBASE {
    int32_t GetReadModeName(void*, uint32_t, char*) override { return -1; }
  };
  auto cam = std::make_unique<Silent>();
  record().camera = cam.get();
  char name[4] = {'a', 'b', 'c', 'd'};  // no terminator
  const std::string log = Logged([&] { EXPECT_EQ(GetZELVICReadModeName(handle(), 2, name), 65535); });
  EXPECT_TRUE(Has(log, "ZELVIC|ZELVIC|GetZELVICReadModeName|modeNumber:2 name:")) << log;
  record().camera = &camera();
}

// --- buffer number ---

TEST(BufferNumber, ClampedStoredAndReturnedUnclamped) {
  struct Case {
    uint32_t count, stored;
  };
  const Case cases[] = {{0, 512},     {100, 512},   {511, 512},   {512, 512},         {1000, 1000},
                        {4096, 4096}, {4097, 4096}, {5000, 4096}, {0xFFFFFFFFu, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(SetZELVICBufferNumber(c.count), static_cast<int32_t>(c.count));
    EXPECT_EQ(OVERLAPS.load(), c.stored);
  }
}

// A change while the camera streams leaves the running stream's transfers
// alone: the stop cancels every one of them, and the next start uses the new
// count.
TEST_F(ForwardTest, BufferNumberChangedWhileStreamingTakesEffectAtTheNextStart) {
  EnableZELVICMessage(0);
  record().asymode = 3;
  ASSERT_EQ(SetZELVICBufferNumber(512), 512);
  auto start = [&](uint32_t expected) {
    ASSERT_EQ(PrepareAsyStream(0, 1 << 20, 64, 64, 16, 64 * 64 * 2), 0);
    ASSERT_EQ(BeginAsyZCamLive(handle()), 1);
    ASSERT_TRUE(model().WaitPending(0x82, expected, std::chrono::seconds(20)));
    EXPECT_EQ(record().evtnumflag.load(), static_cast<int32_t>(expected));
  };
  auto stopAndCheck = [&](size_t expected) {
    StopAsyZCamLive(handle());
    EXPECT_EQ(record().evtnumflag.load(), 0);
    EXPECT_EQ(record().transferpool, nullptr);
    EXPECT_EQ(model().PendingCount(0x82), 0u);
    const auto log = model().Log(sim::Match::Endpoint(0x82));
    EXPECT_EQ(log.size(), expected);
    for (const sim::Request& r : log) EXPECT_EQ(r.outcome, sim::Outcome::Cancelled);
    model().ClearLog();
  };
  start(512);
  EXPECT_EQ(SetZELVICBufferNumber(5000), 5000);
  stopAndCheck(512);
  start(4096);
  EXPECT_EQ(SetZELVICBufferNumber(100), 100);
  stopAndCheck(4096);
  start(512);
  stopAndCheck(512);
  free(record().RawData);
  record().RawData = nullptr;
  record().imagequeue.DeInitialize();
  EnableZELVICMessage(1);
}

}  // namespace
