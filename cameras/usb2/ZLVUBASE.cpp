/*
 * Holds what the cameras share: control tables keyed by camera type, the set-up sequence, guide
 * pulses, stream start and stop, and frame reading. Set-up and both exposure starts push stored
 * fields such as camtime and camgain back through the virtual setters, so a setting has to be in
 * its field before an exposure begins. StartStream then starts transfers of the current geometry,
 * and ReadFrame takes one transfer through rawarray and roiarray to the host's buffer. flagquit is
 * 1 while no exposure is running, and islive tells whether a stream is up; the stop methods reset
 * both and clear the window cache.
 */
#include "ZLVUBASE.h"

#include <algorithm>
#include <cstring>

#include "CMOSDLL.h"
#include "ZLVLOG.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVUBASE";

// The camera types of the shared tables, in bit order.
constexpr uint32_t kTypes[] = {3001, 3002, 3003, 3008, 3011, 3014, 3015, 3016};
// Each bit is the position of the type in kTypes, because TypeBit shifts 1 by that position: 3008
// sits at position 3 and gives 8, which is k3008. A type added to one list has to be added at the
// same place in the other, and kAll widened to cover it.
enum : uint32_t {
  k3001 = 1u << 0,
  k3002 = 1u << 1,
  k3003 = 1u << 2,
  k3008 = 1u << 3,
  k3011 = 1u << 4,
  k3014 = 1u << 5,
  k3015 = 1u << 6,
  k3016 = 1u << 7,
  kAll = 0xFF,
  kColour = k3003 | k3008 | k3011 | k3015,
  kAdjust = kAll & ~k3016,
};

// Which types have a control; CAM_BAYERPATTERN answers the pattern code.
constexpr ZLVUBASE::ControlRow kAvailable[] = {
    {CONTROL_BRIGHTNESS, kAdjust},  {CONTROL_CONTRAST, kAdjust},    {CONTROL_GAMMA, kAdjust},
    {CONTROL_WBRED, kColour},       {CONTROL_WBBLUE, kColour},      {CONTROL_WBGREEN, kColour},
    {CAM_ISCOLOR, kColour},         {CONTROL_GAIN, kAll},           {CONTROL_EXPOSETIME, kAll},
    {CONTROL_SPEED, kAll},          {CONTROL_USBTRAFFIC, kAll},     {CONTROL_GUIDEPORT, kAll},
    {CAM_BIN1X1MODE, kAll},         {CAM_BIN2X2MODE, kAll},         {CAM_OUTPUT8BIT, kAll},
    {CONTROL_VCAMONOFF, kAll},      {CAM_SINGLEMODE, kAll},         {CAM_LIVEMODE, kAll},
    {CONTROL_OFFSET, k3002 | k3003}, {CAM_CHIPTEMPSENSOR, k3002 | k3003},
    {CONTROL_BITSMODE, k3002 | k3003 | k3008 | k3011 | k3014},
    {CAM_OUTPUT16BIT, k3002 | k3003 | k3008 | k3011 | k3014},
    {CONTROL_GUIDEMODE, k3002 | k3003 | k3008 | k3011 | k3014},
    {CONTROL_DEROWNOISE, k3001},    {CAM_BAYERPATTERN, kColour},    {CONTROL_ID31, k3002},
};

