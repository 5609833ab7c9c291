// The simulated bus itself, through the raw libusb API.
#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "fixture.h"

namespace {

using sim::Bytes;
using sim::Fault;
using sim::Match;
using sim::Reply;

// A model whose answers each test sets with lambdas.
class FnModel : public sim::CameraModel {
 public:
  // An empty function selects the default: the base class answers control requests, OUT is
  // acknowledged, IN stays pending and a reset succeeds. The lambdas usually capture locals of the
  // test by reference, so those must live as long as requests or a stream can still call them.
  std::function<Reply(const sim::Setup&, const Bytes&)> control;
  std::function<Reply(uint8_t, const Bytes&)> out;
  std::function<Reply(uint8_t, size_t)> in;
  std::function<bool()> reset;
  std::function<std::optional<size_t>(uint8_t*, size_t)> chunk;

  Reply OnControl(const sim::Setup& s, const Bytes& d) override {
    return control ? control(s, d) : CameraModel::OnControl(s, d);
  }
  Reply OnOut(uint8_t ep, const Bytes& d) override { return out ? out(ep, d) : Reply::Ack(); }
  Reply OnIn(uint8_t ep, size_t n) override { return in ? in(ep, n) : Reply::Pending(); }
  bool OnReset() override { return reset ? reset() : true; }
  std::optional<size_t> NextStreamChunk(uint8_t, uint8_t* buf, size_t n) override {
    return chunk ? chunk(buf, n) : std::nullopt;
  }
  // Streams must end here, not in the base class destructor: by then the functions above are
  // destroyed, and a running stream would still call NextStreamChunk().
  ~FnModel() override { StopStreams(); }
};

// Test data whose byte i depends on the seed and i alone, so a shorter pattern is a prefix of a
// longer one with the same seed. The i >> 8 term makes neighbouring 256-byte blocks differ, as 7 *
// 256 is 0 in a byte: with seed 3, b[0] is 3 and b[256] is 4. A block that is lost or repeated
// thus shows.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// Fixture that owns the libusb context and the handles opened through Open(). A test adds its
// cameras, calls Init(), opens them and drives libusb's events itself with EventsUntil().
class SimBus : public sim::BusTest {
 protected:
  void TearDown() override {
    // Handles go before their context, and both before the base class takes the bus down. ctx is
    // null when a test never got as far as Init().
    for (libusb_device_handle* h : handles_) libusb_close(h);
    if (ctx) libusb_exit(ctx);
    BusTest::TearDown();
  }

  // The defaults suit a test with one camera. A second camera in the same test needs its own
  // address, even if the first has been unplugged, and the tests here give it another port too.
  sim::Device* Add(std::shared_ptr<sim::CameraModel> model, uint8_t address = 2,
                   std::vector<uint8_t> ports = {3}) {
    sim::DeviceSpec spec;
    spec.idVendor = 0x1F0C;
    spec.idProduct = 0xA001;
    spec.address = address;
    spec.ports = std::move(ports);
    spec.model = std::move(model);
    return bus->Add(spec);
  }

  void Init() { ASSERT_EQ(libusb_init(&ctx), 0); }

  // The libusb devices with the given vendor id, in list order.
  std::vector<std::pair<int, int>> Listed(uint16_t vid = 0x1F0C) {
    std::vector<std::pair<int, int>> out;
    libusb_device** list;
    ssize_t n = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < n; i++) {
      libusb_device_descriptor dd;
      libusb_get_device_descriptor(list[i], &dd);
      if (dd.idVendor == vid)
        out.emplace_back(libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
    }
    libusb_free_device_list(list, 1);
    return out;
  }

  // Finds the device by bus and address, and returns null when it is not listed or cannot be
  // opened. An open handle holds its own reference to the device, so the list can be freed.
  // TearDown() closes the handle unless Close() does so earlier.
  libusb_device_handle* Open(const sim::Device* d) {
    libusb_device** list;
    ssize_t n = libusb_get_device_list(ctx, &list);
    libusb_device_handle* h = nullptr;
    for (ssize_t i = 0; i < n; i++)
      if (libusb_get_bus_number(list[i]) == d->spec().bus &&
          libusb_get_device_address(list[i]) == d->spec().address) {
        EXPECT_EQ(libusb_open(list[i], &h), 0);
      }
    libusb_free_device_list(list, 1);
    if (h) handles_.push_back(h);
    return h;
  }

  void Close(libusb_device_handle* h) {
    // Forgotten first, so that TearDown() does not close it a second time. The handle must come
    // from Open(): erasing an element that was not found is undefined.
    handles_.erase(std::find(handles_.begin(), handles_.end(), h));
    libusb_close(h);
  }

  // Handles events until done() holds; the watchdog bounds the wait.
  void EventsUntil(const std::function<bool()>& done) {
    while (!done()) {
      // Wakes every 100 ms even without a USB event, because done() may depend on the clock alone.
      timeval tv{0, 100000};
      libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
    }
  }

  libusb_context* ctx = nullptr;

