// Camera recognition and identity through the real libusb: the identity
// blocks of request 0xCA that decide the camera type, the serial suffix of
// the id string with its bus-and-port fallback, and the firmware date of
// request 0xC2 in the layouts of both USB controllers.
#include <gtest/gtest.h>
#include <libusb.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_identity.h"
#include "ZLVBASE.h"
#include "fixture.h"
#include "models/identity_model.h"

namespace {

using sim::IdentityCamera;

// Request 0xCA for one identity block.
sim::Match IdentityRead(uint16_t value, uint16_t index) {
  return sim::Match::ControlIn(0xCA) && sim::Match::If([value, index](const sim::Request& r) {
           return r.setup.wValue == value && r.setup.wIndex == index;
         });
}
const sim::Match kUsb3Model = IdentityRead(0, 8);
const sim::Match kUsb2Model = IdentityRead(0, 0x10);
const sim::Match kSerial = IdentityRead(0x10, 0x10);

// One IdentityCamera, opened through libusb, held by device record 0.
class IdentityUsbTest : public sim::BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    SetZELVICLogLevel(4);
    EnableZELVICMessage(1);
    ResetDeviceRecord(0);
  }
  void TearDown() override {
    delete cydev[0].camera;
    ResetDeviceRecord(0);
    if (handle_ != nullptr) {
      libusb_release_interface(handle_, 0);
      libusb_close(handle_);
    }
    if (libusbStarted_) libusb_exit(nullptr);
    BusTest::TearDown();
  }

  // Plugs the camera in on bus 1 behind `ports`, opens it and fills record 0
  // as the scan does before it asks who the camera is.
  IdentityCamera& Plug(uint16_t pid, std::vector<uint8_t> ports = {1}) {
    model_ = std::make_shared<IdentityCamera>(IdentityCamera::Identity{});
    sim::DeviceSpec spec;
    spec.idVendor = 0x1618;
    spec.idProduct = pid;
    spec.bus = 1;
    spec.ports = std::move(ports);
    spec.model = model_;
    bus->Add(spec);
    EXPECT_EQ(libusb_init(nullptr), 0);
    libusbStarted_ = true;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    for (ssize_t i = 0; i < n && handle_ == nullptr; i++) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idProduct == pid) {
        EXPECT_EQ(libusb_open(list[i], &handle_), 0);
      }
    }
    libusb_free_device_list(list, 1);
    EXPECT_NE(handle_, nullptr);
    if (handle_ != nullptr) {
      EXPECT_EQ(libusb_claim_interface(handle_, 0), 0);
    }
    cydev[0].handle = handle_;
    cydev[0].vid = 0x1618;
    cydev[0].pid = pid;
    cydev[0].status = ZELVIC_CAMERA_ARRIVED;
    model_->ClearLog();
    return *model_;
  }
  // The record's camera object as the factory leaves it for a libusb camera.
  ZLVBASE& Camera(const char* prefix) {
    cydev[0].camera = new ZLVBASE();
    cydev[0].camera->usbtype = 3;
    snprintf(cydev[0].id, sizeof cydev[0].id, "%s", prefix);
    return *cydev[0].camera;
  }
  void SetModel(uint8_t subtype, uint8_t colour) {
    IdentityCamera::Identity id = model_->identity();
    id.subtype = subtype;
    id.colour = colour;
    model_->SetIdentity(id);
  }
  void SetSerial(const std::array<uint8_t, 16>& serial) {
    IdentityCamera::Identity id = model_->identity();
    id.serial = serial;
    model_->SetIdentity(id);
  }
  void* h() { return handle_; }
  IdentityCamera& model() { return *model_; }

  // Each identity read the camera saw: request type, length and which block.
  void ExpectOneRead(const sim::Match& which, const std::string& what) {
    const std::vector<sim::Request> reads = model_->Log(sim::Match::ControlIn(0xCA));
    ASSERT_EQ(reads.size(), 1u) << what;
    EXPECT_TRUE(which(reads[0])) << what << ": wValue " << reads[0].setup.wValue << " wIndex "
                                 << reads[0].setup.wIndex;
    EXPECT_EQ(reads[0].setup.bmRequestType, 0xC0) << what;
    EXPECT_EQ(reads[0].setup.wLength, 16) << what;
  }

 private:
  std::shared_ptr<IdentityCamera> model_;
  libusb_device_handle* handle_ = nullptr;
  bool libusbStarted_ = false;
};

