// The camera base class: the slot order of its virtual operations, what each
// default answers and logs, and the initial state of a fresh object.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVBASE.h"
#include "sim/sim.h"

namespace {

// A camera object built over memory filled with a pattern, so that a member
// the constructor forgets shows the pattern instead of the zero of fresh pages.
struct Fresh {
  Fresh() {
    memset(storage, 0xA5, sizeof storage);
    cam = new (storage) ZLVBASE();
  }
  ~Fresh() { cam->~ZLVBASE(); }
  Fresh(const Fresh&) = delete;
  Fresh& operator=(const Fresh&) = delete;
  ZLVBASE& operator*() { return *cam; }
  ZLVBASE* operator->() { return cam; }
  alignas(ZLVBASE) unsigned char storage[sizeof(ZLVBASE)];
  ZLVBASE* cam;
};

std::unique_ptr<Fresh> NewCamera() { return std::make_unique<Fresh>(); }

// Vtable slot of a virtual member function. In the Itanium C++ ABI (x86-64)
// a pointer to a virtual member holds 1 + the byte offset of its entry, and
// the two destructor entries come first.
template <typename M>
long SlotOf(M pm) {
#if defined(__x86_64__)
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(pm) == sizeof(rep), "member pointer layout");
  memcpy(&rep, &pm, sizeof rep);
  if ((rep.ptr & 1) == 0) return -1;  // not virtual
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
#else
  (void)pm;
  return -2;
#endif
}

void* const kHandle = nullptr;  // no device: the object runs without USB

struct SlotCase {
  int slot;
  const char* name;
  long vslot;
  std::function<double(ZLVBASE&, void* handle)> call;
  double result;
  std::string log;  // the exact line, or empty for none
  // Vendor requests the default sends to an open camera, in order.
  std::vector<uint8_t> sent = {};
  // The default closes the handle it is given.
  bool closes = false;
};

#define SLOT(n, op) n, #op, SlotOf(&ZLVBASE::op)

std::string NI(const char* name) { return std::string("ZELVIC|ZLVBASE|") + name + "|Not implemented"; }

