#include "forward_camera.h"

#include <cstring>
#include <sstream>
#include <type_traits>

namespace fwdsim {

namespace {
// "a,b,c" of the arguments; single bytes print as numbers.
template <class... A>
std::string Args(const A&... a) {
  std::ostringstream s;
  const char* sep = "";
  auto one = [&](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, bool>) {
      s << sep << static_cast<unsigned>(v);
    } else {
      s << sep << v;
    }
    sep = ",";
  };
  (one(a), ...);
  return s.str();
}
}  // namespace

int32_t ForwardCamera::Called(const std::string& name, const std::string& args) {
  calls.push_back(name + "(" + args + ")");
  auto it = results.find(name);
  return it != results.end() ? it->second : result;
}

int32_t ForwardCamera::SetChipBinMode(void*, uint32_t w, uint32_t h) { return Called("SetChipBinMode", Args(w, h)); }
int32_t ForwardCamera::SetChipBitsMode(void*, uint32_t bits) { return Called("SetChipBitsMode", Args(bits)); }
int32_t ForwardCamera::AutoTempControl(void*, double t) { return Called("AutoTempControl", Args(t)); }
int32_t ForwardCamera::Send2GuiderPort(void*, uint32_t d, uint16_t ms) {
  return Called("Send2GuiderPort", Args(d, ms));
}
int32_t ForwardCamera::GetCFWStatus(void*, char* status) {
  *status = cfwStatus;
  return Called("GetCFWStatus");
}
int32_t ForwardCamera::IsCFWPlugged(void*) { return Called("IsCFWPlugged"); }
int32_t ForwardCamera::SendOrder2CFW(void*, char* order, uint32_t length) {
  return Called("SendOrder2CFW", Args(std::string(order, length), length));
}
int32_t ForwardCamera::SetFocusSetting(void*, uint32_t x, uint32_t y) { return Called("SetFocusSetting", Args(x, y)); }
uint32_t ForwardCamera::ExposureRemaining(void*) {
  Called("ExposureRemaining");
  return remaining;
}
int32_t ForwardCamera::IsChipHasFunction(CONTROL_ID) { return hasFunction; }
int32_t ForwardCamera::SetInterCamSerialParam(void*, uint32_t p) { return Called("SetInterCamSerialParam", Args(p)); }
int32_t ForwardCamera::InterCamSerialTX(void*, char* data, uint32_t length) {
  return Called("InterCamSerialTX", Args(std::string(data, length), length));
}
int32_t ForwardCamera::InterCamSerialRX(void*, char* data) {
  memcpy(data, serialReceived.c_str(), serialReceived.size() + 1);
  return Called("InterCamSerialRX");
}
int32_t ForwardCamera::InterCamOledOnOff(void*, uint8_t on) { return Called("InterCamOledOnOff", Args(on)); }
int32_t ForwardCamera::SetInterCamOledBrightness(void*, uint8_t b) {
  return Called("SetInterCamOledBrightness", Args(b));
}
int32_t ForwardCamera::SendFourLine2InterCamOled(void*, char* l1, char* l2, char* l3, char* l4) {
  return Called("SendFourLine2InterCamOled", Args(l1, l2, l3, l4));
}
int32_t ForwardCamera::SendTwoLine2InterCamOled(void*, char* l1, char* l2) {
  return Called("SendTwoLine2InterCamOled", Args(l1, l2));
}
int32_t ForwardCamera::SendOneLine2InterCamOled(void*, char* line) {
  return Called("SendOneLine2InterCamOled", Args(line));
}
int32_t ForwardCamera::GetCameraStatus(void*, uint8_t* status) {
  if (!cameraStatus.empty()) memcpy(status, cameraStatus.data(), cameraStatus.size());
  return Called("GetCameraStatus");
}
int32_t ForwardCamera::GetShutterStatus(void*) { return Called("GetShutterStatus"); }
int32_t ForwardCamera::ControlShutter(void*, uint8_t state) { return Called("ControlShutter", Args(state)); }
double ForwardCamera::GetChipHumidity(void*) {
  Called("GetChipHumidity");
  return humidity;
}
double ForwardCamera::GetReadingProgress(void*) {
  Called("GetReadingProgress");
  return progress;
}
int32_t ForwardCamera::SetTrigerFunction(void*, bool on) { return Called("SetTrigerFunction", Args(on)); }
int32_t ForwardCamera::SetFineTone(void*, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return Called("SetFineTone", Args(a, b, c, d));
}
int32_t ForwardCamera::GetNumberOfReadModes(void*, uint32_t* n) {
  *n = readModes;
  return Called("GetNumberOfReadModes");
}
int32_t ForwardCamera::GetReadModeResolution(void*, uint32_t mode, uint32_t* w, uint32_t* h) {
  *w = readModeWidth;
  *h = readModeHeight;
  return Called("GetReadModeResolution", Args(mode));
}
int32_t ForwardCamera::GetReadModeName(void*, uint32_t mode, char* name) {
  memcpy(name, readModeName.c_str(), readModeName.size() + 1);
  return Called("GetReadModeName", Args(mode));
}
int32_t ForwardCamera::SetReadMode(void*, uint32_t mode) { return Called("SetReadMode", Args(mode)); }
int32_t ForwardCamera::GetReadMode(void*, uint32_t* mode) {
  *mode = readMode;
  return Called("GetReadMode");
}
int32_t ForwardCamera::BurstModeStart(void*, uint16_t v) { return Called("BurstModeStart", Args(v)); }
int32_t ForwardCamera::BurstModeEnd(void*, uint16_t v) { return Called("BurstModeEnd", Args(v)); }
int32_t ForwardCamera::EnableBurstCountFun(void*, bool on) { return Called("EnableBurstCountFun", Args(on)); }
int32_t ForwardCamera::EnableBurstMode(void*, bool on) { return Called("EnableBurstMode", Args(on)); }
int32_t ForwardCamera::ResetFrameCounter(void*) { return Called("ResetFrameCounter"); }
int32_t ForwardCamera::SetBurstIDLE(void*) { return Called("SetBurstIDLE"); }
int32_t ForwardCamera::ReleaseBurstIDLE(void*) { return Called("ReleaseBurstIDLE"); }
int32_t ForwardCamera::I2C_Write(void*, uint8_t a, uint16_t b, uint16_t c, uint8_t*, uint16_t length) {
  return Called("I2C_Write", Args(a, b, c, length));
}
int32_t ForwardCamera::I2C_Read(void*, uint8_t a, uint16_t b, uint16_t c, uint8_t*, uint16_t length) {
  return Called("I2C_Read", Args(a, b, c, length));
}

