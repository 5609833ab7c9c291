// Simulated USB cameras behind the real libusb.
//
// The test process runs the real libusb-1.0 under umockdev's preload library. umockdev redirects
// /sys and /dev/bus/usb to a temporary test bed and hands every ioctl() on a device node to this
// bench, which emulates usbdevfs (URB submission, reaping, cancellation, claims, kernel drivers,
// unplug) and passes the requests a real camera would see to a CameraModel.
//
// Using it in a test
//   sim::Bus bus;                         // first: before anything calls libusb_init
//   auto cam = std::make_shared<sim::ScriptedModel>();
//   cam->AnswerAny(0xCA, {1, 2, 3});      // control IN 0xCA answers three bytes
//   sim::DeviceSpec spec;
//   spec.idVendor = 0x1234; spec.idProduct = 0x5678; spec.address = 5; spec.ports = {3};
//   spec.model = cam;
//   sim::Device* dev = bus.Add(spec);     // the device shows in the next libusb_get_device_list
//   ... run the library ...
//   EXPECT_EQ(cam->Log(sim::Match::ControlOut(0xB5)).size(), 1u);
//   bus.Unplug(dev);                      // pending transfers end with LIBUSB_TRANSFER_NO_DEVICE
//   ... libusb_exit ...                   // last: the Bus is destroyed after libusb_exit
// The fixture sim::BusTest (fixture.h) does the Bus part and checks UnknownIoctls() == 0.
// Each TEST runs in its own process (ctest), so the libusb default context is fresh every time.
//
// Writing a camera model
//   Derive from sim::CameraModel and override what the camera answers:
//     Reply OnControl(const Setup&, const Bytes& out)  vendor and class control requests
//                                                      (standard ones are answered by the bench
//                                                      from the DeviceSpec: descriptors, strings)
//     Reply OnOut(uint8_t ep, const Bytes& data)       bulk and interrupt OUT
//     Reply OnIn(uint8_t ep, size_t maxlen)            bulk and interrupt IN
//     bool OnReset()                                   libusb_reset_device; false: device gone
//   A reply completes now (Reply::Data(bytes): fewer bytes than asked is a short read, none a
//   zero-length read; for OUT, Reply::Ack() or Reply::Accept(n)), fails (Stall, IoError,
//   NoDevice, Unplug), stays Pending or is Never answered. A pending request is completed later,
//   oldest first per endpoint (0 for control), by Deliver(ep, bytes) or Fail(ep, fault) from any
//   thread; libusb's time-out or cancel ends a pending or never-answered one as cancelled.
//   Handlers run with the model's lock held (Lock() from other threads), on the device's own
//   thread (OnReset and the rare synchronous control ioctl on umockdev's); they may call
//   Deliver, Fail, Unplug, FailNext and the log accessors, not Lock(). A handler that sleeps holds
//   up its own camera only; for a camera that answers late, reply Pending and Deliver later.
//   Streaming: override NextStreamChunk(ep, buf, maxlen) to write the next piece of the stream
//   straight into the host's buffer; StartStream(ep, pace) runs a thread that fills every IN
//   request of that endpoint with it, oldest first, and StopStream(ep) ends it. A model that
//   streams calls StopStreams() in its destructor.
//
// Injecting faults (any model)
//   cam->FailNext(sim::Match::ControlIn(0xCA), sim::Fault::Stall());          // next one stalls
//   cam->FailNext(sim::Match::Endpoint(0x82), sim::Fault::Short(100), 2);     // next two short
//   cam->FailNext(sim::Match::Endpoint(0x82), sim::Fault::Unplug(), 1, 3);    // unplug at the 4th
//   cam->FailAlways(sim::Match::Control(0xB5), sim::Fault::Timeout());        // never answers
//   Faults are chosen when the camera receives the request; each rule counts its matches on its
//   own. Stall, Timeout, IoError, NoDevice and Unplug replace the model's answer (the model does
//   not see the request); Short and Empty let the model answer and cut what it sends (for OUT:
//   accept only that many bytes). Match::Control/ControlIn/ControlOut select vendor and class
//   requests; Match::Standard the standard ones; Match::If any predicate on the Request.
//
// The request log
//   Every request the camera receives is logged in order with a monotonic time stamp: control
//   requests (setup fields, OUT data, IN data answered), bulk and interrupt transfers (endpoint,
//   OUT data, IN data answered, cut at SetInLogLimit bytes, 256 by default), resets, and the
//   standard requests that usbfs sends for SET_CONFIGURATION, SET_INTERFACE and CLEAR_HALT
//   (by_kernel set). Log() copies it out; Log(Match) filters; Count(Match) counts; ClearLog()
//   empties it.
//
// Environment: LD_PRELOAD=libumockdev-preload.so.0 and the sanitizer options, set by ctest (see
// tests/CMakeLists.txt); a test binary started by hand re-executes itself with them.
// ZELVIC_SIM_TRACE=1 prints every emulated ioctl to stderr.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