std::vector<SlotCase> SlotTable() {
  using C = ZLVBASE&;
  using H = void*;
  // The bin-mode post-processing slots share one call.
  auto Bin = [](void (ZLVBASE::*fn)(uint8_t*, uint32_t, uint32_t, uint16_t)) {
    return [fn](C c, H) {
      uint8_t d[8] = {};
      (c.*fn)(d, 2, 2, 0);
      return 0.0;
    };
  };
  return {
      {SLOT(2, InitCmos), [](C c, H hd) { c.InitCmos(hd); return 0.0; }, 0, NI("InitCmos")},
      // Not a libusb connection: nothing to open.
      {SLOT(3, ConnectCamera), [](C c, H) { void* opened = nullptr; return double(c.ConnectCamera(nullptr, &opened)); }, 0, ""},
      {SLOT(4, DisConnectCamera), [](C c, H hd) { return double(c.DisConnectCamera(hd)); }, 0,
       "ZELVIC|ZLVBASE|DisConnectCamera|DisConnectCamera\nZELVIC|ZLVCAM|closeCamera\n"
       "ZELVIC|ZLVBASE|DisConnectCamera|DisConnectCamera",
       {}, true},
      {SLOT(5, InitRawRoiArray), [](C c, H) { return double(c.InitRawRoiArray(0)); }, 0,
       "ZELVIC|ZLVBASE|GetChipMemoryLength|GetChipMemoryLength 30000 IsColor 1"},
      // A bare camera has no window to program: the set-up ends there.
      {SLOT(6, InitChipRegs), [](C c, H hd) { return double(c.InitChipRegs(hd)); }, -1,
       "ZELVIC|ZLVBASE|InitChipRegs|InitChipRegs\nZELVIC|ZLVBASE|InitChipRegs|InitChipoRegs\n" +
           NI("IsChipHasFunction") + "\n" + NI("SetChipResolution")},
      {SLOT(7, ReSetParams2cam), [](C c, H hd) { return double(c.ReSetParams2cam(hd)); }, -1,
       "ZELVIC|ZLVBASE|ReSetParams2cam|ReSetParams2cam\n" + NI("IsChipHasFunction") + "\n" + NI("IsChipHasFunction") +
           "\n" + NI("IsChipHasFunction") + "\n" + NI("IsChipHasFunction") + "\n" + NI("IsChipHasFunction")},
      {SLOT(8, SetChipOffset), [](C c, H hd) { return double(c.SetChipOffset(hd, 10)); }, -1, NI("SetChipOffset")},
      {SLOT(9, SetChipExposeTime), [](C c, H hd) { return double(c.SetChipExposeTime(hd, 1e6)); }, -1,
       NI("SetChipExposeTime")},
      {SLOT(10, SetChipGain), [](C c, H hd) { return double(c.SetChipGain(hd, 1)); }, -1, NI("SetChipGain")},
      {SLOT(11, SetChipWBRed), [](C c, H hd) { return double(c.SetChipWBRed(hd, 1)); }, -1, NI("SetChipWBRed")},
      {SLOT(12, SetChipWBGreen), [](C c, H hd) { return double(c.SetChipWBGreen(hd, 1)); }, -1, NI("SetChipWBGreen")},
      {SLOT(13, SetChipWBBlue), [](C c, H hd) { return double(c.SetChipWBBlue(hd, 1)); }, -1, NI("SetChipWBBlue")},
      {SLOT(14, GetChipWBRed), [](C c, H) { return c.GetChipWBRed(); }, 0, ""},
      {SLOT(15, GetChipWBBlue), [](C c, H) { return c.GetChipWBBlue(); }, 0, ""},
      {SLOT(16, GetChipWBGreen), [](C c, H) { return c.GetChipWBGreen(); }, 0, ""},
      {SLOT(17, GetChipExposeTime), [](C c, H) { return c.GetChipExposeTime(); }, 0,
       "ZELVIC|ZLVBASE|GetChipExposeTime|GetChipExposeTime 0.000000"},
      {SLOT(18, GetChipGain), [](C c, H) { return c.GetChipGain(); }, 0, "ZELVIC|ZLVBASE|GetChipGain|GetChipGain 0.000000"},
      {SLOT(19, GetChipOffset), [](C c, H) { return c.GetChipOffset(); }, 130,
       "ZELVIC|ZLVBASE|GetChipOffset|GetChipOffset 130.000000"},
      {SLOT(20, GetChipSpeed), [](C c, H) { return c.GetChipSpeed(); }, 0, "ZELVIC|ZLVBASE|GetChipSpeed|GetChipSpeed 0"},
      {SLOT(21, GetChipUSBTraffic), [](C c, H) { return c.GetChipUSBTraffic(); }, 30,
       "ZELVIC|ZLVBASE|GetChipUSBTraffic|GetChipUSBTraffic 30"},
      {SLOT(22, GetChipBitsMode), [](C c, H) { return c.GetChipBitsMode(); }, 16,
       "ZELVIC|ZLVBASE|GetChipBitsMode|GetChipBitsMode 16"},
      {SLOT(23, GetChipChannels), [](C c, H) { return c.GetChipChannels(); }, 1, ""},
      {SLOT(24, GetChipCoolTemp), [](C c, H hd) { return c.GetChipCoolTemp(hd); }, 0, ""},
      {SLOT(25, GetChipCoolPWM), [](C c, H) { return c.GetChipCoolPWM(); }, 0, ""},
      {SLOT(26, GetChipCoolTarpgetTemp), [](C c, H) { return c.GetChipCoolTarpgetTemp(); }, -100, ""},
      {SLOT(27, GetControlMinMaxStepValue),
       [](C c, H) {
         double a = 0, b = 0, s = 0;
         return double(c.GetControlMinMaxStepValue(CONTROL_GAIN, &a, &b, &s));
       },
       -1, NI("GetControlMinMaxStepValue")},
      {SLOT(28, CorrectWH),
       [](C c, H) {
         uint32_t w = 100, h = 100;
         return double(c.CorrectWH(&w, &h));
       },
       -1, NI("CorrectWH")},
      {SLOT(29, SetChipResolution), [](C c, H hd) { return double(c.SetChipResolution(hd, 0, 0, 64, 64)); }, -1,
       NI("SetChipResolution")},
      // No device record, so no stream to start: the start request goes out, the start fails.
      {SLOT(30, BeginSingleExposure), [](C c, H hd) { return double(c.BeginSingleExposure(hd)); }, -1,
       "ZELVIC|ZLVBASE|BeginSingleExposure|BeginSingleExposure\nZELVIC|ZLVCAM|vendTXD|req:0xd0\n"
       "ZELVIC|ZLVBASE|BeginSingleExposure|BeginLiveExposure\nZELVIC|CMOSDLL|BeginAsyZCamLive| START\n"
       "ZELVIC|ZLVBASE|BeginSingleExposure|BeginAsyZCamLive failed",
       {0xD0}},
      {SLOT(31, CancelExposing), [](C c, H hd) { return double(c.CancelExposing(hd)); }, 0,
       "ZELVIC|ZLVBASE|CancelExposing|StopLiveExposure\nZELVIC|ZLVBASE|CancelExposing|CancelExposing"},
      {SLOT(32, CancelExposingAndReadout), [](C c, H hd) { return double(c.CancelExposingAndReadout(hd)); }, 0,
       "ZELVIC|ZLVBASE|CancelExposingAndReadout|StopLiveExposure\n"
       "ZELVIC|ZLVBASE|CancelExposingAndReadout|CancelExposingAndReadout"},
      {SLOT(33, BeginLiveExposure), [](C c, H hd) { return double(c.BeginLiveExposure(hd)); }, -1,
       "ZELVIC|ZLVBASE|BeginLiveExposure|BeginLiveExposure\nZELVIC|ZLVCAM|vendTXD|req:0xd0\n"
       "ZELVIC|CMOSDLL|BeginAsyZCamLive| START\nZELVIC|ZLVBASE|BeginLiveExposure|BeginAsyZCamLive failed",
       {0xD0}},
      {SLOT(34, StopLiveExposure), [](C c, H hd) { return double(c.StopLiveExposure(hd)); }, 0,
       "ZELVIC|ZLVBASE|StopLiveExposure|StopLiveExposure"},
      {SLOT(35, SetChipUSBTraffic), [](C c, H hd) { return double(c.SetChipUSBTraffic(hd, 40)); }, -1,
       NI("SetChipUSBTraffic")},
      {SLOT(36, DeChipRowNoise), [](C c, H hd) { return double(c.DeChipRowNoise(hd, 1)); }, -1, NI("DeChipRowNoise")},
      // Colour, no geometry yet: (3*0 + 300) * (0 + 100).
      {SLOT(37, GetChipMemoryLength), [](C c, H) { return double(c.GetChipMemoryLength()); }, 30000,
       "ZELVIC|ZLVBASE|GetChipMemoryLength|GetChipMemoryLength 30000 IsColor 1"},
      {SLOT(38, IsSupportHighSpeed), [](C c, H) { return double(c.IsSupportHighSpeed()); }, 0, NI("IsSupportHighSpeed")},
      {SLOT(39, IsChipHasFunction), [](C c, H) { return double(c.IsChipHasFunction(CONTROL_GAIN)); }, -1,
       NI("IsChipHasFunction")},
      {SLOT(40, SetChipCoolPWM), [](C c, H hd) { return double(c.SetChipCoolPWM(hd, 100)); }, -1, NI("SetChipCoolPWM")},
      {SLOT(41, AutoTempControl), [](C c, H hd) { return double(c.AutoTempControl(hd, -10)); }, -1,
       NI("AutoTempControl")},
      {SLOT(42, SetChipSpeed), [](C c, H hd) { return double(c.SetChipSpeed(hd, 1)); }, -1, NI("SetChipSpeed")},
      {SLOT(43, SetChipBitsMode), [](C c, H hd) { return double(c.SetChipBitsMode(hd, 8)); }, -1, NI("SetChipBitsMode")},
      {SLOT(44, SetChipChannels), [](C c, H hd) { return double(c.SetChipChannels(hd, 3)); }, 0, NI("SetChipChannels")},
      {SLOT(45, SetChipBinMode), [](C c, H hd) { return double(c.SetChipBinMode(hd, 2, 2)); }, -1,
       "ZELVIC|ZLVBASE|SetChipBinMode|SetChipBinMode BIN22\n" + NI("IsChipHasFunction") +
           "\nZELVIC|ZLVBASE|SetChipBinMode|IsChipHasFunction(CAM_BIN2X2MODE) ?"},
      {SLOT(46, ConvertDataBIN11), Bin(&ZLVBASE::ConvertDataBIN11), 0, NI("ConvertDataBIN11")},
      {SLOT(47, ConvertDataBIN22), Bin(&ZLVBASE::ConvertDataBIN22), 0, NI("ConvertDataBIN22")},
      {SLOT(48, ConvertDataBIN33), Bin(&ZLVBASE::ConvertDataBIN33), 0, NI("ConvertDataBIN33")},
      {SLOT(49, ConvertDataBIN44), Bin(&ZLVBASE::ConvertDataBIN44), 0, NI("ConvertDataBIN44")},
      {SLOT(50, Send2GuiderPort), [](C c, H hd) { return double(c.Send2GuiderPort(hd, 1, 100)); }, -1,
       NI("Send2GuiderPort")},
      {SLOT(51, SetFocusSetting), [](C c, H hd) { return double(c.SetFocusSetting(hd, 10, 10)); }, -1,
       NI("SetFocusSetting")},
      // The countdown works, and logs "Not implemented" all the same.
      {SLOT(52, StopRemainingTimesCount), [](C c, H hd) { return double(c.StopRemainingTimesCount(hd)); }, 0,
       NI("StopRemainingTimesCount")},
      {SLOT(53, ExposureRemaining), [](C c, H hd) { return double(c.ExposureRemaining(hd)); }, 0,
       NI("ExposureRemaining")},
      {SLOT(54, SetRemainingExposeTime), [](C c, H hd) { return double(c.SetRemainingExposeTime(hd, 5e6)); }, 0,
       NI("ExposureRemaining")},
      {SLOT(55, StartRemainingTimesCount), [](C c, H hd) { return double(c.StartRemainingTimesCount(hd)); }, 0,
       NI("StartRemainingTimesCount")},
      {SLOT(56, SetStreamMode), [](C c, H hd) { return double(c.SetStreamMode(hd, 1)); }, 0,
       "ZELVIC|ZLVBASE|SetStreamMode|SetStreamMode 1"},
      {SLOT(57, SetInterCamSerialParam), [](C c, H hd) { return double(c.SetInterCamSerialParam(hd, 9600)); }, -1,
       NI("SetInterCamSerialParam")},
      {SLOT(58, InterCamSerialTX),
       [](C c, H hd) {
         char d[] = "AT";
         return double(c.InterCamSerialTX(hd, d, 2));
       },
       -1, NI("InterCamSerialTX")},
      {SLOT(59, InterCamSerialRX),
       [](C c, H hd) {
         char d[16] = {};
         return double(c.InterCamSerialRX(hd, d));
       },
       -1, NI("InterCamSerialRX")},
      {SLOT(60, Send2OledFast),
       [](C c, H hd) {
         uint8_t d[16] = {};
         return double(c.Send2OledFast(hd, d));
       },
       -1, NI("Send2OledFast")},
      {SLOT(61, InterCamOledOnOff), [](C c, H hd) { return double(c.InterCamOledOnOff(hd, 1)); }, -1,
       NI("InterCamOledOnOff")},
      {SLOT(62, SetInterCamOledBrightness), [](C c, H hd) { return double(c.SetInterCamOledBrightness(hd, 9)); }, -1,
       NI("SetInterCamOledBrightness")},
      {SLOT(63, SendFourLine2InterCamOled),
       [](C c, H hd) {
         char a[] = "a", b[] = "b", d[] = "c", e[] = "d";
         return double(c.SendFourLine2InterCamOled(hd, a, b, d, e));
       },
       -1, NI("SendFourLine2InterCamOled")},
      {SLOT(64, SendTwoLine2InterCamOled),
       [](C c, H hd) {
         char a[] = "a", b[] = "b";
         return double(c.SendTwoLine2InterCamOled(hd, a, b));
       },
       -1, NI("SendTwoLine2InterCamOled")},
      {SLOT(65, SendOneLine2InterCamOled),
       [](C c, H hd) {
         char a[] = "a";
         return double(c.SendOneLine2InterCamOled(hd, a));
       },
       -1, NI("SendOneLine2InterCamOled")},
      {SLOT(66, GetCameraStatus),
       [](C c, H hd) {
         uint8_t d[64] = {};
         return double(c.GetCameraStatus(hd, d));
       },
       -1, NI("GetCameraStatus")},
      {SLOT(67, SendOrder2CFW),
       [](C c, H hd) {
         char o[] = "1";
         return double(c.SendOrder2CFW(hd, o, 1));
       },
       -1, NI("SendOrder2CFW")},
      {SLOT(68, GetCFWStatus),
       [](C c, H hd) {
         char s[8] = {};
         return double(c.GetCFWStatus(hd, s));
       },
       -1, NI("GetCFWStatus")},
      {SLOT(69, GetCFWSlotsNum), [](C c, H hd) { return double(c.GetCFWSlotsNum(hd)); }, 0, ""},
      {SLOT(70, IsCFWPlugged), [](C c, H hd) { return double(c.IsCFWPlugged(hd)); }, -1, NI("IsCFWPlugged")},
      {SLOT(71, ControlShutter), [](C c, H hd) { return double(c.ControlShutter(hd, 1)); }, -1, NI("ControlShutter")},
      {SLOT(72, GetShutterStatus), [](C c, H hd) { return double(c.GetShutterStatus(hd)); }, -1, NI("GetShutterStatus")},
      {SLOT(73, GetHumidity),
       [](C c, H hd) {
         double v = 0;
         return double(c.GetHumidity(hd, &v));
       },
       -1, NI("GetHumidity")},
      {SLOT(74, GetChipHumidity), [](C c, H hd) { return c.GetChipHumidity(hd); }, 0, NI("GetChipHumidity")},
      {SLOT(75, SetTrigerFunction), [](C c, H hd) { return double(c.SetTrigerFunction(hd, true)); }, -1,
       NI("SetTrigerFunction")},
      {SLOT(76, I2C_Write),
       [](C c, H hd) {
         uint8_t d[2] = {1, 2};
         return double(c.I2C_Write(hd, 0x20, 1, 2, d, 2));
       },
       -1, NI("I2C_Write")},
      {SLOT(77, I2C_Read),
       [](C c, H hd) {
         uint8_t d[2] = {};
         return double(c.I2C_Read(hd, 0x20, 1, 2, d, 2));
       },
       -1, NI("I2C_Read")},
      {SLOT(78, SetFineTone), [](C c, H hd) { return double(c.SetFineTone(hd, 1, 2, 3, 4)); }, -1, NI("SetFineTone")},
      {SLOT(79, ReservedFunction),
       [](C c, H) {
         uint8_t d[4] = {};
         return double(c.ReservedFunction(1, 2, 3, 4, d));
       },
       0, ""},
      {SLOT(80, IsExposing), [](C c, H hd) { return double(c.IsExposing(hd)); }, 0, ""},
      {SLOT(81, UpdateParameters), [](C c, H hd) { c.UpdateParameters(hd); return 0.0; }, 0, ""},
      {SLOT(82, GetFWVersion),
       [](C c, H hd) {
         uint8_t d[10] = {};
         return double(c.GetFWVersion(hd, d));
       },
       0, "ZELVIC|ZLVCAM|vendRXD|VendRequest c2\nZELVIC|ZLVBASE|GetFWVersion|FX2: Year Month Day 0 0 0", {0xC2}},
      {SLOT(83, SetGuideModeOnOff), [](C c, H hd) { return double(c.SetGuideModeOnOff(hd, 1)); }, -1,
       NI("SetGuideModeOnOff")},
      {SLOT(84, GeDDRBufferThreshold), [](C c, H) { return double(c.GeDDRBufferThreshold()); }, 0, ""},
      {SLOT(85, SetDarkGenerateOnOff), [](C c, H hd) { return double(c.SetDarkGenerateOnOff(hd, 1)); }, 0, ""},
      // The one read mode, the standard one.
      {SLOT(86, GetNumberOfReadModes),
       [](C c, H hd) {
         uint32_t n = 0;
         return double(c.GetNumberOfReadModes(hd, &n));
       },
       0, "ZELVIC|ZLVBASE|GetZELVICNumberOfReadModes|Total Support Modes 1"},
      {SLOT(87, GetReadModeResolution),
       [](C c, H hd) {
         uint32_t w = 0, h = 0;
         return double(c.GetReadModeResolution(hd, 0, &w, &h));
       },
       0, ""},
      {SLOT(88, GetReadModeName),
       [](C c, H hd) {
         char n[32] = {};
         return double(c.GetReadModeName(hd, 0, n));
       },
       0, ""},
      {SLOT(89, SetReadMode), [](C c, H hd) { return double(c.SetReadMode(hd, 0)); }, 0, ""},
      {SLOT(90, GetReadMode),
       [](C c, H hd) {
         uint32_t m = 0;
         return double(c.GetReadMode(hd, &m));
       },
       0, ""},
      {SLOT(91, GetReadingProgress), [](C c, H hd) { return c.GetReadingProgress(hd); }, 0, ""},
      // No frame source: no frame, and no success claimed.
      {SLOT(92, GetLiveFrame),
       [](C c, H hd) {
         uint32_t w = 0, h = 0, b = 0, ch = 0;
         uint8_t buf[16] = {};
         return double(c.GetLiveFrame(hd, &w, &h, &b, &ch, buf));
       },
       -1, ""},
      {SLOT(93, GetSingleFrame),
       [](C c, H hd) {
         uint32_t w = 0, h = 0, b = 0, ch = 0;
         uint8_t buf[16] = {};
         return double(c.GetSingleFrame(hd, &w, &h, &b, &ch, buf));
       },
       -1, ""},
      {SLOT(94, BurstModeStart), [](C c, H hd) { return double(c.BurstModeStart(hd, 5)); }, -1, NI("writeFPGA1")},
      {SLOT(95, BurstModeEnd), [](C c, H hd) { return double(c.BurstModeEnd(hd, 5)); }, -1, NI("BurstModeEnd")},
      {SLOT(96, EnableBurstCountFun), [](C c, H hd) { return double(c.EnableBurstCountFun(hd, true)); }, -1,
       NI("EnableBurstCountFun")},
      {SLOT(97, EnableBurstMode), [](C c, H hd) { return double(c.EnableBurstMode(hd, true)); }, -1,
       NI("EnableBurstMode")},
      {SLOT(98, ResetFrameCounter), [](C c, H hd) { return double(c.ResetFrameCounter(hd)); }, -1,
       NI("ResetFrameCounter")},
      {SLOT(99, SetBurstIDLE), [](C c, H hd) { return double(c.SetBurstIDLE(hd)); }, -1, NI("EnableBurstMode")},
      {SLOT(100, ReleaseBurstIDLE), [](C c, H hd) { return double(c.ReleaseBurstIDLE(hd)); }, -1, NI("EnableBurstMode")},
      {SLOT(101, GetDDR), [](C c, H hd) { return c.GetDDR(hd); }, 0, "ZELVIC|ZLVBASE|GetDDR|GetDDR 0"},
      // Not a libusb connection: the request cannot go out.
      {SLOT(102, SetDDR), [](C c, H hd) { return double(c.SetDDR(hd, 1)); }, -1, "ZELVIC|ZLVBASE|SetDDR|SetDDR 1.000000",
       {0xB9}},
  };
}