// The range of a control for some types (ZLVUBASE::RangeRow).
constexpr ZLVUBASE::RangeRow kRanges[] = {
    {CONTROL_BRIGHTNESS, kAdjust, -1.0, 1.0, 0.1, true},
    {CONTROL_CONTRAST, kAdjust, -1.0, 1.0, 0.1, true},
    {CONTROL_WBRED, k3008 | k3011, 0, 150, 1, true},
    {CONTROL_WBBLUE, k3008 | k3011, 0, 150, 1, true},
    {CONTROL_WBGREEN, k3008 | k3011, 0, 150, 1, true},
    {CONTROL_WBRED, k3003, 0, 127, 1, true},
    {CONTROL_WBBLUE, k3003, 0, 127, 1, true},
    {CONTROL_WBGREEN, k3003, 0, 127, 1, true},
    {CONTROL_WBRED, k3015, 50, 200, 1, true},
    {CONTROL_WBBLUE, k3015, 50, 200, 1, true},
    {CONTROL_WBGREEN, k3015, 50, 200, 1, true},
    {CONTROL_GAMMA, kAdjust, 0, 2.0, 0.1, true},
    {CONTROL_GAIN, k3001 | k3011 | k3015, 0, 100, 1, true},
    {CONTROL_GAIN, k3008 | k3016, 1, 100, 1, true},
    {CONTROL_GAIN, k3002, 1, 29, 1, true},
    {CONTROL_GAIN, k3003, 1, 22, 1, true},
    {CONTROL_GAIN, k3014, 0, 66, 1, true},
    {CONTROL_OFFSET, k3002 | k3003 | k3016, 1, 512, 1, true},
    {CONTROL_EXPOSETIME, kAll, 1, 3600000000.0, 1, true},
    {CONTROL_SPEED, kAll, 0, 2, 1, true},
    {CONTROL_BITSMODE, k3002 | k3003 | k3008 | k3016, 0, 0, 0, false},
    {CONTROL_USBTRAFFIC, k3011 | k3015, 0, 60, 1, true},
    {CONTROL_USBTRAFFIC, kAll, 0, 255, 1, true},
};

// Request value and index of the guide directions 0..3.
struct GuideLine {
  uint16_t value, index;
};
// Directions 0 and 3 share value 1, and 1 and 2 share value 2; the index tells the two of a pair
// apart. Send2GuiderPort ends a pulse with the same value and index 0, so both directions of a
// pair end with the same request.
constexpr GuideLine kGuideLines[] = {{1, 0x80}, {2, 0x40}, {2, 0x20}, {1, 0x10}};

}  // namespace

ZLVUBASE::ZLVUBASE() {
  ZlvLog(4, kFile, "ZLVUBASE", "ZLVUBASE");
  islive = 0;
  skipframes = 0;
  badframenum = 0;
  // No exposure is running yet. With 0 here the first BeginSingleExposure would return early and
  // never start the stream.
  flagquit = 1;
  guideportonoff = 1;
  expand8to16 = 1;
}

ZLVUBASE::~ZLVUBASE() { ZlvLog(4, kFile, "~ZLVUBASE", "~ZLVUBASE"); }

// An unknown type gives 0, which matches no row's type mask, so Availability and RangeOf both
// answer -1 for it.
uint32_t ZLVUBASE::TypeBit(uint32_t type) {
  for (size_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; i++)
    if (kTypes[i] == type) return 1u << i;
  return 0;
}

// Forgets the window and depth that KeepWindow noted, but leaves the noted binning. It runs
// whenever the stream is stopped for good or the camera is closed.
void ZLVUBASE::ClearResolutionCache() { lastx = lasty = lastxsize = lastysize = lastcambits = 0; }

// Starts transfers for the current output size and depth. The two library calls report success
// differently: InitAsyZCamLive with 0, BeginAsyZCamLive with 1. Any failure leaves islive at 0, so
// BeforeFrameRead does not try to restart the stream on later reads.
int32_t ZLVUBASE::StartStream(void* handle) {
  const uint64_t len = WireFrameBytes();
  // A frame the frame buffer cannot take is never streamed. InitAsyZCamLive
  // restarts a running stream only when the geometry changed.
  if (len == 0 || len > 0x7FFFFFFFu || len > GetChipMemoryLength() ||
      InitAsyZCamLive(handle, static_cast<int32_t>(chipoutputsizex), static_cast<int32_t>(chipoutputsizey),
                      static_cast<int32_t>(cambits), static_cast<int32_t>(len)) != 0 ||
      BeginAsyZCamLive(handle) != 1) {
    ZlvLog(4, kFile, "StartStream", "the stream of %dx%d %d-bit frames did not start", chipoutputsizex,
           chipoutputsizey, cambits);
    islive = 0;
    return -1;
  }
  // The geometry is noted only once the stream runs, so these fields describe the last stream that
  // started and not one that was refused.
  streamx = chipoutputsizex;
  streamy = chipoutputsizey;
  streambits = cambits;
  islive = 1;
  return 0;
}

// The sensor sends the high byte first: bytes 0x12 and 0x34 give 0x1234. When the request fails,
// the caller's value is left untouched, so the result has to be tested before the value is used.
bool ZLVUBASE::ReadSensor(void* handle, uint16_t reg, uint16_t* value) {
  uint8_t b[2] = {0, 0};
  if (vendRXD_Ex(handle, 0xB7, 0, reg, b, 2) != 0) return false;
  *value = static_cast<uint16_t>(b[0] << 8 | b[1]);
  return true;
}

