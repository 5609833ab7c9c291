#include "standin_camera.h"

#include <dlfcn.h>
#include <libusb.h>
#include <sys/prctl.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_factory.h"
#include "ZELVIC_lifecycle.h"
#include "ZLVTIME.h"

namespace {
std::atomic<uint64_t> g_listings{0};
std::atomic<bool> g_listingFails{false};
}  // namespace

// The tests' view of the library's bus listings: counted, and failing on
// request; otherwise the real libusb answers.
extern "C" ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
  using Fn = ssize_t (*)(libusb_context*, libusb_device***);
  // RTLD_NEXT finds the next definition after this one, so the call does not come back here. The
  // static keeps the lookup to the first call.
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "libusb_get_device_list"));
  // Counted before the failure switch is read, so listings made to fail count too and WaitPasses
  // still moves on.
  g_listings.fetch_add(1);
  if (g_listingFails.load()) return LIBUSB_ERROR_NO_MEM;
  return real(ctx, list);
}

namespace standin {
namespace {

std::mutex g_mutex;
std::map<uint32_t, Config> g_configs;
// Nothing clears this, g_created or g_deletedInUse between tests, so they cover the whole process.
std::vector<Call> g_calls;
uint64_t g_created = 0;
size_t g_alive = 0;
bool g_deletedInUse = false;

ZLVBASE* Make() { return new Camera(); }

std::mutex g_msgMutex;
std::condition_variable g_msgChanged;
std::vector<Message> g_messages;

int32_t Recorder(void* handle, uint64_t code, uint64_t wparam, uint64_t lparam) {
  Message m;
  m.handle = handle;
  m.code = code;
  m.wparam = wparam;
  m.lparam = lparam;
  m.thread = std::this_thread::get_id();
  // The text is copied during the callback, so a recorded message does not depend on the sender's
  // buffer later.
  const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(wparam));
  if ((code == ZELVIC_CAMERA_REMOVED || code == ZELVIC_CAMERA_ARRIVED) && text != nullptr)
    m.id.assign(text, strnlen(text, 64));
  // The ids lie in slots of 64 bytes: the one at index 2 starts at byte 128. An id that fills its
  // slot has no terminator to find, hence strnlen.
  if (code == ZELVIC_MSG_CAMERA_LIST && text != nullptr) {
    for (uint64_t i = 0; i < lparam && i < ZELVIC_MAX_DEVICES; i++)
      m.ids.emplace_back(text + 64 * i, strnlen(text + 64 * i, 64));
  }
  std::lock_guard<std::mutex> lock(g_msgMutex);
  g_messages.push_back(std::move(m));
  g_msgChanged.notify_all();
  return 0;
}

}  // namespace

// The config goes in first, so the first object the factory makes already finds its answers.
void Install(uint32_t camType, Config config) {
  Configure(camType, std::move(config));
  SetCameraMakerOverride(camType, &Make);
}

void Configure(uint32_t camType, Config config) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_configs[camType] = std::move(config);
}

Hold::Hold(uint32_t camType, std::string op, Config base) : camType_(camType), op_(std::move(op)), base_(std::move(base)) {
  Config held = base_;
  // A Configure for this type during the hold would replace this hook, and later operations would
  // no longer stop.
  held.onCall = [this](const std::string& name) {
    if (base_.onCall) base_.onCall(name);
    if (name != op_) return;
    // Stays true after the release, so WaitInside tells that a thread has entered, not that one is
    // still there.
    inside_ = true;
    while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  Configure(camType_, std::move(held));
}

// Running operations keep their own copy of the hook, which points to this object. Putting base_
// back reaches only operations that start later, which is why a held thread must be joined first.
Hold::~Hold() {
  Release();
  Configure(camType_, base_);
}

bool Hold::WaitInside() {
  return WaitFor([this] { return inside_.load(); });
}

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_calls;
}

size_t CountCalls(const std::string& op) {
  std::lock_guard<std::mutex> lock(g_mutex);
  size_t n = 0;
  for (const Call& c : g_calls) n += c.op == op ? 1 : 0;
  return n;
}

size_t Alive() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_alive;
}

size_t Created() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_created;
}

bool DeletedInUse() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_deletedInUse;
}