struct ModelCase {
  uint16_t pid;
  uint8_t subtype, colour;
  int32_t type;
};

std::string Name(const ModelCase& c) {
  char text[64];
  snprintf(text, sizeof text, "pid 0x%04x subtype %d colour %d", c.pid, c.subtype, c.colour);
  return text;
}

// Every product id of the USB3 and new-generation lines, through its line
// code and the camera's model block; the fall-through cases end at 4001.
TEST_F(IdentityUsbTest, Usb3LineTypesComeFromTheModelBlock) {
  const ModelCase cases[] = {
      {0x0175, 0, 0, 4001}, {0x0175, 0, 1, 4002}, {0x0179, 0, 0, 4008}, {0x0179, 0, 1, 4007},
      {0x0179, 1, 0, 4001}, {0x0186, 0, 1, 4013}, {0x0186, 0, 0, 4001}, {0x0205, 3, 1, 4064},
      {0x0225, 0, 1, 4019}, {0x0225, 0, 0, 4001}, {0x0291, 0, 0, 4026}, {0x0291, 0, 1, 4025},
      {0x0291, 0, 2, 4001}, {0x0343, 0, 0, 4070}, {0x0411, 0, 1, 4068}, {0x0433, 0, 0, 4069},
      {0x2021, 0, 0, 4055}, {0x4041, 0, 0, 4056}, {0x4203, 0, 0, 4058}, {0x6061, 0, 0, 4059},
      {0xC129, 0, 0, 4053}, {0xC164, 0, 1, 4039}, {0xC164, 0, 0, 4038}, {0xC166, 0, 1, 4041},
      {0xC166, 0, 0, 4001}, {0xC168, 0, 1, 4051}, {0xC175, 0, 0, 4004}, {0xC175, 0, 1, 4005},
      {0xC179, 1, 0, 4049}, {0xC179, 1, 1, 4001}, {0xC179, 0, 0, 4010}, {0xC179, 0, 1, 4011},
      {0xC179, 2, 0, 4001}, {0xC184, 0, 1, 4045}, {0xC184, 0, 0, 4044}, {0xC225, 0, 1, 4023},
      {0xC225, 0, 0, 4001}, {0xC248, 0, 1, 4048}, {0xC248, 0, 0, 4001}, {0xC269, 0, 0, 4067},
      {0xC291, 0, 1, 4029}, {0xC291, 0, 0, 4028}, {0xC295, 0, 0, 4054}, {0xC368, 9, 7, 4043},
      {0xC36A, 0, 0, 4066}, {0xC412, 0, 0, 4060}, {0xC414, 0, 0, 4065}, {0xC551, 0, 0, 4057},
      {0xC601, 0, 0, 4063}, {0xC601, 0, 1, 4062}, {0xC601, 0, 2, 4001},
  };
  Plug(0xC175);
  for (const ModelCase& c : cases) {
    SetModel(c.subtype, c.colour);
    cydev[0].pid = c.pid;
    model().ClearLog();
    EXPECT_EQ(ZELVICSeriesMatch(0, h()), c.type) << Name(c);
    ExpectOneRead(kUsb3Model, Name(c));
  }
}

