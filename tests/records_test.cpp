// The device records: their state at load, the handle lookup, the reset of
// one record and the frame queues that outlive the records' cameras.
#include <gtest/gtest.h>

#include "ZELVIC.h"

namespace {

int handles[3];

TEST(DeviceRecords, AllEmptyAtLoad) {
  for (const DeviceRecord& r : cydev) {
    EXPECT_EQ(r.dev, nullptr);
    EXPECT_EQ(r.handle, nullptr);
    EXPECT_EQ(r.camera, nullptr);
    EXPECT_EQ(r.status.load(), static_cast<uint32_t>(ZELVIC_CAMERA_REMOVED));
    EXPECT_EQ(r.imagequeue.buffer, nullptr);
  }
  EXPECT_EQ(numdev.load(), 0u);
}

TEST(DeviceRecords, HandleLookup) {
  EXPECT_EQ(zelvic_handle2index(nullptr), -1);  // free records have a NULL handle too
  EXPECT_EQ(zelvic_handle2index(&handles[0]), -1);
  cydev[5].handle = &handles[0];
  cydev[2].handle = &handles[1];
  cydev[6].handle = &handles[1];
  EXPECT_EQ(zelvic_handle2index(&handles[0]), 5);
  EXPECT_EQ(zelvic_handle2index(&handles[1]), 2);  // the lower index wins
  EXPECT_EQ(zelvic_handle2index(&handles[2]), -1);
  EXPECT_EQ(zelvic_handle2index(nullptr), -1);
}

TEST(DeviceRecords, ResetEmptiesTheRecordButNotItsQueue) {
  DeviceRecord& r = cydev[3];
  r.handle = &handles[0];
  r.status = ZELVIC_CAMERA_ARRIVED;
  r.isopen = 1;
  r.vid = 0x1618;
  r.pid = 0xC601;
  r.id[0] = 'Z';
  r.busy = 2;
  r.ranges[60].min = 1.0;
  r.available[0] = 1;
  ASSERT_TRUE(r.imagequeue.Initialize(4096));
  uint8_t* ring = r.imagequeue.buffer;
  ResetDeviceRecord(3);
  EXPECT_EQ(zelvic_handle2index(&handles[0]), -1);
  EXPECT_EQ(r.status.load(), static_cast<uint32_t>(ZELVIC_CAMERA_REMOVED));
  EXPECT_EQ(r.isopen.load(), 0);
  EXPECT_EQ(r.vid, 0);
  EXPECT_EQ(r.pid, 0);
  EXPECT_EQ(r.id[0], 0);
  EXPECT_EQ(r.busy.load(), 0u);
  EXPECT_EQ(r.ranges[60].min, 0.0);
  EXPECT_EQ(r.available[0], 0);
  EXPECT_EQ(r.imagequeue.buffer, ring);
  EXPECT_EQ(r.imagequeue.size, 4096u);
  ResetDeviceRecord(-1);  // out of range: nothing happens
  ResetDeviceRecord(8);
}

TEST(DeviceRecords, UnloadFreesEveryQueue) {
  for (DeviceRecord& r : cydev) ASSERT_TRUE(r.imagequeue.Initialize(1000));
  DestroyDeviceQueues();
  for (const DeviceRecord& r : cydev) {
    EXPECT_EQ(r.imagequeue.buffer, nullptr);
    EXPECT_EQ(r.imagequeue.size, 0u);
  }
}

}  // namespace
