// A GoogleTest fixture with a simulated bus per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "sim.h"
#include "watchdog.h"

namespace sim {

// Creates the Bus before the test body (so before any libusb_init) and destroys it after.
// A derived fixture that ends libusb in its TearDown calls BusTest::TearDown() last.
class BusTest : public ::testing::Test {
 protected:
  void SetUp() override { bus = std::make_unique<Bus>(); }
  void TearDown() override {
    if (!bus) return;
    EXPECT_EQ(bus->UnknownIoctls(), 0u) << "the bench answered ioctls it does not know";
    bus.reset();
  }
  std::unique_ptr<Bus> bus;
};

}  // namespace sim