class ZlvBaseTest : public testing::Test {
 protected:
  void SetUp() override {
    SetZELVICLogLevel(4);
    EnableZELVICMessage(1);
  }
};

TEST_F(ZlvBaseTest, TableCoversEveryOperationSlotOnce) {
  std::set<int> slots;
  for (const SlotCase& c : SlotTable()) EXPECT_TRUE(slots.insert(c.slot).second) << c.name;
  EXPECT_EQ(slots.size(), 101u);
  EXPECT_EQ(*slots.begin(), 2);
  EXPECT_EQ(*slots.rbegin(), 102);
}

TEST_F(ZlvBaseTest, OperationsSitInTheirSlots) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "slot numbers are read with the x86-64 member pointer layout";
#endif
  for (const SlotCase& c : SlotTable()) EXPECT_EQ(c.vslot, c.slot) << c.name;
}

TEST_F(ZlvBaseTest, EachDefaultAnswersAndLogsItsLine) {
  for (const SlotCase& c : SlotTable()) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " " << c.name);
    auto cam = NewCamera();
    testing::internal::CaptureStderr();
    double r = c.call(**cam, kHandle);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(log, c.log.empty() ? c.log : c.log + "\n");
  }
}

TEST_F(ZlvBaseTest, BareCameraHasNoControl) {
  auto cam = NewCamera();
  for (int id = 0; id <= 62; ++id) {
    testing::internal::CaptureStderr();
    EXPECT_EQ((*cam)->IsChipHasFunction(static_cast<CONTROL_ID>(id)), -1) << id;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZELVIC|ZLVBASE|IsChipHasFunction|Not implemented\n") << id;
  }
}