void ForwardTest::SetUp() {
  BusTest::SetUp();
  ASSERT_EQ(libusb_init(nullptr), 0);
  model_ = std::make_shared<sim::ScriptedModel>();
  sim::DeviceSpec spec;
  spec.idVendor = kVid;
  spec.idProduct = kPid;
  spec.address = 7;
  spec.ports = {2};
  spec.model = model_;
  bus->Add(spec);
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(nullptr, &list);
  for (ssize_t i = 0; i < n; i++) {
    if (libusb_get_device_address(list[i]) == spec.address) {
      ASSERT_EQ(libusb_open(list[i], &handle_), 0);
    }
  }
  libusb_free_device_list(list, 1);
  ASSERT_NE(handle_, nullptr);
  ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);

  camera_ = new ForwardCamera();
  camera_->usbtype = 3;
  DeviceRecord& r = record();
  r.handle = handle_;
  r.vid = kVid;
  r.pid = kPid;
  r.conntype = 3;
  r.camera = camera_;
  r.status = ZELVIC_CAMERA_ARRIVED;
  r.isopen = 1;
  model_->ClearLog();
}

void ForwardTest::TearDown() {
  record().camera = nullptr;
  ResetDeviceRecord(0);
  delete camera_;
  if (handle_ != nullptr) {
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
  }
  libusb_exit(nullptr);
  BusTest::TearDown();
}

}  // namespace fwdsim