 private:
  std::vector<libusb_device_handle*> handles_;
};

// Asynchronous transfers on one handle, resubmitted while more are wanted.
struct Transfers {
  std::vector<libusb_transfer*> xfers;
  std::vector<Bytes> buffers;
  // Transfers submitted and not yet finished for good; a resubmitted one stays counted. Tests wait
  // for 0 before this object goes away, since libusb may still write to the buffers and call
  // Callback until then.
  std::atomic<int> active{0};
  std::vector<int> statuses;
  int resubmit = 0;  // completions still to resubmit
  std::function<void(libusb_transfer*)> on_data;

  Transfers(libusb_device_handle* h, uint8_t ep, int count, int size) {
    // Sized once and never again: the transfers keep raw pointers into these buffers.
    buffers.resize(count, Bytes(size));
    for (int i = 0; i < count; i++) {
      libusb_transfer* t = libusb_alloc_transfer(0);
      // Time-out 0 means none, so a transfer waits until the camera answers, fails it or
      // disappears.
      libusb_fill_bulk_transfer(t, h, ep, buffers[i].data(), size, Callback, this, 0);
      xfers.push_back(t);
    }
  }
  ~Transfers() {
    for (libusb_transfer* t : xfers) libusb_free_transfer(t);
  }
  void SubmitAll() {
    for (libusb_transfer* t : xfers) {
      ASSERT_EQ(libusb_submit_transfer(t), 0);
      // Counting after the submit is early enough: callbacks run in libusb's event handling, which
      // the tests enter after SubmitAll() has returned.
      ++active;
    }
  }
  // Runs once per completion. The order matters: on_data must read the buffer before a
  // resubmission lets new data overwrite it. Only completed transfers are resubmitted, so a stall
  // or an unplug lets active drain to 0.
  static void LIBUSB_CALL Callback(libusb_transfer* t) {
    auto* self = static_cast<Transfers*>(t->user_data);
    self->statuses.push_back(t->status);
    if (t->status == LIBUSB_TRANSFER_COMPLETED && self->on_data) self->on_data(t);
    if (t->status == LIBUSB_TRANSFER_COMPLETED && self->resubmit > 0) {
      --self->resubmit;
      // When resubmission fails, control falls through and the transfer counts as finished;
      // otherwise a wait for active == 0 would never end.
      if (libusb_submit_transfer(t) == 0) return;
    }
    --self->active;
  }
};

TEST_F(SimBus, ListsDevicesWithTheirTopologyAndFollowsHotplug) {
  sim::DeviceSpec high;
  high.idVendor = 0x1F0C;
  high.idProduct = 0xA001;
  high.bcdDevice = 0x0213;
  high.address = 7;
  high.ports = {3};
  high.manufacturer = "Zelvic";
  high.product = "Camera";
  high.serial = "SN0042";
  auto model = std::make_shared<sim::ScriptedModel>();
  high.model = model;
  sim::Device* first = bus->Add(high);
  Init();

  libusb_hotplug_callback_handle cb;
  // Has no captures, as libusb takes a plain function pointer; the counters travel through the
  // user pointer instead. Returning 0 keeps the callback registered, while 1 would remove it.
  auto hotplug = [](libusb_context*, libusb_device*, libusb_hotplug_event ev, void* user) {
    auto* counts = static_cast<int*>(user);
    ++counts[ev == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? 0 : 1];
    return 0;
  };
  int counts[2] = {0, 0};
  // Without the ENUMERATE flag, libusb does not report devices that are already present, so the
  // first camera adds nothing to counts[0].
  ASSERT_EQ(libusb_hotplug_register_callback(
                ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                LIBUSB_HOTPLUG_NO_FLAGS, 0x1F0C, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                hotplug, counts, &cb),
            0);

  sim::DeviceSpec super;
  super.idVendor = 0x1F0C;
  super.idProduct = 0xB002;
  super.bus = 2;
  super.address = 4;
  super.ports = {2, 4};
  super.speed = 5000;
  sim::Device* second = bus->Add(super);

  libusb_device** list;
  ssize_t n = libusb_get_device_list(ctx, &list);
  int seen = 0;
  for (ssize_t i = 0; i < n; i++) {
    libusb_device* d = list[i];
    libusb_device_descriptor dd;
    ASSERT_EQ(libusb_get_device_descriptor(d, &dd), 0);
    if (dd.idVendor != 0x1F0C) continue;
    ++seen;
    uint8_t ports[8];
    const int np = libusb_get_port_numbers(d, ports, 8);
    libusb_config_descriptor* cfg;
    ASSERT_EQ(libusb_get_active_config_descriptor(d, &cfg), 0);
    ASSERT_EQ(cfg->bNumInterfaces, 1);
    const libusb_interface_descriptor& alt = cfg->interface[0].altsetting[0];
    ASSERT_EQ(alt.bNumEndpoints, 3);
    const bool is_super = dd.idProduct == 0xB002;
    EXPECT_EQ(libusb_get_bus_number(d), is_super ? 2 : 1);
    EXPECT_EQ(libusb_get_device_address(d), is_super ? 4 : 7);
    EXPECT_EQ(libusb_get_device_speed(d), is_super ? LIBUSB_SPEED_SUPER : LIBUSB_SPEED_HIGH);
    // A negative np is an error code; clamped to 0 it gives an empty vector and a failed
    // comparison instead of an invalid range.
    EXPECT_EQ(std::vector<uint8_t>(ports, ports + std::max(np, 0)),
              is_super ? std::vector<uint8_t>({2, 4}) : std::vector<uint8_t>({3}));
    EXPECT_EQ(dd.bcdUSB, is_super ? 0x0300 : 0x0200);
    // At super speed this field is an exponent: 9 stands for 2^9 = 512 bytes. At high speed it is
    // the size itself.
    EXPECT_EQ(dd.bMaxPacketSize0, is_super ? 9 : 64);
    EXPECT_EQ(dd.bcdDevice, is_super ? 0x0100 : 0x0213);
    const uint8_t want_eps[3] = {0x81, 0x82, 0x01};
    const uint8_t want_types[3] = {LIBUSB_TRANSFER_TYPE_INTERRUPT, LIBUSB_TRANSFER_TYPE_BULK,
                                   LIBUSB_TRANSFER_TYPE_BULK};
    for (int e = 0; e < 3; e++) {
      EXPECT_EQ(alt.endpoint[e].bEndpointAddress, want_eps[e]);
      EXPECT_EQ(alt.endpoint[e].bmAttributes, want_types[e]);
    }
    EXPECT_EQ(alt.endpoint[1].wMaxPacketSize, is_super ? 1024 : 512);
    libusb_free_config_descriptor(cfg);
  }
  libusb_free_device_list(list, 1);
  EXPECT_EQ(seen, 2);

  // Strings and the configuration come from the device through control requests.
  libusb_device_handle* h = Open(first);
  ASSERT_NE(h, nullptr);
  libusb_device_descriptor dd;
  libusb_get_device_descriptor(libusb_get_device(h), &dd);
  unsigned char text[64];
  ASSERT_GT(libusb_get_string_descriptor_ascii(h, dd.iSerialNumber, text, sizeof text), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "SN0042");
  ASSERT_GT(libusb_get_string_descriptor_ascii(h, dd.iProduct, text, sizeof text), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "Camera");
  int config = -1;
  EXPECT_EQ(libusb_get_configuration(h, &config), 0);
  EXPECT_EQ(config, 1);
  EXPECT_EQ(model->Count(Match::Standard(6)), 4u);  // string languages, serial, again, product

  // Unplugged: gone from the next list; plugged in again at a new address, with the same model.
  Close(h);
  bus->Unplug(first);
  EXPECT_FALSE(first->present());
  EXPECT_EQ(Listed(), (std::vector<std::pair<int, int>>{{2, 4}}));
  high.address = 7;
  // The address stays taken after the unplug. The same spec with address 8 is accepted below,
  // although it reuses the port.
  EXPECT_THROW(bus->Add(high), std::invalid_argument);
  high.address = 8;
  sim::Device* again = bus->Add(high);
  EXPECT_EQ(Listed().size(), 2u);
  h = Open(again);
  ASSERT_NE(h, nullptr);
  ASSERT_GT(libusb_get_string_descriptor_ascii(h, dd.iSerialNumber, text, sizeof text), 0);
  // Two more than before: libusb reads the language list ahead of the string itself each time.
  EXPECT_EQ(model->Count(Match::Standard(6)), 6u);
  bus->Unplug(second);
  // Hotplug callbacks for these changes are delivered while events are handled, so both counters
  // are checked only after this wait. The two departures are the first camera's and the
  // super-speed one's.
  EventsUntil([&] { return counts[1] >= 2; });
  EXPECT_EQ(counts[0], 2);  // the super-speed camera and the re-plugged one
  EXPECT_EQ(counts[1], 2);
}

TEST_F(SimBus, KernelDriverDetachClaimAndAttach) {
  sim::DeviceSpec spec;
  spec.idVendor = 0x1F0C;
  spec.idProduct = 0xA001;
  spec.kernelDriver = "zlvcam";
  // The spec is then edited and used again for a second camera without a kernel driver, so both
  // cases run in one test.
  sim::Device* dev = bus->Add(spec);
  spec.address = 3;
  spec.ports = {4};
  spec.kernelDriver.clear();
  sim::Device* plain = bus->Add(spec);
  Init();
  libusb_device_handle* h = Open(dev);
  ASSERT_NE(h, nullptr);

  EXPECT_EQ(libusb_kernel_driver_active(h, 0), 1);
  // While the driver holds the interface, neither a claim nor a change of configuration gets
  // through; after the detach below the same claim succeeds.
  EXPECT_EQ(libusb_claim_interface(h, 0), LIBUSB_ERROR_BUSY);
  EXPECT_EQ(libusb_set_configuration(h, 1), LIBUSB_ERROR_BUSY);
  EXPECT_EQ(libusb_detach_kernel_driver(h, 0), 0);
  EXPECT_FALSE(dev->DriverBound());
  EXPECT_EQ(libusb_kernel_driver_active(h, 0), 0);
  EXPECT_EQ(libusb_detach_kernel_driver(h, 0), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(libusb_claim_interface(h, 0), 0);
  EXPECT_TRUE(dev->Claimed());
  EXPECT_EQ(libusb_kernel_driver_active(h, 0), 0);  // usbfs holds it
  // The simulated camera has one interface, number 0.
  EXPECT_EQ(libusb_claim_interface(h, 1), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(libusb_release_interface(h, 0), 0);
  EXPECT_FALSE(dev->Claimed());
  EXPECT_EQ(libusb_attach_kernel_driver(h, 0), 0);
  EXPECT_TRUE(dev->DriverBound());

  // Auto-detach: claiming takes the interface from the driver, releasing gives it back.
  EXPECT_EQ(libusb_set_auto_detach_kernel_driver(h, 1), 0);
  EXPECT_EQ(libusb_claim_interface(h, 0), 0);
  EXPECT_FALSE(dev->DriverBound());
  EXPECT_EQ(libusb_release_interface(h, 0), 0);
  EXPECT_TRUE(dev->DriverBound());

  libusb_device_handle* p = Open(plain);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(libusb_kernel_driver_active(p, 0), 0);
  // There is no driver that could take the interface back.
  EXPECT_EQ(libusb_attach_kernel_driver(p, 0), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(libusb_set_configuration(p, 1), 0);
  EXPECT_EQ(libusb_claim_interface(p, 0), 0);
  EXPECT_EQ(libusb_set_interface_alt_setting(p, 0, 0), 0);
  EXPECT_EQ(libusb_set_interface_alt_setting(p, 0, 1), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(libusb_clear_halt(p, 0x82), 0);
  EXPECT_EQ(libusb_clear_halt(p, 0x85), LIBUSB_ERROR_NOT_FOUND);

  // What usbfs sent to the camera for these calls.
  std::vector<sim::Request> log = plain->model().Log();
  // Three requests from the calls above on this handle: the claim sends nothing to the camera, and
  // the unknown alternate setting 1 and endpoint 0x85 are refused before they reach it. The three
  // are SET_CONFIGURATION, SET_INTERFACE and CLEAR_FEATURE, the last with the endpoint in wIndex.
  ASSERT_EQ(log.size(), 3u);
  const uint8_t want_request[3] = {0x09, 0x0B, 0x01};
  const uint16_t want_value[3] = {1, 0, 0}, want_index[3] = {0, 0, 0x82};
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(log[i].by_kernel);
    EXPECT_EQ(log[i].setup.bRequest, want_request[i]);
    EXPECT_EQ(log[i].setup.wValue, want_value[i]);
    EXPECT_EQ(log[i].setup.wIndex, want_index[i]);
  }
}

TEST_F(SimBus, ControlTransfersAnswerFailAndTimeOut) {
  auto model = std::make_shared<FnModel>();
  const Bytes big = Pattern(4096, 3);
  model->control = [&](const sim::Setup& s, const Bytes& out) {
    switch (s.bRequest) {
      case 0xB5:
        // Acknowledges only an intact payload, so the result 4096 below also proves that the data
        // arrived unchanged.
        return out == big ? Reply::Ack() : Reply::Stall();
      case 0xCA:
        return Reply::Data(Pattern(s.wLength, static_cast<uint8_t>(s.wValue)));
      case 0xC1:
        return Reply::Data(Pattern(10, 1));  // short
      case 0xC2:
        return Reply::Data({});  // zero length
      case 0xC3:
        return Reply::Stall();
      case 0xC4:
        // With no answer at all, libusb's own time-out ends the request, which the model logs as
        // Cancelled.
        return Reply::Never();
      case 0xC5:
        return Reply::IoError();
      case 0xC6:
        return Reply::NoDevice();
      default:
        return Reply::Ack();
    }
  };
  sim::Device* dev = Add(model);
  Init();
  libusb_device_handle* h = Open(dev);
  ASSERT_NE(h, nullptr);

  Bytes out = big;
  EXPECT_EQ(libusb_control_transfer(h, 0x40, 0xB5, 0x1234, 0x0007, out.data(), 4096, 1000), 4096);
  model->FailNext(Match::ControlIn(0xCA), Fault::Short(100));
  // One failure after two matches let through. Both rules see every 0xCA request: the first is cut
  // to 100 bytes, the second passes whole, the third stalls and the fourth passes again. The
  // request that the Short rule hits counts as one of the two let through here.
  model->FailNext(Match::ControlIn(0xCA), Fault::Stall(), 1, 2);  // rules count separately

  struct Case {
    uint8_t request;
    uint16_t value;
    uint16_t length;
    unsigned timeout;
    int result;
    sim::Outcome outcome;
  };
  const Case cases[] = {
      {0xCA, 9, 4096, 1000, 100, sim::Outcome::Completed},  // cut by the Short fault
      {0xCA, 9, 4096, 1000, 4096, sim::Outcome::Completed},
      {0xCA, 9, 64, 1000, LIBUSB_ERROR_PIPE, sim::Outcome::Stall},  // the third
      {0xC1, 0, 64, 1000, 10, sim::Outcome::Completed},
      {0xC2, 0, 64, 1000, 0, sim::Outcome::Completed},
      {0xC3, 0, 64, 1000, LIBUSB_ERROR_PIPE, sim::Outcome::Stall},
      {0xC4, 0, 64, 200, LIBUSB_ERROR_TIMEOUT, sim::Outcome::Cancelled},
      {0xC5, 0, 64, 1000, LIBUSB_ERROR_IO, sim::Outcome::IoError},
      {0xC6, 0, 64, 1000, LIBUSB_ERROR_NO_DEVICE, sim::Outcome::NoDevice},
      {0xCA, 3, 16, 1000, 16, sim::Outcome::Completed},  // still there after a NO_DEVICE
  };
  // Runs in table order, which the fault rules above and the log checks below both depend on.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "request 0x" << std::hex << int(c.request));
    Bytes in(c.length, 0xEE);
    const int r =
        libusb_control_transfer(h, 0xC0, c.request, c.value, 0, in.data(), c.length, c.timeout);
    EXPECT_EQ(r, c.result);
    if (c.request == 0xCA && r > 0) {
      // Compares just the r bytes received. A reply cut to 100 bytes still matches, since
      // Pattern(100, 9) is the start of Pattern(4096, 9).
      EXPECT_EQ(Bytes(in.begin(), in.begin() + r), Pattern(r, static_cast<uint8_t>(c.value)));
    }
  }

  // The log: every request in order, with what was sent and answered.
  std::vector<sim::Request> log = model->Log();
  // The OUT request comes first, so case i is at log[i + 1]: ten cases make eleven entries.
  ASSERT_EQ(log.size(), 1 + std::size(cases));
  EXPECT_EQ(log[0].setup.bmRequestType, 0x40);
  EXPECT_EQ(log[0].setup.wValue, 0x1234);
  EXPECT_EQ(log[0].setup.wIndex, 0x0007);
  EXPECT_EQ(log[0].data, big);
  EXPECT_EQ(log[0].actual, 4096u);
  for (size_t i = 0; i < std::size(cases); i++) {
    const sim::Request& r = log[i + 1];
    EXPECT_EQ(r.seq, log[0].seq + i + 1);
    EXPECT_EQ(r.setup.bRequest, cases[i].request) << i;
    EXPECT_EQ(r.setup.wLength, cases[i].length) << i;
    EXPECT_EQ(r.outcome, cases[i].outcome) << i;
    EXPECT_TRUE(r.in);
    EXPECT_LE(log[i].time, r.time);
    // A negative result is a libusb error and has no byte count to compare.
    if (cases[i].result >= 0) {
      EXPECT_EQ(r.actual, static_cast<size_t>(cases[i].result)) << i;
      EXPECT_EQ(r.data.size(), r.actual) << i;
    }
  }
  // log[2] is the second case, the 0xCA request that no fault touched; the log holds all 4096
  // bytes of it.
  EXPECT_EQ(log[2].data, Pattern(4096, 9));
  EXPECT_EQ(model->Log(Match::ControlOut(0xB5)).size(), 1u);
  EXPECT_EQ(model->Count(Match::ControlIn(0xCA)), 4u);
  // A NoDevice reply fails that one request only and does not unplug the camera.
  EXPECT_TRUE(dev->present());
}

// libusb's time-out cancels a request while the camera is still busy with it.
TEST_F(SimBus, TimeOutCancelsARequestTheModelHolds) {
  auto model = std::make_shared<FnModel>();
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, go = false;
  // Blocks until the test sets go. It has to run on another thread than the test: the test sets go
  // only after submitting the transfer and waiting for entered.
  model->control = [&](const sim::Setup&, const Bytes&) {
    std::unique_lock<std::mutex> lk(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lk, [&] { return go; });
    return Reply::Never();
  };
  sim::Device* dev = Add(model);
  Init();
  libusb_device_handle* h = Open(dev);
  ASSERT_NE(h, nullptr);
  libusb_transfer* t = libusb_alloc_transfer(0);
  // A control transfer's buffer starts with the 8-byte setup packet, followed by room for the 16
  // data bytes.
  Bytes buf(LIBUSB_CONTROL_SETUP_SIZE + 16);
  libusb_fill_control_setup(buf.data(), 0xC0, 0x33, 0, 0, 16);
  int status = -1;
  libusb_fill_control_transfer(
      t, h, buf.data(), [](libusb_transfer* x) { *static_cast<int*>(x->user_data) = x->status; },
      &status, 50);
  ASSERT_EQ(libusb_submit_transfer(t), 0);
  {
    std::unique_lock<std::mutex> lk(mu);
    // Makes sure the 50 ms time-out strikes while the handler holds the request, not before the
    // request has reached it.
    cv.wait(lk, [&] { return entered; });
  }
  // Past the time-out, libusb has tried to cancel it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // 300 ms is well past the 50 ms time-out. The events must be handled here, because that is where
  // libusb notices the time-out and cancels.
  EventsUntil([&] { return std::chrono::steady_clock::now() > until; });
  // No callback yet: the cancelled transfer cannot finish until the handler lets go of the
  // request.
  EXPECT_EQ(status, -1);
  {
    std::lock_guard<std::mutex> lk(mu);
    go = true;
  }
  cv.notify_all();
  EventsUntil([&] { return status != -1; });
  EXPECT_EQ(status, LIBUSB_TRANSFER_TIMED_OUT);
  libusb_free_transfer(t);
  EXPECT_EQ(model->Log().at(0).outcome, sim::Outcome::Cancelled);
}

TEST_F(SimBus, BulkAndInterruptTransfers) {
  auto model = std::make_shared<sim::ScriptedModel>();
  sim::Device* dev = Add(model);
  Init();
  libusb_device_handle* h = Open(dev);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(libusb_claim_interface(h, 0), 0);

  Bytes out = Pattern(100000, 5);
  int n = 0;
  EXPECT_EQ(libusb_bulk_transfer(h, 0x01, out.data(), static_cast<int>(out.size()), &n, 1000), 0);
  EXPECT_EQ(n, 100000);

  // Answered from the queue at once, or pending until the camera has something.
  model->QueueIn(0x82, Pattern(700, 1));
  Bytes in(16384);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in.data(), 16384, &n, 1000), 0);
  EXPECT_EQ(Bytes(in.begin(), in.begin() + n), Pattern(700, 1));
  Transfers late(h, 0x82, 1, 16384);
  late.SubmitAll();
  // Without this wait the data could be queued before the transfer arrives, and the test would
  // take the path of the read above again instead of completing a pending transfer.
  ASSERT_TRUE(model->WaitPending(0x82, 1, std::chrono::seconds(10)));
  model->QueueIn(0x82, Pattern(16384, 2));
  EventsUntil([&] { return late.active == 0; });
  EXPECT_EQ(late.statuses, std::vector<int>{LIBUSB_TRANSFER_COMPLETED});
  EXPECT_EQ(late.buffers[0], Pattern(16384, 2));
  // Leaves only the second round's result for the comparison below. The same transfer and buffer
  // are used again.
  late.statuses.clear();
  late.SubmitAll();
  ASSERT_TRUE(model->WaitPending(0x82, 1, std::chrono::seconds(10)));
  EXPECT_TRUE(model->Fail(0x82, Fault::Stall()));
  EXPECT_FALSE(model->Fail(0x82, Fault::Stall()));  // nothing pending any more
  EventsUntil([&] { return late.active == 0; });
  EXPECT_EQ(late.statuses, std::vector<int>{LIBUSB_TRANSFER_STALL});

  model->QueueIn(0x81, {0xA5, 0x5A});
  unsigned char irq[64];
  EXPECT_EQ(libusb_interrupt_transfer(h, 0x81, irq, sizeof irq, &n, 1000), 0);
  EXPECT_EQ(Bytes(irq, irq + n), (Bytes{0xA5, 0x5A}));

  // Faults and a reply longer than the buffer.
  model->FailNext(Match::Endpoint(0x82), Fault::Stall());
  EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in.data(), 512, &n, 1000), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(libusb_clear_halt(h, 0x82), 0);
  model->QueueIn(0x82, Pattern(1000, 3));
  EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in.data(), 512, &n, 1000), LIBUSB_ERROR_OVERFLOW);
  model->FailNext(Match::Endpoint(0x01), Fault::Short(10));
  EXPECT_EQ(libusb_bulk_transfer(h, 0x01, out.data(), 512, &n, 1000), 0);
  EXPECT_EQ(n, 10);
  // The fault leaves the request unanswered, so libusb cancels it after 200 ms; that is why the
  // log below shows Cancelled.
  model->FailNext(Match::Endpoint(0x82), Fault::Timeout());
  EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in.data(), 512, &n, 200), LIBUSB_ERROR_TIMEOUT);
  model->FailNext(Match::Endpoint(0x82), Fault::IoError());
  EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in.data(), 512, &n, 1000), LIBUSB_ERROR_IO);

  std::vector<sim::Request> bulk = model->Log(Match::Endpoint(0x82));
  // In order: the queued read, the pending one, the one failed by Fail(), then the stall,
  // overflow, time-out and I/O error.
  ASSERT_EQ(bulk.size(), 7u);
  EXPECT_EQ(bulk[0].length, 16384u);
  EXPECT_EQ(bulk[0].actual, 700u);
  EXPECT_EQ(bulk[0].data, Pattern(256, 1));  // IN data kept up to the log limit
  const sim::Outcome want[7] = {
      sim::Outcome::Completed, sim::Outcome::Completed, sim::Outcome::Stall,  sim::Outcome::Stall,
      sim::Outcome::Overflow,  sim::Outcome::Cancelled, sim::Outcome::IoError};
  for (int i = 0; i < 7; i++) EXPECT_EQ(bulk[i].outcome, want[i]) << i;
  std::vector<sim::Request> sent = model->Log(Match::Endpoint(0x01));
  ASSERT_EQ(sent.size(), 2u);
  // The 100000 bytes reached the model as a single request, and the log keeps OUT data in full,
  // unlike the IN data above.
  EXPECT_EQ(sent[0].data, out);
  EXPECT_EQ(sent[1].actual, 10u);
  EXPECT_EQ(model->Log(Match::Endpoint(0x81)).at(0).kind, sim::Kind::Interrupt);
  EXPECT_EQ(model->Count(Match::Standard(1)), 1u);  // the CLEAR_HALT
}