Camera::Camera()
    : serial_([] {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_alive++;
        return ++g_created;
      }()) {}

Camera::~Camera() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Op raises inside_ before anything else, so a thread held in the hook is seen here.
  if (inside_.load() != 0) g_deletedInUse = true;
  g_calls.push_back({serial_, camtype, "~"});
  g_alive--;
}

Camera::Op::Op(Camera& cam, const char* name) : cam_(cam) {
  cam_.inside_.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Logged before the hook runs, so a call that is being held is already in Calls and
    // CountCalls.
    g_calls.push_back({cam_.serial_, cam_.camtype, name});
    auto it = g_configs.find(cam_.camtype);
    // A copy, so a Configure during the operation changes neither its answers nor the map its
    // iterators point into.
    if (it != g_configs.end()) config_ = it->second;
  }
  // Runs without g_mutex: a hook may call Configure or CountCalls, and a held thread does not
  // block other objects.
  if (config_.onCall) config_.onCall(name);
}

Camera::Op::~Op() { cam_.inside_.fetch_sub(1); }

int32_t Camera::ConnectCamera(libusb_device* device, void** handle) {
  Op op(*this, "ConnectCamera");
  if (usbtype != 3 || isconnected) return 0;
  if (op.config().connectResult != 0) return op.config().connectResult;
  const int32_t r = openCamera(device, handle);
  // Set only on success, so a failed connect can be tried again; once set, a further connect
  // answers 0 without opening.
  if (r == 0) isconnected = 1;
  return r;
}

int32_t Camera::DisConnectCamera(void* handle) {
  Op op(*this, "DisConnectCamera");
  // The stream uses the handle, so it stops before the close. A disconnectResult other than 0 is
  // answered only after the camera is closed.
  if (islive) StopAsyZCamLive(handle);
  closeCamera(handle);
  return op.config().disconnectResult;
}

int32_t Camera::InitRawRoiArray(uint32_t index) {
  Op op(*this, "InitRawRoiArray");
  return ZLVBASE::InitRawRoiArray(index);
}

int32_t Camera::InitChipRegs(void*) {
  Op op(*this, "InitChipRegs");
  return op.config().initChipRegsResult;
}

int32_t Camera::IsChipHasFunction(CONTROL_ID id) {
  Op op(*this, "IsChipHasFunction");
  auto it = op.config().functions.find(static_cast<int>(id));
  return it != op.config().functions.end() ? it->second : -1;
}

int32_t Camera::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  Op op(*this, "GetControlMinMaxStepValue");
  auto it = op.config().ranges.find(static_cast<int>(id));
  // The three outputs stay untouched when the type has no range for this id.
  if (it == op.config().ranges.end()) return -1;
  *min = it->second.min;
  *max = it->second.max;
  *step = it->second.step;
  return 0;
}

int32_t Camera::GetFWVersion(void* handle, uint8_t* buffer) {
  Op op(*this, "GetFWVersion");
  return vendRXD(handle, 0xC2, buffer, 10);
}

int32_t Camera::CancelExposingAndReadout(void*) {
  Op op(*this, "CancelExposingAndReadout");
  flagquit = 1;
  return 0;
}

int32_t Camera::StopLiveExposure(void*) {
  Op op(*this, "StopLiveExposure");
  flagquit = 1;
  return 0;
}

int32_t Camera::StopRemainingTimesCount(void*) {
  Op op(*this, "StopRemainingTimesCount");
  return 0;
}

// --- the host side ---

void RecordMessages() { SetZELVICCallBack(&Recorder, 0); }

std::vector<Message> Messages() {
  std::lock_guard<std::mutex> lock(g_msgMutex);
  return g_messages;
}

std::vector<Message> MessagesOf(uint64_t code) {
  std::vector<Message> out;
  for (Message& m : Messages())
    if (m.code == code) out.push_back(std::move(m));
  return out;
}

// `done` runs with g_msgMutex held, so it must look only at its argument: calling Messages there
// would deadlock. It is tested before the first wait, so messages already recorded count.
bool WaitMessages(const std::function<bool(const std::vector<Message>&)>& done, std::chrono::seconds limit) {
  std::unique_lock<std::mutex> lock(g_msgMutex);
  return g_msgChanged.wait_for(lock, limit, [&] { return done(g_messages); });
}

