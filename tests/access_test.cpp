// A camera on the bus that the scan cannot open: for lack of permission
// (the device node belongs to root) the log names the camera's bus and
// address and says how to get access; other failures only say that the open
// failed. The open fails through a stand-in for libusb_open.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <string>

#include "ZELVICSDK.h"
#include "host/standin_camera.h"

namespace {
std::atomic<int> g_openFails{0};  // the error every open answers; 0: the real libusb opens
}  // namespace

extern "C" int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  using Fn = int (*)(libusb_device*, libusb_device_handle**);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "libusb_open"));
  if (const int error = g_openFails.load()) return error;
  return real(dev, handle);
}

namespace {

using standin::LibraryTest;

constexpr const char* kAdvice =
    "ZELVIC|ZELVIC|ScanZELVIC|Camera 1618:1621 on bus 001, address 023 cannot be opened: permission denied "
    "(LIBUSB_ERROR_ACCESS). Install the udev rules of the library (60-zelvic.rules) and plug the camera in again\n";

TEST_F(LibraryTest, ACameraThatMayNotBeOpenedIsNamedWithTheAdvice) {
  struct Case {
    int error;
    bool advice;
  } cases[] = {{LIBUSB_ERROR_ACCESS, true}, {LIBUSB_ERROR_IO, false}, {LIBUSB_ERROR_BUSY, false}};
  SetZELVICAutoDetectCamera(0);
  Plug(standin::kPidA, 23, 0x1);
  ASSERT_EQ(InitZELVICResource(), 0);
  EnableZELVICMessage(1);
  for (const Case& c : cases) {
    g_openFails = c.error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ScanZELVIC(), 0xFFFFFFFFu) << c.error;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Open ZELVIC error\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(kAdvice) != std::string::npos, c.advice) << err;
    EXPECT_EQ(err.find("LIBUSB_ERROR_ACCESS") != std::string::npos, c.advice) << err;
  }
  g_openFails = 0;
  EXPECT_EQ(ScanZELVIC(), 1u);
  EnableZELVICMessage(0);
}

TEST_F(LibraryTest, HotPlugPassesDoNotRepeatTheAdvice) {
  g_openFails = LIBUSB_ERROR_ACCESS;
  EnableZELVICMessage(1);
  testing::internal::CaptureStderr();
  ASSERT_EQ(InitZELVICResource(), 0);  // scans once, then the manager's passes
  Plug(standin::kPidA, 23, 0x1);
  ASSERT_TRUE(LibraryTest::WaitPasses(3));
  const std::string err = testing::internal::GetCapturedStderr();
  EnableZELVICMessage(0);
  g_openFails = 0;
  EXPECT_EQ(err.find("LIBUSB_ERROR_ACCESS"), std::string::npos) << err;
}

}  // namespace
