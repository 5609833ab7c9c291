// The usbfs emulation behind umockdev: test bed, device nodes, ioctls, URB queues.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "device_state.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace sim {
namespace {

// What a current kernel reports; scatter-gather makes libusb submit each transfer as one URB,
// and reaping after a disconnect lets it collect the URBs that the unplug failed.
constexpr uint32_t kCapabilities =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// USB_SPEED_* of linux/usb/ch9.h
int SpeedCode(int mbps) {
  switch (mbps) {
    case 12:
      return 2;
    case 480:
      return 3;
    case 5000:
      return 5;
    // Bus::Add accepts only 12, 480, 5000 and 10000, so the default branch is reached for 10000
    // alone.
    default:
      return 6;
  }
}

// The attribute lets the compiler check the arguments against the format string. Results are cut
// at 511 characters by the fixed buffer, so text of open-ended length, such as the product strings
// and the hex dump of the descriptors, is appended by the caller and does not pass through here.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// USB descriptors are little-endian: 0x0300 is appended as 00 03.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// An explicit size in the spec wins. Otherwise the size follows the speed, and only at 480 does
// the endpoint type matter: 512 for bulk, 1024 for interrupt.
uint16_t MaxPacket(const EndpointSpec& e, int speed) {
  if (e.maxPacket) return e.maxPacket;
  if (speed <= 12) return 64;
  if (speed == 480) return e.type == kBulk ? 512 : 1024;
  return 1024;
}

// These indexes go into the device descriptor and come back in the host's GET_DESCRIPTOR requests,
// where Standard maps them to the strings again.
constexpr uint8_t kStringManufacturer = 1, kStringProduct = 2, kStringSerial = 3;

// Returns the 18-byte device descriptor followed directly by the whole configuration. Standard
// cuts the result at offset 18, and read() on the node and the sysfs text use it as one block, so
// nothing may be put between or before the two parts.
Bytes DeviceDescriptors(const DeviceSpec& s) {
  const bool super = s.speed >= 5000;
  Bytes d = {18, 1};
  Put16(d, s.bcdUSB ? s.bcdUSB : (super ? 0x0300 : 0x0200));
  d.push_back(s.bDeviceClass);
  d.push_back(s.bDeviceSubClass);
  d.push_back(s.bDeviceProtocol);
  d.push_back(s.bMaxPacketSize0 ? s.bMaxPacketSize0 : (super ? 9 : 64));
  Put16(d, s.idVendor);
  Put16(d, s.idProduct);
  Put16(d, s.bcdDevice);
  // Index 0 tells the host that there is no such string; Standard stalls a request for an empty
  // one.
  d.push_back(s.manufacturer.empty() ? 0 : kStringManufacturer);
  d.push_back(s.product.empty() ? 0 : kStringProduct);
  d.push_back(s.serial.empty() ? 0 : kStringSerial);
  d.push_back(1);  // bNumConfigurations

  // Bytes 2 and 3 are the total length, which is known only after the endpoints are appended; they
  // are filled in below.
  Bytes c = {9, 2, 0, 0, 1, s.bConfigurationValue, 0, 0x80, 50};
  Bytes i = {9, 4, 0, 0, static_cast<uint8_t>(s.endpoints.size()), s.bInterfaceClass, 0, 0, 0};
  c.insert(c.end(), i.begin(), i.end());
  for (const EndpointSpec& e : s.endpoints) {
    const uint16_t mps = MaxPacket(e, s.speed);
    Bytes ep = {7, 5, e.address, e.type};
    Put16(ep, mps);
    ep.push_back(e.type == kInterrupt ? e.interval : 0);
    // The companion has to follow its own endpoint descriptor at once, because the host assigns it
    // to the endpoint before it. Its last field is the bytes per interval, which has a meaning for
    // interrupt endpoints and stays 0 for bulk.
    if (super) {  // SuperSpeed endpoint companion
      ep.insert(ep.end(), {6, 0x30, 0, 0});
      Put16(ep, e.type == kInterrupt ? mps : 0);
    }
    c.insert(c.end(), ep.begin(), ep.end());
  }
  // The length covers configuration, interface and endpoints but not the device descriptor. Two
  // endpoints at speed 480 give 9 + 9 + 2 * 7 = 32; at 5000 each endpoint takes 7 + 6 bytes and
  // the sum is 44.
  c[2] = static_cast<uint8_t>(c.size() & 0xFF);
  c[3] = static_cast<uint8_t>(c.size() >> 8);
  d.insert(d.end(), c.begin(), c.end());
  return d;
}

// Each byte of the string becomes one UTF-16 unit, without decoding UTF-8. "AB" gives 06 03 41 00
// 42 00, where the first byte counts itself and the type byte.
Bytes StringDescriptor(const std::string& s) {
  Bytes b = {static_cast<uint8_t>(2 + 2 * s.size()), 3};
  for (char ch : s) Put16(b, static_cast<uint8_t>(ch));
  return b;
}

std::string Hex(const Bytes& b) {
  std::string h;
  for (uint8_t v : b) h += Format("%02X", v);
  return h;
}

// The pty slaves that stand for device nodes (see lseek below).
std::mutex g_nodes_mutex;
std::set<dev_t> g_nodes;
// Mirrors the size of g_nodes, so that IsNode can skip the mutex and lseek can skip the fstat
// while no node is registered.
std::atomic<int> g_node_count{0};

bool IsNode(dev_t rdev) {
  if (g_node_count.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> lk(g_nodes_mutex);
  return g_nodes.count(rdev) != 0;
}

// The counter moves only when the set really changed, so registering a number twice or removing an
// unknown one leaves both in step.
void RegisterNode(dev_t rdev, bool on) {
  std::lock_guard<std::mutex> lk(g_nodes_mutex);
  if (on ? g_nodes.insert(rdev).second : g_nodes.erase(rdev) != 0)
    g_node_count.fetch_add(on ? 1 : -1);
}

// Set at the end of the Bus constructor and cleared at the end of its destructor; the constructor
// uses it to refuse a second Bus.
Bus* g_current = nullptr;

const char* IoctlName(unsigned long req) {
  switch (req) {
    case USBDEVFS_GET_CAPABILITIES:
      return "GET_CAPABILITIES";
    case USBDEVFS_GET_SPEED:
      return "GET_SPEED";
    case USBDEVFS_CONNECTINFO:
      return "CONNECTINFO";
    case USBDEVFS_GETDRIVER:
      return "GETDRIVER";
    case USBDEVFS_IOCTL:
      return "IOCTL";
    case USBDEVFS_DISCONNECT_CLAIM:
      return "DISCONNECT_CLAIM";
    case USBDEVFS_CLAIMINTERFACE:
      return "CLAIMINTERFACE";
    case USBDEVFS_RELEASEINTERFACE:
      return "RELEASEINTERFACE";
    case USBDEVFS_SETINTERFACE:
      return "SETINTERFACE";
    case USBDEVFS_SETCONFIGURATION:
      return "SETCONFIGURATION";
    case USBDEVFS_CLEAR_HALT:
      return "CLEAR_HALT";
    case USBDEVFS_RESETEP:
      return "RESETEP";
    case USBDEVFS_RESET:
      return "RESET";
    case USBDEVFS_CONTROL:
      return "CONTROL";
    case USBDEVFS_SUBMITURB:
      return "SUBMITURB";
    case USBDEVFS_DISCARDURB:
      return "DISCARDURB";
    case USBDEVFS_REAPURB:
      return "REAPURB";
    case USBDEVFS_REAPURBNDELAY:
      return "REAPURBNDELAY";
    default:
      return "?";
  }
}

}  // namespace

// libusb_wrap_sys_device seeks the fd it is given before reading the descriptors from it; a pty
// cannot seek, so seeking one of the simulated nodes succeeds here and read() restarts by itself.
extern "C" __off_t lseek(int fd, __off_t offset, int whence) __THROW {
  using Fn = __off_t (*)(int, __off_t, int);
  // RTLD_NEXT finds the definition behind this one. The static makes the lookup happen once.
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "lseek"));
  struct stat st;
  // This replaces lseek for the whole process, so the cheap counter is tested first. For a node no
  // position moves: SEEK_SET returns the offset asked for, and other values of whence return 0.
  if (g_node_count.load(std::memory_order_relaxed) != 0 && fstat(fd, &st) == 0 &&
      S_ISCHR(st.st_mode) && IsNode(st.st_rdev))
    return whence == SEEK_SET ? offset : 0;
  return real(fd, offset, whence);
}
// Code built for 64-bit file offsets calls this name, so it has to reach the same check.
extern "C" __off64_t lseek64(int fd, __off64_t offset, int whence) __THROW {
  return lseek(fd, offset, whence);
}

