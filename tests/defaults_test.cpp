// What every camera does unless its class overrides it: the register set-up
// after opening, the generic exposure start on the asynchronous stream,
// cancel, stop and disconnect, bin mode, the countdown, the DDR and AMPV
// switches, raw vendor requests, read modes and the settings the C interface
// calls directly. Whatever touches the camera runs against a simulated one
// through the real libusb.
#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICIMGPROCESS.h"
#include "ZELVICSDK.h"
#include "ZLVBASE.h"
#include "ZLVTIME.h"
#include "fixture.h"

namespace {

// A camera class whose setters only record their calls and answer what the
// test chose; the capabilities are a set the test fills.
class Recorder : public ZLVBASE {
 public:
  // Holds the capability ids the camera claims to have. An empty set stands for a camera without
  // any controls.
  std::set<int> has;
  std::map<std::string, int32_t> results;  // by setter; 0 when absent
  std::vector<std::string> calls;

  // Follows the library's convention that 0 means present and -1 absent. The -1 matters beyond the
  // yes or no, because ReSetParams2cam can hand it on as its own result.
  int32_t IsChipHasFunction(CONTROL_ID id) override { return has.count(id) ? 0 : -1; }
  int32_t SetChipSpeed(void*, uint32_t v) override { return Call("Speed", v); }
  int32_t SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t w, uint32_t h) override {
    return Call("Resolution", x, y, w, h);
  }
  int32_t SetChipUSBTraffic(void*, uint32_t v) override { return Call("Traffic", v); }
  int32_t SetChipGain(void*, double v) override { return Call("Gain", v); }
  int32_t SetChipOffset(void*, double v) override { return Call("Offset", v); }
  int32_t SetChipBitsMode(void*, uint32_t v) override { return Call("Bits", v); }
  int32_t SetChipExposeTime(void*, double v) override { return Call("Exposure", v); }

  // Adds the six capabilities that InitChipRegs and ReSetParams2cam ask about and leaves other ids
  // in the set. The resolution has no entry, since it is programmed without a capability check.
  void HasEverything() {
    for (int id : {CONTROL_SPEED, CONTROL_USBTRAFFIC, CONTROL_GAIN, CONTROL_OFFSET, CONTROL_BITSMODE,
                   CONTROL_EXPOSETIME})
      has.insert(id);
  }

 private:
  // Writes the operation and its arguments as one line, so SetChipResolution with 0, 0, 640, 480
  // becomes "Resolution 0 0 640 480". Doubles use the stream's default format of six significant
  // digits: 130.0 gives "130" and 12.5 gives "12.5", but a million would give "1e+06", so expected
  // strings are easiest to keep below that.
  template <typename... A>
  int32_t Call(const std::string& op, A... args) {
    std::ostringstream s;
    s << op;
    ((s << ' ' << args), ...);
    // Recorded before the result is looked up, so a setter told to fail still appears in the list.
    // The tests of the first failure count on that.
    calls.push_back(s.str());
    auto it = results.find(op);
    return it == results.end() ? 0 : it->second;
  }
};

using Calls = std::vector<std::string>;

// Ends each line with a newline and joins them, so the expected log can be compared as a whole or
// as a prefix.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\n";
  return s;
}

// A camera on the simulated bus, opened through libusb and held by device
// record 0 as after the scan and the open; the object under test is its
// camera. It accepts every control OUT request and leaves stream reads
// pending, so only what the library asks for shows in its log.
class DefaultsTest : public sim::BusTest {
 protected:
  static constexpr uint16_t kPid = 0x0921;  // a streaming camera of the USB2 line
  // Goes into OVERLAPS before any stream is started and is also the number of reads
  // ExpectStreamReading waits for, so the two must stay the same.
  static constexpr uint32_t kTransfers = 8;

  void SetUp() override {
    BusTest::SetUp();
    // The tests compare the log captured from stderr, so messages have to be switched on and the
    // level set before any of them runs.
    SetZELVICLogLevel(4);
    EnableZELVICMessage(1);
    OVERLAPS = kTransfers;
    model_ = std::make_shared<sim::ScriptedModel>();
    sim::DeviceSpec spec;
    spec.idVendor = 0x1618;
    spec.idProduct = kPid;
    spec.model = model_;
    // The device is put on the bus before libusb_init, so the list fetched right after it can
    // contain the camera.
    device_ = bus->Add(spec);
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    // The count is signed because libusb reports an error as a negative number. The loop then runs
    // zero times, and the check on usbdev_ below reports the failure.
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    for (ssize_t i = 0; i < n && usbdev_ == nullptr; i++) {
      libusb_device_descriptor d{};
      // Takes its own reference, because freeing the list with 1 as second argument drops the
      // list's reference on each device. TearDown gives this one back.
      if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idProduct == kPid) usbdev_ = libusb_ref_device(list[i]);
    }
    libusb_free_device_list(list, 1);
    ASSERT_NE(usbdev_, nullptr);
    cam_ = std::make_unique<Recorder>();
    // ConnectCamera opens a device only for this type; with type 1 it returns 0 and does nothing.
    cam_->usbtype = 3;
    ResetDeviceRecord(0);
  }
  void TearDown() override {
    // The order of the clean-up matters. The stream is stopped while its handle is still open, the
    // record is reset before the object it points to is destroyed, and the interface, the handle
    // and the device reference are given back before libusb_exit ends the context they belong to.
    if (handle_ != nullptr) StopAsyZCamLive(handle_);
    free(cydev[0].RawData);
    ResetDeviceRecord(0);
    cam_.reset();
    // A handle that DisConnectCamera has closed must not be closed a second time. A test that
    // never called Open has a null handle and skips this too.
    if (handle_ != nullptr && !closed_) {
      libusb_release_interface(handle_, 0);
      libusb_close(handle_);
    }
    if (usbdev_ != nullptr) libusb_unref_device(usbdev_);
    libusb_exit(nullptr);
    BusTest::TearDown();
  }

  // Opens the camera and gives record 0 its handle and the object.
  void Open() {
    // Assertions that end a function need one that returns void, which is why the helpers using
    // them return nothing.
    ASSERT_EQ(libusb_open(usbdev_, &handle_), 0);
    ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);
    DeviceRecord& r = cydev[0];
    r.handle = handle_;
    r.vid = 0x1618;
    r.pid = kPid;
    r.asymode = 3;
    r.status = ZELVIC_CAMERA_ARRIVED;
    r.isopen = 1;
    // The record gets a plain pointer. The fixture keeps ownership, so the record must be reset
    // before cam_ goes.
    r.camera = cam_.get();
    // Drops what opening and claiming left in the log, so each test counts requests from zero.
    model_->ClearLog();
  }
  // What a driver does before the generic start: the stream's frame geometry.
  void PrepareStream() { ASSERT_EQ(InitAsyZCamLive(h(), 64, 16, 16, 64 * 16 * 2), 0); }
  // The stream's reads are all in flight at the camera.
  void ExpectStreamReading() {
    // Waits for up to ten seconds instead of looking once, and fails if fewer than eight reads are
    // pending by then. Endpoint 0x82 is endpoint 2 in the IN direction, as the top bit of a USB
    // endpoint address marks IN.
    EXPECT_TRUE(model_->WaitPending(0x82, kTransfers, std::chrono::seconds(10)));
  }
  // The vendor control requests the camera received, in order.
  std::vector<sim::Request> Vendor() const {
    // The log holds every kind of request. Stream reads are dropped by their kind, and standard
    // control requests, such as those libusb sends to configure a device, by their type.
    return model_->Log(sim::Match::If([](const sim::Request& r) {
      return r.kind == sim::Kind::Control && !r.setup.standard();
    }));
  }
  void ExpectRequestOut(const sim::Request& r, uint8_t request, uint16_t value, uint16_t index,
                        const sim::Bytes& data) {
    // In USB terms 0x40 is a vendor request from host to device, addressed to the device as a
    // whole. The length needs no check of its own, because comparing the data compares its size
    // too.
    EXPECT_EQ(r.setup.bmRequestType, 0x40);
    EXPECT_EQ(r.setup.bRequest, request);
    EXPECT_EQ(r.setup.wValue, value);
    EXPECT_EQ(r.setup.wIndex, index);
    EXPECT_EQ(r.data, data);
  }

  void* h() { return handle_; }
  Recorder& cam() { return *cam_; }
  sim::ScriptedModel& model() { return *model_; }

  std::shared_ptr<sim::ScriptedModel> model_;
  sim::Device* device_ = nullptr;
  libusb_device* usbdev_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  bool closed_ = false;  // the library closed the handle
  std::unique_ptr<Recorder> cam_;
};