TEST_F(SimBus, StreamsManyTransfersInFlightWithDataIntact) {
  auto model = std::make_shared<FnModel>();
  uint32_t next_word = 0;  // under the model's lock
  model->chunk = [&](uint8_t* buf, size_t n) -> std::optional<size_t> {
    // Writes a running 32-bit counter across all chunks, 4096 words per 16384-byte transfer, so a
    // lost, repeated or reordered chunk breaks the sequence.
    for (size_t i = 0; i + 4 <= n; i += 4, ++next_word) memcpy(buf + i, &next_word, 4);
    return n;
  };
  sim::Device* dev = Add(model);
  Init();
  libusb_device_handle* h = Open(dev);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(libusb_claim_interface(h, 0), 0);

  constexpr int kInFlight = 128, kTotal = 2048, kSize = 16384;
  Transfers tr(h, 0x82, kInFlight, kSize);
  // The first 128 submissions count towards the total, which leaves 1920 resubmissions.
  tr.resubmit = kTotal - kInFlight;
  uint32_t expect = 0;
  bool intact = true;
  tr.on_data = [&](libusb_transfer* t) {
    // Once false, intact stays false and expect stops advancing. The check relies on transfers
    // completing in the order in which the model filled them.
    intact = intact && t->actual_length == kSize;
    for (int i = 0; intact && i < t->actual_length; i += 4, ++expect) {
      uint32_t w;
      memcpy(&w, t->buffer + i, 4);
      intact = w == expect;
    }
  };
  tr.SubmitAll();
  // The stream starts only when all 128 transfers are waiting, so it runs with the full number in
  // flight from the first chunk.
  ASSERT_TRUE(model->WaitPending(0x82, kInFlight, std::chrono::seconds(20)));
  model->StartStream(0x82);
  EventsUntil([&] { return tr.active == 0; });
  // The chunk lambda uses next_word on this stack frame, so the stream has to end before the test
  // returns.
  model->StopStream(0x82);
  EXPECT_TRUE(intact);
  EXPECT_EQ(tr.statuses.size(), static_cast<size_t>(kTotal));
  EXPECT_EQ(std::count(tr.statuses.begin(), tr.statuses.end(), LIBUSB_TRANSFER_COMPLETED), kTotal);
  // 2048 transfers of 4096 words each: 8388608 words, every one checked in sequence.
  EXPECT_EQ(expect, static_cast<uint32_t>(kTotal) * kSize / 4);
  EXPECT_EQ(model->Count(Match::Endpoint(0x82)), static_cast<size_t>(kTotal));
}

