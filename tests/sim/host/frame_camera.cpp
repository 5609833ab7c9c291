#include "frame_camera.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVIC_factory.h"
#include "ZELVICSDK.h"
#include "host/host_callback.h"

namespace standin {
namespace {

std::mutex g_mutex;
std::map<uint32_t, FrameConfig> g_frames;
std::vector<std::string> g_invocations;

ZLVBASE* MakeFrameCamera() { return new FrameCamera(); }

template <class... A>
void Note(const char* name, const A&... args) {
  std::ostringstream s;
  s << name << '(';
  const char* sep = "";
  ((s << sep << args, sep = ","), ...);
  s << ')';
  std::lock_guard<std::mutex> lock(g_mutex);
  g_invocations.push_back(s.str());
}

}  // namespace

void InstallFrames(uint32_t camType, FrameConfig frames, Config base) {
  ConfigureFrames(camType, std::move(frames));
  Configure(camType, std::move(base));
  SetCameraMakerOverride(camType, &MakeFrameCamera);
}

void ConfigureFrames(uint32_t camType, FrameConfig frames) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_frames[camType] = std::move(frames);
}

std::vector<std::string> Invocations() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_invocations;
}

void ClearInvocations() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_invocations.clear();
}

std::vector<std::string> InvocationsOf(const std::string& name) {
  std::vector<std::string> out;
  for (std::string& s : Invocations())
    if (s.compare(0, name.size() + 1, name + "(") == 0) out.push_back(std::move(s));
  return out;
}

uint64_t FrameBytes(const FrameConfig& c) {
  return static_cast<uint64_t>(c.width) * c.height * (c.stream ? 2 : c.bpp / 8) * (c.stream ? 1 : c.channels);
}

uint32_t FrameNumber(const uint8_t* frame) {
  uint32_t n;
  memcpy(&n, frame, sizeof n);
  return n;
}

FrameConfig FrameCamera::Frames() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_frames.find(camtype);
  return it != g_frames.end() ? it->second : FrameConfig{};
}

int32_t FrameCamera::Result(const FrameConfig& c, const char* name) const {
  auto it = c.results.find(name);
  return it != c.results.end() ? it->second : 0;
}

