// Internal: the usbfs emulation of one simulated device. Not for tests.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <unordered_map>

#include "sim.h"

struct usbdevfs_urb;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace sim {

// One URB that libusb submitted and has not reaped yet.
struct Urb {
  usbdevfs_urb* urb = nullptr;
  const void* client = nullptr;  // the open file it was submitted on
  Clock::time_point time;
  Kind kind = Kind::Control;
  bool in = false;
  uint8_t ep = 0;
  uint64_t seq = 0;             // its log entry
  std::optional<size_t> limit;  // a Short or Empty fault
  bool orphan = false;          // its file was closed while a model held it
  bool cancelled = false;       // libusb cancelled it while a model held it
  uint8_t* data() const;        // the payload (after the setup packet for control)
  size_t capacity() const;      // room for the payload
};

struct Device::State {
  Bus::Impl* bus = nullptr;
  DeviceSpec spec;
  std::string devnode, syspath;
  Bytes descriptors;  // device descriptor followed by the configuration
  int master = -1, slave = -1;
  dev_t rdev = 0;
  UMockdevIoctlBase* handler = nullptr;
  bool trace = false;

  mutable std::mutex mu;
  std::condition_variable work_cv;              // the device thread: inbox or stop
  mutable std::condition_variable pending_cv;   // pending queues, gone, stop
  std::deque<Urb*> inbox;                       // submitted, not yet seen by the model
  std::map<uint8_t, std::deque<Urb*>> pending;  // left pending by the model, per endpoint
  std::deque<Urb*> parked;                      // never answered; only a cancel ends them
  std::deque<Urb*> done;                        // completed, to be reaped
  std::unordered_map<usbdevfs_urb*, Urb*> urbs;
  int in_use = 0;  // taken out of the queues by a model
  bool gone = false, removed = false, stop = false, ready = false;
  bool unplugging = false;  // guarded by the bus's mutex
  bool driver_bound = false;
  const void* claimed_by = nullptr;
  std::map<const void*, size_t> read_pos;  // read() of the node gives the descriptors
  std::thread thread;

  // All below: with mu held unless said otherwise.
  void Finish(Urb* u, int status, size_t actual);
  void UpdateReady();
  void Release();  // a taken URB is no longer used by the model
  void CloseIfIdle();
  Urb* TakePending(uint8_t ep);             // oldest pending on ep, now in use; null if none
  void Untake(Urb* u);                      // back to the front of its queue
  void Queue(Urb* u, std::deque<Urb*>& q);  // leaves u (in use) waiting in q
  int CheckInterface(const void* client);
  void KillInterfaceUrbs(const void* client);  // the interface was released or reset
  std::optional<Reply> Standard(const Setup& s) const;

  // Without mu held.
  void Run();  // the device thread
  void Process(Urb* u);
  // Logs the request, applies faults and standard requests, asks the model. With the model's
  // lock held.
  Reply Decide(Request& r, std::optional<size_t>& limit);
  // What a fault makes of a request; none for Short and Empty, which set the limit.
  static std::optional<Reply> FaultReply(const Fault& f, std::optional<size_t>& limit);
  // Carries out the model's reply; u in use. A handler's reply is carried out with the model's
  // lock still held, so that what it left pending is queued before the lock is free.
  void Answer(Urb* u, const Reply& reply);
  // Completes u (in use) with IN data or as accepted OUT, within its limits.
  void AnswerData(Urb* u, const uint8_t* data, size_t n, std::optional<size_t> accepted);
  void Complete(Urb* u, int status, size_t actual);  // u in use
  long Submit(const void* client, usbdevfs_urb* urb, int* err);
  long Ioctl(UMockdevIoctlClient* client, unsigned long request, void* arg, int* err);
  long SyncControl(const Setup& s, uint8_t* data, bool by_kernel, int* err);
  void Vanished(const void* client);
  void MarkGone();
  void StopThread();
};

// Unplugs: fails what is queued, tells udev, removes the device from the test bed and, once no
// model holds a URB any more, hangs up the node. Any thread; without locks held but the model's.
void UnplugDevice(Device::State* s);

}  // namespace sim