// Unplugged while transfers wait: from the test, and from inside the camera's stream.
TEST_F(SimBus, UnplugEndsPendingTransfersWithNoDevice) {
  for (bool from_stream : {false, true}) {
    SCOPED_TRACE(from_stream ? "unplugged by the stream" : "unplugged by the test");
    auto model = std::make_shared<FnModel>();
    int chunks = 0;
    model->chunk = [&](uint8_t*, size_t n) -> std::optional<size_t> {
      // Nine chunks complete before this. The tenth is filled and returned as usual, but its
      // transfer ends with NO_DEVICE like the ones still waiting.
      if (++chunks == 10) model->Unplug();  // with this URB still in the model's hands
      return n;
    };
    // Together with the time-out of 0 below, this keeps the control request pending until the
    // unplug ends it.
    model->control = [](const sim::Setup&, const Bytes&) { return Reply::Never(); };
    // The second round uses a new address and port, because the first camera's address is not free
    // again. The libusb context is shared by both rounds.
    sim::Device* dev = Add(model, from_stream ? 3 : 2, {from_stream ? uint8_t(4) : uint8_t(3)});
    if (!ctx) Init();
    libusb_device_handle* h = Open(dev);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(libusb_claim_interface(h, 0), 0);

    Transfers tr(h, 0x82, 64, 16384);
    tr.SubmitAll();
    libusb_transfer* ctrl = libusb_alloc_transfer(0);
    Bytes setup(LIBUSB_CONTROL_SETUP_SIZE + 8);
    libusb_fill_control_setup(setup.data(), 0xC0, 0x11, 0, 0, 8);
    int ctrl_status = -1;
    libusb_fill_control_transfer(
        ctrl, h, setup.data(),
        [](libusb_transfer* t) { *static_cast<int*>(t->user_data) = t->status; }, &ctrl_status, 0);
    ASSERT_EQ(libusb_submit_transfer(ctrl), 0);
    // All 64 must be waiting before the unplug, or a late submission would fail instead of ending
    // with NO_DEVICE.
    ASSERT_TRUE(model->WaitPending(0x82, 64, std::chrono::seconds(20)));
    if (from_stream)
      model->StartStream(0x82);
    else
      bus->Unplug(dev);
    EventsUntil([&] { return tr.active == 0 && ctrl_status != -1; });
    // Comes before the end of the round, where chunks, which the stream's lambda refers to, goes
    // out of scope.
    model->StopStreams();

    const size_t completed =
        std::count(tr.statuses.begin(), tr.statuses.end(), LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(completed, from_stream ? 9u : 0u);
    // From the stream, 64 - 9 = 55 transfers end this way; from the test, all 64 do.
    EXPECT_EQ(std::count(tr.statuses.begin(), tr.statuses.end(), LIBUSB_TRANSFER_NO_DEVICE),
              static_cast<long>(64 - completed));
    EXPECT_EQ(ctrl_status, LIBUSB_TRANSFER_NO_DEVICE);
    libusb_free_transfer(ctrl);
    EXPECT_FALSE(dev->present());
    unsigned char b[8];
    int n;
    EXPECT_EQ(libusb_control_transfer(h, 0xC0, 0x12, 0, 0, b, 8, 1000), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, b, 8, &n, 1000), LIBUSB_ERROR_NO_DEVICE);
    Close(h);
  }
}

