// The 1280 x 960 sensor's cameras through the C interface against a
// simulated camera of the USB2 line: the sensor set-up and the first update
// checked write by write against the sensor's documented set-up sequence,
// no transfer while nothing changed, live frames of the colour camera in
// each sensor window at 8 and 12 bits (debayered and binned), single frames
// of the mono camera (widened with the guide port on, 12-bit without), the
// temperature from the stream, gain changes from a second thread while
// frames are read, unplugs during the set-up and the frame wait, and the
// alignment camera accepted only by its identity block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"
#include "ZLVU01.h"
#include "ZLVU01BASE.h"
#include "ZLVU09.h"
#include "host/camera_host.h"
#include "host/usb2_host.h"
#include "models/usb2_model.h"
#include "watchdog.h"

namespace {

using usb2sim::Usb2Camera;
using S = ZLVU01BASE::Shadow;
using usb2sim::RegWrite;
using usb2sim::SensorWrites;

// The sensor's documented set-up sequence, generated beside this test.
const std::vector<RegWrite> kSetUp = {
#include "golden/sensor1280x960_setup.inc"
};

std::shared_ptr<Usb2Camera> Camera(uint8_t subtype, uint8_t colour) {
  Usb2Camera::Options o;
  o.sensor = usb2sim::Sensor1280x960();
  o.identity.subtype = subtype;
  o.identity.colour = colour;
  return std::make_shared<Usb2Camera>(o);
}

class Zlvu01Host : public host::CameraHostTest<Usb2Camera> {
 protected:
  Usb2Camera& PlugCamera(std::shared_ptr<Usb2Camera> model, uint16_t pid = 0x0921, double fps = 30,
                         uint8_t address = 7) {
    sim::SetTestTimeLimit(std::chrono::seconds(240));
    model_ = std::move(model);
    device_ = bus->Add(usb2sim::Usb2Spec(pid, address, model_));
    model_->SetFps(fps);
    model_->Run();
    return *model_;
  }
  uint16_t Reg(uint16_t r) { return model().I2CTwo().at(r); }
};

TEST_F(Zlvu01Host, SetUpAndFirstUpdateFollowTheDocumentedSequence) {
  PlugCamera(Camera(6, 1));
  void* handle = OpenTheCamera("ZLVU01-C-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(kSetUp.size(), 301u);
  // The set-up writes the sequence once; no setter writes a register.
  EXPECT_EQ(SensorWrites(model().Writes()), kSetUp);
  auto* cam = ZlvCameraAs<ZLVU01_C>(handle);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(GetZELVICParam(handle, CAM_CHIPTEMPSENSOR), 24.0) << "before any frame";

  // The first update: speed, the set-up again (the long-exposure flag was
  // last written set), the column gain, the register set in its order with
  // the four channel gains, no remainder, the exposure rows; then the depth
  // and the stream.
  model().ClearWrites();
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  std::vector<RegWrite> want = kSetUp;
  want.emplace_back(0x30B0, cam->Wanted(S::kColumnGain));
  for (S s : {S::kRowStart, S::kColumnStart, S::kRowEnd, S::kColumnEnd, S::kFrameLength, S::kControl, S::kRowLength,
              S::kPll2A, S::kPll2C, S::kPll2E, S::kPll30, S::kReg3082, S::kColumnGain, S::kAnalogGain, S::kReg3064,
              S::kOffset, S::kGainB, S::kGainR, S::kGainGr, S::kGainGb, S::kExposureRows})
    want.emplace_back(ZLVU01BASE::RegisterOf(s), cam->Wanted(s));
  EXPECT_EQ(SensorWrites(model().Writes()), want);
  std::vector<uint8_t> requests;
  for (const usb3sim::Write& w : model().Writes())
    if (w.request != 0xBB) requests.push_back(w.request);
  EXPECT_EQ(requests, (std::vector<uint8_t>{0xC8, 0xC1, 0xC1, 0xCD, 0xB3, 0xB3}));
  const auto remainders = model().Writes(0xC1);
  ASSERT_EQ(remainders.size(), 2u);
  EXPECT_EQ(remainders[1].data, (sim::Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Reg(0x3012), cam->Wanted(S::kExposureRows));

  // Frames read with nothing changed, and two updates, send nothing.
  ExpectLiveFrames(handle, {0, 0, 8}, {0, 0, 1280, 960, 8}, {1280, 960, 8, 1}, 1);
  model().ClearWrites();
  ExpectLiveFrames(handle, {0, 0, 8}, {0, 0, 1280, 960, 8}, {1280, 960, 8, 1}, 2);
  cam->UpdateParameters(handle);
  cam->UpdateParameters(handle);
  EXPECT_TRUE(model().Writes().empty());
  EXPECT_EQ(GetZELVICParam(handle, CAM_CHIPTEMPSENSOR), 30.0) << "the tail byte of the frames";

  // A long exposure: the rest goes in whole ms, and the next update runs
  // the set-up first.
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_EXPOSETIME, 20000000), 0);
  cam->UpdateParameters(handle);
  const auto rest = model().Writes(0xC1);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].data, (sim::Bytes{0, 0x00, 0x0B, 0x79}));
  EXPECT_EQ(Reg(0x3012), 65000);
  model().ClearWrites();
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_EXPOSETIME, 20000), 0);
  cam->UpdateParameters(handle);
  const auto again = SensorWrites(model().Writes());
  ASSERT_GE(again.size(), kSetUp.size());
  EXPECT_TRUE(std::equal(kSetUp.begin(), kSetUp.end(), again.begin())) << "the set-up after a long exposure";
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Live frames of the colour camera in each sensor window (and a request
// cut out of a larger one), at 8 and 12 bits, then debayered and binned.
TEST_F(Zlvu01Host, ColourLiveFramesInEveryWindow) {
  PlugCamera(Camera(6, 1));
  void* handle = OpenTheCamera("ZLVU01-C-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  struct Case {
    uint32_t x, y, w, h;
  };
  const Case windows[] = {{960, 720, 320, 240}, {1000, 800, 200, 100}, {10, 20, 640, 480}, {480, 360, 800, 600},
                          {256, 192, 1024, 768}, {0, 0, 1280, 960}};
  for (uint32_t bits : {8u, 16u}) {
    ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
    for (const Case& c : windows) {
      if (bits == 16 && c.w > 800) continue;  // the largest windows once
      SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " " << bits);
      ASSERT_EQ(SetZELVICResolution(handle, c.x, c.y, c.w, c.h), 0);
      ExpectLiveFrames(handle, {0, 0, bits == 8 ? 8u : 12u}, {c.x, c.y, c.w, c.h, bits}, {c.w, c.h, bits, 1}, 2);
    }
  }
  ASSERT_EQ(SetZELVICResolution(handle, 100, 60, 160, 120), 0);
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
  ExpectLiveFrames(handle, {0, 0, 12}, {100, 60, 160, 120, 16, 1, 1, 2}, {160, 120, 16, 3}, 2);
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, false), 0);
  ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
  ASSERT_EQ(SetZELVICBinMode(handle, 2, 2), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 50, 30, 160, 120), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {100, 60, 320, 240, 8, 2, 2}, {160, 120, 8, 1}, 2);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(model().PendingCount(Usb2Camera::kStreamEp), 0u);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Single frames of the mono camera: the whole sensor read and the window