void ZLVUBASE::FitWindowToFrame(const char* file) {
  const char* F = "SetChipResolution";
  ZlvLog(4, file, F, "chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d", chipoutputx, chipoutputy,
         chipoutputsizex, chipoutputsizey);
  ZlvLog(4, file, F, "roixstart=%d roiystart=%d roixsize=%d roiysize=%d", roixstart, roiystart, roixsize, roiysize);
  // Each axis is checked on its own, with 64-bit sums so that a huge start cannot wrap round and
  // pass. A window that sticks out is not clipped but replaced by the full axis: with an output
  // width of 1280, start 1000 and size 400 become start 0 and size 1280.
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex) {
    ZlvLog(4, file, F, "roixstart %d + roixsize %d > chipoutputsizex %d", roixstart, roixsize, chipoutputsizex);
    roixstart = 0;
    roixsize = chipoutputsizex;
  }
  if (static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    ZlvLog(4, file, F, "roiystart %d + roiysize %d > chipoutputsizey %d", roiystart, roiysize, chipoutputsizey);
    roiystart = 0;
    roiysize = chipoutputsizey;
  }
}

int32_t ZLVUBASE::DisConnectCamera(void* handle) {
  // The transfers have to end before the handle they use is closed.
  if (islive == 1) StopAsyZCamLive(handle);
  closeCamera(handle);
  ClearResolutionCache();
  ZlvLog(4, kFile, "DisConnectCamera", "DisConnectCamera");
  return 0;
}

// The speed comes first, and a failure there ends the set-up before InitCmos runs. The stored
// settings follow InitCmos, so that they land on top of the register values it leaves.
int32_t ZLVUBASE::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "ZLVUBASE InitChipRegs");
  uint8_t none[4] = {0, 0, 0, 0};
  vendTXD(handle, 0xC1, none, 4);
  int32_t r = SetChipSpeed(handle, zelvicspeed);
  if (r != 0) return r;
  InitCmos(handle);
  return SetUpSettings(handle, kFile, true, false);
}

// Sends the stored settings in a fixed order, starting with the full camx by camy window and
// ending with the gain. With allBalances set, the three white balances are sent without asking
// IsChipHasFunction; the offset is asked about even when the caller wants it sent.
int32_t ZLVUBASE::SetUpSettings(void* handle, const char* file, bool offset, bool allBalances) {
  const char* F = "InitChipRegs";
  int32_t r;
  // Each step that fails ends the set-up with its result and its line.
  auto step = [&](int32_t result, const char* text) {
    if (result != 0) ZlvLog(4, file, F, "%s", text);
    return result;
  };
  auto has = [&](CONTROL_ID id) { return allBalances || IsChipHasFunction(id) == 0; };
  if ((r = step(SetChipResolution(handle, 0, 0, camx, camy), "InitChipRegs SetChipResolution error")) != 0) return r;
  if ((r = step(SetChipUSBTraffic(handle, usbtraffic), "InitChipRegs SetChipUSBTraffic error")) != 0) return r;
  if ((r = step(SetChipExposeTime(handle, camtime), "InitChipRegs SetChipExposeTime error")) != 0) return r;
  if (offset && IsChipHasFunction(CONTROL_OFFSET) == 0 &&
      (r = step(SetChipOffset(handle, camoffset), "InitChipRegs SetChipOffset error")) != 0)
    return r;
  if ((r = step(SetChipBitsMode(handle, cambits), "InitChipRegs SetChipBitsMode error")) != 0) return r;
  if (has(CONTROL_WBRED) && (r = step(SetChipWBRed(handle, camred2green), "InitChipRegs SetChipWBRed error")) != 0)
    return r;
  if (has(CONTROL_WBGREEN) && (r = step(SetChipWBGreen(handle, camgreen), "InitChipRegs SetChipWBGreen error")) != 0)
    return r;
  if (has(CONTROL_WBBLUE) &&
      (r = step(SetChipWBBlue(handle, camblue2green), "InitChipRegs SetChipWBBlue error")) != 0)
    return r;
  return step(SetChipGain(handle, camgain), "InitChipRegs SetChipGain error");
}