// --- register set-up ---

TEST_F(DefaultsTest, InitChipRegsProgramsEachSettingInOrderThenTheFourRegisters) {
  Open();
  struct Case {
    const char* name;
    bool everything;
    uint8_t streammode;
    Calls calls;
  } cases[] = {
      {"single frames", true, 0,
       {"Speed 2", "Resolution 0 0 640 480", "Traffic 40", "Gain 12.5", "Offset 130", "Bits 16", "Exposure 20000"}},
      {"live", true, 1,
       {"Speed 2", "Resolution 0 0 640 480", "Traffic 40", "Gain 12.5", "Offset 130", "Bits 8", "Exposure 20000"}},
      // The window is programmed whatever the camera has.
      {"no controls", false, 0, {"Resolution 0 0 640 480"}},
  };
  // One object serves all three cases, so whatever a case depends on is set again at the top. The
  // offset is not set and shows the object's own default of 130.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cam().has.clear();
    if (c.everything) cam().HasEverything();
    cam().calls.clear();
    cam().streammode = c.streammode;
    cam().zelvicspeed = 2;
    cam().camx = 640;
    cam().camy = 480;
    cam().usbtraffic = 40;
    cam().camgain = 12.5;
    cam().camtime = 20000;
    model().ClearLog();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cam().InitChipRegs(h()), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and other log lines may follow. The spelling of both lines is compared as it stands.
    EXPECT_EQ(log.rfind(Lines({"ZELVIC|ZLVBASE|InitChipRegs|InitChipRegs", "ZELVIC|ZLVBASE|InitChipRegs|InitChipoRegs"}), 0),
              0u)
        << log;
    EXPECT_EQ(cam().calls, c.calls);
    // Recorder's bit setter stores nothing, so InitChipRegs must write cambits itself. The last
    // case shows that this does not depend on the control: the live case leaves 8 behind, no
    // "Bits" call is made, and the depth still has to return to 16.
    EXPECT_EQ(cam().cambits, c.streammode ? 8u : 16u);
    const std::vector<sim::Request> sent = Vendor();
    ASSERT_EQ(sent.size(), 4u);
    // Gives requests 0xF5, 0xF6, 0xF7 and 0xF8 in that order, each with value and index 0 and the
    // single byte 0x40.
    for (size_t i = 0; i < 4; i++) ExpectRequestOut(sent[i], static_cast<uint8_t>(0xF5 + i), 0, 0, {0x40});
  }
}

TEST_F(DefaultsTest, InitChipRegsIgnoresTheFourRegistersResults) {
  Open();
  cam().HasEverything();
  // The first and the third request stall. All four must still be sent and the result stays 0,
  // unlike a failing setter, which ends the set-up.
  model().FailNext(sim::Match::ControlOut(0xF5), sim::Fault::Stall());
  model().FailNext(sim::Match::ControlOut(0xF7), sim::Fault::Stall());
  EXPECT_EQ(cam().InitChipRegs(h()), 0);
  EXPECT_EQ(Vendor().size(), 4u);
}

TEST_F(DefaultsTest, InitChipRegsReturnsTheFirstFailureAtOnce) {
  Open();
  // These arguments are the defaults of a fresh object: speed 0, an empty window, traffic 30,
  // offset 130 and 16 bits.
  const Calls all = {"Speed 0", "Resolution 0 0 0 0", "Traffic 30", "Gain 0", "Offset 130", "Bits 16", "Exposure 0"};
  const char* ops[] = {"Speed", "Resolution", "Traffic", "Gain", "Offset", "Bits", "Exposure"};
  for (size_t i = 0; i < 7; i++) {
    // Two different failures show that any result but 0 stops the sequence and is returned
    // unchanged, not turned into -1.
    for (int32_t failure : {-1, 5}) {
      SCOPED_TRACE(std::string(ops[i]) + " answers " + std::to_string(failure));
      Recorder& c = cam();
      c.HasEverything();
      c.calls.clear();
      // Assigning the whole map also removes the failure of the pass before, so exactly one setter
      // fails at a time.
      c.results = {{ops[i], failure}};
      model().ClearLog();
      EXPECT_EQ(c.InitChipRegs(h()), failure);
      // The failing setter is the last one called. With i = 2 the list is Speed, Resolution and
      // Traffic, and nothing after them.
      EXPECT_EQ(c.calls, Calls(all.begin(), all.begin() + i + 1));
      EXPECT_EQ(Vendor().size(), 0u) << "registers written after a failure";
    }
  }
}