TEST_F(IdentityUsbTest, Usb2TypesComeFromTheirOwnModelBlockAndList) {
  const ModelCase cases[] = {
      {0x0921, 1, 0, 3001},  {0x0921, 1, 1, 3001},  {0x0921, 6, 0, 3002},  {0x0921, 6, 1, 3003},
      {0x0921, 5, 1, 3011},  {0x0921, 5, 0, 3014},  {0x0921, 2, 1, 3015},  {0x0921, 2, 0, -1},
      {0x0921, 9, 1, 3012},  {0x0921, 22, 0, 3008}, {0x0921, 3, 0, -1},    {0x0921, 6, 2, -1},
      {0x0921, 0, 0, -1},    {0x0931, 7, 0, 3013},  {0x0931, 7, 1, 3013},  {0x0931, 6, 0, 3009},
      {0x0931, 6, 1, 3010},  {0x0931, 6, 2, -1},    {0x0931, 1, 0, -1},    {0x0931, 22, 0, -1},
  };
  Plug(0x0921);
  for (const ModelCase& c : cases) {
    SetModel(c.subtype, c.colour);
    cydev[0].pid = c.pid;
    model().ClearLog();
    EXPECT_EQ(ZELVICSeriesMatch(0, h()), c.type) << Name(c);
    ExpectOneRead(kUsb2Model, Name(c));
  }
}

// Product ids with one camera type, and those without any, ask the camera nothing.
TEST_F(IdentityUsbTest, OtherProductIdsReadNoIdentityBlock) {
  struct Case {
    uint16_t pid;
    int32_t type;
  } cases[] = {{0x1601, 16},   {0x0237, 4031}, {0x296D, 2001}, {0x8614, 9009}, {0xA815, 903},
               {0x0941, 3016}, {0x4201, 4036}, {0x00F1, -1},   {0xF368, -1},   {0x1234, -1}};
  Plug(0x1601);
  for (const Case& c : cases) {
    cydev[0].pid = c.pid;
    model().ClearLog();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZELVICSeriesMatch(0, h()), c.type) << std::hex << c.pid;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(model().Count(sim::Match::Any()), 0u) << std::hex << c.pid;
    char unknown[96];
    snprintf(unknown, sizeof unknown, "ZELVIC|ZELVIC|ZELVICSeriesMatch|DeviceType Unknown,current pid is 0x%x\n", c.pid);
    EXPECT_EQ(log.find(unknown) != std::string::npos, c.type == -1) << log;
  }
}

// A model read that fails or brings fewer than 16 bytes gives no type, on
// both lines; so does a record without a handle.
TEST_F(IdentityUsbTest, FailedAndShortModelReadsGiveNoType) {
  struct Fault {
    const char* name;
    sim::Fault fault;
  } faults[] = {{"stall", sim::Fault::Stall()},       {"15 bytes", sim::Fault::Short(15)},
                {"1 byte", sim::Fault::Short(1)},     {"empty", sim::Fault::Empty()},
                {"I/O error", sim::Fault::IoError()}, {"no device", sim::Fault::NoDevice()}};
  Plug(0xC175);
  SetModel(6, 1);  // answered in full, a colour camera of every line
  for (uint16_t pid : {0xC175, 0x0921, 0x0931}) {
    cydev[0].pid = pid;
    for (const Fault& f : faults) {
      model().ClearLog();
      model().FailNext(sim::Match::ControlIn(0xCA), f.fault);
      EXPECT_EQ(ZELVICSeriesMatch(0, h()), -1) << std::hex << pid << " " << f.name;
      EXPECT_EQ(model().Count(sim::Match::ControlIn(0xCA)), 1u);
    }
    // The camera's own half block.
    model().SetModelAnswer(IdentityCamera::Answer::Short);
    EXPECT_EQ(ZELVICSeriesMatch(0, h()), -1) << std::hex << pid << " half block";
    model().SetModelAnswer(IdentityCamera::Answer::Full);
    EXPECT_EQ(ZELVICSeriesMatch(0, nullptr), -1) << std::hex << pid << " no handle";
    EXPECT_NE(ZELVICSeriesMatch(0, h()), -1) << std::hex << pid << " answered in full";
  }
  // A camera that never answers: the read gives up at its time-out.
  cydev[0].pid = 0xC175;
  model().FailNext(sim::Match::ControlIn(0xCA), sim::Fault::Timeout());
  EXPECT_EQ(ZLVTSeriesMatch(h(), 4003), -1);
  EXPECT_EQ(ZLVTSeriesMatch(h(), 4003), 4005);
}

std::array<uint8_t, 16> SerialWithLast(uint8_t last) {
  return {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, last};
}

