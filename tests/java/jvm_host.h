// A Java host of the binding on the simulated bus: in this process, the bus
// with its cameras, then a virtual machine (with -Xcheck:jni) that loads the
// shared library and runs one scenario of the Java test host (Scenarios.java),
// whose own ZlvFunc and usbfumc classes record what the callbacks bring. The
// bench is reached from Java through the natives of its class Bench.
#pragma once
#include <string>

namespace jvmhost {

struct Setup {
  const char* scenario;  // a static method of Scenarios
  bool camera = false;   // the development camera of the USB3 line at address 5
  bool loaders = false;  // FX3 loaders: 0x0174 at address 2 (with a synthetic image), 0x0178 at 3 (without)
};

// What a scenario prints when it passed.
constexpr const char* kPassed = "JNI SCENARIO PASSED";

// Runs the scenario and ends the process: status 0 when it passed (or when
// the binding ended the process), 1 when it failed. Output goes to standard
// error, the virtual machine's included.
[[noreturn]] void RunScenario(const Setup& setup);

}  // namespace jvmhost
