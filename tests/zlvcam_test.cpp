// The transfer layer through the real libusb against a simulated camera.
#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZELVIC.h"
#include "ZLVBASE.h"
#include "sim/sim.h"

namespace {

using sim::Bytes;
using sim::Fault;
using sim::Match;

// One recorded callback call. The tests read wparam as a pointer to the id string, so the pointer
// is stored, not a copy of the text.
struct Message {
  void* handle;
  uint64_t message, wparam, lparam;
};
std::mutex g_msgMutex;
std::vector<Message> g_messages;
// Plug registers this with SetZELVICCallBack. It takes g_msgMutex for the push, so a test must not
// hold that lock while it makes a transfer that may send a notice.
int32_t RecordMessage(void* handle, uint64_t message, uint64_t wparam, uint64_t lparam) {
  std::lock_guard<std::mutex> lock(g_msgMutex);
  g_messages.push_back({handle, message, wparam, lparam});
  return 0;
}

// A camera that answers every vendor request: IN requests with bytes 0, 1, 2...
class EchoModel : public sim::CameraModel {
 public:
  sim::Reply OnControl(const sim::Setup& s, const Bytes&) override {
    if (!s.in()) return sim::Reply::Ack();
    Bytes b(s.wLength);
    // Each byte equals its index, which differs from the 0xA0 + i fill in MapEachOutcome, so a
    // read that left the buffer untouched is noticed there.
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i);
    return sim::Reply::Data(b);
  }
  sim::Reply OnIn(uint8_t, size_t maxlen) override {
    Bytes b(maxlen);
    // Each block starts one higher than the one before, so swapped or repeated blocks show up.
    // blocks_ counts IN transfers on every endpoint: a test that expects block 0 to start with 0
    // must not read from any endpoint first.
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(blocks_ + i);
    blocks_++;
    return sim::Reply::Data(b);
  }
  int blocks_ = 0;
};

// Each test calls Plug first, which puts one simulated camera on the bus, opens it through cam_
// and fills record 0 of cydev. TearDown undoes this in reverse order.
class ZlvcamTest : public testing::Test {
 protected:
  void Plug(uint16_t pid, std::shared_ptr<sim::CameraModel> model = nullptr) {
    model_ = model ? model : std::make_shared<EchoModel>();
    sim::DeviceSpec spec;
    spec.idVendor = 0x1618;
    spec.idProduct = pid;
    spec.model = model_;
    spec.kernelDriver = "usbfs-test";
    dev_ = bus_.Add(spec);
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(nullptr, &list);
    ASSERT_GE(n, 1);
    for (ssize_t i = 0; i < n; i++) {
      libusb_device_descriptor d{};
      libusb_get_device_descriptor(list[i], &d);
      // Freeing the list with 1 drops its reference to each device, so the match needs a reference
      // of its own until TearDown.
      if (d.idProduct == pid) usbdev_ = libusb_ref_device(list[i]);
    }
    libusb_free_device_list(list, 1);
    ASSERT_NE(usbdev_, nullptr);
    // This must be set before openCamera: with type 0 or 1 the call also answers 0 but leaves the
    // handle null.
    cam_.usbtype = 3;
    ASSERT_EQ(cam_.openCamera(usbdev_, &handle_), 0);
    ASSERT_NE(handle_, nullptr);
    // The removal notice finds the camera through its record.
    cydev[0].handle = handle_;
    cydev[0].camera = &cam_;
    cydev[0].status = ZELVIC_CAMERA_ARRIVED;
    strcpy(cydev[0].id, "ZLVK07M-0123456789abcdef");
    SetZELVICCallBack(RecordMessage, 0);
    // The traffic of opening is dropped, so a test's log starts with its own transfers.
    model_->ClearLog();
  }
  void TearDown() override {
    // A camera still on the bus is closed through cam_; for one that is gone only the libusb
    // handle is freed. A test that closes the camera itself sets handle_ to null, or it would be
    // closed twice here.
    if (handle_ != nullptr && dev_->present()) cam_.closeCamera(handle_);
    else if (handle_ != nullptr) libusb_close(static_cast<libusb_device_handle*>(handle_));
    if (usbdev_ != nullptr) libusb_unref_device(usbdev_);
    ResetDeviceRecord(0);
    // This comes after the handle is closed and the device reference dropped, since both belong to
    // the default context.
    libusb_exit(nullptr);
    EXPECT_EQ(bus_.UnknownIoctls(), 0u);
  }
  size_t Resets() const { return model_->Count(Match::Of(sim::Kind::Reset)); }