void EndLibrary() {
  ZELVICQuit();
  WaitFor([] { return LibraryThreadsAlive() == 0; });
  // A quit library takes no calls: started again without detection (no scan,
  // no hot-plug thread), it closes what the test left open.
  SetZELVICAutoDetectCamera(0);
  InitZELVICResource();
  for (DeviceRecord& r : cydev) {
    void* handle = __atomic_load_n(&r.handle, __ATOMIC_ACQUIRE);
    if (handle != nullptr && r.isopen) CloseZELVIC(handle);
  }
  ReleaseZELVICResource();
  ZELVICQuit();
  WaitFor([] { return LibraryThreadsAlive() == 0; });
  // The library takes the default context once per resource start.
  for (int i = 0; i < 64; i++) libusb_exit(nullptr);
}

namespace {
// 64 x 32 samples of 2 bytes make 4096 bytes. The simulated camera and StartStreaming both use
// this size and must agree.
constexpr uint32_t kStreamX = 64, kStreamY = 32, kStreamImage = kStreamX * kStreamY * 2;
}  // namespace

StreamingCamera PlugStreamingCamera(sim::Bus& bus, uint8_t address) {
  StreamingCamera cam;
  cam.model = std::make_shared<sim::StreamCamera>(sim::Usb2Format(kStreamImage, true));
  sim::DeviceSpec spec;
  spec.idVendor = 0x1618;
  spec.idProduct = 0x8323;
  spec.address = address;
  spec.ports = {address};
  spec.model = cam.model;
  cam.device = bus.Add(spec);
  return cam;
}

bool StartStreaming(void* handle, StreamingCamera& cam) {
  if (InitAsyZCamLive(handle, kStreamX, kStreamY, 16, static_cast<int32_t>(kStreamImage)) != 0) return false;
  // Success is 1 here but 0 for InitAsyZCamLive. The camera sends only after both have succeeded.
  if (BeginAsyZCamLive(handle) != 1) return false;
  cam.model->Start();
  return true;
}

uint64_t DeviceListings() { return g_listings.load(); }
void FailDeviceListing(bool fail) { g_listingFails = fail; }

void LibraryTest::SetUp() {
  sim::BusTest::SetUp();
  // Slack of 1 ns keeps short sleeps close to their length; threads started from this one inherit
  // it.
  prctl(PR_SET_TIMERSLACK, 1);
  zlvtime::SetScale(10);
  EnableZELVICMessage(0);
  RecordMessages();
  for (uint32_t type : {kTypeA, kTypeB, kTypeLong}) Install(type);
}

// The library ends first, since only then must every object be gone; the clock scale and the bus
// stay until its threads have finished.
void LibraryTest::TearDown() {
  EndLibrary();
  EXPECT_FALSE(DeletedInUse()) << "a camera object was deleted while a thread was inside it";
  EXPECT_EQ(Alive(), 0u) << "camera objects left behind";
  zlvtime::SetScale(1);
  sim::BusTest::TearDown();
}

sim::PluggedCamera LibraryTest::Plug(uint16_t pid, uint8_t address, uint64_t digits, uint8_t last) {
  sim::IdentityCamera::Identity id;
  id.serial = sim::SerialBlock(digits, last);
  // The address sets the first two bytes: address 0x12 gives 0x42, 0x12.
  id.firmware = {static_cast<uint8_t>(0x40 | (address & 0xF)), address, 0, 0, 0, 0, 0, 0, 0, 0};
  return sim::PlugIdentityCamera(*bus, pid, address, id);
}

std::string LibraryTest::IdOf(const char* prefix, uint64_t digits, uint8_t last) {
  return prefix + sim::SerialSuffixOf(digits, last);
}

int LibraryTest::RecordOf(const std::string& id) {
  for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
    RecordUse use(i);
    if (use.ok() && id == cydev[i].id) return i;
  }
  return -1;
}

bool LibraryTest::WaitPasses(int n) {
  // A listing counts when it is asked for, not when it returns. With 12 so far and n = 2, the wait
  // ends as the 14th begins.
  const uint64_t until = DeviceListings() + static_cast<uint64_t>(n);
  return WaitFor([until] { return DeviceListings() >= until; });
}

}  // namespace standin
