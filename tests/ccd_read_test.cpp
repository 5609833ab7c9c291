// The CCD bench camera and the block read of the transfer layer, without the
// SDK: the register block of both layouts as the camera decodes it, the frame
// it sends for it, and a block read that ends on a cancel and at the frame
// limit while the camera holds the frame back.
#include <gtest/gtest.h>
#include <libusb.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZLVBASE.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "host/poll.h"
#include "models/ccd_model.h"
#include "models/usb3_model.h"

namespace {

using ccdsim::Block;
using ccdsim::CcdCamera;
using ccdsim::Layout;

// Opens a simulated camera through plain libusb and hands the handle straight to the transfer
// layer in cam_, so no SDK open or mode setting stands between a test and the bytes on the bus. A
// test calls Plug first; TearDown undoes whatever Plug opened.
class CcdReadTest : public sim::BusTest {
 protected:
  // The assertions in here end only this helper, not the test that calls it, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void Plug(Layout layout) {
    model_ = std::make_shared<CcdCamera>(layout);
    bus->Add(ccdsim::CcdSpec(0x1618, 0x6741, 7, model_));
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    // Stops at the first match, since an opened handle_ ends the loop. The result of libusb_open
    // is not looked at here: a failed open leaves handle_ null for the assertion below to catch.
    for (ssize_t i = 0; i < n && handle_ == nullptr; i++) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idProduct == 0x6741) libusb_open(list[i], &handle_);
    }
    // The 1 drops the list's reference on each device; the opened handle holds its own, so it
    // outlives the list.
    libusb_free_device_list(list, 1);
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);
    cam_.usbtype = 3;
  }
  void TearDown() override {
    // Undoes the scale of 1000 that the frame_limit case sets, also when a test has failed, so
    // later tests run at normal time.
    zlvtime::SetScale(1);
    if (handle_ != nullptr) {
      libusb_release_interface(handle_, 0);
      libusb_close(handle_);
      libusb_exit(nullptr);
    }
    BusTest::TearDown();
  }

  // Shared with the simulated bus, so a test can read what the camera received and steer what it
  // sends.
  std::shared_ptr<CcdCamera> model_;
  libusb_device_handle* handle_ = nullptr;
  ZLVBASE cam_;
};

// A block with a distinct value in every field the packet carries.
struct ccdreg Distinct() {
  // Fields wider than a byte are built from differing bytes, so a swapped order shows: a LineSize
  // of 0x0809 would come back as 0x0908.
  struct ccdreg r{};
  r.GAIN = 1, r.OFFSET = 2, r.EXPTIME = 0x030405, r.HBIN = 6, r.VBIN = 7, r.LineSize = 0x0809, r.VericalSize = 0x0A0B;
  r.SKIP_TOP = 0x0C0D, r.SKIP_BOTTOM = 0x0E0F, r.PKT15 = 0x1011, r.PKT19 = 0x1213, r.PKT22 = 0x14, r.PKT32 = 0x15;
  r.SPEED = 0x16, r.PKT35 = 0x17, r.PKT36 = 0x18, r.PKT37 = 0x19, r.PKT38 = 0x1A, r.PKT42 = 0x1B, r.PKT46 = 0x1C;
  r.SKIP_PIX = 0x1D1E, r.SHUTTER = 0x1F, r.PKT52 = 0x20, r.PKT58 = 0x21, r.PKT29 = 0x2223, r.PKT63 = 0x24;
  r.PKT53L = 5, r.PKT53H = 6, r.PKT57 = 0x27;
  return r;
}

using Sender = int32_t (ZLVCAM::*)(void*, struct ccdreg, uint32_t, uint32_t*, uint32_t*);

class Layouts : public CcdReadTest, public testing::WithParamInterface<Layout> {
 protected:
  // Both functions share one signature, so the tests below run unchanged for either layout through
  // a member pointer applied to cam_.
  Sender sender() const { return GetParam() == Layout::Old ? &ZLVCAM::sendRegisterZELVICOld : &ZLVCAM::sendRegisterZELVICNew; }
};