// Sends the stored settings again just before a stream starts, stopping at the first setter that
// fails. Resolution, offset and bit depth are not part of it, so they keep what was last applied.
int32_t ZLVUBASE::ReSetParams2cam(void* handle) {
  ZlvLog(4, kFile, "ReSetParams2cam", "ReSetParams2cam");
  int32_t r;
  if ((r = SetChipUSBTraffic(handle, usbtraffic)) != 0) return r;
  if ((r = SetChipSpeed(handle, zelvicspeed)) != 0) return r;
  if ((r = SetChipExposeTime(handle, camtime)) != 0) return r;
  if (IsChipHasFunction(CONTROL_WBRED) == 0 && (r = SetChipWBRed(handle, camred2green)) != 0) return r;
  if (IsChipHasFunction(CONTROL_WBGREEN) == 0 && (r = SetChipWBGreen(handle, camgreen)) != 0) return r;
  if (IsChipHasFunction(CONTROL_WBBLUE) == 0 && (r = SetChipWBBlue(handle, camblue2green)) != 0) return r;
  return SetChipGain(handle, camgain);
}

int32_t ZLVUBASE::IsChipHasFunction(CONTROL_ID id) {
  if (id == CONTROL_BRIGHTNESS)
    OutputDebugPrintf(4, "ZELVIC | ZLVUBASE | IsChipHasFunction | CONTROL_BRIGHTNESS camtype = %d", camtype);
  if (id == CONTROL_CONTRAST)
    OutputDebugPrintf(4, "ZELVIC | ZLVUBASE | IsChipHasFunction | CONTROL_CONTRAST camtype = %d", camtype);
  if (id == CONTROL_GAMMA)
    OutputDebugPrintf(4, "ZELVIC | ZLVUBASE | IsChipHasFunction | CONTROL_GAMMA camtype = %d", camtype);
  return Availability(kAvailable, TypeBit(camtype), id);
}

// The first row with the id decides, so a second row for the same id would never be reached.
// Absent gives -1 and present gives 0, except that CAM_BAYERPATTERN gives the pattern code, which
// may be other than 0. Through listed a caller can tell an id the table lacks from one that is
// refused for this type.
int32_t ZLVUBASE::Availability(ControlRows rows, uint32_t bit, CONTROL_ID id, bool* listed) const {
  if (listed != nullptr) *listed = false;
  for (const ControlRow* a = rows.first; a != rows.first + rows.count; a++) {
    if (a->id != id) continue;
    if (listed != nullptr) *listed = true;
    if ((a->types & bit) == 0) return -1;
    return id == CAM_BAYERPATTERN ? static_cast<int32_t>(bayerpattern) : 0;
  }
  return -1;
}

int32_t ZLVUBASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  // Ids up to 10 and id 12 are looked up without a log line.
  if (id == 11 || id > 12) ZlvLog(4, "CHATTY_ZLVUBASE", "GetControlMinMaxStepValue", "GetControlMinMaxStepValue");
  return RangeOf(kRanges, TypeBit(camtype), id, min, max, step);
}

// Unlike Availability, this goes on past rows of other types, so one id can have several ranges
// and the narrower row must stand first. For CONTROL_USBTRAFFIC, type 3011 meets the row ending at
// 60 before the general one ending at 255; with the rows swapped it would get 255.
int32_t ZLVUBASE::RangeOf(RangeRows rows, uint32_t bit, CONTROL_ID id, double* min, double* max, double* step,
                          bool* listed) {
  if (listed != nullptr) *listed = false;
  for (const RangeRow* r = rows.first; r != rows.first + rows.count; r++) {
    if (r->id != id) continue;
    if (listed != nullptr) *listed = true;
    if ((r->types & bit) == 0) continue;
    // Such a row only says that the control exists: the answer is 0, the outputs stay as they
    // were, and null pointers are accepted.
    if (!r->writes) return 0;
    if (min == nullptr || max == nullptr || step == nullptr) return -1;
    *min = r->min;
    *max = r->max;
    *step = r->step;
    return 0;
  }
  return -1;
}

int32_t ZLVUBASE::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  ZlvLog(4, kFile, "SetChipBinMode", "SetChipBinMode %d %d", wbin, hbin);
  return ApplyBinMode(kFile, wbin, hbin);
}