  sim::Bus bus_;
  std::shared_ptr<sim::CameraModel> model_;
  sim::Device* dev_ = nullptr;
  libusb_device* usbdev_ = nullptr;
  void* handle_ = nullptr;
  ZLVBASE cam_;
};

// The values index kMethodNames, both result arrays of ResultCase and the four request arrays in
// MapEachOutcome, so the order must be the same in all of them.
enum Method { kTXD, kRXD, kTXDEx, kRXDEx };
const char* const kMethodNames[] = {"vendTXD", "vendRXD", "vendTXD_Ex", "vendRXD_Ex"};

int32_t Call(ZLVBASE& cam, void* h, Method m, uint8_t* buf, uint16_t len) {
  switch (m) {
    case kTXD: return cam.vendTXD(h, 0xB5, buf, len);
    case kRXD: return cam.vendRXD(h, 0xC2, buf, len);
    case kTXDEx: return cam.vendTXD_Ex(h, 0xB9, 0x12, 0x1E, buf, len);
    case kRXDEx: return cam.vendRXD_Ex(h, 0xCA, 0x10, 0x10, buf, len);
  }
  // No row expects 99, so an unhandled method cannot pass as a real result.
  return 99;
}

// One row gives the outcome of one fault for all four methods. In the "short" row 3 of 16 bytes
// move: without a reset all four answer -1, while on 0xC601 the reset turns the two writes into 0
// and the reads stay at -1.
struct ResultCase {
  const char* name;
  std::optional<Fault> fault;
  // Results of vendTXD, vendRXD, vendTXD_Ex, vendRXD_Ex.
  int32_t plain[4];   // a camera without device reset (0x0921)
  int32_t usb3[4];    // a USB3 camera that is reset after a failure (0xC601)
  bool resets;        // whether the USB3 camera was reset
};