#if defined(__SANITIZE_THREAD__)
// umockdev's preload talks to its socket past ThreadSanitizer's interceptors, so the hand-over of
// an ioctl's argument to the handler thread and back is declared here: on the argument's address,
// which is what the handler touches.
extern "C" int ioctl(int fd, unsigned long request, ...) __THROW {
  using Fn = int (*)(int, unsigned long, void*);
  static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ioctl"));
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  // Pairs with SIM_HANDOVER_IN in OnIoctl: what the caller wrote into the argument is visible to
  // the handler. The acquire after the call pairs with SIM_HANDOVER_OUT in the same way for the
  // results.
  if (arg) __tsan_release(arg);
  const int r = next(fd, request, arg);
  if (arg) __tsan_acquire(arg);
  // A reaped URB was last written by its device's thread (SIM_URB_DONE).
  if (r == 0 && arg && (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB))
    __tsan_acquire(*static_cast<void**>(arg));
  return r;
}
// Uses the address of the URB and not that of an ioctl argument, because the thread that finishes
// a URB need not be the one that answers the reaping ioctl.
#define SIM_URB_DONE(urb) __tsan_release(urb)
#define SIM_HANDOVER_IN(arg) \
  if (arg) __tsan_acquire(arg)
#define SIM_HANDOVER_OUT(arg) \
  if (arg) __tsan_release(arg)
#else
// Without ThreadSanitizer the macros only mark their argument as used.
#define SIM_HANDOVER_IN(arg) (void)(arg)
#define SIM_HANDOVER_OUT(arg) (void)(arg)
#define SIM_URB_DONE(urb) (void)(urb)
#endif

// What the devices of one bus share. Each Device::State keeps a plain pointer to it, so it has to
// outlive the device threads and the handlers.
struct Bus::Impl {
  UMockdevTestbed* bed = nullptr;
  std::string root;
  bool trace = false;
  // Atomic because the ioctl handler counts here while holding at most the device's mutex, not mu.
  std::atomic<size_t> unknown{0};
  mutable std::mutex mu;  // the test bed and the lists below
  // Unplugged devices stay in the list until the Bus is destroyed, so a pointer returned by Add
  // remains valid after the unplug.
  std::vector<std::unique_ptr<Device>> devices;
  std::set<std::string> nodes_used;     // a handler stays attached to every node ever used
  std::map<std::string, uint8_t> hubs;  // sysfs name -> address, for port chains

  // Adds one device description to the test bed. The message is copied before the GError is freed,
  // and the failure is thrown with it.
  void AddSysfs(const std::string& text) {
    GError* err = nullptr;
    if (!umockdev_testbed_add_from_string(bed, text.c_str(), &err)) {
      std::string msg = err ? err->message : "?";
      if (err) g_error_free(err);
      throw std::runtime_error("sim: adding a device to the test bed failed: " + msg);
    }
  }
  bool AddressInUse(uint8_t bus, uint8_t address) const;
};

// The buffer of a control URB starts with the 8-byte setup packet, and the data stage follows it.
uint8_t* Urb::data() const {
  auto* b = static_cast<uint8_t*>(urb->buffer);
  return kind == Kind::Control ? b + 8 : b;
}

// For a control URB the room is wLength, bytes 6 and 7 of the setup packet in little-endian order:
// 00 02 means 512. Submit makes sure that the 8 bytes exist before it calls this, and that wLength
// fits into the rest of the buffer.
size_t Urb::capacity() const {
  if (kind != Kind::Control) return static_cast<size_t>(urb->buffer_length);
  const uint8_t* b = static_cast<const uint8_t*>(urb->buffer);
  return static_cast<size_t>(b[6] | (b[7] << 8));
}

namespace {

// Translates a URB status into the outcome that the model is told. A status without a case of its
// own counts as an I/O error.
Outcome OutcomeOf(int status) {
  switch (status) {
    case 0:
      return Outcome::Completed;
    case -EPIPE:
      return Outcome::Stall;
    case -ENOENT:
      return Outcome::Cancelled;
    case -EOVERFLOW:
      return Outcome::Overflow;
    case -ENODEV:
    case -ESHUTDOWN:
      return Outcome::NoDevice;
    default:
      return Outcome::IoError;
  }
}

// Covers the replies that end a request without data. Answer and SyncControl deal with Done,
// Pending and Never themselves, so those do not get here.
int StatusOf(Reply::Type t) {
  switch (t) {
    case Reply::Type::Stall:
      return -EPIPE;
    case Reply::Type::NoDevice:
      return -ENODEV;
    case Reply::Type::Unplug:
      return -ESHUTDOWN;
    default:
      return -EPROTO;
  }
}

}  // namespace

// ---- Device::State: queues, with mu held ----

void Device::State::Finish(Urb* u, int status, size_t actual) {
  if (u->orphan) {  // its file is closed: the memory may be gone
    urbs.erase(u->urb);
    delete u;
    return;
  }
  // The unplug overrides whatever answer arrives after it: a URB that a model completes late is
  // still reported as shut down with 0 bytes.
  if (gone) {
    status = -ESHUTDOWN;
    actual = 0;
  }
  u->urb->status = status;
  u->urb->actual_length = static_cast<int>(actual);
  // The seq is copied from the request in Process, so a URB that is cancelled while still in the
  // inbox has not been given one there. For an IN transfer the model also gets the bytes that the
  // host received.
  if (u->seq)
    spec.model->Completed(u->seq, OutcomeOf(status), actual, u->in ? u->data() : nullptr,
                          u->in ? actual : 0);
  SIM_URB_DONE(u->urb);
  // The URB stays in urbs until it is reaped; only the queue changes here. UpdateReady then makes
  // the node writable if this is the first finished one.
  done.push_back(u);
  UpdateReady();
}

void Device::State::UpdateReady() {
  const bool want = !done.empty();
  // The terminal is touched only on a change between empty and non-empty. After CloseIfIdle the
  // slave is -1 and there is nothing left to switch.
  if (want == ready || slave < 0) return;
  // libusb polls the node for POLLOUT: writable exactly while a URB waits to be reaped.
  tcflow(slave, want ? TCOON : TCOOFF);
  ready = want;
}

// Ends one hold on a URB, the counterpart of the ++in_use in Run and TakePending. The last holder
// after an unplug is the one that closes the node.
void Device::State::Release() {
  --in_use;
  CloseIfIdle();
}