// Only 2x2 has a case of its own. Other requests fall back to 1x1 and still return 0: 3x3 gives
// key 33, matches nothing and sets both bins to 1. The binning really in use therefore has to be
// read from camxbin and camybin, not from the result.
int32_t ZLVUBASE::ApplyBinMode(const char* file, uint32_t wbin, uint32_t hbin) {
  const char* F = "SetChipBinMode";
  const uint64_t key = static_cast<uint64_t>(wbin) * 10 + hbin;
  if (key == 22) {
    const int32_t a = IsChipHasFunction(CAM_BIN2X2MODE);
    if (a != 0) {
      ZlvLog(4, file, F, "IsChipHasFunction(CAM_BIN2X2MODE) ?");
      return a;
    }
    camxbin = camybin = 2;
    return 0;
  }
  const int32_t a = IsChipHasFunction(CAM_BIN1X1MODE);
  if (a != 0) {
    if (key == 11)
      ZlvLog(4, file, F, "IsChipHasFunction(CAM_BIN1X1MODE) ?");
    else
      ZlvLog(4, file, F, "the settings not support,using the defaut binmode %d%d", wbin, hbin);
    return a;
  }
  camxbin = camybin = 1;
  return 0;
}

// Switches the line on, waits and switches it off. The ending request goes out even when the first
// one failed, so a line is not left on by an early return, and the result is nonzero if either
// failed. A direction above 3 sends value 0 and index 0 but still waits.
int32_t ZLVUBASE::Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) {
  ZlvLog(4, kFile, "Send2GuiderPort", "Send2GuiderPort");
  const GuideLine line = direction < 4 ? kGuideLines[direction] : GuideLine{0, 0};
  uint8_t zero[2] = {0, 0};
  const int32_t on = vendTXD_Ex(handle, 0xC0, line.value, line.index, zero, 2);
  // The caller is held for the whole pulse.
  zlvtime::SleepMs(ms);
  uint8_t end[2] = {0, 0};
  const int32_t off = vendTXD_Ex(handle, 0xC0, line.value, 0, end, 2);
  return on | off;
}

int32_t ZLVUBASE::SetFocusSetting(void*, uint32_t x, uint32_t y) {
  ZlvLog(4, kFile, "SetFocusSetting", "SetFocusSetting focusCenterX=%d focusCenterY=%d", x, y);
  FocusStrip(728, 512, y);
  return 0;
}

// Sets a strip of 200 rows around centery, pushed back inside the frame at the edges. With a
// height of 512, centre 300 starts at row 200, centre 450 at 312 and centre 50 at 0. The height
// must be at least 200, or the unsigned height - 200 wraps. The binning goes back to 1x1 because
// the strip is counted in unbinned pixels.
void ZLVUBASE::FocusStrip(uint32_t width, uint32_t height, uint32_t centery) {
  roixstart = 0;
  roixsize = width;
  roiysize = 200;
  if (static_cast<uint64_t>(centery) + 100 > height)
    roiystart = height - 200;
  else
    roiystart = centery < 100 ? 0 : centery - 100;
  camxbin = camybin = 1;
  camx = width;
  camy = height;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
}

// Stores the balance first, then sets the unchanged gain again, since a model may work the balance
// into its gain registers, as ZLVU07_C::SetChipGain does for red and blue.
int32_t ZLVUBASE::BalanceThenGain(void* handle, double* balance, double v) {
  *balance = v;
  SetChipGain(handle, camgain);
  return 0;
}

// Sets a temporary exposure on the sensor while camtime keeps the host's value. The sensor stays
// at the short time until SetChipExposeTime is next called, for instance by ReSetParams2cam.
void ZLVUBASE::ExposeBriefly(void* handle, double us) {
  const double keep = camtime;
  SetChipExposeTime(handle, us);
  camtime = keep;
}

// Notes a window that has been applied, both as the current one and as the last one requested. Bit
// depth and binning are copied from their fields, so those must already hold the values that go
// with this window. The whole window counts as image, with no overscan.
void ZLVUBASE::KeepWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  lastx = winx = x;
  lasty = winy = y;
  lastxsize = winxsize = xsize;
  lastysize = winysize = ysize;
  lastcambits = cambits;
  lastcamxbin = camxbin;
  lastcamybin = camybin;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  onlyStartX = onlyStartY = 0;
  onlySizeX = xsize;
  onlySizeY = ysize;
}