TEST_F(DefaultsTest, ReSetParams2camResendsInItsOwnOrder) {
  Open();
  // Compared with InitChipRegs, traffic comes before speed, and neither the window nor the bit
  // depth is sent again.
  const Calls all = {"Traffic 30", "Speed 0", "Gain 0", "Offset 130", "Exposure 0"};
  const char* ops[] = {"Traffic", "Speed", "Gain", "Offset", "Exposure"};
  cam().HasEverything();
  EXPECT_EQ(cam().ReSetParams2cam(h()), 0);
  EXPECT_EQ(cam().calls, all);
  for (size_t i = 0; i < 5; i++) {
    SCOPED_TRACE(ops[i]);
    cam().calls.clear();
    cam().results = {{ops[i], 3}};
    EXPECT_EQ(cam().ReSetParams2cam(h()), 3);
    EXPECT_EQ(cam().calls, Calls(all.begin(), all.begin() + i + 1));
  }
  // Without an exposure control the answer is that of the capability query.
  cam().results.clear();
  cam().calls.clear();
  cam().has.erase(CONTROL_EXPOSETIME);
  // Speed is removed as well to show that a missing control in the middle is only skipped: gain
  // and offset still follow it. Only the last query, the one for exposure, decides the result.
  cam().has.erase(CONTROL_SPEED);
  EXPECT_EQ(cam().ReSetParams2cam(h()), -1);
  EXPECT_EQ(cam().calls, Calls({"Traffic 30", "Gain 0", "Offset 130"}));
  // The log has not been cleared since Open, so this covers every call above: the four registers
  // belong to InitChipRegs alone.
  EXPECT_EQ(Vendor().size(), 0u);
}

// --- exposure on the stream ---

TEST_F(DefaultsTest, SingleExposureDuringLiveReadsFromTheStreamWithoutAskingTheCamera) {
  Open();
  PrepareStream();
  cam().flagquit = 1;  // as after an earlier stop
  // Starting has to undo the earlier stop: flagquit goes back to 0, and both the object and its
  // device record are marked live.
  EXPECT_EQ(cam().BeginLiveExposure(h()), 0);
  EXPECT_EQ(cam().flagquit, 0);
  EXPECT_EQ(cam().islive, 1);
  EXPECT_EQ(cydev[0].Live, 1);
  const std::vector<sim::Request> start = Vendor();
  ASSERT_EQ(start.size(), 1u);
  ExpectRequestOut(start[0], 0xD0, 0, 0, {1});
  // With all eight reads at the camera, none can arrive late and change the log size that is
  // compared further down.
  ExpectStreamReading();

  // Stale bytes in the queue: dropped by the reader's side, not by resetting
  // the producer's position.
  UnlockImageQueue& q = cydev[0].imagequeue;
  const uint8_t stale[100] = {};
  ASSERT_EQ(q.Put(stale, sizeof stale), sizeof stale);
  const uint32_t in = q.in.load();
  const size_t before = model().Log().size();
  testing::internal::CaptureStderr();
  // ZELVIC_READ_DIRECTLY is the success answer of this start. A caller that takes only 0 for
  // success would misread it.
  EXPECT_EQ(cam().BeginSingleExposure(h()), ZELVIC_READ_DIRECTLY);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Lines({"ZELVIC|ZLVBASE|BeginSingleExposure|BeginSingleExposure",
                   "ZELVIC|ZLVBASE|BeginSingleExposure|ZELVIC_READ_DIRECTLY"}));
  EXPECT_EQ(model().Log().size(), before) << "the camera was asked something";
  // An empty queue with an unchanged producer position means that the reader's position has moved
  // up to it.
  EXPECT_EQ(q.Held(), 0u);
  EXPECT_EQ(q.in.load(), in);
  EXPECT_EQ(cydev[0].Live, 1);
}

// A fresh object has flagquit 0 but no stream: the single exposure starts it.
TEST_F(DefaultsTest, SingleExposureOfAFreshCameraStartsTheStream) {
  Open();
  PrepareStream();
  ASSERT_EQ(cam().flagquit, 0);
  EXPECT_EQ(cam().BeginSingleExposure(h()), ZELVIC_READ_DIRECTLY);
  const std::vector<sim::Request> start = Vendor();
  ASSERT_EQ(start.size(), 1u);
  ExpectRequestOut(start[0], 0xD0, 0, 0, {1});
  EXPECT_EQ(cam().islive, 1);
  EXPECT_EQ(cydev[0].Live, 1);
  ExpectStreamReading();
}

TEST_F(DefaultsTest, AStartRequestThatFailsIsReported) {
  Open();
  PrepareStream();
  // Only the request to the camera fails; the stream on the host side has been started. The object
  // therefore stays live after the -1, and a StopLiveExposure is needed before the stream is
  // prepared again.
  model().FailNext(sim::Match::ControlOut(0xD0), sim::Fault::Stall());
  EXPECT_EQ(cam().BeginSingleExposure(h()), -1);
  EXPECT_EQ(cam().islive, 1);
  EXPECT_EQ(cam().StopLiveExposure(h()), 0);
  PrepareStream();
  model().FailNext(sim::Match::ControlOut(0xD0), sim::Fault::Stall());
  // The stream left over from this second failed start is stopped by TearDown.
  EXPECT_EQ(cam().BeginLiveExposure(h()), -1);
}

// A stream that cannot start (here: never prepared) is a failure, and the
// object does not claim a stream.
TEST_F(DefaultsTest, AStreamThatCannotStartIsAFailure) {
  Open();
  struct Op {
    const char* name;
    std::function<int32_t(ZLVBASE&, void*)> start;
  } ops[] = {{"BeginLiveExposure", [](ZLVBASE& c, void* hd) { return c.BeginLiveExposure(hd); }},
             {"BeginSingleExposure", [](ZLVBASE& c, void* hd) { return c.BeginSingleExposure(hd); }}};
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    model().ClearLog();
    testing::internal::CaptureStderr();
    EXPECT_EQ(op.start(cam(), h()), -1);
    const std::string log = testing::internal::GetCapturedStderr();
    // Looked for anywhere in the log, because lines from the start itself may stand around it. The
    // message carries the name of the method that was called.
    EXPECT_NE(log.find(std::string("ZELVIC|ZLVBASE|") + op.name + "|BeginAsyZCamLive failed\n"), std::string::npos)
        << log;
    EXPECT_EQ(cam().islive, 0);
    EXPECT_EQ(cydev[0].Live, 0);
    // One vendor request reaches the camera even though the stream does not start, so a -1 does
    // not mean that the camera was left alone.
    EXPECT_EQ(Vendor().size(), 1u);
  }
}