// cut; 16 bits with the guide port on are 8-bit transfers widened, without
// it 12-bit transfers.
TEST_F(Zlvu01Host, MonoSingleFramesWidenedAndTwelveBit) {
  PlugCamera(Camera(6, 0));
  void* handle = OpenTheCamera("ZLVU01-M-");
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
  auto single = [&](const host::FrameShape& want) { ExposeAndReadSingle(handle, buf, want); };
  ASSERT_EQ(SetZELVICResolution(handle, 100, 50, 320, 240), 0);
  ASSERT_NO_FATAL_FAILURE(single({320, 240, 8, 1}));
  ExpectFrame(buf, {0, 0, 8}, {100, 50, 320, 240, 8});
  EXPECT_EQ(model().NextFrame()->width, 1280u) << "the whole sensor";

  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  EXPECT_EQ(model().Depth(), uint8_t{0});
  ASSERT_NO_FATAL_FAILURE(single({320, 240, 16, 1}));
  EXPECT_TRUE(FromCameraWidened(buf, {100, 50, 320, 240, 8}, 0xEE)) << "the 8-bit frame widened";

  ASSERT_EQ(SetZELVICParam(handle, CONTROL_GUIDEMODE, 0), 0);
  ASSERT_NO_FATAL_FAILURE(single({320, 240, 16, 1}));
  EXPECT_EQ(model().Depth(), uint8_t{1});
  ExpectFrame(buf, {0, 0, 12}, {100, 50, 320, 240, 16});
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Gain changes from a second thread while the first reads live frames: the
// last change always reaches the sensor.
TEST_F(Zlvu01Host, GainFromAnotherThreadWhileFramesAreRead) {
  PlugCamera(Camera(6, 0));
  void* handle = OpenTheCamera("ZLVU01-M-", [](void* h) { SetZELVICStreamMode(h, 1); });
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 320, 240), 0);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int g = 8; g <= 29 && !stop; g++) {
      SetZELVICParam(handle, CONTROL_GAIN, g);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0);
  for (int i = 0; i < 10; i++) {
    uint32_t w, h, bpp, ch;
    host::UntilFrame([&] { return GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()); });
  }
  setter.join();
  uint32_t w, h, bpp, ch;
  ASSERT_EQ(host::UntilFrame([&] { return GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()); }), 0);
  EXPECT_EQ(Reg(0x305E), 255) << "gain 29 is at the top";
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 9), 0);
  ASSERT_EQ(host::UntilFrame([&] { return GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()); }), 0);
  EXPECT_EQ(Reg(0x305E), 38) << "32 x 1.1^2";
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// An unplug while the frame is waited for ends the wait as a failure.
TEST_F(Zlvu01Host, UnplugDuringTheFrameWaitFailsIt) {
  // The camera's sending thread is never started: no frame comes.
  sim::SetTestTimeLimit(std::chrono::seconds(240));
  model_ = Camera(6, 0);
  device_ = bus->Add(usb2sim::Usb2Spec(0x0921, 7, model_));
  void* handle = OpenTheCamera("ZLVU01-M-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
  std::atomic<int32_t> rc{1};
  std::thread reader([&] {
    uint32_t w, h, bpp, ch;
    rc = GetZELVICSingleFrame(handle, &w, &h, &bpp, &ch, buf.data());
  });
  zlvtime::SleepMs(200);
  bus->Unplug(device_);
  reader.join();
  EXPECT_NE(rc, 0);
  EXPECT_EQ(buf[0], 0xEE) << "nothing delivered";
}

// An unplug during the 301 writes of the set-up fails the set-up (the
// interface's InitZELVIC answers 0 whatever its camera's set-up gave: the
// set-up is asked directly), and no exposure starts after it: the mono
// camera's, and the cooled colour camera's, whose set-up runs the sensor's.
TEST_F(Zlvu01Host, UnplugDuringTheSetUpFailsIt) {
  struct Case {
    uint16_t pid;
    std::shared_ptr<Usb2Camera> model;
  };
  uint8_t address = 7;
  for (const Case& c : {Case{0x0921, Camera(6, 0)},
                        Case{0x0931, std::make_shared<Usb2Camera>(Usb2Camera::Cooled1280x960(6, 1))}}) {
    SCOPED_TRACE(c.pid);
    PlugCamera(c.model, c.pid, 30, address++);
    ASSERT_EQ(InitZELVICResource(), 0);
    ASSERT_EQ(ScanZELVIC(), 1u);
    char id[64] = {0};
    ASSERT_EQ(GetZELVICId(0, id), 0);
    void* handle = OpenZELVIC(id);
    ASSERT_NE(handle, nullptr);
    std::thread unplug([&] {
      host::WaitFor([&] { return model().Writes(0xBB).size() > 50; });
      bus->Unplug(device_);
    });
    auto* cam = ZlvCameraAs<ZLVU01BASE>(handle);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->InitChipRegs(handle), -1);
    unplug.join();
    EXPECT_NE(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
    standin::EndLibrary();
    model_->StopStreams();
    model_.reset();
  }
}

// The alignment camera is accepted by the signature in its identity block,
// and refused, with its device given back, for another block or a read that
// is cut short or fails.
TEST_F(Zlvu01Host, AlignmentCameraByItsIdentityBlock) {
  enum class Block { Signature, Other, Short, Stall };
  uint8_t address = 7;
  for (Block b : {Block::Signature, Block::Other, Block::Short, Block::Stall}) {
    SCOPED_TRACE(static_cast<int>(b));
    Usb2Camera::Options o;
    o.sensor = usb2sim::Sensor1280x960();
    std::copy(std::begin(ZLVU09::kSignature), std::end(ZLVU09::kSignature), o.identity.alignment.begin() + 1);
    if (b == Block::Other) o.identity.alignment[2] ^= 0xFF;
    auto model = std::make_shared<Usb2Camera>(o);
    PlugCamera(model, 0x0941, 30, address++);
    ASSERT_EQ(InitZELVICResource(), 0);
    ASSERT_EQ(ScanZELVIC(), 1u);
    char id[64] = {0};
    ASSERT_EQ(GetZELVICId(0, id), 0);
    ASSERT_EQ(std::string(id).rfind("ZLVU09-", 0), 0u) << id;
    if (b == Block::Short || b == Block::Stall)
      model->SetModelAnswer(b == Block::Short ? sim::IdentityCamera::Answer::Short
                                              : sim::IdentityCamera::Answer::Stall);
    void* handle = OpenZELVIC(id);
    if (b == Block::Signature) {
      ASSERT_NE(handle, nullptr);
      EXPECT_EQ(model->Writes(0xBB).size(), 0u) << "the connection writes no register";
      ASSERT_EQ(InitZELVIC(handle), 0);
      // Speed 0 and the live traffic of 100 whatever was asked.
      model->ClearWrites();
      ASSERT_EQ(SetZELVICParam(handle, CONTROL_SPEED, 2), 0);
      ASSERT_EQ(model->Writes(0xC8).size(), 1u);
      EXPECT_EQ(model->Writes(0xC8)[0].data, sim::Bytes{0});
      ASSERT_EQ(SetZELVICParam(handle, CONTROL_USBTRAFFIC, 7), 0);
      EXPECT_EQ(Reg(0x300C), 6650);
      EXPECT_EQ(GetZELVICParam(handle, CONTROL_USBTRAFFIC), 100.0);
      ASSERT_EQ(BeginZELVICLive(handle), 0);
      ExpectLiveFrames(handle, {0, 0, 8}, {0, 0, 1280, 960, 8}, {1280, 960, 8, 1}, 1);
      EXPECT_EQ(Reg(0x301E), 0x00C8) << "the set-up's black level kept";
      EXPECT_EQ(StopZELVICLive(handle), 0);
      EXPECT_EQ(CloseZELVIC(handle), 0);
    } else {
      EXPECT_EQ(handle, nullptr);
      EXPECT_FALSE(device_->Claimed()) << "the refused device is given back";
    }
    standin::EndLibrary();
    model->StopStreams();
    bus->Unplug(device_);
    model_.reset();
  }
}

}  // namespace