// A camera that disappears in the middle of a request: from a fault, or from its handler.
TEST_F(SimBus, UnplugFromInsideAHandler) {
  for (bool by_fault : {true, false}) {
    SCOPED_TRACE(by_fault ? "Unplug fault" : "handler calls Unplug");
    auto model = std::make_shared<FnModel>();
    int reads = 0;
    model->in = [&](uint8_t, size_t) {
      // The data returned after the unplug is dropped: the third read reports NO_DEVICE, not 64
      // bytes.
      if (!by_fault && ++reads == 3) model->Unplug();
      return Reply::Data(Pattern(64, 0));
    };
    // Lets two reads pass and strikes the third, the same read on which the handler unplugs in the
    // other round, so both rounds share the checks below.
    if (by_fault) model->FailNext(Match::Endpoint(0x82), Fault::Unplug(), 1, 2);
    sim::Device* dev = Add(model, by_fault ? 2 : 3, {by_fault ? uint8_t(3) : uint8_t(4)});
    if (!ctx) Init();
    libusb_device_handle* h = Open(dev);
    ASSERT_NE(h, nullptr);
    unsigned char b[64];
    int n;
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, b, 64, &n, 1000), 0);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, b, 64, &n, 1000), 0);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, b, 64, &n, 1000), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, b, 64, &n, 1000), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_FALSE(dev->present());
    // The fourth read fails without reaching the model, so it is not counted.
    EXPECT_EQ(model->Count(Match::Endpoint(0x82)), 3u);
    Close(h);
    EXPECT_TRUE(Listed().empty());
  }
}