// Reads that did not fill their buffer never answer 0: callers use the buffer on 0.
const ResultCase kResultCases[] = {
    {"full", std::nullopt, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
    {"empty", Fault::Empty(), {0, -1, -1, -1}, {0, -1, -1, -1}, false},
    {"short", Fault::Short(3), {-1, -1, -1, -1}, {0, -1, 0, -1}, true},
    {"stall", Fault::Stall(), {-1, -1, -1, -1}, {-1, -1, -1, -1}, false},
    {"io error", Fault::IoError(), {-1, -1, -1, -1}, {0, -1, 0, -1}, true},
    {"no device", Fault::NoDevice(), {-1, -1, -1, -1}, {0, -1, 0, -1}, true},
};

class ControlResults : public ZlvcamTest, public testing::WithParamInterface<uint16_t> {};

TEST_P(ControlResults, MapEachOutcome) {
  const uint16_t pid = GetParam();
  Plug(pid);
  for (const ResultCase& c : kResultCases) {
    for (int m = 0; m < 4; m++) {
      SCOPED_TRACE(std::string(c.name) + " " + kMethodNames[m]);
      model_->ClearLog();
      // All rows and methods share one open camera, so neither a fault left over nor an old log
      // entry may reach the next call.
      model_->ClearFaults();
      if (c.fault) model_->FailNext(Match::Of(sim::Kind::Control), *c.fault);
      uint8_t buf[16] = {0};
      for (int i = 0; i < 16; i++) buf[i] = static_cast<uint8_t>(0xA0 + i);
      testing::internal::CaptureStderr();
      int32_t r = Call(cam_, handle_, static_cast<Method>(m), buf, 16);
      std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(r, pid == 0xC601 ? c.usb3[m] : c.plain[m]);
      bool failed = c.fault.has_value();
      // Each injected fault is logged, even an empty write that answers 0.
      EXPECT_EQ(log.find("Transfer Error CODE=") != std::string::npos, failed) << log;
      // The recovery text depends on the fault and not on the camera: it is expected for both
      // product ids, though only 0xC601 is really reset.
      EXPECT_EQ(log.find("vendErroeRecovery") != std::string::npos,
                failed && c.fault->type != Fault::Type::Stall && c.fault->type != Fault::Type::Empty)
          << log;
      EXPECT_EQ(Resets(), (pid == 0xC601 && c.resets) ? 1u : 0u);
      auto sent = model_->Log(Match::Of(sim::Kind::Control));
      // Exactly one request is sent, so a failed transfer is not repeated, not even after a reset
      // that makes a write answer 0.
      ASSERT_EQ(sent.size(), 1u);
      const sim::Setup& s = sent[0].setup;
      // 0x40 is a vendor request to the device and 0xC0 one from it. The two methods without _Ex
      // take no value or index and must send 0 for both.
      const uint8_t types[4] = {0x40, 0xC0, 0x40, 0xC0};
      const uint8_t reqs[4] = {0xB5, 0xC2, 0xB9, 0xCA};
      const uint16_t values[4] = {0, 0, 0x12, 0x10};
      const uint16_t indexes[4] = {0, 0, 0x1E, 0x10};
      EXPECT_EQ(s.bmRequestType, types[m]);
      EXPECT_EQ(s.bRequest, reqs[m]);
      EXPECT_EQ(s.wValue, values[m]);
      EXPECT_EQ(s.wIndex, indexes[m]);
      EXPECT_EQ(s.wLength, 16);
      if (!c.fault && (m == kTXD || m == kTXDEx)) {
        EXPECT_EQ(sent[0].data, Bytes(buf, buf + 16));
      }
      if (!c.fault && (m == kRXD || m == kRXDEx)) {
        for (int i = 0; i < 16; i++) EXPECT_EQ(buf[i], i);
      }
    }
  }
  // Even the "no device" row leaves this at 0; a failed control transfer alone does not mark the
  // camera as gone.
  EXPECT_EQ(cam_.flagquit.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pids, ControlResults, testing::Values(0x0921, 0xC601),
                         [](const testing::TestParamInfo<uint16_t>& p) {
                           return p.param == 0xC601 ? std::string("ResetListed") : std::string("NotListed");
                         });

TEST_F(ZlvcamTest, TimeOutResetsListedCamerasOnly) {
  // Only the two requests with a time-out can time out; the others wait for the camera.
  Plug(0xC601);
  model_->FailNext(Match::ControlOut(0xB5), Fault::Timeout());
  uint8_t b = 1;
  EXPECT_EQ(cam_.vendTXD(handle_, 0xB5, &b, 1), 0);
  EXPECT_EQ(Resets(), 1u);
  model_->FailNext(Match::ControlIn(0xCA), Fault::Timeout());
  uint8_t buf[16];
  // The reset happens as for the write above, but the buffer was not filled, so the read must
  // still fail.
  EXPECT_EQ(cam_.vendRXD_Ex(handle_, 0xCA, 0, 8, buf, 16), -1);
  EXPECT_EQ(Resets(), 2u);
}

TEST_F(ZlvcamTest, TimeOutOnAnUnlistedCameraFails) {
  Plug(0x0921);
  model_->FailNext(Match::ControlOut(0xB5), Fault::Timeout());
  uint8_t b = 1;
  EXPECT_EQ(cam_.vendTXD(handle_, 0xB5, &b, 1), -1);
  EXPECT_EQ(Resets(), 0u);
}

// The write answers 0 here just as after a reset that worked, so flagquit and the notice are the
// only signs of the removal.
TEST_F(ZlvcamTest, ResetThatFindsTheDeviceGoneSendsTheRemovalNotice) {
  class GoneOnReset : public EchoModel {
    bool OnReset() override { return false; }
  };
  Plug(0xC601, std::make_shared<GoneOnReset>());
  model_->FailNext(Match::ControlOut(0xB5), Fault::IoError());
  uint8_t b = 1;
  EXPECT_EQ(cam_.vendTXD(handle_, 0xB5, &b, 1), 0);
  EXPECT_EQ(cam_.flagquit.load(), 1);
  std::lock_guard<std::mutex> lock(g_msgMutex);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].message, 10001u);
  EXPECT_EQ(g_messages[0].handle, handle_);
  EXPECT_STREQ(reinterpret_cast<const char*>(g_messages[0].wparam), "ZLVK07M-0123456789abcdef");
  EXPECT_EQ(g_messages[0].lparam, 0u);
}

TEST_F(ZlvcamTest, BulkAndInterruptTransfers) {
  Plug(0x0921);
  uint8_t out[3] = {1, 2, 3};
  EXPECT_EQ(cam_.iTXD_Ex(handle_, out, 3, 0x01), 0);
  auto sent = model_->Log(Match::Endpoint(0x01));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, Bytes({1, 2, 3}));
  uint8_t in[64] = {0};
  EXPECT_EQ(cam_.iRXD_Ex(handle_, in, 64, 0x81), 0);
  // This is the first IN transfer since Plug, so the block number is 0 and byte 5 holds 5.
  EXPECT_EQ(in[5], 5);
  // A stall fails the transfer but must not count as a removal, so flagquit stays 0 and no message
  // is sent.
  model_->FailNext(Match::Endpoint(0x81), Fault::Stall());
  EXPECT_EQ(cam_.iRXD_Ex(handle_, in, 64, 0x81), -1);
  model_->FailNext(Match::Endpoint(0x01), Fault::Stall());
  EXPECT_EQ(cam_.iTXD_Ex(handle_, out, 3, 0x01), -1);
  EXPECT_EQ(cam_.flagquit.load(), 0);
  std::lock_guard<std::mutex> lock(g_msgMutex);
  EXPECT_TRUE(g_messages.empty());
}