// Keeps three things in step: the transfer depth in cambits, the sample depth in chipoutputbits,
// and whether ReadFrame widens. A 16-bit request in single-frame mode with the guide setting on
// gives 8, 8 and widening; otherwise it gives 16, 12 and none. Any other request, 10 for instance,
// ends as plain 8-bit.
int32_t ZLVUBASE::SendBitsMode(void* handle, const char* file, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  uint8_t depth = 0;
  if (bits == 16 && guideportonoff == 1 && streammode == 0) {
    // 8-bit transfers, widened to 16 bits by the single-frame path.
    expand8to16 = 1;
    cambits = chipoutputbits = 8;
    ZlvLog(4, file, F, "16bits mode, Guide On");
  } else if (bits == 16) {
    expand8to16 = 0;
    cambits = 16;
    chipoutputbits = 12;
    depth = 1;
    ZlvLog(4, file, F, "16bits mode");
  } else {
    expand8to16 = 0;
    cambits = chipoutputbits = 8;
    if (bits == 8) ZlvLog(4, file, F, "8bits mode");
  }
  const int32_t r = vendTXD(handle, 0xCD, &depth, 1);
  if (r != 0) ZlvLog(4, file, F, "vendTXD");
  return r;
}

int32_t ZLVUBASE::SetStreamMode(void*, uint8_t mode) {
  ZlvLog(4, kFile, "SetStreamMode", "SetStreamMode %d", mode);
  // Every value but 1 means single-frame mode. SendBitsMode reads streammode, so the mode has to
  // be set before the bit depth for the right transfer to be chosen.
  streammode = mode == 1 ? 1 : 0;
  return 0;
}

int32_t ZLVUBASE::SetGuideModeOnOff(void* handle, double on) {
  if (streammode != 0) return 0;
  // Changed before the bit depth is applied again, because SendBitsMode chooses between 8-bit and
  // 16-bit transfers by this field. In live mode the method has already returned and the field
  // keeps its value.
  guideportonoff = on == 1.0 ? 1 : 0;
  // A camera that widens 8-bit transfers stores 8 bits while the 16 bits
  // asked for stay in effect: those are what is applied again.
  SetChipBitsMode(handle, expand8to16 == 1 ? 16 : cambits);
  return 0;
}

int32_t ZLVUBASE::CancelExposing(void* handle) {
  ZlvLog(4, kFile, "CancelExposing", "ZLVUBASE CancelExposing");
  StopAsyZCamLive(handle);
  islive = 0;
  // Lets the next BeginSingleExposure start a new stream instead of returning early.
  flagquit = 1;
  ClearResolutionCache();
  return 0;
}

int32_t ZLVUBASE::CancelExposingAndReadout(void* handle) {
  ZlvLog(4, kFile, "CancelExposingAndReadout", "ZLVUBASE CancelExposingAndReadout");
  return CancelExposing(handle);
}

int32_t ZLVUBASE::StopLiveExposure(void* handle) {
  ZlvLog(4, frameLogFile, "StopLiveExposure", "StopLiveExposure");
  islive = 0;
  StopAsyZCamLive(handle);
  flagquit = 1;
  ClearResolutionCache();
  return 0;
}

int32_t ZLVUBASE::BeginSingleExposure(void* handle) {
  const char* F = "BeginSingleExposure";
  // Frames queued before the exposure are not its frame; the reader drops
  // them, so a running stream is never disturbed.
  DiscardAsyZCamFrames(handle);
  ZlvLog(4, kFile, F, "BeginSingleExposure");
  // An exposure is already under way, so its stream goes on and no setting is sent again. This
  // holds until CancelExposing or StopLiveExposure sets flagquit back to 1.
  if (flagquit == 0) {
    ZlvLog(4, kFile, F, "ZELVIC_READ_DIRECTLY");
    return ZELVIC_READ_DIRECTLY;
  }
  flagquit = 0;
  const int32_t r = beginVideo(handle);
  // The settings go out before StartStream, so that the first frames are already taken with them.
  ReSetParams2cam(handle);
  islive = 1;
  if (StartStream(handle) != 0) {
    // No frame can come: refused rather than waited for.
    flagquit = 1;
    return -1;
  }
  // A failure of beginVideo is passed on here even though the stream has started.
  return r != 0 ? r : ZELVIC_READ_DIRECTLY;
}