TEST_P(Layouts, TheCameraDecodesEveryFieldOfTheBlock) {
  ASSERT_NO_FATAL_FAILURE(Plug(GetParam()));
  const struct ccdreg r = Distinct();
  uint32_t blocks = 0, patch = 0;
  ASSERT_EQ((cam_.*sender())(handle_, r, 0x10000, &blocks, &patch), 0);
  ASSERT_EQ(model_->Blocks().size(), 2u);  // sent twice
  const Block b = model_->LastBlock();
  EXPECT_EQ(b.GAIN, r.GAIN);
  EXPECT_EQ(b.OFFSET, r.OFFSET);
  EXPECT_EQ(b.EXPTIME, r.EXPTIME);
  EXPECT_EQ(b.HBIN, r.HBIN);
  EXPECT_EQ(b.VBIN, r.VBIN);
  EXPECT_EQ(b.LineSize, r.LineSize);
  EXPECT_EQ(b.VericalSize, r.VericalSize);
  EXPECT_EQ(b.SKIP_TOP, r.SKIP_TOP);
  EXPECT_EQ(b.SKIP_BOTTOM, r.SKIP_BOTTOM);
  EXPECT_EQ(b.PKT15, r.PKT15);
  EXPECT_EQ(b.PKT19, r.PKT19);
  EXPECT_EQ(b.PKT22, r.PKT22);
  EXPECT_EQ(b.PKT29, r.PKT29);
  EXPECT_EQ(b.PKT32, r.PKT32);
  EXPECT_EQ(b.SPEED, r.SPEED);
  EXPECT_EQ(b.PKT35, r.PKT35);
  EXPECT_EQ(b.PKT36, r.PKT36);
  EXPECT_EQ(b.PKT37, r.PKT37);
  EXPECT_EQ(b.PKT38, r.PKT38);
  EXPECT_EQ(b.PKT42, r.PKT42);
  EXPECT_EQ(b.PKT46, r.PKT46);
  EXPECT_EQ(b.SKIP_PIX, r.SKIP_PIX);
  EXPECT_EQ(b.SHUTTER, r.SHUTTER);
  EXPECT_EQ(b.PKT52, r.PKT52);
  EXPECT_EQ(b.PKT53L, r.PKT53L);
  EXPECT_EQ(b.PKT53H, r.PKT53H);
  EXPECT_EQ(b.PKT57, r.PKT57);
  EXPECT_EQ(b.PKT58, r.PKT58);
  EXPECT_EQ(b.PKT63, r.PKT63);
  // The new layout is compared on the low 16 bits alone: a patch of 0x12345 would have to arrive
  // as 0x2345.
  EXPECT_EQ(b.patch, GetParam() == Layout::Old ? patch : patch & 0xFFFF);
  // What the camera sends fills the blocks the library will read.
  EXPECT_EQ(CcdCamera::WireBytes(b, GetParam()), static_cast<uint64_t>(blocks) * 0x10000);
}