// One removal is announced once, however many transfers find it.
TEST_F(ZlvcamTest, BulkTransfersToAGoneCameraSendOneRemovalNotice) {
  Plug(0x0921);
  model_->FailNext(Match::Endpoint(0x81), Fault::Unplug());
  uint8_t in[4];
  EXPECT_EQ(cam_.iRXD_Ex(handle_, in, 4, 0x81), -1);
  EXPECT_EQ(cam_.flagquit.load(), 1);
  {
    std::lock_guard<std::mutex> lock(g_msgMutex);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].message, 10001u);
    EXPECT_STREQ(reinterpret_cast<const char*>(g_messages[0].wparam), "ZLVK07M-0123456789abcdef");
  }
  // Both later transfers, one bulk and one control, find the camera gone again and must add no
  // second notice.
  uint8_t out = 0;
  EXPECT_EQ(cam_.iTXD_Ex(handle_, &out, 1, 0x01), -1);
  cam_.vendTXD(handle_, 0xB5, &out, 1);
  std::lock_guard<std::mutex> lock(g_msgMutex);
  EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(ZlvcamTest, BlockReadCopiesWholeBlocksAndStopsAtAnError) {
  Plug(0x0921);
  std::vector<uint8_t> frame(4 * 512, 0xEE);
  // A start value other than 0 shows that a call for zero blocks still writes pos.
  uint32_t pos = 77;
  EXPECT_EQ(cam_.readUSB2B(handle_, frame.data(), 512, 0, &pos, 0), 0);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(model_->Count(Match::Endpoint(0x82)), 0u);
  EXPECT_EQ(cam_.readUSB2B(handle_, frame.data(), 512, 4, &pos, 0), 0);
  EXPECT_EQ(pos, 4u);
  for (int b = 0; b < 4; b++) {
    EXPECT_EQ(frame[b * 512], b);
    // The sum wraps at 256: for block 3 it is 514, stored as 2.
    EXPECT_EQ(frame[b * 512 + 511], static_cast<uint8_t>(b + 511));
  }
  // The third block fails: two blocks were copied, the last one at index 1.
  model_->FailNext(Match::Endpoint(0x82), Fault::IoError(), 1, 2);
  // On success pos is the number of blocks, 4 above; after an error it is the index of the last
  // block copied, 1 here.
  EXPECT_EQ(cam_.readUSB2B(handle_, frame.data(), 512, 4, &pos, 0), -1);
  EXPECT_EQ(pos, 1u);
  // A size that cannot be a frame buffer is refused without a transfer.
  model_->ClearLog();
  // 0x10000 times 0x10001 is 0x100010000, which does not fit in 32 bits and would wrap to 0x10000,
  // a size that looks harmless.
  EXPECT_EQ(cam_.readUSB2B(handle_, frame.data(), 0x10000, 0x10001, &pos, 0), -1);
  EXPECT_EQ(model_->Count(Match::Endpoint(0x82)), 0u);
}