// Called both from Release and from UnplugDevice, as either can be the last to finish. The node
// closes once the device is gone, its removal has been announced and no URB is held; a master of
// -1 means that it has happened already.
void Device::State::CloseIfIdle() {
  // Closing the master hangs the node up: libusb sees POLLERR, reaps what is left and ends
  // every transfer still in flight, so nothing may still be writing into one.
  if (!gone || !removed || in_use != 0 || master < 0) return;
  close(master);
  master = -1;
  close(slave);
  slave = -1;
  // The system can give the same pty number to another terminal after the close, and lseek must
  // not treat that one as a node.
  RegisterNode(rdev, false);
}

// Hands out the oldest waiting URB of an endpoint, or null if there is none or the device is gone.
// The caller then holds it, counted in in_use, and has to give it back through Complete, Untake or
// Queue, or the node stays open after an unplug.
Urb* Device::State::TakePending(uint8_t ep) {
  if (gone) return nullptr;
  auto it = pending.find(ep);
  if (it == pending.end() || it->second.empty()) return nullptr;
  Urb* u = it->second.front();
  it->second.pop_front();
  ++in_use;
  return u;
}

// Puts a taken URB back at the front, so that the endpoint keeps its submission order. If the host
// discarded it or the device went away in the meantime, it is finished here, since those paths
// search only the queues.
void Device::State::Untake(Urb* u) {
  if (gone || u->cancelled) {
    Finish(u, -ENOENT, 0);
  } else {
    pending[u->ep].push_front(u);
    pending_cv.notify_all();
  }
  Release();
}

// Like Untake, but for a URB that joins the end of a queue. The same check is needed because the
// URB was in no queue while the model decided on it.
void Device::State::Queue(Urb* u, std::deque<Urb*>& q) {
  if (gone || u->cancelled) {
    Finish(u, -ENOENT, 0);
  } else {
    q.push_back(u);
    pending_cv.notify_all();
  }
  Release();
}

// Returns 0 or a negative errno, which the callers negate for fail(). A client that holds the
// interface passes; another client's claim or a bound kernel driver gives -EBUSY.
int Device::State::CheckInterface(const void* client) {
  if (claimed_by == client) return 0;
  if (claimed_by || driver_bound) return -EBUSY;
  claimed_by = client;  // usbfs claims an interface used without claiming it
  return 0;
}

// Cancels the client's queued URBs except those on endpoint 0, which do not depend on the
// interface. URBs that Run or a model has taken out are in none of these queues and are not
// touched.
void Device::State::KillInterfaceUrbs(const void* client) {
  auto kill = [&](std::deque<Urb*>& q) {
    for (auto it = q.begin(); it != q.end();) {
      if ((*it)->client == client && (*it)->ep != 0) {
        // Finish adds to done and leaves q alone, so the iterator is still valid for the erase.
        Finish(*it, -ENOENT, 0);
        it = q.erase(it);
      } else {
        ++it;
      }
    }
  };
  kill(inbox);
  kill(parked);
  for (auto& q : pending) kill(q.second);
}

// ---- Device::State: without mu ----

void Device::State::Complete(Urb* u, int status, size_t actual) {
  // Finish has to come before Release: Release may hang up the node, and libusb must find the URB
  // in done when it then reaps what is left. Finish may also delete an orphan, so u is not used
  // after it.
  std::lock_guard<std::mutex> lk(mu);
  Finish(u, status, actual);
  Release();
}

void Device::State::AnswerData(Urb* u, const uint8_t* data, size_t n,
                               std::optional<size_t> accepted) {
  // Example for IN with room for 512 bytes and 1000 bytes of data: a bulk URB gets 512 bytes and
  // -EOVERFLOW, a control URB gets 512 and success. With a limit of 100 both get 100 bytes and
  // success, because the limit applies before the overflow test.
  const size_t cap = u->capacity();
  size_t m;
  int status = 0;
  if (u->in) {
    m = n;
    if (u->kind == Kind::Control) m = std::min(m, cap);  // the device knows wLength
    if (u->limit) m = std::min(m, *u->limit);
    if (m > cap) {  // a bulk device sent more than the host asked for
      m = cap;
      status = -EOVERFLOW;
    }
    // The copy runs without mu. The hold in in_use keeps the node from hanging up meanwhile, so
    // libusb does not end the transfer under this write.
    if (m) memcpy(u->data(), data, m);
  } else {
    // For OUT the count says how much the device took: everything, unless the model accepted less
    // or a limit cuts it.
    m = cap;
    if (accepted) m = std::min(m, *accepted);
    if (u->limit) m = std::min(m, *u->limit);
  }
  Complete(u, status, m);
}

void Device::State::Run() {
  for (;;) {
    Urb* u;
    {
      std::unique_lock<std::mutex> lk(mu);
      // The URBs of a device are processed one at a time in the order of submission, for all
      // endpoints together. A reply that is pending only queues the URB, so it does not hold up
      // the next one.
      work_cv.wait(lk, [&] { return stop || !inbox.empty(); });
      // Stopping wins over a filled inbox; what remains there is freed by the Device destructor.
      if (stop) return;
      u = inbox.front();
      inbox.pop_front();
      // Counted under the same lock that takes the URB out of the inbox, so an unplug cannot find
      // the device idle in between.
      ++in_use;
    }
    Process(u);
  }
}

void Device::State::Process(Urb* u) {
  Request r;
  r.time = u->time;
  r.kind = u->kind;
  r.in = u->in;
  r.endpoint = u->ep;
  r.length = u->capacity();
  if (u->kind == Kind::Control) {
    const uint8_t* b = static_cast<const uint8_t*>(u->urb->buffer);
    r.setup = {b[0], b[1], static_cast<uint16_t>(b[2] | (b[3] << 8)),
               static_cast<uint16_t>(b[4] | (b[5] << 8)),
               static_cast<uint16_t>(b[6] | (b[7] << 8))};
  }
  // Only OUT requests carry data to the model; for IN the buffer is still to be filled.
  if (!u->in && r.length) r.data.assign(u->data(), u->data() + r.length);
  std::optional<size_t> limit;
  CameraModel& model = *spec.model;
  // The lock is kept from the decision to the end of Answer, so another thread that goes through
  // Lock, such as a SyncControl call, cannot act between the two.
  auto lk = model.Lock();
  Reply reply = Decide(r, limit);
  // Both have to be set before Answer: Finish reports to the model under the seq, and the limit
  // stays with the URB even if it is answered much later from the pending queue.
  u->seq = r.seq;
  u->limit = limit;
  Answer(u, reply);
}