class Bus;
class Device;

// The 8-byte setup packet of a control request.
struct Setup {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
  bool in() const { return (bmRequestType & 0x80) != 0; }
  bool standard() const { return (bmRequestType & 0x60) == 0; }
};

enum class Kind : uint8_t { Control, Bulk, Interrupt, Reset };
enum class Outcome : uint8_t { Pending, Completed, Stall, IoError, NoDevice, Cancelled, Overflow };

// One logged request.
struct Request {
  uint64_t seq = 0;        // 1, 2, 3 ... in the order the camera received them
  Clock::time_point time;  // when it was received
  Kind kind = Kind::Control;
  bool in = false;       // device to host
  uint8_t endpoint = 0;  // bEndpointAddress; 0 for control
  Setup setup;           // control requests only
  Bytes data;            // OUT: bytes received; IN: bytes answered
  size_t length = 0;     // IN: bytes asked for; OUT: bytes sent
  size_t actual = 0;     // bytes transferred
  Outcome outcome = Outcome::Pending;
  bool by_kernel = false;  // sent by usbfs for an ioctl (SET_CONFIGURATION, CLEAR_HALT, ...)
};

// Selects requests, for faults and for the log.
class Match {
 public:
  using Pred = std::function<bool(const Request&)>;
  static Match Any();
  // Vendor and class control requests, either direction / IN / OUT.
  static Match Control(uint8_t bRequest);
  static Match ControlIn(uint8_t bRequest);
  static Match ControlOut(uint8_t bRequest);
  static Match Standard(uint8_t bRequest);  // standard control requests (GET_DESCRIPTOR = 6 ...)
  static Match Endpoint(uint8_t ep);        // bulk or interrupt transfers on this endpoint
  static Match Of(Kind kind);
  static Match If(Pred pred);
  Match operator&&(const Match& other) const;
  bool operator()(const Request& r) const { return pred_(r); }

 private:
  explicit Match(Pred pred) : pred_(std::move(pred)) {}
  Pred pred_;
};

// A fault injected into a request.
struct Fault {
  enum class Type : uint8_t { Stall, Timeout, Short, Empty, IoError, NoDevice, Unplug };
  Type type = Type::Stall;
  size_t bytes = 0;  // Short only
  static Fault Stall() { return {Type::Stall, 0}; }
  static Fault Timeout() { return {Type::Timeout, 0}; }  // never completes
  static Fault Short(size_t n) { return {Type::Short, n}; }
  static Fault Empty() { return {Type::Empty, 0}; }
  static Fault IoError() { return {Type::IoError, 0}; }
  static Fault NoDevice() { return {Type::NoDevice, 0}; }  // this request only; device stays
  static Fault Unplug() { return {Type::Unplug, 0}; }      // the camera is unplugged
};