TEST_F(IdentityUsbTest, SerialSuffixFromTheSerialBlock) {
  struct Case {
    const char* prefix;
    uint8_t last;
    const char* id;
  } cases[] = {
      {"ZLVT05M-", 0x08, "ZLVT05M-13579bdf12345678"},
      {"ZLVT05M-", 0xAB, "ZLVT05M-13579bdf1234567ab"},
      {"ZLVT05M-", 0x10, "ZLVT05M-13579bdf123456710"},
      {"ZLVT05M-", 0x0F, "ZLVT05M-13579bdf1234567f"},
      // The longest prefix with the longest serial.
      {"ZLVA10-Series-M-", 0xFF, "ZLVA10-Series-M-13579bdf1234567ff"},
      // Whatever stands beyond 16 characters is cut before the suffix.
      {"ZLVA10-Series-M-stale", 0x08, "ZLVA10-Series-M-13579bdf12345678"},
  };
  Plug(0xC175);
  for (const Case& c : cases) {
    SetSerial(SerialWithLast(c.last));
    Camera(c.prefix);
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetIdFromUSBCam(h(), cydev[0].id), 16) << c.id;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(cydev[0].id, c.id);
    EXPECT_NE(log.find(std::string("ZELVIC|ZELVIC|GetIdFromUSBCam|id = ") + c.id + "\n"), std::string::npos) << log;
    ExpectOneRead(kSerial, c.id);
    model().ClearLog();
    delete cydev[0].camera;
    cydev[0].camera = nullptr;
  }
}

// Without a serial the id ends in the bus and port numbers, padded with "XX".
TEST_F(IdentityUsbTest, BusAndPortsStandInForAFailedSerialRead) {
  struct Fault {
    const char* name;
    sim::Fault fault;
  } faults[] = {{"stall", sim::Fault::Stall()},
                {"15 bytes", sim::Fault::Short(15)},
                {"empty", sim::Fault::Empty()},
                {"no answer", sim::Fault::Timeout()}};
  Plug(0xC175, {2, 3});
  SetSerial(SerialWithLast(0x08));
  for (const Fault& f : faults) {
    Camera("ZLVT05M-");
    model().ClearLog();
    model().FailNext(kSerial, f.fault);
    EXPECT_NE(GetIdFromUSBCam(h(), cydev[0].id), 16) << f.name;
    EXPECT_STREQ(cydev[0].id, "ZLVT05M-010203XXXXXXXXXX") << f.name;
    ExpectOneRead(kSerial, f.name);
    delete cydev[0].camera;
    cydev[0].camera = nullptr;
  }
  // The camera's own half block.
  Camera("ZLVT05M-");
  model().SetSerialAnswer(IdentityCamera::Answer::Short);
  GetIdFromUSBCam(h(), cydev[0].id);
  EXPECT_STREQ(cydev[0].id, "ZLVT05M-010203XXXXXXXXXX");
}

TEST_F(IdentityUsbTest, OnePortGivesTheSameLength) {
  Plug(0xC175, {5});
  Camera("ZLVT05M-");
  model().SetSerialAnswer(IdentityCamera::Answer::Stall);
  GetIdFromUSBCam(h(), cydev[0].id);
  EXPECT_STREQ(cydev[0].id, "ZLVT05M-0105XXXXXXXXXXXX");
}

// Only a libusb camera is asked for its serial; the id is still cut to 16.
TEST_F(IdentityUsbTest, NoSerialReadWithoutALibusbCamera) {
  Plug(0xC175);
  SetSerial(SerialWithLast(0x08));
  Camera("ZLVA10-Series-M-stale").usbtype = 1;
  EXPECT_EQ(GetIdFromUSBCam(h(), cydev[0].id), -1);
  EXPECT_STREQ(cydev[0].id, "ZLVA10-Series-M-");
  delete cydev[0].camera;
  cydev[0].camera = nullptr;
  // No camera object in the record at all.
  snprintf(cydev[0].id, sizeof cydev[0].id, "ZLVT05M-");
  EXPECT_EQ(GetIdFromUSBCam(h(), cydev[0].id), -1);
  EXPECT_STREQ(cydev[0].id, "ZLVT05M-");
  EXPECT_EQ(GetIdFromUSBCam(nullptr, cydev[0].id), -1);
  EXPECT_EQ(model().Count(sim::Match::Any()), 0u);
}