// Answers the standard requests from the spec. Every path returns a reply, and Decide relies on
// that when it dereferences the result without a test.
std::optional<Reply> Device::State::Standard(const Setup& s) const {
  Bytes d;
  switch (s.bRequest) {
    case 0x00:  // GET_STATUS
      d = {0, 0};
      break;
    case 0x06: {  // GET_DESCRIPTOR
      // The high byte of wValue is the type and the low byte the index: 0x0302 asks for string 2,
      // the product.
      const uint8_t type = s.wValue >> 8, index = s.wValue & 0xFF;
      if (type == 1) {
        d.assign(descriptors.begin(), descriptors.begin() + 18);
      } else if (type == 2 && index == 0) {
        d.assign(descriptors.begin() + 18, descriptors.end());
      } else if (type == 3) {
        const std::string* str = nullptr;
        if (index == 0) d = {4, 3, 0x09, 0x04};  // English (US)
        if (index == kStringManufacturer) str = &spec.manufacturer;
        if (index == kStringProduct) str = &spec.product;
        if (index == kStringSerial) str = &spec.serial;
        if (str && !str->empty()) d = StringDescriptor(*str);
        // d is still empty for an unknown index and for a string that the spec leaves empty.
        if (d.empty()) return Reply::Stall();
      } else {
        return Reply::Stall();
      }
      break;
    }
    case 0x08:  // GET_CONFIGURATION
      d = {spec.bConfigurationValue};
      break;
    case 0x0A:  // GET_INTERFACE
      d = {0};
      break;
    // These requests are acknowledged without changing any state here. They have no data to
    // return, so one marked as IN stalls.
    case 0x01:  // CLEAR_FEATURE
    case 0x03:  // SET_FEATURE
    case 0x09:  // SET_CONFIGURATION
    case 0x0B:  // SET_INTERFACE
      if (s.in()) return Reply::Stall();
      return Reply::Ack();
    default:
      return Reply::Stall();
  }
  if (!s.in()) return Reply::Stall();
  // The host may ask for less than there is. It commonly reads the first 9 bytes of the
  // configuration to learn the total length and then asks again for all of it.
  if (d.size() > s.wLength) d.resize(s.wLength);
  return Reply::Data(std::move(d));
}

// Either gives the reply that replaces the model's own, or returns nullopt and lets the model
// answer. Short and Empty take the second way: they only set the limit that later cuts the
// transferred bytes.
std::optional<Reply> Device::State::FaultReply(const Fault& f, std::optional<size_t>& limit) {
  switch (f.type) {
    case Fault::Type::Stall:
      return Reply::Stall();
    case Fault::Type::Timeout:
      return Reply::Never();
    case Fault::Type::IoError:
      return Reply::IoError();
    case Fault::Type::NoDevice:
      return Reply::NoDevice();
    case Fault::Type::Unplug:
      return Reply::Unplug();
    case Fault::Type::Short:
      limit = f.bytes;
      break;
    case Fault::Type::Empty:
      limit = 0;
      break;
  }
  return std::nullopt;
}

Reply Device::State::Decide(Request& r, std::optional<size_t>& limit) {
  CameraModel& model = *spec.model;
  // Receive sees every request first, including standard ones that the model does not answer
  // itself, so a fault can hit those too.
  if (std::optional<Fault> f = model.Receive(r))
    if (std::optional<Reply> reply = FaultReply(*f, limit)) return *reply;
  if (r.kind == Kind::Control)
    return r.setup.standard() ? *Standard(r.setup) : model.OnControl(r.setup, r.data);
  return r.in ? model.OnIn(r.endpoint, r.length) : model.OnOut(r.endpoint, r.data);
}

void Device::State::Answer(Urb* u, const Reply& reply) {
  switch (reply.type) {
    case Reply::Type::Done:
      AnswerData(u, reply.data.data(), reply.data.size(), reply.accepted);
      return;
    case Reply::Type::Pending:
    case Reply::Type::Never: {
      std::lock_guard<std::mutex> lk(mu);
      // A parked URB is in no endpoint's pending queue, so no model can take it. It ends by a
      // discard, by the loss of the interface or by an unplug. The lookup in pending may create
      // the queue, which is why it happens under the lock.
      Queue(u, reply.type == Reply::Type::Never ? parked : pending[u->ep]);
      return;
    }
    case Reply::Type::Unplug:
      // The URB in hand still counts in in_use, so the unplug leaves the node open and the Release
      // inside Complete can close it afterwards.
      UnplugDevice(this);
      [[fallthrough]];
    default:
      Complete(u, StatusOf(reply.type), 0);
  }
}

// The synchronous way to the model, run on the thread that handles the ioctl. Returns the number
// of bytes, or -1 with a positive errno in *err. by_kernel marks requests that the emulated kernel
// sends on its own, such as those for SETINTERFACE and CLEAR_HALT.
long Device::State::SyncControl(const Setup& s, uint8_t* data, bool by_kernel, int* err) {
  Request r;
  r.time = Clock::now();
  r.kind = Kind::Control;
  r.in = s.in();
  r.setup = s;
  r.length = s.wLength;
  r.by_kernel = by_kernel;
  if (!r.in && s.wLength) r.data.assign(data, data + s.wLength);
  CameraModel& model = *spec.model;
  auto lk = model.Lock();
  std::optional<size_t> limit;
  Reply reply = Decide(r, limit);
  int status = 0;
  size_t n = 0;
  switch (reply.type) {
    case Reply::Type::Done:
      if (r.in) {
        n = std::min(reply.data.size(), static_cast<size_t>(s.wLength));
        if (limit) n = std::min(n, *limit);
        if (n) memcpy(data, reply.data.data(), n);
      } else {
        n = reply.accepted ? std::min(*reply.accepted, r.length) : r.length;
        if (limit) n = std::min(n, *limit);
      }
      break;
    case Reply::Type::Pending:
    case Reply::Type::Never:
      // The timeout is reported at once, without waiting for it. The model sees the request as
      // cancelled, and the caller gets ETIMEDOUT.
      status = -ENOENT;  // a synchronous request that nobody answers times out
      break;
    case Reply::Type::Unplug:
      UnplugDevice(this);
      [[fallthrough]];
    default:
      status = StatusOf(reply.type);
  }
  model.Completed(r.seq, OutcomeOf(status), n, r.in ? data : nullptr, r.in ? n : 0);
  if (status == 0) return static_cast<long>(n);
  *err = status == -ENOENT ? ETIMEDOUT : status == -ESHUTDOWN ? ENODEV : -status;
  return -1;
}