// A model's answer to one request.
struct Reply {
  enum class Type : uint8_t { Done, Pending, Never, Stall, IoError, NoDevice, Unplug };
  Type type = Type::Done;
  Bytes data;                      // IN: bytes answered
  std::optional<size_t> accepted;  // OUT: bytes accepted (default: all)
  static Reply Data(Bytes b) { return {Type::Done, std::move(b), std::nullopt}; }
  static Reply Ack() { return {Type::Done, {}, std::nullopt}; }
  static Reply Accept(size_t n) { return {Type::Done, {}, n}; }
  static Reply Pending() { return {Type::Pending, {}, std::nullopt}; }  // for Deliver or Fail
  static Reply Never() { return {Type::Never, {}, std::nullopt}; }      // only a cancel ends it
  static Reply Stall() { return {Type::Stall, {}, std::nullopt}; }
  static Reply IoError() { return {Type::IoError, {}, std::nullopt}; }
  static Reply NoDevice() { return {Type::NoDevice, {}, std::nullopt}; }
  static Reply Unplug() { return {Type::Unplug, {}, std::nullopt}; }
};

// The camera's behaviour. Derive from it; see the notes at the top.
class CameraModel {
 public:
  CameraModel();
  virtual ~CameraModel();
  CameraModel(const CameraModel&) = delete;
  CameraModel& operator=(const CameraModel&) = delete;

  virtual Reply OnControl(const Setup& setup, const Bytes& out);  // default: stall
  virtual Reply OnOut(uint8_t ep, const Bytes& data);             // default: accept
  virtual Reply OnIn(uint8_t ep, size_t maxlen);                  // default: pending
  virtual bool OnReset();                                         // default: true
  // Writes at most maxlen bytes of the stream on ep into buf and returns how many; nullopt when
  // there is nothing to send yet (asked again after the pace, or 1 ms).
  virtual std::optional<size_t> NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen);

  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(state_mutex_); }

  // Pending requests, oldest first per endpoint (0 for control). Deliver answers an IN request
  // with data (more than asked is an overflow) and completes an OUT one as accepted. Both return
  // false when nothing is pending there.
  bool Deliver(uint8_t ep, const uint8_t* data, size_t n);
  bool Deliver(uint8_t ep, const Bytes& data) { return Deliver(ep, data.data(), data.size()); }
  bool Fail(uint8_t ep, Fault fault);
  size_t PendingCount(uint8_t ep) const;
  // Waits until at least n requests are pending on ep (false at the time-out or unplug).
  bool WaitPending(uint8_t ep, size_t n, std::chrono::milliseconds timeout) const;

  void StartStream(uint8_t ep, std::chrono::microseconds pace = std::chrono::microseconds(0));
  void StopStream(uint8_t ep);
  void StopStreams();

  // Unplugs this camera's device; any thread, also inside a handler.
  void Unplug();
  Device* device() const { return device_.load(); }

  // count < 0: for ever. skip: matching requests let through first.
  void FailNext(const Match& match, Fault fault, int count = 1, int skip = 0);
  void FailAlways(const Match& match, Fault fault) { FailNext(match, fault, -1, 0); }
  void ClearFaults();

  std::vector<Request> Log() const;
  std::vector<Request> Log(const Match& match) const;
  size_t Count(const Match& match) const;
  void ClearLog();
  void SetInLogLimit(size_t bytes);  // IN data kept per bulk/interrupt entry; default 256
  void SetLogging(bool on);          // off: nothing is logged (for long streams)

 private:
  friend class Device;
  friend class Bus;
  struct Rule {
    Match match;
    Fault fault;
    int count;
    int skip;
  };
  struct Stream;

  // Logs a request received and picks the fault for it.
  std::optional<Fault> Receive(Request& r);
  void Completed(uint64_t seq, Outcome outcome, size_t actual, const uint8_t* in, size_t n);
  void StreamLoop(Stream* s);

  mutable std::mutex state_mutex_;
  std::atomic<Device*> device_{nullptr};
  mutable std::mutex log_mutex_;
  std::vector<Request> log_;
  uint64_t next_seq_ = 1;
  size_t in_log_limit_ = 256;
  bool logging_ = true;
  std::vector<Rule> rules_;
  std::mutex streams_mutex_;
  std::map<uint8_t, std::unique_ptr<Stream>> streams_;
};