TEST_F(ZlvBaseTest, DefaultsWithSideEffects) {
  {
    // A manual drive ends regulation even on a camera without a cooler.
    auto cam = NewCamera();
    (*cam)->targetTEMP = -10;
    testing::internal::CaptureStderr();
    EXPECT_EQ((*cam)->SetChipCoolPWM(kHandle, 50), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZELVIC|ZLVBASE|SetChipCoolPWM|Not implemented\n");
    EXPECT_EQ((*cam)->targetTEMP, -100.0);
    EXPECT_EQ((*cam)->currentPWM, 0.0);
  }
  struct Dark {
    double value;
    uint32_t stored;
  };
  for (const Dark& d : {Dark{1.0, 1}, Dark{0.0, 0}, Dark{0.5, 0}, Dark{2.0, 0}, Dark{NAN, 0}, Dark{-1.0, 0}}) {
    auto cam = NewCamera();
    (*cam)->darkgenerate = 7;
    EXPECT_EQ((*cam)->SetDarkGenerateOnOff(kHandle, d.value), 0);
    EXPECT_EQ((*cam)->darkgenerate, d.stored) << d.value;
  }
}

// Over an open camera (libusb connection, so the transfer layer sends), each
// default of the base class sends exactly the requests of its row.
TEST(ZlvBaseOnBus, DefaultsSendOnlyTheirOwnRequestsToAnOpenCamera) {
  sim::Bus bus;
  auto model = std::make_shared<sim::ScriptedModel>();
  sim::DeviceSpec spec;
  spec.idVendor = 0x1618;
  spec.idProduct = 0xC462;
  spec.model = model;
  bus.Add(spec);
  ASSERT_EQ(libusb_init(nullptr), 0);
  libusb_device** list = nullptr;
  libusb_device* usbdev = nullptr;
  ssize_t n = libusb_get_device_list(nullptr, &list);
  for (ssize_t i = 0; i < n; i++) {
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(list[i], &d);
    if (d.idProduct == spec.idProduct) usbdev = libusb_ref_device(list[i]);
  }
  libusb_free_device_list(list, 1);
  ASSERT_NE(usbdev, nullptr);
  ZLVBASE opener;
  opener.usbtype = 3;
  void* handle = nullptr;
  ASSERT_EQ(opener.openCamera(usbdev, &handle), 0);

  EnableZELVICMessage(0);
  for (const SlotCase& c : SlotTable()) {
    model->ClearLog();
    auto cam = NewCamera();
    (*cam)->usbtype = 3;
    // A default that closes its handle gets one of its own.
    libusb_device_handle* own = nullptr;
    if (c.closes) {
      ASSERT_EQ(libusb_open(usbdev, &own), 0);
    }
    c.call(**cam, c.closes ? own : handle);
    std::vector<uint8_t> sent;
    for (const sim::Request& r : model->Log()) sent.push_back(r.setup.bRequest);
    EXPECT_EQ(sent, c.sent) << "slot " << c.slot << " " << c.name;
  }
  EnableZELVICMessage(1);
  // The camera does see a request that is really sent.
  model->ClearLog();
  uint8_t one = 1;
  opener.vendTXD_Ex(handle, 0xB9, 0, 0x1E, &one, 1);
  EXPECT_EQ(model->Count(sim::Match::ControlOut(0xB9)), 1u);

  opener.closeCamera(handle);
  libusb_unref_device(usbdev);
  libusb_exit(nullptr);
  EXPECT_EQ(bus.UnknownIoctls(), 0u);
}

// Each getter reads its own member, not a neighbour.
TEST_F(ZlvBaseTest, GettersReturnTheirMembers) {
  auto cam = NewCamera();
  ZLVBASE& c = **cam;
  c.camred2green = 1.5;
  c.camblue2green = 2.5;
  c.camgreen = 3.5;
  c.camtime = 4.5;
  c.camgain = 5.5;
  c.camoffset = 6.5;
  c.zelvicspeed = 7;
  c.usbtraffic = 8;
  c.cambits = 9;
  c.currentTEMP = -10.5;
  c.currentPWM = 11.5;
  c.targetTEMP = -12.5;
  c.camhumidity = 13.5;
  c.ddrvalue = 14;
  c.readp = 31;
  c.totalp = 200;
  struct Get {
    const char* name;
    std::function<double()> call;
    double value;
    const char* log;
  };
  const Get gets[] = {
      {"GetChipWBRed", [&] { return c.GetChipWBRed(); }, 1.5, ""},
      {"GetChipWBBlue", [&] { return c.GetChipWBBlue(); }, 2.5, ""},
      {"GetChipWBGreen", [&] { return c.GetChipWBGreen(); }, 3.5, ""},
      {"GetChipExposeTime", [&] { return c.GetChipExposeTime(); }, 4.5,
       "ZELVIC|ZLVBASE|GetChipExposeTime|GetChipExposeTime 4.500000\n"},
      {"GetChipGain", [&] { return c.GetChipGain(); }, 5.5, "ZELVIC|ZLVBASE|GetChipGain|GetChipGain 5.500000\n"},
      {"GetChipOffset", [&] { return c.GetChipOffset(); }, 6.5,
       "ZELVIC|ZLVBASE|GetChipOffset|GetChipOffset 6.500000\n"},
      {"GetChipSpeed", [&] { return c.GetChipSpeed(); }, 7, "ZELVIC|ZLVBASE|GetChipSpeed|GetChipSpeed 7\n"},
      {"GetChipUSBTraffic", [&] { return c.GetChipUSBTraffic(); }, 8,
       "ZELVIC|ZLVBASE|GetChipUSBTraffic|GetChipUSBTraffic 8\n"},
      {"GetChipBitsMode", [&] { return c.GetChipBitsMode(); }, 9, "ZELVIC|ZLVBASE|GetChipBitsMode|GetChipBitsMode 9\n"},
      {"GetChipChannels", [&] { return c.GetChipChannels(); }, 1, ""},
      {"GetChipCoolTemp", [&] { return c.GetChipCoolTemp(kHandle); }, -10.5, ""},
      {"GetChipCoolPWM", [&] { return c.GetChipCoolPWM(); }, 11.5, ""},
      {"GetChipCoolTarpgetTemp", [&] { return c.GetChipCoolTarpgetTemp(); }, -12.5, ""},
      {"GetChipHumidity", [&] { return c.GetChipHumidity(kHandle); }, 13.5,
       "ZELVIC|ZLVBASE|GetChipHumidity|Not implemented\n"},
      {"GetDDR", [&] { return c.GetDDR(kHandle); }, 14, "ZELVIC|ZLVBASE|GetDDR|GetDDR 14\n"},
      {"GetReadingProgress", [&] { return c.GetReadingProgress(kHandle); }, 15, ""},
  };
  for (const Get& g : gets) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.call(), g.value) << g.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), g.log) << g.name;
  }
}