// Has no early return for a running exposure, unlike BeginSingleExposure: each call sends the
// settings again and goes through StartStream.
int32_t ZLVUBASE::BeginLiveExposure(void* handle) {
  flagquit = 0;
  const int32_t r = beginVideo(handle);
  // The stream runs at the gain the host set.
  SetChipGain(handle, camgain);
  DiscardAsyZCamFrames(handle);
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure");
  ReSetParams2cam(handle);
  if (StartStream(handle) != 0) {
    flagquit = 1;
    return -1;
  }
  return r;
}

void ZLVUBASE::BeforeFrameRead(void* handle, const char* function) {
  // The stream must carry frames of the size read here.
  if (islive == 1 && !StreamCarriesFrame()) {
    ZlvLog(4, kFile, function, "restart the stream for %dx%d %d-bit frames", chipoutputsizex,
           chipoutputsizey, cambits);
    StartStream(handle);
  }
}

int32_t ZLVUBASE::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  return ReadFrame(handle, w, h, bpp, channels, buffer, true);
}

int32_t ZLVUBASE::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                 uint8_t* buffer) {
  return ReadFrame(handle, w, h, bpp, channels, buffer, false);
}

// Takes one frame from the transfer to the host. The checks come first, then the whole frame is
// read into rawarray, its samples are put in order, the window is cut into roiarray and adjusted,
// and ZlvShapeFrame writes the result to buffer. Live and single frames share this path but differ
// in logging, widening, GPS data and the result when no whole frame arrives.
int32_t ZLVUBASE::ReadFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                            uint8_t* buffer, bool live) {
  const char* F = live ? "GetLiveFrame" : "GetSingleFrame";
  const char* file = frameLogFile;
  // Live frames log their steps where the model asks for it.
  const bool logged = !live || liveFrameLogs;
  // The window must lie in the transferred frame (64-bit sums).
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex ||
      static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    if (live && logged)
      ZlvLog(4, file, F,
             "(roixstart=%d + roixsize=%d > chipoutputsizex=%d) || (roiystart=%d + roiysize=%d > chipoutputsizey=%d)",
             roixstart, roixsize, chipoutputsizex, roiystart, roiysize, chipoutputsizey);
    if (!live)
      ZlvLog(4, file, F,
             "((roixstart + roixsize) > chipoutputsizex) || ((roiystart + roiysize) > chipoutputsizey) %d %d %d %d %d "
             "%d",
             roixstart, roiystart, roixsize, roiysize, chipoutputsizex, chipoutputsizey);
    return -1;
  }
  if (!live) ZlvLog(4, file, F, "GetSingleFrame begin");
  // What is written must fit the buffers, widened where single frames are.
  ZlvFrameOutput out;
  const uint64_t frameLen = WireFrameBytes();
  if (!ZlvFitFrameOutput(*this, file, F, buffer, frameLen, &out)) return -1;
  const bool widen = !live && expand8to16 == 1 && cambits == 8;
  // Widening doubles the output: a 1280 x 960 single-channel frame grows from 1,228,800 to
  // 2,457,600 bytes, and the host's buffer must hold the larger figure.
  if (widen && out.bytes * 2 > GetHostFrameLength()) {
    ZlvLog(4, file, F, "the widened frame of %llu bytes does not fit the host's buffer",
           static_cast<unsigned long long>(out.bytes * 2));
    return -1;
  }
  // The sizes are handed out before the read, so the caller has them even when no frame comes. A
  // widened frame is reported as 16 bits although cambits stays 8.
  camchannels = out.channels;
  if (pw != nullptr) *pw = out.w;
  if (ph != nullptr) *ph = out.h;
  if (pbpp != nullptr) *pbpp = widen ? 16 : cambits;
  if (pchannels != nullptr) *pchannels = camchannels;

  BeforeFrameRead(handle, F);
  memset(rawarray, 0, static_cast<size_t>(frameLen));
  const uint32_t r = ReadAsyZCamLiveFrame(handle, rawarray, nullptr);
  if (!live) {
    ZlvLog(4, file, F, "GetSingleFrame ret=%d chipoutputsizex * chipoutputsizey * cambits / 8=%d", r,
           static_cast<uint32_t>(frameLen));
    const bool changed = isexposureupdate || isgainupdate || iswbupdate || isoffsetupdate || isbitsupdate ||
                         isspeedupdate || isresolutionupdate || istrafficupdate;
    badframenum = changed ? skipframes.load() : 0;
  }
  if (r != frameLen) {
    // With exposures of 10000 or more, a caller that polls for the frame gives up the processor
    // for a moment instead of spinning.
    if (camtime >= 10000) zlvtime::SleepMs(1);
    return live || r > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(r);
  }

  uint32_t gpsheld = 0;
  // The header is saved now because the byte swap and the crop below would alter or remove it.
  // Eleven times a width of 1280 gives 14080 bytes, less if gpsarray or the frame is smaller.
  if (live && gpsonoff == 1) {
    // The header rows, as far as the save area and the frame hold them.
    gpsheld = static_cast<uint32_t>(
        std::min<uint64_t>({static_cast<uint64_t>(chipoutputsizex) * 11, sizeof gpsarray, frameLen}));
    memcpy(gpsarray, rawarray, gpsheld);
  }
  if (!live) ZlvLog(4, file, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
  if (live && logged) {
    ZlvLog(4, file, F, "GETLIVEFRMAE SUCCESS");
    if (gpsonoff == 1) ZlvLog(4, file, F, "copy gps info to gpsarray");
  }
  // Chosen by the sample depth, not by cambits, since 12-bit samples travel in 16-bit transfers.
  // 8-bit samples need no reordering, so that case only serves the row noise filter of single
  // frames.
  switch (chipoutputbits) {
    case 12:
      if (live && logged) ZlvLog(4, file, F, "SWIFT_MSBLSB12BITS");
      ZLVU_SWIFT_MSBLSB12BITS(rawarray, chipoutputsizex, chipoutputsizey);
      break;
    case 14:
      if (live && logged) ZlvLog(4, file, F, "SWIFT_MSBLSB14BITS");
      if (live)
        ZLVU_SWIFT_MSBLSB14BITS(rawarray, chipoutputsizex, chipoutputsizey);
      else
        ZLVU_SWIFT_MSBLSB12BITS(rawarray, chipoutputsizex, chipoutputsizey);
      break;
    case 16:
      if (live && logged) ZlvLog(4, file, F, "SWIFT_MSBLSB16BITS");
      SWIFT_MSBLSB16BITS(rawarray, chipoutputsizex, chipoutputsizey);
      break;
    case 8:
      if (!live && dechiprownoise) ZLVU_DeNoise(rawarray, chipoutputsizex, chipoutputsizey, camgain);
      break;
    default:
      break;
  }
  ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, cambits, roiarray, roixstart, roiystart, roixsize,
                 roiysize);
  // Skipped when all three are neutral (0, 0 and 1.0). It works on the cropped window, so pixels
  // outside it cost nothing.
  if (cambrightness != 0 || camcontrast != 0 || camgamma != 1.0)
    ImgProcess_Contrast_Brightness_Gamma(roiarray, roixsize, roiysize, cambits);
  if (logged) {
    if (debayeronoff) {
      ZlvLog(4, file, F, "debayer");
    } else {
      ZlvLog(4, file, F, "no debayer");
      ZlvLog(4, file, F, "roixsize %d roiysize %d camxbin %d camybin %d", roixsize, roiysize, camxbin, camybin);
    }
  }
  // Has to come before the widening, which uses buffer as both source and destination and so needs
  // the finished 8-bit image there.
  ZlvShapeFrame(*this, buffer, out);
  // Every sample of every channel becomes two bytes.
  if (widen) ZLVU_SWIFT_8BitsTo16Bits(buffer, buffer, out.w * out.channels, out.h);
  // Written last so that no image step can change the header, which replaces the first bytes of
  // the picture. A small window may be shorter than the header: 100 x 100 single-channel 8-bit
  // pixels take 10000 bytes, so only that much of 14080 is copied.
  if (gpsheld != 0) {
    if (logged) ZlvLog(4, file, F, "copy gps info to ImgData");
    memcpy(buffer, gpsarray, static_cast<size_t>(std::min<uint64_t>(gpsheld, out.bytes)));
  }
  if (live && logged) ZlvLog(4, file, F, "GetLiveFrame pW=%d pH=%d pBpp=%d pChannels=%d", out.w, out.h, cambits,
                             camchannels);
  return 0;
}