TEST_F(DefaultsTest, CancelAndStopEndTheStream) {
  Open();
  struct Op {
    const char* name;
    std::function<int32_t(ZLVBASE&, void*)> stop;
    std::string log;
  } ops[] = {
      {"CancelExposing", [](ZLVBASE& c, void* hd) { return c.CancelExposing(hd); },
       Lines({"ZELVIC|ZLVBASE|CancelExposing|StopLiveExposure", "ZELVIC|ZLVBASE|CancelExposing|CancelExposing"})},
      {"CancelExposingAndReadout", [](ZLVBASE& c, void* hd) { return c.CancelExposingAndReadout(hd); },
       Lines({"ZELVIC|ZLVBASE|CancelExposingAndReadout|StopLiveExposure",
              "ZELVIC|ZLVBASE|CancelExposingAndReadout|CancelExposingAndReadout"})},
      {"StopLiveExposure", [](ZLVBASE& c, void* hd) { return c.StopLiveExposure(hd); },
       Lines({"ZELVIC|ZLVBASE|StopLiveExposure|StopLiveExposure"})},
  };
  // All three ways to stop must end in the same state and differ only in what they log. Each pass
  // starts a stream of its own and leaves none running for the next.
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    PrepareStream();
    ASSERT_EQ(cam().BeginLiveExposure(h()), 0);
    ExpectStreamReading();
    testing::internal::CaptureStderr();
    EXPECT_EQ(op.stop(cam(), h()), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind(op.log, 0), 0u) << log;
    EXPECT_EQ(cam().flagquit, 1);
    EXPECT_EQ(cam().islive, 0);
    EXPECT_EQ(cydev[0].Live, 0);
    // Checked without waiting: by the time the call returns, none of the eight reads may still be
    // outstanding.
    EXPECT_EQ(model().PendingCount(0x82), 0u) << "stream reads left at the camera";
    // The next single exposure starts the stream again.
    PrepareStream();
    // Cleared after the preparation, so the count below covers the new start only.
    model().ClearLog();
    EXPECT_EQ(cam().BeginSingleExposure(h()), ZELVIC_READ_DIRECTLY);
    EXPECT_EQ(model().Count(sim::Match::ControlOut(0xD0)), 1u);
    EXPECT_EQ(cam().StopLiveExposure(h()), 0);
  }
}