TEST_F(ZlvBaseTest, FrameBufferSizeFollowsGeometryAndColour) {
  struct Case {
    uint8_t colour;
    uint32_t w, h;
    uint32_t bytes;
  };
  const Case cases[] = {{0, 1280, 960, 2925600}, {1, 1280, 960, 4388400}, {0, 0, 0, 20000}, {1, 0, 0, 30000}};
  for (const Case& c : cases) {
    auto cam = NewCamera();
    (*cam)->IsColor = c.colour;
    (*cam)->ccdimagew = c.w;
    (*cam)->ccdimageh = c.h;
    testing::internal::CaptureStderr();
    EXPECT_EQ((*cam)->GetChipMemoryLength(), c.bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZELVIC|ZLVBASE|GetChipMemoryLength|GetChipMemoryLength " +
                                                          std::to_string(c.bytes) + " IsColor " +
                                                          std::to_string(c.colour) + "\n");
  }
}

TEST_F(ZlvBaseTest, HostFrameLengthHoldsA16BitDebayeredFrame) {
  EnableZELVICMessage(0);
  struct Case {
    uint8_t colour;
    uint32_t w, h;
    uint32_t bytes;
  };
  // Mono: the frame-buffer length; colour: at least w x h x 3 channels x 2 bytes.
  const Case cases[] = {{0, 1280, 960, 2925600}, {1, 1280, 960, 7372800}, {1, 0, 0, 30000}, {1, 10, 10, 36300}};
  for (const Case& c : cases) {
    auto cam = NewCamera();
    (*cam)->IsColor = c.colour;
    (*cam)->ccdimagew = c.w;
    (*cam)->ccdimageh = c.h;
    EXPECT_EQ((*cam)->GetHostFrameLength(), c.bytes) << c.w << "x" << c.h << " colour " << int(c.colour);
  }
}