// Answers control IN requests from a table and accepts everything else; bulk and interrupt IN
// requests get the bytes queued with QueueIn, in order, as they come.
class ScriptedModel : public CameraModel {
 public:
  void Answer(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, Bytes reply);
  void AnswerAny(uint8_t bRequest, Bytes reply);  // any wValue and wIndex
  void QueueIn(uint8_t ep, Bytes data);

  Reply OnControl(const Setup& setup, const Bytes& out) override;
  Reply OnIn(uint8_t ep, size_t maxlen) override;

 private:
  std::map<uint64_t, Bytes> table_;  // guarded by Lock()
  std::map<uint8_t, Bytes> any_;
  std::map<uint8_t, std::deque<Bytes>> queued_;
};

constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;

struct EndpointSpec {
  uint8_t address = 0;     // bEndpointAddress
  uint8_t type = kBulk;    // kBulk or kInterrupt
  uint16_t maxPacket = 0;  // 0: the usual size at the device's speed
  uint8_t interval = 1;    // interrupt endpoints
};

struct DeviceSpec {
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint8_t bus = 1;
  uint8_t address = 2;
  std::vector<uint8_t> ports{1};  // path from the root hub: {3} is 1-3, {2, 4} is 1-2.4
  int speed = 480;                // Mbit/s: 12, 480, 5000 or 10000
  uint16_t bcdUSB = 0;            // 0: 0x0200, or 0x0300 at super speed
  uint16_t bcdDevice = 0x0100;
  uint8_t bDeviceClass = 0;
  uint8_t bDeviceSubClass = 0;
  uint8_t bDeviceProtocol = 0;
  uint8_t bMaxPacketSize0 = 0;  // 0: 64, or 9 at super speed
  uint8_t bConfigurationValue = 1;
  uint8_t bInterfaceClass = 0xFF;
  std::string manufacturer;  // string descriptors; empty: none
  std::string product;
  std::string serial;
  std::vector<EndpointSpec> endpoints{
      {0x81, kInterrupt, 0, 1}, {0x82, kBulk, 0, 0}, {0x01, kBulk, 0, 0}};
  std::string kernelDriver;            // bound on interface 0 at plug-in; empty: none
  std::shared_ptr<CameraModel> model;  // null: a plain CameraModel
};

// A simulated USB device on the bus. Owned by the Bus; stays valid until the Bus is destroyed.
class Device {
 public:
  ~Device();
  const DeviceSpec& spec() const;
  CameraModel& model() const;
  const std::string& devnode() const;  // /dev/bus/usb/BBB/DDD
  const std::string& syspath() const;  // /sys/devices/...
  bool present() const;                // false after Unplug
  bool DriverBound() const;            // a kernel driver is bound on interface 0
  bool Claimed() const;                // interface 0 is claimed through usbfs

  struct State;  // the usbfs emulation
 private:
  friend class Bus;
  friend class CameraModel;
  explicit Device(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The simulated bus; one per test, created before libusb_init and destroyed after libusb_exit.
class Bus {
 public:
  Bus();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Plugs in a camera. Throws std::invalid_argument for a spec that cannot be (an address or a
  // port path in use, a model already plugged in, a bad speed).
  Device* Add(const DeviceSpec& spec);
  // Unplugs it: queued requests fail with no device, later ioctls get ENODEV, udev hears
  // "remove". Any thread, any moment.
  void Unplug(Device* dev);
  size_t UnknownIoctls() const;  // ioctls answered ENOTTY
  std::string root() const;      // the test bed's directory
  static Bus* Current();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