TEST_F(SimBus, ResetIsRecordedAndMayLoseTheDevice) {
  auto model = std::make_shared<FnModel>();
  bool survive = true;
  model->reset = [&] { return survive; };
  sim::Device* dev = Add(model);
  Init();
  libusb_device_handle* h = Open(dev);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(libusb_claim_interface(h, 0), 0);
  unsigned char b[4];
  // Puts an ordinary request in the log ahead of the reset, which then has to be the second entry.
  libusb_control_transfer(h, 0x40, 0x20, 0, 0, b, 0, 1000);
  EXPECT_EQ(libusb_reset_device(h), 0);
  EXPECT_TRUE(dev->Claimed());  // libusb claims it again after the reset
  std::vector<sim::Request> log = model->Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].kind, sim::Kind::Reset);
  EXPECT_EQ(log[1].outcome, sim::Outcome::Completed);

  survive = false;
  // libusb returns NOT_FOUND when the device did not come back from the reset and its handle is of
  // no more use.
  EXPECT_EQ(libusb_reset_device(h), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_FALSE(dev->present());
  // A reset that loses the device is recorded as well.
  EXPECT_EQ(model->Count(Match::Of(sim::Kind::Reset)), 2u);
}

TEST_F(SimBus, WrapsAFileDescriptorTheHostOpened) {
  auto model = std::make_shared<sim::ScriptedModel>();
  model->AnswerAny(0xCA, {1, 2, 3, 4});
  sim::Device* dev = Add(model, 9);
  const int fd = open(dev->devnode().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Init();
  // Does not come from Open(), so TearDown() knows nothing of it and the test closes it itself.
  libusb_device_handle* h = nullptr;
  ASSERT_EQ(libusb_wrap_sys_device(ctx, fd, &h), 0);
  libusb_device* d = libusb_get_device(h);
  EXPECT_EQ(libusb_get_bus_number(d), 0);  // usbfs cannot tell the bus from an fd
  EXPECT_EQ(libusb_get_device_address(d), 9);
  libusb_device_descriptor dd;
  ASSERT_EQ(libusb_get_device_descriptor(d, &dd), 0);
  EXPECT_EQ(dd.idVendor, 0x1F0C);
  EXPECT_EQ(dd.idProduct, 0xA001);
  libusb_config_descriptor* cfg;
  ASSERT_EQ(libusb_get_active_config_descriptor(d, &cfg), 0);
  EXPECT_EQ(cfg->interface[0].altsetting[0].bNumEndpoints, 3);
  libusb_free_config_descriptor(cfg);
  EXPECT_EQ(libusb_claim_interface(h, 0), 0);
  unsigned char b[16];
  // Asks for 16 bytes and gets the 4 that the model has: a short reply is a success.
  EXPECT_EQ(libusb_control_transfer(h, 0xC0, 0xCA, 0, 0, b, 16, 1000), 4);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 3, 4}));
  // Closing a wrapped handle leaves the descriptor open, as it belongs to the caller. It must stay
  // open until this call, so close(fd) comes last.
  libusb_close(h);
  close(fd);
}

}  // namespace