TEST_F(ZlvBaseTest, FrameBuffersAreAllocatedOnceZeroedAndFreedByTheDestructor) {
  EnableZELVICMessage(0);
  auto cam = NewCamera();
  ZLVBASE& c = **cam;
  c.IsColor = 0;
  c.ccdimagew = 1280;
  c.ccdimageh = 960;
  ASSERT_EQ(c.InitRawRoiArray(0), 0);
  ASSERT_NE(c.rawarray, nullptr);
  ASSERT_NE(c.roiarray, nullptr);
  EXPECT_NE(c.rawarray, c.roiarray);
  // The whole length is usable (the sanitizer build checks the bounds).
  const uint32_t n = c.GetChipMemoryLength();
  EXPECT_EQ(c.rawarray[0] | c.rawarray[n - 1] | c.roiarray[0] | c.roiarray[n - 1], 0);
  uint8_t* raw = c.rawarray;
  c.rawarray[n - 1] = 1;
  EXPECT_EQ(c.InitRawRoiArray(0), 0);
  EXPECT_EQ(c.rawarray, raw);
  EXPECT_EQ(c.rawarray[n - 1], 1);
  // Destroyed through the base pointer of the driver hierarchy: the leak
  // checker of the sanitizer build sees any buffer left behind.
  ZLVCAM* base = new ZLVBASE();
  static_cast<ZLVBASE*>(base)->InitRawRoiArray(0);
  delete base;
}

