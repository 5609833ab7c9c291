// A stand-in camera whose frames and answers a test sets, for the control
// and frame functions: single frames from a script of driver results, or
// single and live frames from the camera's own stream, which the simulated
// camera (sim::FrameStreamCamera) sends and the library's stream path
// assembles. The operations that the control functions reach record their
// arguments.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZELVIC.h"
#include "host/standin_camera.h"
#include "models/stream_model.h"
#include "sim.h"

namespace standin {

struct FrameConfig {
  // Frames come from the camera's stream (16-bit width x height frames);
  // otherwise from the scripts below.
  bool stream = false;
  // Answers of GetSingleFrame and GetLiveFrame, one per call, then the rest
  // value. A 0 answer delivers a frame: its first four bytes hold the number
  // of the call (1, 2, ... per object and kind), the others its low byte.
  std::vector<int32_t> singleResults;
  int32_t singleRest = 0;
  std::vector<int32_t> liveResults;
  int32_t liveRest = 0;
  // Frames the driver asks to skip after each exposure start (badframenum).
  uint8_t skip = 0;
  // BeginSingleExposure's answer without a stream (0, -1 or 0x2001).
  int32_t beginSingleResult = 0;
  uint32_t width = 32, height = 16, bpp = 16, channels = 1;
  // Answers of int operations by name (unnamed ones answer 0), and values of
  // getters by name (unnamed ones answer the base class's value).
  std::map<std::string, int32_t> results;
  std::map<std::string, double> values;
  char cfwStatus = '3';
  // The record stays after a close, as for a camera of another transport:
  // its handle keeps matching a record that is not open.
  bool keepRecordOnClose = false;
};

// Makes the factory create frame stand-ins for `camType`.
void InstallFrames(uint32_t camType, FrameConfig frames, Config base = {});
void ConfigureFrames(uint32_t camType, FrameConfig frames);

// "Name(arguments)" of the recorded calls of every frame stand-in, in order.
std::vector<std::string> Invocations();
void ClearInvocations();
// The invocations whose name is `name`.
std::vector<std::string> InvocationsOf(const std::string& name);

// Bytes of a frame of the configuration.
uint64_t FrameBytes(const FrameConfig& c);
// Number of the call that delivered a script frame.
uint32_t FrameNumber(const uint8_t* frame);

class FrameCamera : public Camera {
 public:
  int32_t SetChipOffset(void* handle, double v) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double v) override;
  int32_t SetChipWBRed(void* handle, double v) override;
  int32_t SetChipWBGreen(void* handle, double v) override;
  int32_t SetChipWBBlue(void* handle, double v) override;
  double GetChipCoolTemp(void* handle) override;
  double GetChipCoolPWM() override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t v) override;
  int32_t DeChipRowNoise(void* handle, uint32_t on) override;
  uint32_t GetChipMemoryLength() override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  int32_t AutoTempControl(void* handle, double target) override;
  int32_t SetChipSpeed(void* handle, uint32_t v) override;
  int32_t SetChipBitsMode(void* handle, uint32_t v) override;
  int32_t SetRemainingExposeTime(void* handle, double us) override;
  int32_t SetStreamMode(void* handle, uint8_t mode) override;
  int32_t SendOrder2CFW(void* handle, char* order, uint32_t length) override;
  int32_t GetCFWStatus(void* handle, char* status) override;
  uint32_t GetCFWSlotsNum(void* handle) override;
  double GetChipHumidity(void* handle) override;
  int32_t SetGuideModeOnOff(void* handle, double on) override;
  uint32_t GeDDRBufferThreshold() override;
  int32_t DisConnectCamera(void* handle) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  double GetDDR(void* handle) override;
  int32_t SetDDR(void* handle, double on) override;

 private:
  FrameConfig Frames() const;
  int32_t Result(const FrameConfig& c, const char* name) const;
  // Frame of a script answer or of the stream.
  int32_t Deliver(void* handle, const FrameConfig& c, bool single, uint32_t* w, uint32_t* h, uint32_t* bpp,
                  uint32_t* channels, uint8_t* buffer);
  // Prepares the record's stream for the frames of the configuration.
  bool PrepareStream(void* handle, const FrameConfig& c);

  std::atomic<uint32_t> singleCalls_{0}, liveCalls_{0};
};

// A host's frame: the outputs of a frame getter and its buffer.
struct Frame {
  uint32_t w = 1, h = 2, bpp = 3, channels = 4;
  std::vector<uint8_t> buf;
};

// A library test with frame stand-ins for camera type A (product ids 0x1621
// and 0x1623) and the recording host callback of host_callback.h in direct
// mode.
class FrameTest : public LibraryTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the library (automatic detection as given), which scans, and
  // opens and initialises the camera of the first record.
  void* StartAndOpen(bool autoDetect = false);
  // A scripted identity camera of type A at `address`, started and opened.
  void* OpenScripted(const FrameConfig& frames, const Config& base = {}, bool autoDetect = false,
                     uint8_t address = 10);
  // A streaming camera of type A (product id 0x1623: 16-bit frames of
  // `frames.width` x `frames.height`, padded to 512 KiB), started and opened.
  void* OpenStreaming(FrameConfig frames, const Config& base = {}, bool autoDetect = false, uint8_t address = 10);
  // A frame buffer of the camera's memory length and a guard area.
  static std::vector<uint8_t> Buffer(void* handle);
  static Frame NewFrame(void* handle);
  // The two frame getters into `f`.
  static int32_t Single(void* handle, Frame& f);
  static int32_t Live(void* handle, Frame& f);
  // The record of an open handle.
  static DeviceRecord& RecordOfHandle(void* handle);
  // Brings an open camera (started with automatic detection) into the
  // removed state: a host thread is held inside one of its operations and
  // the camera is unplugged, so that it stays marked removed with its handle
  // recorded while the library waits for that thread. EndHold lets it go.
  void HoldRemoved(void* handle);
  void EndHold();

  std::shared_ptr<sim::FrameStreamCamera> stream;
  sim::Device* device = nullptr;

 private:
  Config base_;
  std::thread holder_;
  std::atomic<bool> holding_{false};
};

// The guard area after the frame in a Buffer() is untouched.
bool GuardIntact(const std::vector<uint8_t>& buffer);

}  // namespace standin
