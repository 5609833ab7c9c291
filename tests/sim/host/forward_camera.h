// A camera object for the per-camera C functions: every operation that the
// forwarding functions reach answers what the test set and records the call
// with its arguments. Beside it, a fixture that plugs a simulated camera into
// the bus, opens it through libusb and puts both into device record 0 as an
// open camera, without a scan.
#pragma once
#include <libusb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZLVBASE.h"
#include "fixture.h"

namespace fwdsim {

class ForwardCamera : public ZLVBASE {
 public:
  // Answer of every int operation unless `results` names it.
  int32_t result = 0;
  std::map<std::string, int32_t> results;
  // Answers of the operations that return other types.
  uint32_t remaining = 0;   // ExposureRemaining
  double progress = 0;      // GetReadingProgress
  double humidity = 0;      // GetChipHumidity
  int32_t hasFunction = 0;  // IsChipHasFunction
  // What the output operations write.
  char cfwStatus = '0';
  uint32_t readModes = 0, readModeWidth = 0, readModeHeight = 0, readMode = 0;
  std::string readModeName;
  std::vector<uint8_t> cameraStatus;
  std::string serialReceived;

  // "Name(arg,arg,...)" of every call in order; IsChipHasFunction is left out.
  std::vector<std::string> calls;

  int32_t SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) override;
  int32_t SetChipBitsMode(void*, uint32_t bits) override;
  int32_t AutoTempControl(void*, double target) override;
  int32_t Send2GuiderPort(void*, uint32_t direction, uint16_t ms) override;
  int32_t GetCFWStatus(void*, char* status) override;
  int32_t IsCFWPlugged(void*) override;
  int32_t SendOrder2CFW(void*, char* order, uint32_t length) override;
  int32_t SetFocusSetting(void*, uint32_t x, uint32_t y) override;
  uint32_t ExposureRemaining(void*) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetInterCamSerialParam(void*, uint32_t param) override;
  int32_t InterCamSerialTX(void*, char* data, uint32_t length) override;
  int32_t InterCamSerialRX(void*, char* data) override;
  int32_t InterCamOledOnOff(void*, uint8_t on) override;
  int32_t SetInterCamOledBrightness(void*, uint8_t brightness) override;
  int32_t SendFourLine2InterCamOled(void*, char* l1, char* l2, char* l3, char* l4) override;
  int32_t SendTwoLine2InterCamOled(void*, char* l1, char* l2) override;
  int32_t SendOneLine2InterCamOled(void*, char* line) override;
  int32_t GetCameraStatus(void*, uint8_t* status) override;
  int32_t GetShutterStatus(void*) override;
  int32_t ControlShutter(void*, uint8_t state) override;
  double GetChipHumidity(void*) override;
  double GetReadingProgress(void*) override;
  int32_t SetTrigerFunction(void*, bool on) override;
  int32_t SetFineTone(void*, uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int32_t GetNumberOfReadModes(void*, uint32_t* n) override;
  int32_t GetReadModeResolution(void*, uint32_t mode, uint32_t* w, uint32_t* h) override;
  int32_t GetReadModeName(void*, uint32_t mode, char* name) override;
  int32_t SetReadMode(void*, uint32_t mode) override;
  int32_t GetReadMode(void*, uint32_t* mode) override;
  int32_t BurstModeStart(void*, uint16_t v) override;
  int32_t BurstModeEnd(void*, uint16_t v) override;
  int32_t EnableBurstCountFun(void*, bool on) override;
  int32_t EnableBurstMode(void*, bool on) override;
  int32_t ResetFrameCounter(void*) override;
  int32_t SetBurstIDLE(void*) override;
  int32_t ReleaseBurstIDLE(void*) override;
  int32_t I2C_Write(void*, uint8_t a, uint16_t b, uint16_t c, uint8_t* data, uint16_t length) override;
  int32_t I2C_Read(void*, uint8_t a, uint16_t b, uint16_t c, uint8_t* data, uint16_t length) override;

 private:
  // Records the call and answers its result.
  int32_t Called(const std::string& name, const std::string& args = "");
};

// A test with a simulated camera on the bus whose open handle and a
// ForwardCamera fill device record 0 as an open, present camera.
class ForwardTest : public sim::BusTest {
 protected:
  static constexpr uint16_t kVid = 0x1618;
  // A streaming camera whose type (901) follows from the product id alone.
  static constexpr uint16_t kPid = 0x1623;

  void SetUp() override;
  void TearDown() override;

  void* handle() const { return handle_; }
  DeviceRecord& record() { return cydev[0]; }
  ForwardCamera& camera() { return *camera_; }
  sim::ScriptedModel& model() { return *model_; }

  // The record's states the guard tells apart.
  void MakeRemoved() { record().status = ZELVIC_CAMERA_REMOVED; }
  void MakeClosed() { record().isopen = 0; }

 private:
  std::shared_ptr<sim::ScriptedModel> model_;
  libusb_device_handle* handle_ = nullptr;
  ForwardCamera* camera_ = nullptr;
};

}  // namespace fwdsim