long Device::State::Ioctl(UMockdevIoctlClient* c, unsigned long req, void* arg, int* err) {
  const void* client = c;
  auto fail = [err](int e) {
    *err = e;
    return -1L;
  };
  if (trace) fprintf(stderr, "sim %s: %s (0x%lx)\n", devnode.c_str(), IoctlName(req), req);

  // Reaping comes before the test for a gone device, as the capability for reaping after a
  // disconnect promises: the URBs that the unplug failed must still reach libusb.
  if (req == USBDEVFS_REAPURBNDELAY || req == USBDEVFS_REAPURB) {
    // REAPURB would block; libusb only uses the non-blocking one.
    std::lock_guard<std::mutex> lk(mu);
    for (auto it = done.begin(); it != done.end(); ++it) {
      Urb* u = *it;
      // Several clients can have the node open, and each gets only its own URBs, oldest first.
      if (u->client != client) continue;
      done.erase(it);
      urbs.erase(u->urb);
      *static_cast<void**>(arg) = u->urb;
      // Only the bookkeeping is deleted; the usbdevfs_urb belongs to the client.
      delete u;
      UpdateReady();
      return 0;
    }
    // EAGAIN means nothing yet. ENODEV after an unplug means that this client has nothing left in
    // done.
    return fail(gone ? ENODEV : EAGAIN);
  }
  {
    std::lock_guard<std::mutex> lk(mu);
    // The lock is dropped again after this test, so an unplug can still follow; Submit therefore
    // tests once more under its own lock.
    if (gone) return fail(ENODEV);
  }

  switch (req) {
    case USBDEVFS_GET_CAPABILITIES:
      *static_cast<uint32_t*>(arg) = kCapabilities;
      return 0;
    case USBDEVFS_GET_SPEED:
      return SpeedCode(spec.speed);
    case USBDEVFS_CONNECTINFO: {
      auto* ci = static_cast<usbdevfs_connectinfo*>(arg);
      ci->devnum = spec.address;
      ci->slow = 0;
      return 0;
    }
    case USBDEVFS_GETDRIVER: {
      auto* gd = static_cast<usbdevfs_getdriver*>(arg);
      std::lock_guard<std::mutex> lk(mu);
      if (gd->interface != 0 || (!claimed_by && !driver_bound)) return fail(ENODATA);
      const std::string name = claimed_by ? "usbfs" : spec.kernelDriver;
      snprintf(gd->driver, sizeof gd->driver, "%s", name.c_str());
      return 0;
    }
    case USBDEVFS_IOCTL: {
      auto* io = static_cast<usbdevfs_ioctl*>(arg);
      if (io->ifno != 0) return fail(EINVAL);
      std::lock_guard<std::mutex> lk(mu);
      // USBDEVFS_IOCTL wraps a second request code meant for the interface's driver. Detaching and
      // attaching that driver are the two codes emulated.
      if (static_cast<unsigned long>(io->ioctl_code) == USBDEVFS_DISCONNECT) {
        if (claimed_by) {  // usbfs is the driver: its claim goes
          KillInterfaceUrbs(claimed_by);
          claimed_by = nullptr;
        } else if (driver_bound) {
          driver_bound = false;
        } else {
          return fail(ENODATA);
        }
        return 0;
      }
      if (static_cast<unsigned long>(io->ioctl_code) == USBDEVFS_CONNECT) {
        if (claimed_by || driver_bound) return fail(EBUSY);
        // The result is the number of drivers that were attached: 0 here, 1 below.
        if (spec.kernelDriver.empty()) return 0;  // no driver wants it
        driver_bound = true;
        return 1;
      }
      bus->unknown++;
      return fail(ENOTTY);
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
      auto* dc = static_cast<usbdevfs_disconnect_claim*>(arg);
      if (dc->interface != 0) return fail(EINVAL);
      std::lock_guard<std::mutex> lk(mu);
      // The flags make the claim depend on the present driver. With EXCEPT_DRIVER and the name
      // usbfs, a bound kernel driver is detached, but an interface that is claimed already gives
      // EBUSY.
      if (claimed_by || driver_bound) {
        const std::string name = claimed_by ? "usbfs" : spec.kernelDriver;
        const bool same = strncmp(dc->driver, name.c_str(), sizeof dc->driver) == 0;
        if ((dc->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) && !same) return fail(EBUSY);
        if ((dc->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) && same) return fail(EBUSY);
        if (claimed_by) KillInterfaceUrbs(claimed_by);
        claimed_by = nullptr;
        driver_bound = false;
      }
      claimed_by = client;
      return 0;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      const unsigned i = *static_cast<unsigned*>(arg);
      if (i >= 32) return fail(EINVAL);
      std::lock_guard<std::mutex> lk(mu);
      if (req == USBDEVFS_RELEASEINTERFACE) {
        if (i != 0 || claimed_by != client) return fail(EINVAL);
        KillInterfaceUrbs(client);
        claimed_by = nullptr;
        return 0;
      }
      if (i != 0) return fail(ENOENT);
      // Claiming again what the client already holds succeeds and changes nothing.
      if (claimed_by == client) return 0;
      if (claimed_by || driver_bound) return fail(EBUSY);
      claimed_by = client;
      return 0;
    }
    case USBDEVFS_SETINTERFACE: {
      auto* si = static_cast<usbdevfs_setinterface*>(arg);
      {
        // The block ends before SyncControl, which can reach UnplugDevice; that takes mu again,
        // and a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> lk(mu);
        if (si->interface >= 32) return fail(EINVAL);
        if (si->interface != 0) return fail(ENOENT);
        if (int e = CheckInterface(client)) return fail(-e);
        if (si->altsetting != 0) return fail(EINVAL);
        KillInterfaceUrbs(client);
      }
      Setup s{0x01, 0x0B, static_cast<uint16_t>(si->altsetting),
              static_cast<uint16_t>(si->interface), 0};
      return SyncControl(s, nullptr, true, err) < 0 ? -1 : 0;
    }
    case USBDEVFS_SETCONFIGURATION: {
      const int v = *static_cast<int*>(arg);
      {
        std::lock_guard<std::mutex> lk(mu);
        if (claimed_by || driver_bound) return fail(EBUSY);  // the kernel won't under a driver
      }
      if (v != spec.bConfigurationValue && v != 0 && v != -1) return fail(EINVAL);
      // A value of -1 means unconfigured and is sent to the device as configuration 0.
      Setup s{0x00, 0x09, static_cast<uint16_t>(v < 0 ? 0 : v), 0, 0};
      return SyncControl(s, nullptr, true, err) < 0 ? -1 : 0;
    }
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP: {
      const unsigned ep = *static_cast<unsigned*>(arg);
      const bool known = std::any_of(spec.endpoints.begin(), spec.endpoints.end(),
                                     [ep](const EndpointSpec& e) { return e.address == ep; });
      if (!known) return fail(ENOENT);
      {
        std::lock_guard<std::mutex> lk(mu);
        if (int e = CheckInterface(client)) return fail(-e);
      }
      if (req == USBDEVFS_RESETEP) return 0;                 // host side only
      Setup s{0x02, 0x01, 0, static_cast<uint16_t>(ep), 0};  // CLEAR_FEATURE(ENDPOINT_HALT)
      return SyncControl(s, nullptr, true, err) < 0 ? -1 : 0;
    }
    case USBDEVFS_RESET: {
      Request r;
      r.time = Clock::now();
      r.kind = Kind::Reset;
      CameraModel& model = *spec.model;
      bool alive;
      {
        // The model's lock covers Receive and OnReset and is released before a possible
        // UnplugDevice.
        auto lk = model.Lock();
        std::optional<Fault> f = model.Receive(r);
        // Of the faults only NoDevice and Unplug make a reset fail; with another one OnReset is
        // still asked, and it can refuse as well.
        alive = !(f && (f->type == Fault::Type::NoDevice || f->type == Fault::Type::Unplug));
        if (alive) alive = model.OnReset();
      }
      model.Completed(r.seq, alive ? Outcome::Completed : Outcome::NoDevice, 0, nullptr, 0);
      if (alive) return 0;
      UnplugDevice(this);
      return fail(ENODEV);
    }
    case USBDEVFS_CONTROL: {
      auto* ct = static_cast<usbdevfs_ctrltransfer*>(arg);
      Setup s{ct->bRequestType, ct->bRequest, ct->wValue, ct->wIndex, ct->wLength};
      return SyncControl(s, static_cast<uint8_t*>(ct->data), false, err);
    }
    case USBDEVFS_SUBMITURB:
      return Submit(client, static_cast<usbdevfs_urb*>(arg), err);
    case USBDEVFS_DISCARDURB: {
      auto* urb = static_cast<usbdevfs_urb*>(arg);
      std::lock_guard<std::mutex> lk(mu);
      auto found = urbs.find(urb);
      // The URB must be known and belong to this client; the map is keyed by the client's own
      // pointer.
      if (found == urbs.end() || found->second->client != client) return fail(EINVAL);
      Urb* u = found->second;
      auto cancel = [&](std::deque<Urb*>& q) {
        auto it = std::find(q.begin(), q.end(), u);
        if (it == q.end()) return false;
        q.erase(it);
        Finish(u, -ENOENT, 0);
        return true;
      };
      // At most one of these queues holds the URB. The cancelled URB goes to done, and the client
      // still has to reap it.
      if (cancel(inbox) || cancel(parked) || cancel(pending[u->ep])) return 0;
      // A URB that has finished already cannot be discarded, and the client simply reaps its real
      // result.
      if (std::find(done.begin(), done.end(), u) != done.end()) return fail(EINVAL);
      // A model holds it: if it is not answered, it comes back cancelled.
      u->cancelled = true;
      return 0;
    }
    default:
      // The request code contains the size of the caller's structure, so it is matched by type and
      // number and not by a case. The copy is cut to the smaller of the two sizes.
      if (_IOC_TYPE(req) == 'U' && _IOC_NR(req) == 32) {  // CONNINFO_EX
        usbdevfs_conninfo_ex ci{};
        ci.size = sizeof ci;
        ci.busnum = spec.bus;
        ci.devnum = spec.address;
        ci.speed = SpeedCode(spec.speed);
        ci.num_ports = static_cast<uint8_t>(spec.ports.size());
        std::copy(spec.ports.begin(), spec.ports.end(), ci.ports);
        memcpy(arg, &ci, std::min<size_t>(_IOC_SIZE(req), sizeof ci));
        return 0;
      }
      bus->unknown++;
      if (!trace) fprintf(stderr, "sim %s: unknown ioctl 0x%lx\n", devnode.c_str(), req);
      return fail(ENOTTY);
  }
}