// A setter that stores its value as a driver does and answers as configured.
#define FRAME_SETTER(Name, Type, member)               \
  int32_t FrameCamera::Name(void*, Type v) {           \
    Op op(*this, #Name);                               \
    Note(#Name, v);                                    \
    const FrameConfig c = Frames();                    \
    member = v;                                        \
    return Result(c, #Name);                           \
  }
FRAME_SETTER(SetChipOffset, double, camoffset)
FRAME_SETTER(SetChipExposeTime, double, camtime)
FRAME_SETTER(SetChipGain, double, camgain)
FRAME_SETTER(SetChipWBRed, double, camred2green)
FRAME_SETTER(SetChipWBGreen, double, camgreen)
FRAME_SETTER(SetChipWBBlue, double, camblue2green)
FRAME_SETTER(SetChipUSBTraffic, uint32_t, usbtraffic)
FRAME_SETTER(DeChipRowNoise, uint32_t, dechiprownoise)
FRAME_SETTER(SetChipSpeed, uint32_t, zelvicspeed)
FRAME_SETTER(SetChipBitsMode, uint32_t, cambits)
#undef FRAME_SETTER

// A setter that only records its value and answers as configured.
#define FRAME_RECORDER(Name, Type)                     \
  int32_t FrameCamera::Name(void*, Type v) {           \
    Op op(*this, #Name);                               \
    Note(#Name, v);                                    \
    return Result(Frames(), #Name);                    \
  }
FRAME_RECORDER(SetChipCoolPWM, double)
FRAME_RECORDER(AutoTempControl, double)
FRAME_RECORDER(SetGuideModeOnOff, double)
#undef FRAME_RECORDER

// A getter that answers the configured value, or the base class's.
#define FRAME_GETTER(Type, Name, base, ...)                     \
  Type FrameCamera::Name(__VA_ARGS__) {                         \
    Op op(*this, #Name);                                        \
    const FrameConfig c = Frames();                             \
    auto it = c.values.find(#Name);                             \
    return it != c.values.end() ? static_cast<Type>(it->second) : base; \
  }
FRAME_GETTER(double, GetChipCoolTemp, currentTEMP, void*)
FRAME_GETTER(double, GetChipCoolPWM, currentPWM)
FRAME_GETTER(uint32_t, GetCFWSlotsNum, 0u, void*)
FRAME_GETTER(double, GetChipHumidity, camhumidity, void*)
FRAME_GETTER(uint32_t, GeDDRBufferThreshold, 0u)
#undef FRAME_GETTER

double FrameCamera::GetDDR(void* handle) {
  Op op(*this, "GetDDR");
  return ZLVBASE::GetDDR(handle);
}

int32_t FrameCamera::SetDDR(void* handle, double on) {
  Op op(*this, "SetDDR");
  Note("SetDDR", on);
  return ZLVBASE::SetDDR(handle, on);
}

int32_t FrameCamera::SetRemainingExposeTime(void* handle, double us) {
  Op op(*this, "SetRemainingExposeTime");
  Note("SetRemainingExposeTime", us);
  return ZLVBASE::SetRemainingExposeTime(handle, us);
}

int32_t FrameCamera::SetStreamMode(void* handle, uint8_t mode) {
  Op op(*this, "SetStreamMode");
  Note("SetStreamMode", static_cast<int>(mode));
  ZLVBASE::SetStreamMode(handle, mode);
  return Result(Frames(), "SetStreamMode");
}

int32_t FrameCamera::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  Op op(*this, "SetChipResolution");
  Note("SetChipResolution", x, y, xsize, ysize);
  return Result(Frames(), "SetChipResolution");
}

int32_t FrameCamera::SendOrder2CFW(void*, char* order, uint32_t length) {
  Op op(*this, "SendOrder2CFW");
  std::ostringstream bytes;
  for (uint32_t i = 0; i < length; i++) bytes << (i ? " " : "") << static_cast<int>(static_cast<uint8_t>(order[i]));
  Note("SendOrder2CFW", bytes.str(), length);
  return Result(Frames(), "SendOrder2CFW");
}

int32_t FrameCamera::GetCFWStatus(void*, char* status) {
  Op op(*this, "GetCFWStatus");
  const FrameConfig c = Frames();
  *status = c.cfwStatus;
  return Result(c, "GetCFWStatus");
}

uint32_t FrameCamera::GetChipMemoryLength() {
  const FrameConfig c = Frames();
  return static_cast<uint32_t>(FrameBytes(c));
}

bool FrameCamera::PrepareStream(void* handle, const FrameConfig& c) {
  const int32_t x = static_cast<int32_t>(c.width), y = static_cast<int32_t>(c.height);
  return InitAsyZCamLive(handle, x, y, 16, x * y * 2) == 0;
}

int32_t FrameCamera::BeginSingleExposure(void* handle) {
  Op op(*this, "BeginSingleExposure");
  const FrameConfig c = Frames();
  badframenum = c.skip;
  if (c.stream) return PrepareStream(handle, c) ? ZLVBASE::BeginSingleExposure(handle) : -1;
  flagquit = 0;
  return c.beginSingleResult;
}

int32_t FrameCamera::BeginLiveExposure(void* handle) {
  Op op(*this, "BeginLiveExposure");
  const FrameConfig c = Frames();
  badframenum = c.skip;
  if (c.stream) return PrepareStream(handle, c) ? ZLVBASE::BeginLiveExposure(handle) : -1;
  flagquit = 0;
  return Result(c, "BeginLiveExposure");
}

int32_t FrameCamera::CancelExposing(void* handle) {
  Op op(*this, "CancelExposing");
  return ZLVBASE::CancelExposing(handle);
}

int32_t FrameCamera::CancelExposingAndReadout(void* handle) {
  Op op(*this, "CancelExposingAndReadout");
  return ZLVBASE::CancelExposingAndReadout(handle);
}

int32_t FrameCamera::StopLiveExposure(void* handle) {
  Op op(*this, "StopLiveExposure");
  return ZLVBASE::StopLiveExposure(handle);
}

int32_t FrameCamera::DisConnectCamera(void* handle) {
  const int32_t r = Camera::DisConnectCamera(handle);
  if (Frames().keepRecordOnClose) usbtype = 1;
  return r;
}

int32_t FrameCamera::Deliver(void* handle, const FrameConfig& c, bool single, uint32_t* w, uint32_t* h,
                             uint32_t* bpp, uint32_t* channels, uint8_t* buffer) {
  const uint64_t bytes = FrameBytes(c);
  if (c.stream) {
    // The stream's frame as it came (it must fit the frame buffer), then
    // only the image goes to the host.
    const int index = zelvic_handle2index(handle);
    if (rawarray == nullptr || index < 0 || cydev[index].frameLen > bytes) return -1;
    if (ReadAsyZCamLiveFrame(handle, rawarray, nullptr) == 0xFFFFFFFFu) return -1;
    memcpy(buffer, rawarray, bytes);
    *w = c.width;
    *h = c.height;
    *bpp = 16;
    *channels = 1;
    return 0;
  }
  const uint32_t call = (single ? singleCalls_ : liveCalls_).fetch_add(1) + 1;
  const std::vector<int32_t>& script = single ? c.singleResults : c.liveResults;
  const int32_t r = call <= script.size() ? script[call - 1] : (single ? c.singleRest : c.liveRest);
  if (r != 0) return r;
  memset(buffer, static_cast<int>(call & 0xFF), bytes);
  if (bytes >= sizeof call) memcpy(buffer, &call, sizeof call);
  *w = c.width;
  *h = c.height;
  *bpp = c.bpp;
  *channels = c.channels;
  return 0;
}

int32_t FrameCamera::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                  uint8_t* buffer) {
  Op op(*this, "GetLiveFrame");
  return Deliver(handle, Frames(), false, w, h, bpp, channels, buffer);
}

int32_t FrameCamera::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                    uint8_t* buffer) {
  Op op(*this, "GetSingleFrame");
  return Deliver(handle, Frames(), true, w, h, bpp, channels, buffer);
}

constexpr size_t kGuard = 64;

void FrameTest::SetUp() {
  LibraryTest::SetUp();
  host::Recorder::Install(0);
}

void FrameTest::TearDown() {
  EndHold();
  LibraryTest::TearDown();
}

void* FrameTest::StartAndOpen(bool autoDetect) {
  SetZELVICAutoDetectCamera(autoDetect ? 1 : 0);
  EXPECT_EQ(InitZELVICResource(), 0);
  if (!autoDetect) {
    EXPECT_GE(static_cast<int32_t>(ScanZELVIC()), 1);
  }
  char id[64] = {};
  if (GetZELVICId(0, id) != 0) return nullptr;
  void* h = OpenZELVIC(id);
  if (h != nullptr) {
    EXPECT_EQ(InitZELVIC(h), 0);
  }
  return h;
}

void* FrameTest::OpenScripted(const FrameConfig& frames, const Config& base, bool autoDetect, uint8_t address) {
  base_ = base;
  InstallFrames(kTypeA, frames, base);
  sim::PluggedCamera cam = Plug(kPidA, address, 0x1);
  device = cam.device;
  return StartAndOpen(autoDetect);
}

void* FrameTest::OpenStreaming(FrameConfig frames, const Config& base, bool autoDetect, uint8_t address) {
  frames.stream = true;
  base_ = base;
  InstallFrames(kTypeA, frames, base);
  sim::PluggedStream p = sim::PlugStreamCamera(*bus, 0x1623, address,
                                               sim::Usb2Format(frames.width * frames.height * 2, true));
  stream = p.model;
  device = p.device;
  stream->Start();
  return StartAndOpen(autoDetect);
}

std::vector<uint8_t> FrameTest::Buffer(void* handle) {
  return std::vector<uint8_t>(GetZELVICMemLength(handle) + kGuard, 0xEE);
}

Frame FrameTest::NewFrame(void* handle) {
  Frame f;
  f.buf = Buffer(handle);
  return f;
}

int32_t FrameTest::Single(void* handle, Frame& f) {
  return GetZELVICSingleFrame(handle, &f.w, &f.h, &f.bpp, &f.channels, f.buf.data());
}

int32_t FrameTest::Live(void* handle, Frame& f) {
  return GetZELVICLiveFrame(handle, &f.w, &f.h, &f.bpp, &f.channels, f.buf.data());
}

DeviceRecord& FrameTest::RecordOfHandle(void* handle) {
  const int index = zelvic_handle2index(handle);
  EXPECT_GE(index, 0);
  return cydev[index < 0 ? 0 : index];
}

void FrameTest::HoldRemoved(void* handle) {
  Config held = base_;
  holding_ = true;
  held.onCall = [this, previous = base_.onCall](const std::string& op) {
    if (previous) previous(op);
    if (op == "GetCFWSlotsNum") WaitFor([this] { return !holding_; }, std::chrono::seconds(60));
  };
  Configure(kTypeA, held);
  const size_t before = host::Recorder::Count(ZELVIC_CAMERA_REMOVED);
  holder_ = std::thread([handle] { GetZELVICParam(handle, CONTROL_CFWSLOTSNUM); });
  ASSERT_TRUE(WaitFor([] { return CountCalls("GetCFWSlotsNum") > 0; }));
  bus->Unplug(device);
  // The removal message goes out once the camera is marked removed.
  ASSERT_TRUE(host::Recorder::WaitCount(ZELVIC_CAMERA_REMOVED, before + 1));
}

void FrameTest::EndHold() {
  holding_ = false;
  if (holder_.joinable()) holder_.join();
  Configure(kTypeA, base_);
}

bool GuardIntact(const std::vector<uint8_t>& buffer) {
  return buffer.size() >= kGuard &&
         std::all_of(buffer.end() - static_cast<long>(kGuard), buffer.end(), [](uint8_t b) { return b == 0xEE; });
}

}  // namespace standin