TEST_P(Layouts, TheFrameIsTheLeadTheImageAndThePadding) {
  ASSERT_NO_FATAL_FAILURE(Plug(GetParam()));
  struct ccdreg r{};
  r.LineSize = 100, r.VericalSize = 10, r.SKIP_PIX = 3;
  uint32_t blocks = 0, patch = 0;
  ASSERT_EQ((cam_.*sender())(handle_, r, 512, &blocks, &patch), 0);
  // 3 lead samples and 10 x 100 image samples make 1003, or 2006 bytes. That takes four blocks of
  // 512, 2048 bytes, and leaves 42 bytes of padding.
  ASSERT_EQ(blocks, 4u);
  ASSERT_EQ(cam_.beginVideo(handle_), 0);
  std::vector<uint8_t> frame(blocks * 512, 0);
  uint32_t pos = 0;
  ASSERT_EQ(cam_.readUSB2B(handle_, frame.data(), 512, blocks, &pos, 0), 0);
  EXPECT_EQ(pos, blocks);
  // The old layout sends the high byte of a sample first, the new one the low byte: bytes 0x12
  // 0x34 are 0x1234 in the old and 0x3412 in the new.
  const bool msbFirst = GetParam() == Layout::Old;
  auto at = [&](size_t i) {
    return static_cast<uint16_t>(msbFirst ? (frame[2 * i] << 8) | frame[2 * i + 1] : frame[2 * i] | (frame[2 * i + 1] << 8));
  };
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(at(i), CcdCamera::kLeadSample) << i;
  for (uint32_t row = 0; row < 10; row++)
    for (uint32_t col = 0; col < 100; col++) ASSERT_EQ(at(3 + row * 100 + col), usb3sim::Raw16(0, col, row)) << row << " " << col;
  // Counts in bytes, not samples, from 2006 to 2047.
  for (size_t o = 2 * 1003; o < frame.size(); o++) ASSERT_EQ(frame[o], CcdCamera::kPadding) << o;
}

INSTANTIATE_TEST_SUITE_P(Ccd, Layouts, testing::Values(Layout::Old, Layout::New),
                         [](const testing::TestParamInfo<Layout>& i) {
                           return std::string(i.param == Layout::Old ? "Old" : "New");
                         });

// A read the camera holds back after its first block ends on a cancel, or at
// the SDK's frame limit: each wait for a block is bounded.
struct HeldEnd {
  // Becomes the test's name suffix, so it may hold only letters, digits and underscores.
  const char* label;
  // Runs on the test's thread while the reader thread is still inside the block read.
  std::function<void(ZLVBASE&)> end;
};

class HeldReads : public CcdReadTest, public testing::WithParamInterface<HeldEnd> {};

TEST_P(HeldReads, AHeldReadEnds) {
  ASSERT_NO_FATAL_FAILURE(Plug(Layout::Old));
  struct ccdreg r{};
  r.LineSize = 512, r.VericalSize = 4;
  uint32_t blocks = 0, patch = 0;
  ASSERT_EQ(cam_.sendRegisterZELVICOld(handle_, r, 1024, &blocks, &patch), 0);
  // 512 x 4 samples are 4096 bytes, exactly four blocks of 1024 with no padding.
  ASSERT_EQ(blocks, 4u);
  // Set before the video starts, so the camera stops after exactly one block.
  model_->HoldAt(1024);
  ASSERT_EQ(cam_.beginVideo(handle_), 0);
  std::vector<uint8_t> frame(4 * 1024, 0);
  // Neither 77 here nor the 1 in result is an expected outcome, so the checks at the end pass only
  // if the read wrote both.
  uint32_t pos = 77;
  int32_t result = 1;
  std::thread reader([&] { result = cam_.readUSB2B(handle_, frame.data(), 1024, blocks, &pos, 0); });
  // Waits until the first block has gone out, so the read is ended midway and not before it began.
  ASSERT_TRUE(host::WaitFor([&] { return model_->FrameBytesSent() == 1024; }));
  GetParam().end(cam_);
  // The reader writes result, pos and frame by reference; they may be looked at only after the
  // join.
  reader.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(pos, 0u);  // the one block copied
}

const HeldEnd kHeldEnds[] = {
    {"cancel", [](ZLVBASE& cam) { cam.flagquit = 1; }},
    {"frame_limit",
     [](ZLVBASE&) {
       // Changed only once the read is already held, so the setup before it runs at normal time.
       zlvtime::SetScale(1000);
       // Sleeps 1000 ms longer than the frame limit, so the limit passes within the sleep.
       zlvtime::SleepMs(kZlvFrameLimitMs + 1000);
     }},
};
INSTANTIATE_TEST_SUITE_P(Ccd, HeldReads, testing::ValuesIn(kHeldEnds),
                         [](const testing::TestParamInfo<HeldEnd>& i) { return std::string(i.param.label); });

}  // namespace