TEST_F(DefaultsTest, DisconnectStopsTheStreamAndClosesTheCamera) {
  Open();
  PrepareStream();
  ASSERT_EQ(cam().BeginLiveExposure(h()), 0);
  ExpectStreamReading();
  // Makes sure the interface is held beforehand; otherwise finding it free at the end would prove
  // nothing.
  ASSERT_TRUE(device_->Claimed());
  testing::internal::CaptureStderr();
  EXPECT_EQ(cam().DisConnectCamera(h()), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  // Set right after the call so that TearDown does not release and close the handle again.
  closed_ = true;
  EXPECT_EQ(log.rfind("ZELVIC|ZLVBASE|DisConnectCamera|DisConnectCamera\n", 0), 0u) << log;
  // The same line must open and close the log. A single line would pass both checks, so the length
  // has to allow for two of them.
  EXPECT_GE(log.size(), 2 * strlen("ZELVIC|ZLVBASE|DisConnectCamera|DisConnectCamera\n"));
  EXPECT_EQ(log.substr(log.size() - strlen("ZELVIC|ZLVBASE|DisConnectCamera|DisConnectCamera\n")),
            "ZELVIC|ZLVBASE|DisConnectCamera|DisConnectCamera\n");
  EXPECT_EQ(cydev[0].Live, 0);
  EXPECT_EQ(cam().islive, 0);
  EXPECT_EQ(model().PendingCount(0x82), 0u);
  EXPECT_FALSE(device_->Claimed());
  // The handle is gone. Clearing both copies keeps TearDown from stopping a stream on it.
  cydev[0].handle = nullptr;
  handle_ = nullptr;
}

TEST_F(DefaultsTest, ConnectOpensOnlyALibusbCameraAndOnlyOnce) {
  void* opened = nullptr;
  // Another type is not an error: the call returns 0 but leaves the output and isconnected
  // untouched. A result of 0 alone therefore does not tell that a camera was opened.
  cam().usbtype = 1;
  EXPECT_EQ(cam().ConnectCamera(usbdev_, &opened), 0);
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(cam().isconnected, 0u);
  EXPECT_FALSE(device_->Claimed());

  cam().usbtype = 3;
  EXPECT_EQ(cam().ConnectCamera(nullptr, &opened), -1);
  EXPECT_EQ(cam().isconnected, 0u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cam().ConnectCamera(usbdev_, &opened), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ZELVIC|ZLVBASE|ConnectCamera\n"), std::string::npos);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(cam().isconnected, 1u);
  EXPECT_TRUE(device_->Claimed());
  void* again = nullptr;
  // A second call on a connected object also returns 0 and leaves its output null, so the caller
  // has to keep the handle from the first one.
  EXPECT_EQ(cam().ConnectCamera(usbdev_, &again), 0);
  EXPECT_EQ(again, nullptr);

  EXPECT_EQ(cam().DisConnectCamera(opened), 0);
  EXPECT_FALSE(device_->Claimed());
}

// --- switches and raw requests ---

TEST_F(DefaultsTest, DdrSwitchIsOnForAnyValueButZero) {
  Open();
  // The test is against zero, not a threshold. NaN differs from every number and so switches on,
  // while -0.0 equals 0 and switches off although the log shows its sign.
  struct Case {
    double value;
    uint16_t on;
    const char* log;
  } cases[] = {
      {0.5, 1, "ZELVIC|ZLVBASE|SetDDR|SetDDR 0.500000\n"}, {1.0, 1, "ZELVIC|ZLVBASE|SetDDR|SetDDR 1.000000\n"},
      {0.0, 0, "ZELVIC|ZLVBASE|SetDDR|SetDDR 0.000000\n"}, {-0.0, 0, "ZELVIC|ZLVBASE|SetDDR|SetDDR -0.000000\n"},
      {-3.0, 1, "ZELVIC|ZLVBASE|SetDDR|SetDDR -3.000000\n"}, {NAN, 1, "ZELVIC|ZLVBASE|SetDDR|SetDDR nan\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    model().ClearLog();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cam().SetDDR(h(), c.value), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(cam().ddrvalue, c.on);
    const std::vector<sim::Request> sent = Vendor();
    ASSERT_EQ(sent.size(), 1u);
    // The state travels in the request's value, 1 or 0. The index 0x1E and the data byte 1 are the
    // same for on and off.
    ExpectRequestOut(sent[0], 0xB9, c.on, 0x1E, {1});
  }
  // A stalled request is reported here, whereas SetAMPV ignores it.
  model().FailNext(sim::Match::ControlOut(0xB9), sim::Fault::Stall());
  EXPECT_EQ(cam().SetDDR(h(), 1.0), -1);
}

TEST_F(DefaultsTest, AmpvSwitch) {
  Open();
  // An exposure time of its own makes the call that SetAMPV repeats easy to recognise.
  cam().camtime = 1500;
  // Zero sends no request and programs the current exposure time again, without asking for the
  // exposure capability, as the set is empty here. Exactly 1 sends the byte 1, and any other
  // value, such as 2.0 or 0.5, sends 0.
  struct Case {
    double value;
    Calls calls;
    std::vector<sim::Bytes> sent;  // data of request 0xF1
  } cases[] = {{0.0, {"Exposure 1500"}, {}}, {1.0, {}, {{1}}}, {2.0, {}, {{0}}}, {0.5, {}, {{0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    cam().calls.clear();
    model().ClearLog();
    EXPECT_EQ(cam().SetAMPV(h(), c.value), 0);
    // The value is kept as given: 0.5 stays 0.5 although the camera was sent a 0.
    EXPECT_EQ(cam().camampv, c.value);
    EXPECT_EQ(cam().calls, c.calls);
    const std::vector<sim::Request> sent = Vendor();
    ASSERT_EQ(sent.size(), c.sent.size());
    for (size_t i = 0; i < sent.size(); i++) ExpectRequestOut(sent[i], 0xF1, 0, 0, c.sent[i]);
  }
  // The request's failure is not the setting's.
  model().FailNext(sim::Match::ControlOut(0xF1), sim::Fault::Stall());
  EXPECT_EQ(cam().SetAMPV(h(), 1.0), 0);
}

TEST_F(DefaultsTest, RawVendorRequestsReachTheCameraAsGiven) {
  Open();
  uint8_t data[2] = {5, 6};
  EXPECT_EQ(cam().VendRequestWrite(h(), 0xB9, 0x12, 0x34, 2, data), 0);
  model().Answer(0xB7, 1, 2, {9, 8, 7});
  // The fourth byte is a marker. A read of three bytes must leave it at 0xEE.
  uint8_t got[4] = {0, 0, 0, 0xEE};
  EXPECT_EQ(cam().VendRequestRead(h(), 0xB7, 1, 2, 3, got), 0);
  EXPECT_EQ(sim::Bytes(got, got + 4), sim::Bytes({9, 8, 7, 0xEE}));
  std::vector<sim::Request> sent = Vendor();
  ASSERT_EQ(sent.size(), 2u);
  ExpectRequestOut(sent[0], 0xB9, 0x12, 0x34, {5, 6});
  // 0xC0 is the vendor request in the other direction, from device to host.
  EXPECT_EQ(sent[1].setup.bmRequestType, 0xC0);
  EXPECT_EQ(sent[1].setup.wLength, 3);
  // A request that does not fit one transfer, or whose data is missing, is refused.
  model().ClearLog();
  // The length field of a control request has 16 bits, so 65535 is the most it can carry. Cut to
  // that size, 70000 would become 4464 and 65536 would become 0, which is why both are refused
  // before anything is sent.
  EXPECT_EQ(cam().VendRequestWrite(h(), 0xB9, 0, 0, 70000, data), -1);
  EXPECT_EQ(cam().VendRequestRead(h(), 0xB7, 0, 0, 65536, got), -1);
  EXPECT_EQ(cam().VendRequestWrite(h(), 0xB9, 0, 0, 2, nullptr), -1);
  EXPECT_EQ(cam().VendRequestRead(h(), 0xB7, 0, 0, 2, nullptr), -1);
  EXPECT_EQ(Vendor().size(), 0u);
  // Null data is accepted when the length is 0, since such a request has no data to transfer.
  EXPECT_EQ(cam().VendRequestWrite(h(), 0xB9, 0, 0x24, 0, nullptr), 0);
  EXPECT_EQ(Vendor().size(), 1u);
}

// --- no camera needed ---

TEST(BinMode, EachKeyAsksForItsCapability) {
  SetZELVICLogLevel(4);
  EnableZELVICMessage(1);
  // A 1x1 or 2x2 request without its capability fails and names that capability. Everything else,
  // mixed modes such as 2x1 included, is decided by the 1x1 capability alone: 3x3 ends as 1x1 even
  // on a camera that has 3x3.
  struct Case {
    uint32_t w, h;
    std::set<int> has;
    int32_t result;
    uint32_t bins;  // 4: unchanged
    std::string log;
  } cases[] = {
      {1, 1, {CAM_BIN1X1MODE}, 0, 1, ""},
      {1, 1, {CAM_BIN2X2MODE}, -1, 4, "ZELVIC|ZLVBASE|SetChipBinMode|IsChipHasFunction(CAM_BIN1X1MODE) ?\n"},
      {2, 2, {CAM_BIN2X2MODE}, 0, 2, ""},
      {2, 2, {CAM_BIN1X1MODE}, -1, 4, "ZELVIC|ZLVBASE|SetChipBinMode|IsChipHasFunction(CAM_BIN2X2MODE) ?\n"},
      // Any other mode falls back to 1x1, silently when the camera has it.
      {3, 3, {CAM_BIN1X1MODE, CAM_BIN3X3MODE}, 0, 1, ""},
      {4, 4, {CAM_BIN4X4MODE}, -1, 4,
       "ZELVIC|ZLVBASE|SetChipBinMode|the settings not support,using the defaut binmode 44\n"},
      {1, 2, {CAM_BIN1X1MODE}, 0, 1, ""},
      {2, 1, {CAM_BIN2X2MODE}, -1, 4,
       "ZELVIC|ZLVBASE|SetChipBinMode|the settings not support,using the defaut binmode 21\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "BIN" << c.w << c.h);
    auto cam = std::make_unique<Recorder>();
    cam->has = c.has;
    // Starts from 4, a value no successful case sets, so an unchanged mode can be told from one
    // that was set.
    cam->camxbin = cam->camybin = 4;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cam->SetChipBinMode(nullptr, c.w, c.h), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ZELVIC|ZLVBASE|SetChipBinMode|SetChipBinMode BIN" + std::to_string(c.w) + std::to_string(c.h) + "\n" +
                  c.log);
    EXPECT_EQ(cam->camxbin, c.bins);
    EXPECT_EQ(cam->camybin, c.bins);
  }
}

// The countdown runs on the library's monotonic clock; the time facility's
// scale lets the exposure's seconds pass in microseconds.
TEST(Countdown, CountsDownLongExposuresOnTheLibraryClock) {
  EnableZELVICMessage(0);
  zlvtime::SetScale(100000);
  auto cam = std::make_unique<ZLVBASE>();
  ZLVBASE& c = *cam;
  // The time comes in microseconds and is kept in milliseconds, so 10e6 becomes 10000.0.
  EXPECT_EQ(c.SetRemainingExposeTime(nullptr, 10e6), 0);  // 10 s
  EXPECT_EQ(c.remainexptime, 10000.0);
  EXPECT_EQ(c.StartRemainingTimesCount(nullptr), 0);
  ASSERT_EQ(c.remaincounting, 1);
  // The result is the percentage left. A little time may pass between the start and the query, so
  // 99 is accepted as well as 100.
  EXPECT_GE(c.ExposureRemaining(nullptr), 99u);
  EXPECT_LE(c.ExposureRemaining(nullptr), 100u);
  // 2500 of 10000 ms leave 75 percent, and after 5000 more 25 are left. The lower bounds allow
  // five points for time that passes outside the sleeps.
  zlvtime::SleepMs(2500);
  EXPECT_GE(c.ExposureRemaining(nullptr), 70u);
  EXPECT_LE(c.ExposureRemaining(nullptr), 75u);
  zlvtime::SleepMs(5000);
  EXPECT_GE(c.ExposureRemaining(nullptr), 20u);
  EXPECT_LE(c.ExposureRemaining(nullptr), 25u);
  // Brings the total to 10100 ms, just past the end. The query that notices this also ends the
  // countdown and sets the time to -1, so asking changes the state.
  zlvtime::SleepMs(2600);
  EXPECT_EQ(c.ExposureRemaining(nullptr), 0u);
  EXPECT_EQ(c.remaincounting, 0);  // over: stopped
  EXPECT_EQ(c.remainexptime, -1.0);
  EXPECT_EQ(c.ExposureRemaining(nullptr), 0u);

  // Stopped by hand.
  c.SetRemainingExposeTime(nullptr, 5e6);
  c.StartRemainingTimesCount(nullptr);
  EXPECT_EQ(c.StopRemainingTimesCount(nullptr), 0);
  EXPECT_EQ(c.ExposureRemaining(nullptr), 0u);
  // The scale applies beyond this test, so it is put back to real time.
  zlvtime::SetScale(1);
}

TEST(Countdown, ShortExposuresAreNotCounted) {
  EnableZELVICMessage(0);
  // The limit is three seconds and belongs to the counted side: 2999999 is not counted, 3000000
  // is. Negative times and NaN are not counted, and a huge time must count without overflowing the
  // percentage.
  struct Case {
    double us;
    bool counted;
  } cases[] = {{2.5e6, false}, {2999999, false}, {3e6, true}, {-1, false}, {NAN, false}, {1e300, true}};
  for (const Case& k : cases) {
    auto cam = std::make_unique<ZLVBASE>();
    cam->SetRemainingExposeTime(nullptr, k.us);
    cam->StartRemainingTimesCount(nullptr);
    EXPECT_EQ(cam->remaincounting, k.counted ? 1 : 0) << k.us;
    const uint32_t left = cam->ExposureRemaining(nullptr);
    if (k.counted) {
      EXPECT_GE(left, 99u) << k.us;
      EXPECT_LE(left, 100u) << k.us;
    } else {
      EXPECT_EQ(left, 0u) << k.us;
    }
  }
}

TEST(ReadModes, OnlyTheStandardModeExists) {
  EnableZELVICMessage(0);
  auto cam = std::make_unique<ZLVBASE>();
  cam->ccdimagew = 4144;
  cam->ccdimageh = 2822;
  // The 7s are markers: they show that a refused call writes nothing and that a successful one
  // really does.
  uint32_t n = 0, w = 7, hgt = 7, mode = 7;
  char name[32];
  EXPECT_EQ(cam->GetNumberOfReadModes(nullptr, &n), 0);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(cam->GetReadModeResolution(nullptr, 0, &w, &hgt), 0);
  EXPECT_EQ(w, 4144u);
  EXPECT_EQ(hgt, 2822u);
  w = hgt = 7;
  EXPECT_EQ(cam->GetReadModeResolution(nullptr, 1, &w, &hgt), -1);
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(hgt, 7u);
  memset(name, 'x', sizeof name);
  EXPECT_EQ(cam->GetReadModeName(nullptr, 0, name), 0);
  EXPECT_STREQ(name, "STANDARD MODE");
  // The name has 13 characters and a terminator, which fill places 0 to 13. Place 14 must still
  // hold the filler.
  EXPECT_EQ(name[14], 'x');
  // Unlike the resolution query, this one writes its output even when it returns -1, so the buffer
  // must be valid for an unknown mode too.
  EXPECT_EQ(cam->GetReadModeName(nullptr, 1, name), -1);
  EXPECT_STREQ(name, "NON-EXIST");
  EXPECT_EQ(cam->SetReadMode(nullptr, 0), 0);
  // The refused mode must not be stored, as the query below still gives 0.
  EXPECT_EQ(cam->SetReadMode(nullptr, 1), -1);
  EXPECT_EQ(cam->GetReadMode(nullptr, &mode), 0);
  EXPECT_EQ(mode, 0u);
}

TEST(ReadingProgress, PercentInWholeNumbers) {
  // Percentages are cut, not rounded: 2 of 3 gives 66. For 50000000 of 100000000 the product with
  // 100 is 5000000000, more than 32 bits hold, so it has to be formed in a wider type. A total of
  // 0 gives 0 instead of a division by zero.
  struct Case {
    uint32_t readp, totalp;
    double percent;
  } cases[] = {{0, 0, 0}, {1, 3, 33}, {3, 3, 100}, {2, 3, 66}, {50000000, 100000000, 50}, {7, 0, 0}};
  for (const Case& c : cases) {
    auto cam = std::make_unique<ZLVBASE>();
    cam->readp = c.readp;
    cam->totalp = c.totalp;
    EXPECT_EQ(cam->GetReadingProgress(nullptr), c.percent) << c.readp << "/" << c.totalp;
    // The query also leaves its result in the object.
    EXPECT_EQ(cam->readprogress, c.percent);
  }
}

TEST(Settings, StretchPointsSaturate) {
  // Values are limited to 0 to 65535 and their fraction is cut off. The limit has to come before
  // the conversion, because converting a double outside the range of the target integer type is
  // undefined in C++. NaN counts as 0.
  struct Case {
    double v;
    uint16_t level;
  } cases[] = {{-5, 0},        {0, 0},         {1234.7, 1234},   {65535, 65535},     {70000, 65535},
               {1e300, 65535}, {NAN, 0},       {INFINITY, 65535}, {-INFINITY, 0}};
  for (const Case& c : cases) {
    auto cam = std::make_unique<ZLVBASE>();
    EXPECT_EQ(cam->SetScreenStretchB(nullptr, c.v), 0);
    EXPECT_EQ(cam->SetScreenStretchW(nullptr, c.v), 0);
    EXPECT_EQ(cam->GetScreenStretchB(), c.level) << c.v;
    EXPECT_EQ(cam->GetScreenStretchW(), c.level) << c.v;
  }
}

TEST(Settings, SwitchesTakeOnlyTheirOnValue) {
  EnableZELVICMessage(0);
  struct Case {
    const char* name;
    std::function<int32_t(ZLVBASE&, double)> set;
    std::function<double(ZLVBASE&)> stored;
    double value;
    int32_t result;
    double expected;
  };
  // The setters and the fields differ in type, so each pair is wrapped to take and return a double
  // and fit one table.
  auto lp = [](ZLVBASE& c, double v) { return c.SetLPMode(nullptr, v); };
  auto lpget = [](ZLVBASE& c) { return double(c.lpmode); };
  // This setter differs from the others: any value but 1, 0 included, returns -1. The LP, view and
  // GPS setters accept other values and store them as off.
  auto vcam = [](ZLVBASE& c, double v) { return c.SetVcamOnoff(nullptr, v); };
  auto vcamget = [](ZLVBASE& c) { return double(c.vcamonoff); };
  auto view = [](ZLVBASE& c, double v) { return c.SetCamViewMode(nullptr, v); };
  auto viewget = [](ZLVBASE& c) { return c.camviewmode; };
  auto gps = [](ZLVBASE& c, double v) { return c.SetGPSOn(nullptr, static_cast<uint8_t>(v)); };
  auto gpsget = [](ZLVBASE& c) { return double(c.gpsonoff); };
  auto ovs = [](ZLVBASE& c, double v) { return c.IgnoreOverscanArea(nullptr, v != 0); };
  auto ovsget = [](ZLVBASE& c) { return double(c.ignoreoverscan); };
  const Case cases[] = {
      {"LP", lp, lpget, 1.0, 0, 1},          {"LP", lp, lpget, 0.999, 0, 0},     {"LP", lp, lpget, 2.0, 0, 0},
      {"Vcam", vcam, vcamget, 1.0, 0, 1},    {"Vcam", vcam, vcamget, 0.0, -1, 0}, {"Vcam", vcam, vcamget, 2.0, -1, 0},
      {"view", view, viewget, 1.0, 0, 1.0},  {"view", view, viewget, 3.0, 0, 0.0}, {"GPS", gps, gpsget, 1, 0, 1},
      {"GPS", gps, gpsget, 2, 0, 0},         {"overscan", ovs, ovsget, 1, 0, 1},  {"overscan", ovs, ovsget, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A new object for each case keeps one switch from carrying over into the next.
    auto cam = std::make_unique<ZLVBASE>();
    EXPECT_EQ(c.set(*cam, c.value), c.result) << c.name << " " << c.value;
    EXPECT_EQ(c.stored(*cam), c.expected) << c.name << " " << c.value;
  }
}

TEST(Settings, DebayeringOnlyOnAColourSensor) {
  EnableZELVICMessage(0);
  auto cam = std::make_unique<ZLVBASE>();
  // Set beforehand to show that a refused request also switches debayering off and does not merely
  // leave it as it was.
  cam->debayeronoff = 1;
  EXPECT_EQ(cam->SetDebayerOnOff(true), -1);
  EXPECT_EQ(cam->debayeronoff, 0);
  // A fresh object has no colour pattern. Giving it one is all that turns the same request from -1
  // into 0.
  cam->bayerpattern = 2;
  EXPECT_EQ(cam->SetDebayerOnOff(true), 0);
  EXPECT_EQ(cam->debayeronoff, 1);
  EXPECT_EQ(cam->SetDebayerOnOff(false), 0);
  EXPECT_EQ(cam->debayeronoff, 0);
}

// Each image adjustment rebuilds the table from all three settings for the
// current bit depth.
TEST(Settings, ImageAdjustmentsRebuildTheTable) {
  EnableZELVICMessage(0);
  for (uint32_t bits : {16u, 8u}) {
    SCOPED_TRACE(bits);
    auto cam = std::make_unique<ZLVBASE>();
    cam->cambits = bits;
    EXPECT_EQ(cam->SetBrightness(nullptr, 0.1), 0);
    EXPECT_EQ(cam->SetContrast(nullptr, 0.5), 0);
    EXPECT_EQ(cam->SetGamma(nullptr, 0.8), 0);
    EXPECT_EQ(cam->cambrightness, 0.1);
    EXPECT_EQ(cam->camcontrast, 0.5);
    EXPECT_EQ(cam->camgamma, 0.8);
    std::vector<int32_t> want(zlvimg::kLutEntries);
    // The three values go in as brightness, contrast and gamma, which is not the order in the
    // function's name. The comparison comes after the last setter, so the table must still contain
    // the first two settings.
    zlvimg::BuildlLut_Contrast_Brightness_Gamma(want.data(), bits, 0.1, 0.5, 0.8);
    // With 8 bits only the first 256 entries are compared, one for each pixel value; with 16 bits
    // the whole table is.
    const size_t used = bits == 8 ? 256 : zlvimg::kLutEntries;
    // Differences are counted so that a wrong table gives one failure instead of one for each
    // entry.
    size_t differ = 0;
    for (size_t i = 0; i < used; i++) differ += cam->lut[i] != want[i];
    EXPECT_EQ(differ, 0u);
  }
}

TEST(Settings, GettersLogWhatTheyReturn) {
  SetZELVICLogLevel(4);
  EnableZELVICMessage(1);
  auto cam = std::make_unique<ZLVBASE>();
  ZLVBASE& c = *cam;
  // These numbers have exact binary forms, so they can be compared with == after passing through
  // the object.
  c.cambrightness = 0.25;
  c.camcontrast = 1.5;
  c.camgamma = 0.75;
  c.camampv = 1;
  c.camviewmode = 1;
  c.vcamonoff = 1;
  c.guideportonoff = 1;
  c.lpmode = 1;
  c.ddrbuffercap = 77;
  // The logged name is not always that of the method: GetCamViewModeStatus logs GetPreviewMode,
  // and GeDDRBufferCap logs GetDDRBufferCap. The whole line is compared, so a change to either
  // text shows here.
  struct Get {
    std::function<double()> call;
    double value;
    const char* log;
  } gets[] = {
      {[&] { return c.GetBrightness(); }, 0.25, "ZELVIC|ZLVBASE|GetBrightness|GetBrightness 0.250000\n"},
      {[&] { return c.GetContrast(); }, 1.5, "ZELVIC|ZLVBASE|GetContrast|GetContrast 1.500000\n"},
      {[&] { return c.GetGamma(); }, 0.75, "ZELVIC|ZLVBASE|GetGamma|GetGamma 0.750000\n"},
      {[&] { return c.GetAMPV(); }, 1, "ZELVIC|ZLVBASE|GetAMPV|GetAMPV 1.000000\n"},
      {[&] { return c.GetCamViewModeStatus(); }, 1, "ZELVIC|ZLVBASE|GetCamViewModeStatus|GetPreviewMode 1.000000\n"},
      {[&] { return double(c.GetVcamOnoff()); }, 1, "ZELVIC|ZLVBASE|GetVcamOnoff|GetVcamOnoff 1\n"},
      {[&] { return double(c.GetzlvuGuidePortOnoff()); }, 1,
       "ZELVIC|ZLVBASE|GetzlvuGuidePortOnoff|GetzlvuGuidePortOnoff 1\n"},
      {[&] { return double(c.GetLPMode()); }, 1, "ZELVIC|ZLVBASE|GetLPMode|GetLPMode 1\n"},
      {[&] { return double(c.GeDDRBufferCap(nullptr)); }, 77, "ZELVIC|ZLVBASE|GeDDRBufferCap|GetDDRBufferCap 77\n"},
  };
  for (const Get& g : gets) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.call(), g.value) << g.log;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), g.log);
  }
  // The remaining settings answer fixed results.
  EXPECT_EQ(c.SetAutoWhiteBalance(nullptr, 1), -1);
  EXPECT_EQ(c.SetAutoExposure(nullptr, 1), 0);
  EXPECT_EQ(c.SetAutoFocus(nullptr, 1), -1);
}

TEST(Settings, AreasAndChipInfoAreCopiedOut) {
  SetZELVICLogLevel(4);
  EnableZELVICMessage(1);
  auto cam = std::make_unique<ZLVBASE>();
  ZLVBASE& c = *cam;
  // Eight different numbers make any mix-up between the two areas, or between start and size,
  // visible.
  c.overScanStartX = 1;
  c.overScanStartY = 2;
  c.overScanSizeX = 3;
  c.overScanSizeY = 4;
  c.onlyStartX = 5;
  c.onlyStartY = 6;
  c.onlySizeX = 7;
  c.onlySizeY = 8;
  c.ccdchipw = 12.5;
  c.ccdchiph = 10;
  c.ccdimagew = 3096;
  c.ccdimageh = 2080;
  c.ccdpixelw = 2.4;
  c.ccdpixelh = 2.4;
  uint32_t a[4] = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(c.GetOverScanArea(&a[0], &a[1], &a[2], &a[3]), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZELVIC|ZLVBASE|GetOverScanArea|GetOverScanArea overScanStartX=1 overScanStartY=2 overScanSizeX=3 "
            "overScanSizeY=4\n");
  EXPECT_EQ(std::vector<uint32_t>(a, a + 4), std::vector<uint32_t>({1, 2, 3, 4}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(c.GetEffectiveArea(&a[0], &a[1], &a[2], &a[3]), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZELVIC|ZLVBASE|GetEffectiveArea|GetEffectiveArea onlyStartX=5 onlyStartY=6 onlySizeX=7 onlySizeY=8\n");
  EXPECT_EQ(std::vector<uint32_t>(a, a + 4), std::vector<uint32_t>({5, 6, 7, 8}));
  double chipw = 0, chiph = 0, pixw = 0, pixh = 0;
  uint32_t w = 0, hgt = 0, bpp = 0;
  testing::internal::CaptureStderr();
  // The bit depth is not set in this test, so the 16 in the log and in bpp is the default of a
  // fresh object.
  EXPECT_EQ(c.GetChipInfo(&chipw, &chiph, &w, &hgt, &pixw, &pixh, &bpp), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZELVIC|ZLVBASE|GetChipInfo|GetChipInfo ccdchipw=12.500000 ccdchiph=10.000000 ccdimagew=3096 "
            "ccdimageh=2080 ccdpixelw=2.400000 ccdpixelh=2.400000 cambits=16\n");
  EXPECT_EQ(chipw, 12.5);
  EXPECT_EQ(chiph, 10);
  EXPECT_EQ(w, 3096u);
  EXPECT_EQ(hgt, 2080u);
  EXPECT_EQ(pixw, 2.4);
  EXPECT_EQ(bpp, 16u);
  // A missing output is refused, nothing written.
  a[0] = 99;
  EXPECT_EQ(c.GetEffectiveArea(&a[0], &a[1], nullptr, &a[3]), -1);
  EXPECT_EQ(a[0], 99u);
  EXPECT_EQ(c.GetChipInfo(&chipw, &chiph, &w, &hgt, &pixw, nullptr, &bpp), -1);
}

}  // namespace