long Device::State::Submit(const void* client, usbdevfs_urb* urb, int* err) {
  auto fail = [err](int e) {
    *err = e;
    return -1L;
  };
  // The unique_ptr frees the record on each early return; ownership passes on only at the inbox.
  auto u = std::make_unique<Urb>();
  u->urb = urb;
  u->client = client;
  u->time = Clock::now();
  // Checked first, because the setup packet is read from the buffer below.
  if (urb->buffer_length < 0 || (urb->buffer_length > 0 && !urb->buffer)) return fail(EINVAL);
  std::lock_guard<std::mutex> lk(mu);
  if (gone) return fail(ENODEV);
  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
    if (urb->endpoint & 0x7F) return fail(ENOENT);
    if (urb->buffer_length < 8) return fail(EINVAL);
    const uint8_t* b = static_cast<const uint8_t*>(urb->buffer);
    u->kind = Kind::Control;
    u->in = (b[0] & 0x80) != 0;
    // The subtraction cannot go below zero after the test for 8 bytes. A buffer of 26 bytes allows
    // a wLength of up to 18.
    if (u->capacity() > static_cast<size_t>(urb->buffer_length) - 8) return fail(EINVAL);
    // Class and standard requests to the interface or its endpoints need the interface.
    const uint8_t type = b[0] & 0x60, recipient = b[0] & 0x1F, index = b[4];
    // Vendor requests (type 0x40) pass without the interface. A class request to endpoint 0x81
    // needs it, since 0x81 & 0x7F is 1; one to endpoint 0 does not.
    if (type != 0x40 && (recipient == 1 || (recipient == 2 && (index & 0x7F) != 0))) {
      if (recipient == 1 && index != 0) return fail(ENOENT);
      if (int e = CheckInterface(client)) return fail(-e);
    }
  } else if (urb->type == USBDEVFS_URB_TYPE_BULK || urb->type == USBDEVFS_URB_TYPE_INTERRUPT) {
    auto e = std::find_if(spec.endpoints.begin(), spec.endpoints.end(),
                          [urb](const EndpointSpec& s) { return s.address == urb->endpoint; });
    if (e == spec.endpoints.end()) return fail(ENOENT);
    // A bulk URB on an interrupt endpoint is a one-shot interrupt transfer; not the reverse.
    if (urb->type == USBDEVFS_URB_TYPE_INTERRUPT && e->type != kInterrupt) return fail(EINVAL);
    u->kind = e->type == kInterrupt ? Kind::Interrupt : Kind::Bulk;
    u->in = (urb->endpoint & 0x80) != 0;
    u->ep = urb->endpoint;
    if (int e2 = CheckInterface(client)) return fail(-e2);
  } else {
    return fail(EINVAL);
  }
  // From here on the record is reachable through urbs until it is reaped, its client vanishes or
  // the Device is destroyed. The map entry and the inbox change under one lock, so a discard finds
  // both or neither.
  urbs[urb] = u.get();
  inbox.push_back(u.release());
  work_cv.notify_one();
  return 0;
}

// Runs when a client has closed the node. Nobody is left to reap, so its queued and finished URBs
// are deleted without a status and without touching their memory.
void Device::State::Vanished(const void* client) {
  std::lock_guard<std::mutex> lk(mu);
  auto drop = [&](std::deque<Urb*>& q) {
    for (auto it = q.begin(); it != q.end();) {
      if ((*it)->client == client) {
        urbs.erase((*it)->urb);
        delete *it;
        it = q.erase(it);
      } else {
        ++it;
      }
    }
  };
  drop(inbox);
  drop(parked);
  drop(done);
  for (auto& q : pending) drop(q.second);
  // These cannot be deleted yet, as their holder still uses them. Finish sees the mark and frees
  // them without writing to the client's URB.
  for (auto& entry : urbs)  // what is left is in a model's hands
    if (entry.second->client == client) entry.second->orphan = true;
  if (claimed_by == client) claimed_by = nullptr;
  read_pos.erase(client);
  UpdateReady();
}

void Device::State::MarkGone() {
  std::lock_guard<std::mutex> lk(mu);
  if (gone) return;
  // Set before the queues are emptied, so that Finish reports each URB as shut down and later
  // takers get nothing.
  gone = true;
  for (Urb* u : inbox) Finish(u, -ESHUTDOWN, 0);
  for (Urb* u : parked) Finish(u, -ESHUTDOWN, 0);
  for (auto& q : pending)
    for (Urb* u : q.second) Finish(u, -ESHUTDOWN, 0);
  // Finish does not change these queues, so the loops above can walk them, and they are cleared in
  // one go afterwards.
  inbox.clear();
  parked.clear();
  pending.clear();
  // Wakes those waiting for a URB that can no longer come, so that they see gone.
  pending_cv.notify_all();
  work_cv.notify_all();
}

void Device::State::StopThread() {
  {
    // The flag changes under mu so that Run cannot miss it between testing its condition and going
    // to sleep. The join happens without mu, because the thread may need it to finish its current
    // URB.
    std::lock_guard<std::mutex> lk(mu);
    stop = true;
  }
  work_cv.notify_all();
  pending_cv.notify_all();
  if (thread.joinable()) thread.join();
}

// Runs in three steps: fail the URBs, announce the removal, then allow the node to close. It can
// be called from the device's thread, the ioctl handler and the test, also at the same time.
void UnplugDevice(Device::State* s) {
  s->MarkGone();
  Bus::Impl* bus = s->bus;
  {
    std::lock_guard<std::mutex> lk(bus->mu);
    // Tested under the bus lock, so only one caller sends the event, however many arrive.
    if (s->unplugging) return;
    s->unplugging = true;
    umockdev_testbed_uevent(bus->bed, s->syspath.c_str(), "remove");
    umockdev_testbed_remove_device(bus->bed, s->syspath.c_str());
  }
  std::lock_guard<std::mutex> lk(s->mu);
  // Set only after the event and the removal from the test bed, so the node does not hang up
  // before the removal has been announced.
  s->removed = true;
  s->CloseIfIdle();
}

// ---- umockdev signal handlers, on umockdev's thread ----

