// A camera class that stands in for a real driver in tests: the factory
// creates it for the camera types a test installs it for. What it answers
// (capabilities, control ranges, connect and disconnect results) is set per
// camera type by the test, and every call of every object is recorded, also
// after the object is deleted. Connect and disconnect do what a driver does
// with the device (open, claim, release, close), so the host's view of the
// camera is the real one.
//
// Also here: the host side of such tests - the host callback that records
// the library's messages, and the end of the library in a test process.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ZLVBASE.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "host/poll.h"
#include "models/identity_model.h"
#include "models/stream_model.h"

namespace standin {

struct Range {
  double min = 0, max = 0, step = 0;
};

// Behaviour of the stand-ins of one camera type. Read at every call, so a
// test may change it while objects live.
struct Config {
  std::map<int, int32_t> functions;  // IsChipHasFunction answers; other ids answer -1
  std::map<int, Range> ranges;       // GetControlMinMaxStepValue: 0 and the range; other ids -1
  int32_t connectResult = 0;         // not 0: ConnectCamera answers it without opening
  int32_t disconnectResult = 0;
  int32_t initChipRegsResult = 0;
  // Runs first in every operation, on the calling thread, with the
  // operation's name: holds a thread inside an operation, or counts.
  std::function<void(const std::string& op)> onCall;
};

// Makes the factory create stand-ins for `camType`, behaving as `config`.
void Install(uint32_t camType, Config config = {});
void Configure(uint32_t camType, Config config);

// Holds the thread that enters operation `op` of a stand-in of `camType`
// there until Release: a host inside one of the camera's operations. The
// stand-ins of that type behave as `base` meanwhile, and after the hold.
// Release it, and join the held thread, before the hold goes.
class Hold {
 public:
  Hold(uint32_t camType, std::string op, Config base = {});
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  // A thread is held (false after the usual wait).
  bool WaitInside();
  void Release() { release_ = true; }

 private:
  const uint32_t camType_;
  const std::string op_;
  Config base_;
  std::atomic<bool> inside_{false}, release_{false};
};

struct Call {
  uint64_t object;  // 1, 2, 3 ... in order of creation
  uint32_t camtype;
  std::string op;   // "~" for the destruction
};
std::vector<Call> Calls();
size_t CountCalls(const std::string& op);
size_t Alive();
size_t Created();
// An object was deleted while a thread was inside one of its operations.
bool DeletedInUse();

class Camera : public ZLVBASE {
 public:
  Camera();
  ~Camera() override;
  uint64_t serial() const { return serial_; }

  int32_t ConnectCamera(libusb_device* device, void** handle) override;
  int32_t DisConnectCamera(void* handle) override;
  int32_t InitRawRoiArray(uint32_t index) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  // Reads the firmware date with request 0xC2 (10 bytes).
  int32_t GetFWVersion(void* handle, uint8_t* buffer) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t StopRemainingTimesCount(void* handle) override;

 protected:
  // One operation: recorded, the hook run, the object counted in use until
  // the end of the scope. Derived stand-ins use it for their own operations.
  class Op {
   public:
    Op(Camera& cam, const char* name);
    ~Op();
    Op(const Op&) = delete;
    Op& operator=(const Op&) = delete;
    const Config& config() const { return config_; }

   private:
    Camera& cam_;
    Config config_;
  };

 private:
  const uint64_t serial_;
  std::atomic<int> inside_{0};
};

// --- the host side ---

struct Message {
  void* handle = nullptr;
  uint64_t code = 0;
  uint64_t wparam = 0;
  uint64_t lparam = 0;
  std::string id;                // 10001, 10002: the id wparam points to
  std::vector<std::string> ids;  // 9501: the first lparam ids of the list
  std::thread::id thread;
};

// Sets the library's host callback to the recorder (direct mode).
void RecordMessages();
std::vector<Message> Messages();
std::vector<Message> MessagesOf(uint64_t code);
// Waits until `done` holds for the messages so far; false after `limit`.
bool WaitMessages(const std::function<bool(const std::vector<Message>&)>& done,
                  std::chrono::seconds limit = std::chrono::seconds(30));
using host::WaitFor;

// The hot-plug thread's pause between two listings of the bus.
constexpr double kScanPeriodMs = 1000;
// Lets `periods` such pauses go by on the library's clock (zlvtime): a test
// that checks that something does not happen gives the library that many
// listings' time to do it.
inline void LetScanPeriodsPass(int periods) { zlvtime::SleepMs(periods * kScanPeriodMs); }

// Ends the library in a test: quit, wait for its threads, close the open
// cameras, release every record and end libusb. Call before the bus goes.
void EndLibrary();

// Camera types with a stand-in in every LibraryTest, their product ids and
// the prefixes of their ids.
constexpr uint32_t kTypeA = 901;  // product ids 0x1621, 0x1623: "ZLVA03-M-"
constexpr uint32_t kTypeB = 899;  // product id 0x1651: "ZLVA05-M-"
constexpr uint32_t kTypeLong = 900;  // product ids 0x8321, 0x8323: "ZLVA10-Series-M-", the longest prefix
constexpr uint16_t kPidA = 0x1621;
constexpr uint16_t kPidB = 0x1651;
constexpr uint16_t kPidLong = 0x8321;

// A test of the library on a simulated bus: stand-ins installed, the host's
// messages recorded, the library's waits run 10 times faster (SetScale), the
// library ended and every object checked deleted at the end.
class LibraryTest : public sim::BusTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An identity camera whose serial suffix is `digits` (15 hex digits) and `last`.
  sim::PluggedCamera Plug(uint16_t pid, uint8_t address, uint64_t digits, uint8_t last = 0x08);
  // The id the host sees for such a camera.
  static std::string IdOf(const char* prefix, uint64_t digits, uint8_t last = 0x08);
  // Index of the record whose id is `id`, or -1.
  static int RecordOf(const std::string& id);
  // Waits until the library has listed the bus `n` more times.
  static bool WaitPasses(int n);
};

// A streaming camera of stream type 202 (product id 0x8323, camera type
// kTypeLong) at `address`: 16-bit 64 x 32 frames padded to 512 KiB.
struct StreamingCamera {
  std::shared_ptr<sim::StreamCamera> model;
  sim::Device* device = nullptr;
};
StreamingCamera PlugStreamingCamera(sim::Bus& bus, uint8_t address);
// Starts the stream of the open camera `handle` and the camera's sending;
// false when the stream does not start.
bool StartStreaming(void* handle, StreamingCamera& cam);

// Device listings the library asked for so far (counted by the tests'
// libusb_get_device_list), and a switch that makes the listing fail.
uint64_t DeviceListings();
void FailDeviceListing(bool fail);

}  // namespace standin