// The firmware date as the camera sends it (FX3: year code, month, day in
// bytes 0-2) and as the host receives it: always the FX2 layout, year code
// and month in the nibbles of byte 0, day in byte 1.
TEST_F(IdentityUsbTest, FirmwareDateInBothLayouts) {
  struct Case {
    uint8_t fx3;
    std::array<uint8_t, 10> sent;
    std::array<uint8_t, 3> got;
    const char* log;
  } cases[] = {
      {0, {0x35, 23, 9, 9, 9, 9, 9, 9, 9, 9}, {0x35, 23, 9}, "ZELVIC|ZLVBASE|GetFWVersion|FX2: Year Month Day 3 5 23\n"},
      {1, {3, 5, 23, 9, 9, 9, 9, 9, 9, 9}, {0x35, 23, 23}, "ZELVIC|ZLVBASE|GetFWVersion|FX3: Year Month Day 3 5 23\n"},
      // A year code beyond 15 keeps its low 8 bits.
      {1, {31, 12, 1, 0, 0, 0, 0, 0, 0, 0}, {0xFC, 1, 1}, "ZELVIC|ZLVBASE|GetFWVersion|FX3: Year Month Day 31 12 1\n"},
  };
  Plug(0x0921);
  for (const Case& c : cases) {
    IdentityCamera::Identity id = model().identity();
    id.firmware = c.sent;
    model().SetIdentity(id);
    ZLVBASE& cam = Camera("ZLVU05-");
    cam.isfx3 = c.fx3;
    model().ClearLog();
    uint8_t buffer[12];
    memset(buffer, 0xEE, sizeof buffer);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cam.GetFWVersion(h(), buffer), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(buffer[0], c.got[0]);
    EXPECT_EQ(buffer[1], c.got[1]);
    EXPECT_EQ(buffer[2], c.got[2]);
    EXPECT_EQ(buffer[10], 0xEE) << "written past the 10 bytes";
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    const std::vector<sim::Request> reads = model().Log(sim::Match::ControlIn(0xC2));
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].setup.bmRequestType, 0xC0);
    EXPECT_EQ(reads[0].setup.wValue, 0);
    EXPECT_EQ(reads[0].setup.wIndex, 0);
    EXPECT_EQ(reads[0].setup.wLength, 10);
    delete cydev[0].camera;
    cydev[0].camera = nullptr;
  }
}

TEST_F(IdentityUsbTest, FirmwareDateFailuresAndCamerasWithoutOne) {
  Plug(0x0921);
  IdentityCamera::Identity id = model().identity();
  id.firmware = {0x35, 23, 0, 0, 0, 0, 0, 0, 0, 0};
  model().SetIdentity(id);
  ZLVBASE& cam = Camera("ZLVU05-");
  uint8_t buffer[10] = {};
  for (sim::Fault f : {sim::Fault::Stall(), sim::Fault::Short(5), sim::Fault::Empty()}) {
    model().FailNext(sim::Match::ControlIn(0xC2), f);
    EXPECT_EQ(cam.GetFWVersion(h(), buffer), -1);
  }
  EXPECT_EQ(cam.GetFWVersion(h(), nullptr), -1);
  // These ids have no date: nothing is asked, and the caller's bytes stay.
  struct NoDate {
    uint16_t vid, pid;
  } nodates[] = {{0x1618, 0x296D}, {0x16C0, 0x2971}, {0x16C0, 0x0921}};
  for (const NoDate& n : nodates) {
    cydev[0].vid = n.vid;
    cydev[0].pid = n.pid;
    model().ClearLog();
    uint8_t mine[10] = {0x21, 7};
    EXPECT_EQ(cam.GetFWVersion(h(), mine), 0);
    EXPECT_EQ(mine[0], 0x21);
    EXPECT_EQ(mine[1], 7);
    EXPECT_EQ(model().Count(sim::Match::Any()), 0u) << std::hex << n.vid << ":" << n.pid;
  }
}

}  // namespace