namespace {

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto* s = static_cast<Device::State*>(user);
  const unsigned long req = umockdev_ioctl_client_get_request(client);
  // The ioctl data holds the value of the client's pointer, not what it points to. Ioctl follows
  // that pointer directly, so the client has to live in this process.
  void* arg = *reinterpret_cast<void**>(umockdev_ioctl_client_get_arg(client)->data);
  int err = 0;
  SIM_HANDOVER_IN(arg);
  const long r = s->Ioctl(client, req, arg, &err);
  SIM_HANDOVER_OUT(arg);
  // The client waits for this call, so the results must be in its memory and handed over before
  // it.
  umockdev_ioctl_client_complete(client, r, err);
  return TRUE;
}

// read() of a usbfs node gives the descriptors (libusb_wrap_sys_device reads them).
gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto* s = static_cast<Device::State*>(user);
  UMockdevIoctlData* buf = umockdev_ioctl_client_get_arg(client);
  const size_t want = static_cast<size_t>(buf->data_len);
  size_t n;
  {
    std::lock_guard<std::mutex> lk(s->mu);
    // Each client has its own position, starting at 0 through the map's default value.
    size_t& pos = s->read_pos[client];
    n = std::min(want, s->descriptors.size() - pos);
    if (n) memcpy(buf->data, s->descriptors.data() + pos, n);
    pos += n;
    // With 50 bytes of descriptors, a read of 256 returns 50 and rewinds at once. A read of
    // exactly 50 leaves the position at the end, and the next one returns 0 and rewinds.
    if (n < want) pos = 0;  // the next read starts over, as after a seek
  }
  umockdev_ioctl_client_complete(client, static_cast<long>(n), 0);
  return TRUE;
}

gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  umockdev_ioctl_client_complete(client, -1, EINVAL);
  return TRUE;
}

void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  static_cast<Device::State*>(user)->Vanished(client);
}

}  // namespace

// ---- Device ----

Device::Device(std::unique_ptr<State> s) : s_(std::move(s)) {}
Device::~Device() {
  // Each URB that was neither reaped nor dropped is still in this map, whatever queue it is in.
  // The device's thread must have been stopped before.
  for (auto& entry : s_->urbs) delete entry.second;
}
const DeviceSpec& Device::spec() const { return s_->spec; }
CameraModel& Device::model() const { return *s_->spec.model; }
const std::string& Device::devnode() const { return s_->devnode; }
const std::string& Device::syspath() const { return s_->syspath; }
bool Device::present() const {
  std::lock_guard<std::mutex> lk(s_->mu);
  return !s_->gone;
}
bool Device::DriverBound() const {
  std::lock_guard<std::mutex> lk(s_->mu);
  return s_->driver_bound;
}
bool Device::Claimed() const {
  std::lock_guard<std::mutex> lk(s_->mu);
  return s_->claimed_by != nullptr;
}

// ---- Bus ----

bool Bus::Impl::AddressInUse(uint8_t busnum, uint8_t address) const {
  for (const auto& d : devices)
    if (d->spec().bus == busnum && d->spec().address == address && d->present()) return true;
  // The bus number is the part of the hub's name before the dash: 1-2.3 is on bus 1.
  for (const auto& h : hubs)
    if (h.first.compare(0, h.first.find('-'), std::to_string(busnum)) == 0 && h.second == address)
      return true;
  // A node that was ever attached counts as used even after its device was unplugged, so a replug
  // needs a new address.
  return nodes_used.count(Format("/dev/bus/usb/%03u/%03u", busnum, address)) != 0;
}

Bus::Bus() : impl_(std::make_unique<Impl>()) {
  if (g_current) throw std::logic_error("sim: only one Bus at a time");
  // The preload sleeps briefly after every emulated ioctl; a fine timer slack keeps that short.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  impl_->bed = umockdev_testbed_new();
  gchar* root = umockdev_testbed_get_root_dir(impl_->bed);
  impl_->root = root;
  g_free(root);
  const char* trace = getenv("ZELVIC_SIM_TRACE");
  // Any value except an empty one or 0 turns tracing on.
  impl_->trace = trace && *trace && strcmp(trace, "0") != 0;
  g_current = this;
}

Bus::~Bus() {
  // A set, because a model that was unplugged and plugged in again belongs to several devices.
  std::set<CameraModel*> models;
  for (auto& d : impl_->devices) models.insert(d->s_->spec.model.get());
  for (CameraModel* m : models) m->StopStreams();
  // All threads stop before any device is taken down, so none of them works on a state whose node
  // is being closed.
  for (auto& d : impl_->devices) d->s_->StopThread();
  for (auto& d : impl_->devices) {
    Device::State* s = d->s_.get();
    Device* expected = d.get();
    // Clears the model's pointer only if it still names this device; after a replug it names a
    // later one, whose own turn in the loop clears it.
    s->spec.model->device_.compare_exchange_strong(expected, nullptr);
    umockdev_testbed_detach_ioctl(impl_->bed, s->devnode.c_str(), nullptr);
    g_object_unref(s->handler);
    if (s->master >= 0) close(s->master);
    if (s->slave >= 0) {
      close(s->slave);
      RegisterNode(s->rdev, false);
    }
  }
  g_object_unref(impl_->bed);
  // The handlers have the states as their user data, so the states are freed after the detaching
  // and after the test bed is released.
  impl_->devices.clear();
  g_current = nullptr;
}

Bus* Bus::Current() { return g_current; }
size_t Bus::UnknownIoctls() const { return impl_->unknown.load(); }
std::string Bus::root() const { return impl_->root; }
void Bus::Unplug(Device* dev) { UnplugDevice(dev->s_.get()); }

