#include "jvm_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <jni.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZLVFIRMWARE.h"
#include "models/fx_loader_model.h"
#include "models/usb3_model.h"
#include "sim.h"

// Paths from the build: ZELVIC_JNI_LIBRARY (the product), ZELVIC_JNI_TEST_LIBRARY
// (the same objects with the firmware hook), ZELVIC_JNI_CLASSES (the compiled
// test host) and ZELVIC_JNI_CLASS_PREFIX (the package as a class-name prefix,
// "com/zelvic/sdk/").

namespace jvmhost {
namespace {

constexpr uint8_t kCameraAddress = 5;
constexpr uint32_t kImageEntry = 0x40000100;

struct Bench {
  std::unique_ptr<sim::Bus> bus;
  std::shared_ptr<usb3sim::Usb3Camera> camera;
  std::map<int, sim::Device*> devices;  // by address
  std::map<int, std::shared_ptr<fxsim::Fx3Loader>> loaders;
  std::vector<uint8_t> image;     // the synthetic boot image of loader 0x0174
  std::vector<uint8_t> sections[2];
  ZlvFirmwareImage table[2] = {};
};
Bench* g_bench = nullptr;

// ---- the natives of the Java class Bench ----

jstring Devnode(JNIEnv* env, jclass, jint address) {
  auto it = g_bench->devices.find(address);
  return env->NewStringUTF(it != g_bench->devices.end() ? it->second->devnode().c_str() : "");
}

void SetGeometry(JNIEnv*, jclass, jint w, jint h, jint bits) {
  g_bench->camera->SetGeometry({static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(bits)});
}

jlong FramesSent(JNIEnv*, jclass) { return static_cast<jlong>(g_bench->camera->FramesSent()); }

// The number of the sent frame whose w x h window at `bits` equals `got`, or -1.
jlong FrameNumberOf(JNIEnv* env, jclass, jbyteArray got, jint w, jint h, jint bits) {
  const jsize n = env->GetArrayLength(got);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  env->GetByteArrayRegion(got, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
  const usb3sim::Geometry g{static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(bits)};
  const usb3sim::Delivery d{0, 0, g.width, g.height, g.bits, 1, 1, 0};
  const uint64_t last = g_bench->camera->FramesSent() + 2;
  for (uint64_t f = last; f-- > 0;) {
    if (usb3sim::Expected(f, g, d) == bytes) return static_cast<jlong>(f);
  }
  return -1;
}

void Unplug(JNIEnv*, jclass, jint address) {
  auto it = g_bench->devices.find(address);
  if (it != g_bench->devices.end()) g_bench->bus->Unplug(it->second);
}

// Vendor OUT requests `request` the camera took: "value,index,hexdata;" each.
jstring Writes(JNIEnv* env, jclass, jint request) {
  std::string s;
  char part[32];
  for (const usb3sim::Write& w : g_bench->camera->Writes(static_cast<uint8_t>(request))) {
    snprintf(part, sizeof part, "%04x,%04x,", w.value, w.index);
    s += part;
    for (uint8_t b : w.data) {
      snprintf(part, sizeof part, "%02x", b);
      s += part;
    }
    s += ";";
  }
  return env->NewStringUTF(s.c_str());
}

jint LoaderWrites(JNIEnv*, jclass, jint address) {
  auto it = g_bench->loaders.find(address);
  return it != g_bench->loaders.end() ? static_cast<jint>(it->second->Writes().size()) : -1;
}

// The loader holds both sections of the synthetic image and jumped to its entry.
jboolean LoaderHasImage(JNIEnv*, jclass, jint address) {
  auto it = g_bench->loaders.find(address);
  if (it == g_bench->loaders.end()) return JNI_FALSE;
  const fxsim::Fx3Loader& l = *it->second;
  const bool ok = l.Ram(0x40000000, g_bench->sections[0].size()) == g_bench->sections[0] &&
                  l.Ram(0x40008000, g_bench->sections[1].size()) == g_bench->sections[1] && l.Entry() &&
                  *l.Entry() == kImageEntry;
  return ok ? JNI_TRUE : JNI_FALSE;
}

const JNINativeMethod kBenchNatives[] = {
    {const_cast<char*>("devnode"), const_cast<char*>("(I)Ljava/lang/String;"), reinterpret_cast<void*>(Devnode)},
    {const_cast<char*>("setGeometry"), const_cast<char*>("(III)V"), reinterpret_cast<void*>(SetGeometry)},
    {const_cast<char*>("framesSent"), const_cast<char*>("()J"), reinterpret_cast<void*>(FramesSent)},
    {const_cast<char*>("frameNumberOf"), const_cast<char*>("([BIII)J"), reinterpret_cast<void*>(FrameNumberOf)},
    {const_cast<char*>("unplug"), const_cast<char*>("(I)V"), reinterpret_cast<void*>(Unplug)},
    {const_cast<char*>("writes"), const_cast<char*>("(I)Ljava/lang/String;"), reinterpret_cast<void*>(Writes)},
    {const_cast<char*>("loaderWrites"), const_cast<char*>("(I)I"), reinterpret_cast<void*>(LoaderWrites)},
    {const_cast<char*>("loaderHasImage"), const_cast<char*>("(I)Z"), reinterpret_cast<void*>(LoaderHasImage)},
};

void Plug(Bench& b, const Setup& setup) {
  if (setup.camera) {
    usb3sim::Usb3Camera::Options o;
    o.streamsWithoutStart = true;
    b.camera = std::make_shared<usb3sim::Usb3Camera>(o);
    b.devices[kCameraAddress] = b.bus->Add(usb3sim::Usb3Spec(0x5301, kCameraAddress, b.camera));
    // Slow enough that the host never lags far behind: frame numbers repeat
    // every 256 frames, and a frame is known by its number.
    b.camera->SetFps(50);
    b.camera->Run();
  }
  if (setup.loaders) {
    for (auto [address, pid] : {std::pair<int, uint16_t>{2, 0x0174}, {3, 0x0178}}) {
      auto loader = std::make_shared<fxsim::Fx3Loader>();
      b.loaders[address] = loader;
      b.devices[address] = fxsim::PlugLoader(*b.bus, loader, pid, static_cast<uint8_t>(address));
    }
    b.sections[0] = fxsim::Pattern(3000, 1);
    b.sections[1] = fxsim::Pattern(700, 2);
    b.image = fxsim::Fx3Builder()
                  .Section(0x40000000, b.sections[0])
                  .Section(0x40008000, b.sections[1])
                  .End(kImageEntry)
                  .bytes();
    // Only 0x0174's image exists; 0x0178 is a loader without firmware.
    b.table[0] = {"/ZLVT05.img", b.image.data(), b.image.size(), nullptr};
    b.table[1] = {nullptr, nullptr, 0, nullptr};
  }
}

// The library that the scenario loads. The firmware scenarios need the one
// with the test hook, which the hook then points at the synthetic image.
std::string Library(const Setup& setup) {
  if (!setup.loaders) return ZELVIC_JNI_LIBRARY;
  void* lib = dlopen(ZELVIC_JNI_TEST_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  auto hook = lib != nullptr ? reinterpret_cast<void (*)(const ZlvFirmwareImage*)>(
                                   dlsym(lib, "ZlvJniTestSetFirmwareTable"))
                             : nullptr;
  if (hook == nullptr) {
    fprintf(stderr, "no firmware hook in %s: %s\n", ZELVIC_JNI_TEST_LIBRARY, dlerror());
    _exit(1);
  }
  hook(g_bench->table);
  return ZELVIC_JNI_TEST_LIBRARY;
}

std::string ClassName(const char* name) { return std::string(ZELVIC_JNI_CLASS_PREFIX) + name; }

// Creates the virtual machine and runs the scenario; the failure text, empty
// when it passed.
std::string RunInJvm(const Setup& setup, const std::string& library) {
  std::string classpath = std::string("-Djava.class.path=") + ZELVIC_JNI_CLASSES;
  std::vector<std::string> options = {"-Xcheck:jni", classpath,
                                      // The test host takes the descriptor out of its RandomAccessFile.
                                      "--add-opens=java.base/java.io=ALL-UNNAMED", "-Xmx512m"};
  std::vector<JavaVMOption> opts(options.size());
  for (size_t i = 0; i < options.size(); i++) opts[i].optionString = &options[i][0];
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(opts.size());
  args.options = opts.data();
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return "JNI_CreateJavaVM failed";
  jclass bench = env->FindClass(ClassName("Bench").c_str());
  if (bench == nullptr ||
      env->RegisterNatives(bench, kBenchNatives, sizeof kBenchNatives / sizeof kBenchNatives[0]) != JNI_OK) {
    env->ExceptionDescribe();
    return "no Bench class";
  }
  jclass scenarios = env->FindClass(ClassName("Scenarios").c_str());
  const char* signature = "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;";
  jmethodID run = scenarios != nullptr ? env->GetStaticMethodID(scenarios, "run", signature) : nullptr;
  if (run == nullptr) {
    env->ExceptionDescribe();
    return "no Scenarios.run";
  }
  jstring name = env->NewStringUTF(setup.scenario);
  jstring lib = env->NewStringUTF(library.c_str());
  auto result = static_cast<jstring>(env->CallStaticObjectMethod(scenarios, run, name, lib));
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    return "Scenarios.run threw";
  }
  const char* chars = result != nullptr ? env->GetStringUTFChars(result, nullptr) : nullptr;
  std::string text = chars != nullptr ? chars : "no result";
  if (chars != nullptr) env->ReleaseStringUTFChars(result, chars);
  // The virtual machine stays: the binding's thread never leaves it.
  return text;
}

// The simulated device node that `fd` was opened on. umockdev reports a node's
// own device number to stat(); the descriptor's fstat() shows the terminal
// behind it, so a node is compared by a descriptor of its own.
bool SimulatedNode(int fd, std::string* node) {
  struct stat st;
  if (g_bench == nullptr || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  for (const auto& d : g_bench->devices) {
    if (!d.second->present()) continue;
    const int own = open(d.second->devnode().c_str(), O_RDWR | O_CLOEXEC);
    if (own < 0) continue;
    struct stat ds;
    const bool same = fstat(own, &ds) == 0 && ds.st_rdev == st.st_rdev;
    close(own);
    if (same) {
      *node = d.second->devnode();
      return true;
    }
  }
  return false;
}

}  // namespace

void RunScenario(const Setup& setup) {
  dup2(STDERR_FILENO, STDOUT_FILENO);  // the virtual machine's output with the rest
  prctl(PR_SET_TIMERSLACK, 1);
  Bench bench;
  bench.bus = std::make_unique<sim::Bus>();
  g_bench = &bench;
  Plug(bench, setup);
  std::string failure;
  const std::string library = Library(setup);
  // The machine's own start-up thread, as the java launcher does; with room
  // for its stack.
  std::thread vm([&] { failure = RunInJvm(setup, library); });
  vm.join();
  if (failure.empty() && bench.bus->UnknownIoctls() != 0) failure = "the bench answered ioctls it does not know";
  if (failure.empty()) {
    fprintf(stderr, "%s: %s\n", kPassed, setup.scenario);
  } else {
    fprintf(stderr, "JNI SCENARIO FAILED: %s: %s\n", setup.scenario, failure.c_str());
  }
  fflush(nullptr);
  _exit(failure.empty() ? 0 : 1);
}

}  // namespace jvmhost

// umockdev serves the descriptors it opened itself, not their duplicates:
// the duplicate of a simulated device node is the node opened once more,
// which the bench serves as the same device. Every other descriptor is
// duplicated as usual. (The test executable exports this dup.)
extern "C" int dup(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "dup"));
  std::string node;
  if (jvmhost::SimulatedNode(fd, &node)) return open(node.c_str(), O_RDWR | O_CLOEXEC);
  return real(fd);
}