// For types 0 and 1 the methods differ in their answer: some report 0 and others -1, but none may
// cause traffic.
TEST_F(ZlvcamTest, WithoutALibusbConnectionNothingReachesTheCamera) {
  Plug(0x0921);
  for (uint8_t kind : {uint8_t{0}, uint8_t{1}}) {
    cam_.usbtype = kind;
    uint8_t buf[16] = {0};
    EXPECT_EQ(cam_.vendTXD(handle_, 0xB5, buf, 16), 0);
    EXPECT_EQ(cam_.vendRXD(handle_, 0xC2, buf, 16), 0);
    EXPECT_EQ(cam_.vendTXD_Ex(handle_, 0xB9, 0, 0, buf, 1), -1);
    EXPECT_EQ(cam_.vendRXD_Ex(handle_, 0xCA, 0, 8, buf, 16), 0);
    EXPECT_EQ(cam_.iTXD_Ex(handle_, buf, 1, 0x01), -1);
    EXPECT_EQ(cam_.iRXD_Ex(handle_, buf, 4, 0x81), -1);
    uint32_t pos = 0;
    std::vector<uint8_t> frame(1024, 0xEE);
    EXPECT_EQ(cam_.readUSB2B(handle_, frame.data(), 512, 2, &pos, 0), 0);
    // The frame was filled with 0xEE, so a 0 proves that the call wrote to it.
    EXPECT_EQ(frame[0], 0);  // zero blocks without I/O
    void* other = nullptr;
    EXPECT_EQ(cam_.openCamera(usbdev_, &other), 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(cam_.beginVideo(handle_), 0);
    for (int i = 0; i < 16; i++) EXPECT_EQ(buf[i], 0);
  }
  EXPECT_TRUE(model_->Log().empty());
  // Type 3 is restored so that TearDown closes the camera with the type it was opened with.
  cam_.usbtype = 3;
}

TEST_F(ZlvcamTest, OpenAndCloseClaimAndRelease) {
  Plug(0x0921);
  EXPECT_TRUE(dev_->Claimed());
  // Plug gave the device a kernel driver, so opening must have detached it.
  EXPECT_FALSE(dev_->DriverBound());
  // A second open of a claimed interface fails and is reported as a failure.
  ZLVBASE other;
  other.usbtype = 3;
  void* h2 = nullptr;
  testing::internal::CaptureStderr();
  int32_t r = other.openCamera(usbdev_, &h2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, -1);
  EXPECT_EQ(h2, nullptr);
  EXPECT_EQ(other.openCamera(nullptr, &h2), -1);
  cam_.closeCamera(handle_);
  handle_ = nullptr;
  EXPECT_FALSE(dev_->Claimed());
}

TEST_F(ZlvcamTest, CloseOfARemovedCameraOnlyFreesItsHandle) {
  Plug(0x0921);
  model_->ClearLog();
  // The record, not the bus, tells closeCamera that the camera is gone: the simulated device is
  // still plugged in, yet nothing may be sent to it.
  cydev[0].status = ZELVIC_CAMERA_REMOVED;
  cam_.closeCamera(handle_);
  handle_ = nullptr;  // freed: LeakSanitizer reports a handle left open
  EXPECT_TRUE(model_->Log().empty());
}

TEST_F(ZlvcamTest, TransfersOfSeveralThreadsNeverOverlap) {
  // The camera holds every control request for a moment; a second request
  // arriving meanwhile would be an overlap.
  class SlowModel : public sim::CameraModel {
   public:
    sim::Reply OnControl(const sim::Setup&, const Bytes&) override {
      // exchange returns the old value, so true means that another request was still being held.
      if (busy_.exchange(true)) overlaps_++;
      return sim::Reply::Pending();
    }
    sim::Reply OnOut(uint8_t, const Bytes&) override {
      if (busy_.exchange(true)) overlaps_++;
      busy_ = false;
      return sim::Reply::Ack();
    }
    std::atomic<bool> busy_{false};
    std::atomic<int> overlaps_{0};
  };
  auto model = std::make_shared<SlowModel>();
  Plug(0x0921, model);
  std::atomic<bool> done{false};
  std::thread responder([&] {
    while (!done) {
      // The wait ends after 50 ms without a request, so the loop gets to see done.
      if (model->WaitPending(0, 1, std::chrono::milliseconds(50))) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        Bytes reply(16, 7);
        // busy_ is cleared before the reply: once Deliver lets the caller go on, the next request
        // may arrive at once and would be counted as an overlap.
        model->busy_ = false;
        model->Deliver(0, reply);
      }
    }
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; t++) {
    callers.emplace_back([&, t] {
      uint8_t buf[16];
      for (int i = 0; i < 40; i++) {
        if (t % 2) {
          EXPECT_EQ(cam_.vendRXD_Ex(handle_, 0xCA, 0, 8, buf, 16), 0);
        } else {
          EXPECT_EQ(cam_.vendTXD_Ex(handle_, 0xB9, 1, 2, buf, 16), 0);
        }
        EXPECT_EQ(cam_.iTXD_Ex(handle_, buf, 2, 0x01), 0);
      }
    });
  }
  for (auto& c : callers) c.join();
  // The responder must outlive the callers, since their control requests complete only through its
  // replies.
  done = true;
  responder.join();
  EXPECT_EQ(model->overlaps_.load(), 0);
  // 4 threads with 40 rounds make 160 control requests; the bulk writes are not counted.
  EXPECT_EQ(model->Count(Match::Of(sim::Kind::Control)), 160u);
}

}  // namespace