// Checks the spec, creates the node, attaches the handlers, starts the thread and announces the
// device last. The returned Device belongs to the Bus. Bad specs throw std::invalid_argument
// before anything is created; failures of the system or the test bed throw std::runtime_error.
Device* Bus::Add(const DeviceSpec& in) {
  DeviceSpec spec = in;
  if (!spec.model) spec.model = std::make_shared<CameraModel>();
  auto bad = [](const std::string& what) { throw std::invalid_argument("sim: " + what); };
  if (spec.speed != 12 && spec.speed != 480 && spec.speed != 5000 && spec.speed != 10000)
    bad("speed must be 12, 480, 5000 or 10000");
  if (spec.bus == 0 || spec.address == 0 || spec.address > 127) bad("bad bus or address");
  if (spec.ports.empty() || spec.ports.size() > 7 ||
      std::count(spec.ports.begin(), spec.ports.end(), 0) != 0)
    bad("ports must be 1 to 7 non-zero port numbers");
  for (const EndpointSpec& e : spec.endpoints)
    if ((e.address & 0x0F) == 0 || (e.type != kBulk && e.type != kInterrupt) ||
        std::count_if(spec.endpoints.begin(), spec.endpoints.end(),
                      [&e](const EndpointSpec& o) { return o.address == e.address; }) != 1)
      bad("bad endpoint list");
  // The test bed's description has one attribute per line, so a line break in a string would start
  // a new entry.
  for (const std::string* str : {&spec.manufacturer, &spec.product, &spec.serial})
    if (str->find_first_of("\n\r") != std::string::npos) bad("strings must be one line");

  std::string sysname = std::to_string(spec.bus) + "-";
  std::string syspath = Format("/devices/pci0000:00/0000:00:14.0/usb%u", spec.bus);
  std::vector<std::pair<std::string, std::string>> hubs;  // sysname, path
  // Bus 1 with ports 2 and 3 gives the names 1-2 and 1-2.3, and the path ends in /usb1/1-2/1-2.3.
  // The last name is the device; those before it are hubs.
  for (size_t i = 0; i < spec.ports.size(); i++) {
    sysname += (i ? "." : "") + std::to_string(spec.ports[i]);
    syspath += "/" + sysname;
    if (i + 1 < spec.ports.size()) hubs.emplace_back(sysname, syspath);
  }
  const std::string devnode = Format("/dev/bus/usb/%03u/%03u", spec.bus, spec.address);

  Impl& bus = *impl_;
  std::lock_guard<std::mutex> lk(bus.mu);
  if (bus.AddressInUse(spec.bus, spec.address))
    bad(devnode + " was used already: plug in again at a new address");
  // Only a present device blocks a port, so the same port can be used again after an unplug,
  // unlike the address.
  for (const auto& d : bus.devices)
    if (d->present() && d->syspath() == "/sys" + syspath) bad("port " + sysname + " is taken");
  if (Device* other = spec.model->device(); other && other->present())
    bad("the model is plugged in already");

  // The State is moved into the Device later as a pointer, so s stays valid for the handlers and
  // the thread.
  auto st = std::make_unique<Device::State>();
  Device::State* s = st.get();
  s->bus = impl_.get();
  s->descriptors = DeviceDescriptors(spec);
  s->devnode = devnode;
  s->syspath = "/sys" + syspath;
  s->driver_bound = !spec.kernelDriver.empty();
  s->trace = bus.trace;
  s->spec = spec;

  // The node is a pty slave, so that poll() on it waits; see UpdateReady.
  s->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char pts[64];
  if (s->master < 0 || grantpt(s->master) != 0 || unlockpt(s->master) != 0 ||
      ptsname_r(s->master, pts, sizeof pts) != 0)
    throw std::runtime_error(std::string("sim: no pty: ") + strerror(errno));
  // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
  s->slave = open(pts, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct stat sst;
  if (s->slave < 0 || fstat(s->slave, &sst) != 0)
    throw std::runtime_error(std::string("sim: no pty: ") + strerror(errno));
  termios t;
  tcgetattr(s->slave, &t);
  cfmakeraw(&t);
  tcsetattr(s->slave, TCSANOW, &t);
  // No URB is finished yet, so the node starts out as not writable; UpdateReady changes that with
  // the first one.
  tcflow(s->slave, TCOOFF);
  s->rdev = sst.st_rdev;

  std::string dir = bus.root + "/dev";
  for (const char* part : {"/bus", "/usb"}) {
    // The directories may exist from an earlier device, so the results are not looked at; a real
    // problem shows when the link is created.
    mkdir(dir.c_str(), 0755);
    dir += part;
  }
  mkdir(dir.c_str(), 0755);
  dir += Format("/%03u", spec.bus);
  mkdir(dir.c_str(), 0755);
  const std::string node = bus.root + devnode;
  unlink(node.c_str());
  if (symlink(pts, node.c_str()) != 0)
    throw std::runtime_error("sim: cannot create " + node + ": " + strerror(errno));

  s->handler = umockdev_ioctl_base_new();
  g_signal_connect(s->handler, "handle-ioctl", G_CALLBACK(OnIoctl), s);
  g_signal_connect(s->handler, "handle-read", G_CALLBACK(OnRead), s);
  g_signal_connect(s->handler, "handle-write", G_CALLBACK(OnWrite), s);
  g_signal_connect(s->handler, "client-vanished", G_CALLBACK(OnVanished), s);
  GError* err = nullptr;
  if (!umockdev_testbed_attach_ioctl(bus.bed, devnode.c_str(), s->handler, &err)) {
    std::string msg = err ? err->message : "?";
    if (err) g_error_free(err);
    g_object_unref(s->handler);
    throw std::runtime_error("sim: cannot attach to " + devnode + ": " + msg);
  }
  bus.nodes_used.insert(devnode);
  // From now on lseek accepts the node. This has to come before the announcement, after which a
  // client may open it.
  RegisterNode(s->rdev, true);

  bus.devices.push_back(std::unique_ptr<Device>(new Device(std::move(st))));
  Device* dev = bus.devices.back().get();
  s->thread = std::thread(&Device::State::Run, s);
  spec.model->device_.store(dev);

  // Hubs on the way to the device, so that libusb finds the whole port chain.
  for (const auto& hub : hubs) {
    // A hub that an earlier device brought in is shared and stays, also after that device was
    // unplugged.
    if (bus.hubs.count(hub.first)) continue;
    // Hubs take addresses from the top down, 127 first, which leaves the low ones to the devices
    // that the tests plug in.
    uint8_t address = 127;
    while (address > 1 && bus.AddressInUse(spec.bus, address)) --address;
    bus.hubs[hub.first] = address;
    DeviceSpec h;
    h.idVendor = 0x05E3;
    h.idProduct = 0x0610;
    h.bDeviceClass = 9;
    h.bInterfaceClass = 9;
    h.speed = spec.speed;
    h.endpoints = {{0x81, kInterrupt, 1, 12}};
    // 189 is the major number of USB device nodes on Linux, with 128 minors for each bus: bus 2
    // with address 5 gives (2 - 1) * 128 + 5 - 1 = 132.
    bus.AddSysfs(Format("P: %s\nE: DEVNAME=/dev/bus/usb/%03u/%03u\nE: DEVTYPE=usb_device\n"
                        "E: SUBSYSTEM=usb\nA: busnum=%u\nA: devnum=%u\nA: speed=%d\n"
                        "A: idVendor=05e3\nA: idProduct=0610\nA: bDeviceClass=09\n"
                        "A: bConfigurationValue=1\nA: dev=189:%u\nH: descriptors=",
                        hub.second.c_str(), spec.bus, address, spec.bus, address, spec.speed,
                        (spec.bus - 1) * 128 + address - 1) +
                 Hex(DeviceDescriptors(h)) + "\n");
  }

  std::string text = Format(
      "P: %s\nE: DEVNAME=%s\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: DRIVER=usb\n"
      "E: BUSNUM=%03u\nE: DEVNUM=%03u\nE: PRODUCT=%x/%x/%x\n"
      "A: busnum=%u\nA: devnum=%u\nA: devpath=%s\nA: speed=%d\nA: idVendor=%04x\n"
      "A: idProduct=%04x\nA: bcdDevice=%04x\nA: bDeviceClass=%02x\nA: bNumConfigurations=1\n"
      "A: bNumInterfaces= 1\nA: bConfigurationValue=%u\nA: dev=189:%u\n",
      syspath.c_str(), devnode.c_str(), spec.bus, spec.address, spec.idVendor, spec.idProduct,
      spec.bcdDevice, spec.bus, spec.address, sysname.substr(sysname.find('-') + 1).c_str(),
      spec.speed, spec.idVendor, spec.idProduct, spec.bcdDevice, spec.bDeviceClass,
      spec.bConfigurationValue, (spec.bus - 1) * 128 + spec.address - 1);
  // An empty string leaves the attribute out altogether, in line with index 0 in the device
  // descriptor.
  if (!spec.manufacturer.empty()) text += "A: manufacturer=" + spec.manufacturer + "\n";
  if (!spec.product.empty()) text += "A: product=" + spec.product + "\n";
  if (!spec.serial.empty()) text += "A: serial=" + spec.serial + "\n";
  text += "H: descriptors=" + Hex(s->descriptors) + "\n";
  bus.AddSysfs(text);  // udev hears "add" now: everything is ready for an open
  return dev;
}

}  // namespace sim