// Every member starts from its documented value, even over memory that held
// something else.
TEST_F(ZlvBaseTest, EveryMemberStartsFromItsInitialValue) {
  auto cam = NewCamera();
  ZLVBASE& c = **cam;
  struct M {
    const char* name;
    double value;
    double expected;
  };
#define MEMBER(m, v) \
  M { #m, static_cast<double>(c.m), static_cast<double>(v) }
  const M members[] = {
      MEMBER(IsColor, 1), MEMBER(camtype, 0), MEMBER(camx, 0), MEMBER(camy, 0), MEMBER(camxbin, 1),
      MEMBER(camybin, 1), MEMBER(cambits, 16), MEMBER(camchannels, 1), MEMBER(usbtraffic, 30),
      MEMBER(zelvicspeed, 0), MEMBER(remainexptime, -1.0), MEMBER(remainstarttime, 0), MEMBER(remaincounting, 0),
      MEMBER(camtime, 0), MEMBER(camgain, 0), MEMBER(camoffset, 130.0), MEMBER(camred2green, 0),
      MEMBER(camblue2green, 0), MEMBER(camgreen, 0), MEMBER(roixstart, 0), MEMBER(roiystart, 0),
      MEMBER(roixsize, 0), MEMBER(roiysize, 0), MEMBER(unbinroixstart, 0), MEMBER(unbinroiystart, 0),
      MEMBER(unbinroixsize, 0), MEMBER(unbinroiysize, 0), MEMBER(overScanStartX, 0), MEMBER(overScanStartY, 0),
      MEMBER(overScanSizeX, 0), MEMBER(overScanSizeY, 0), MEMBER(onlyStartX, 0), MEMBER(onlyStartY, 0),
      MEMBER(onlySizeX, 0), MEMBER(onlySizeY, 0), MEMBER(ccdchipw, 0), MEMBER(ccdchiph, 0), MEMBER(ccdimagew, 0),
      MEMBER(ccdimageh, 0), MEMBER(ccdpixelw, 0), MEMBER(ccdpixelh, 0), MEMBER(lastx, 0), MEMBER(lasty, 0),
      MEMBER(lastxsize, 0), MEMBER(lastysize, 0), MEMBER(lastcambits, 0), MEMBER(lastcamxbin, 0),
      MEMBER(lastcamybin, 0), MEMBER(chipoutputx, 0), MEMBER(chipoutputy, 0), MEMBER(chipoutputsizex, 0),
      MEMBER(chipoutputsizey, 0), MEMBER(chipoutputbits, 8), MEMBER(targetTEMP, -100.0), MEMBER(currentTEMP, 0),
      MEMBER(currentPWM, 0), MEMBER(currentmV, 0), MEMBER(tempreadphase, 1), MEMBER(tempcontrolphase, 1),
      MEMBER(flagtempauto, 0), MEMBER(piderr0, 0), MEMBER(piderr2, 0), MEMBER(piderr1, 0), MEMBER(pidP, 0),
      MEMBER(pidI, 0), MEMBER(pidD, 0), MEMBER(flagquit, 0), MEMBER(readprogress, 0), MEMBER(badframenum, 0),
      MEMBER(isexposureupdate, 0), MEMBER(isgainupdate, 0), MEMBER(iswbupdate, 0), MEMBER(isoffsetupdate, 0),
      MEMBER(isbitsupdate, 0), MEMBER(isspeedupdate, 0), MEMBER(isresolutionupdate, 0), MEMBER(istrafficupdate, 0),
      MEMBER(streammode, 0), MEMBER(cfworder, '0'), MEMBER(lastcfworder, '0'), MEMBER(isReadoutData, 0),
      MEMBER(camhumidity, 0), MEMBER(debayeronoff, 0), MEMBER(bayerpattern, 0), MEMBER(isconnected, 0),
      MEMBER(resolutionmode, 0), MEMBER(darkgenerate, 0), MEMBER(is_superspeed, 0), MEMBER(gpsonoff, 0),
      MEMBER(cambrightness, 0), MEMBER(camcontrast, 0), MEMBER(camgamma, 1.0), MEMBER(camampv, 0),
      MEMBER(defaultgain, 0), MEMBER(defaultoffset, 0), MEMBER(outputdataactualbits, 0),
      MEMBER(outputdataalignment, 0), MEMBER(ddrvalue, 0), MEMBER(lpmode, 0), MEMBER(camviewmode, 0),
      MEMBER(vcamonoff, 0), MEMBER(ignoreoverscan, 0), MEMBER(focusmode, 0), MEMBER(tempcontrolbusy, 0),
      MEMBER(islive, 0), MEMBER(exposurestate, 0), MEMBER(screenstretchb, 0), MEMBER(screenstretchw, 65535),
      MEMBER(isfx3, 0), MEMBER(guideportonoff, 0), MEMBER(dechiprownoise, 0), MEMBER(ddrbuffercap, 0),
      MEMBER(lastcfwtime, -1), MEMBER(lasttargetTEMP, -100.0), MEMBER(lastPWM, -100.0), MEMBER(lastTEMP, 0),
      MEMBER(camthread, 0), MEMBER(skipframes, 0), MEMBER(readnum, 0),
      // The transfer layer below keeps its own defaults.
      MEMBER(usbtype, 1), MEMBER(epbulkin, 0x82), MEMBER(epout, 0x01), MEMBER(epintin, 0x81), MEMBER(intreadlen, 4),
      MEMBER(readp, 0), MEMBER(totalp, 0),
  };
#undef MEMBER
  for (const M& m : members) EXPECT_EQ(m.value, m.expected) << m.name;
  EXPECT_EQ(c.rawarray, nullptr);
  EXPECT_EQ(c.roiarray, nullptr);
  size_t nonzero_gps = 0;
  for (uint8_t b : c.gpsarray) nonzero_gps += b != 0;
  EXPECT_EQ(nonzero_gps, 0u);
  size_t not_identity = 0;
  for (int32_t i = 0; i < ZLVBASE_LUT_SIZE; ++i) not_identity += c.lut[i] != i;
  EXPECT_EQ(not_identity, 0u);
  EXPECT_EQ(sizeof c.gpsarray + sizeof c.lut, 372144u);
}

}  // namespace
