// Firmware selection by loader product id: built-in images, images from a
// directory, the Android form over an open handle.
#include <gtest/gtest.h>
#include <libusb.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DOWNLOAD_FX2.h"
#include "DOWNLOAD_FX3.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVFIRMWARE.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "models/fx_loader_model.h"

using fxsim::Fx2Loader;
using fxsim::Fx3Loader;
using fxsim::Fx3Builder;
using fxsim::HexEnd;
using fxsim::HexImage;
using fxsim::HexRecord;
using fxsim::LoaderModel;

namespace {

// Picks both the loader model that Plug attaches and the form of the image: FX3 images are binary
// sections, FX2 images are lines of HEX records.
enum Kind { kFx3, kFx2 };

// One expected row: the images a loader with this product id must receive. A test compares the
// whole list, so a missing, extra or reordered image fails.
struct Loader {
  uint16_t pid;
  Kind kind;
  std::vector<std::string> names;  // in download order
  bool builtin;                    // false: directory form only
};

// The expected selection, built once and shared by the tests. Ids may share an image, as 0x8300
// and 0x8301 do, and 0x0901 and 0x296C take two images one after the other. The names are case
// sensitive and begin with a slash, because they are appended straight to a directory.
const std::vector<Loader>& Loaders() {
  static const std::vector<Loader> table = {
    {0x0174, kFx3, {"/ZLVT05.img"}, true},
    {0x0178, kFx3, {"/ZLVT06.img"}, true},
    {0x0185, kFx3, {"/ZLVT08.img"}, true},
    {0x0204, kFx3, {"/ZLVN07.img"}, true},
    {0x0224, kFx3, {"/ZLVT09.img"}, true},
    {0x0290, kFx3, {"/ZLVT12.img"}, true},
    {0x2020, kFx3, {"/ZLVN06.img"}, true},
    {0x4040, kFx3, {"/ZLVN04.img"}, true},
    {0x4200, kFx3, {"/ZLVN11.img"}, true},
    {0x4202, kFx3, {"/ZLVN10.img"}, true},
    {0x6060, kFx3, {"/ZLVN05.img"}, true},
    {0xC128, kFx3, {"/ZLVK01.img"}, true},
    {0xC163, kFx3, {"/ZLVK02.img"}, true},
    {0xC165, kFx3, {"/ZLVK03.img"}, true},
    {0xC167, kFx3, {"/ZLVK04.img"}, true},
    {0xC174, kFx3, {"/ZLVK05.img"}, true},
    {0xC178, kFx3, {"/ZLVK06.img"}, true},
    {0xC183, kFx3, {"/ZLVK07.img"}, true},
    {0xC224, kFx3, {"/ZLVK09.img"}, true},
    {0xC247, kFx3, {"/ZLVK11.img"}, true},
    {0xC268, kFx3, {"/ZLVN12.img"}, true},
    {0xC290, kFx3, {"/ZLVK12.img"}, true},
    {0xC294, kFx3, {"/ZLVN08.img"}, true},
    {0xC367, kFx3, {"/ZLVK13.img"}, true},
    {0xC369, kFx3, {"/ZLVK16.img"}, true},
    {0xC411, kFx3, {"/ZLVN02.img"}, true},
    {0xC413, kFx3, {"/ZLVN03.img"}, true},
    {0xC550, kFx3, {"/ZLVN09.img"}, true},
    {0xC600, kFx3, {"/ZLVN01.img"}, true},
    {0x0259, kFx2, {"/ZLVS01.HEX"}, true},
    {0x0920, kFx2, {"/ZLVU.HEX"}, true},
    {0x0930, kFx2, {"/zlvu06.HEX"}, true},
    {0x0940, kFx2, {"/ZLVU09.HEX"}, true},
    {0x1000, kFx2, {"/ZLVL07.HEX"}, true},
    {0x1100, kFx2, {"/ZLVL08.HEX"}, true},
    {0x1200, kFx2, {"/ZLVL09.HEX"}, true},
    {0x1500, kFx2, {"/ZLVL10.HEX"}, true},
    {0x1620, kFx2, {"/ZLVA13.HEX"}, true},
    {0x1622, kFx2, {"/ZLVA03.HEX"}, true},
    {0x1630, kFx2, {"/ZLVA04.HEX"}, true},
    {0x1632, kFx2, {"/ZLVA04.HEX"}, true},
    {0x1650, kFx2, {"/ZLVA05.HEX"}, true},
    {0x2850, kFx2, {"/ZLVL17.HEX"}, true},
    {0x2970, kFx2, {"/ZLVL15.HEX"}, true},
    {0x4022, kFx2, {"/ZLVL02.HEX"}, true},
    {0x6000, kFx2, {"/ZLVS02.HEX"}, true},
    {0x6002, kFx2, {"/ZLVL04.HEX"}, true},
    {0x6004, kFx2, {"/ZLVL03.HEX"}, true},
    {0x6740, kFx2, {"/ZLVL12.HEX"}, true},
    {0x6940, kFx2, {"/ZLVL13.HEX"}, true},
    {0x6952, kFx2, {"/ZLVA08.HEX"}, true},
    {0x8140, kFx2, {"/ZLVL14.HEX"}, true},
    {0x8300, kFx2, {"/ZLVL05.HEX"}, true},
    {0x8301, kFx2, {"/ZLVL05.HEX"}, true},
    {0x8310, kFx2, {"/ZLVA01.HEX"}, true},
    {0x8320, kFx2, {"/ZLVA14.HEX"}, true},
    {0x8322, kFx2, {"/ZLVA10.HEX"}, true},
    {0x8613, kFx2, {"/ZLVS08.HEX"}, true},
    {0x9000, kFx2, {"/ZLVA02.HEX"}, true},
    {0xA814, kFx2, {"/ZLVA09.HEX"}, true},
    {0x0901, kFx2, {"/ZLVU10.HEX", "/ZLVL01.HEX"}, true},
    {0x296C, kFx2, {"/ZLVU10.HEX", "/ZLVL01.HEX"}, true},
    {0x6950, kFx2, {"/ZLVA15.HEX"}, false},
    {0x8303, kFx2, {"/ZLVL06.HEX"}, false},
  };
  return table;
}

// Where the synthetic images put their own name: FX3 into RAM at 0x40000000,
// FX2 into a record at 0x0100.
constexpr uint32_t kFx3NameAt = 0x40000000;
constexpr uint16_t kFx2NameAt = 0x0100;

// The text alone, without a terminating zero.
std::vector<uint8_t> NameBytes(const std::string& name) { return std::vector<uint8_t>(name.begin(), name.end()); }

// One synthetic image per file name, registered as the built-in images and
// written as files into a directory.
struct Images {
  // Table() hands out pointers to the keys and bytes held here, so neither map may change while a
  // table is registered. Map nodes do not move, which keeps the pointers valid.
  std::map<std::string, std::vector<uint8_t>> fx3;
  std::map<std::string, HexImage> fx2;
  std::vector<ZlvFirmwareImage> table;
  std::string dir;

  // A name listed by several rows is simply built again with the same content. Each image carries
  // its own name as payload, so what a device received tells which image was chosen.
  Images() {
    for (const Loader& l : Loaders()) {
      for (const std::string& n : l.names) {
        if (l.kind == kFx3) {
          fx3[n] = Fx3Builder().Section(kFx3NameAt, NameBytes(n)).End(kFx3NameAt).bytes();
        } else {
          fx2[n] = HexImage{HexRecord(kFx2NameAt, NameBytes(n)), HexEnd()};
        }
      }
    }
    // The helper image is stored at 0x0000, not at kFx2NameAt, so Served() does not list it among
    // the camera images.
    fx2[FX2_VENDAX_IMAGE] = HexImage{HexRecord(0x0000, {0x02, 0x00, 0x80}), HexEnd()};
    dir = fxsim::TempDir() + "/firmware";
    mkdir(dir.c_str(), 0755);
    for (auto& [name, bytes] : fx3) fxsim::WriteTempFile("firmware" + name, bytes);
    for (auto& [name, image] : fx2) fxsim::WriteTempFile("firmware" + name, image.Text());
  }
  // The images, except those named in `leaveOut`.
  const ZlvFirmwareImage* Table(const std::set<std::string>& leaveOut = {}) {
    // The one vector is refilled on each call, so a table returned earlier is gone. Callers
    // register the new one at once, before any lookup.
    table.clear();
    for (auto& [name, bytes] : fx3) {
      // A row with data is a binary FX3 image. The FX2 rows below leave data null and give lines
      // instead.
      if (!leaveOut.count(name)) table.push_back({name.c_str(), bytes.data(), bytes.size(), nullptr});
    }
    for (auto& [name, image] : fx2) {
      if (!leaveOut.count(name)) table.push_back({name.c_str(), nullptr, 0, image.Table()});
    }
    // The end of the table is marked by a null name, as no count is passed along.
    table.push_back({nullptr, nullptr, 0, nullptr});
    return table.data();
  }
};

// Matches control requests of type 0x40: vendor requests from host to device. A count of zero
// means that nothing was downloaded, though the device may have been opened or read. Tests that
// demand no traffic at all count Match::Any() instead.
sim::Match VendorOut() {
  return sim::Match::If([](const sim::Request& r) { return r.kind == sim::Kind::Control && r.setup.bmRequestType == 0x40; });
}

class FirmwareSelection : public sim::BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    zlvtime::SetScale(1000);  // the download pauses
    ZlvSetFirmwareTable(images.Table());
  }
  // The registered table points into images, which dies with the fixture after this call, so it
  // has to be withdrawn here.
  void TearDown() override {
    ZlvSetFirmwareTable(nullptr);
    BusTest::TearDown();
  }
  // The model is shared, so its recorded writes can still be read after the device has been
  // unplugged.
  struct Plugged {
    std::shared_ptr<LoaderModel> model;
    sim::Device* device;
  };
  // Gives each device an address of its own. The loops over Loaders() plug 64 devices and so use
  // addresses 2 to 65; USB addresses end at 127, which leaves room for 126 devices in one test.
  Plugged Plug(uint16_t pid, Kind kind, uint16_t vid = fxsim::kVendor) {
    std::shared_ptr<LoaderModel> m;
    if (kind == kFx3) {
      m = std::make_shared<Fx3Loader>();
    } else {
      m = std::make_shared<Fx2Loader>();
    }
    return {m, fxsim::PlugLoader(*bus, m, pid, next_address++, vid)};
  }
  // The names of the images the device received, in order.
  static std::vector<std::string> Served(const LoaderModel& m) {
    std::vector<std::string> names;
    for (const fxsim::LoaderWrite& w : m.Writes()) {
      // The load address is split over the setup packet: 0x40000000 arrives as index 0x4000 and
      // value 0, 0x0100 as index 0 and value 0x0100.
      uint32_t at = static_cast<uint32_t>(w.index) << 16 | w.value;
      // The FX3 images also name kFx3NameAt as their entry point, and the jump is a write without
      // data to that address. Without the check for empty data it would add an empty name.
      if (w.request == 0xA0 && !w.data.empty() && (at == kFx3NameAt || at == kFx2NameAt)) {
        std::string n(w.data.begin(), w.data.end());
        // FX3 sections are counted in 32-bit words, so the 11 characters of "/ZLVT06.img" take 12
        // bytes and the padding is cut off here. Without a zero, find gives npos and the whole
        // text stays.
        names.push_back(n.substr(0, n.find('\0')));
      }
    }
    return names;
  }
  // FX3: the jump was sent; FX2: the core runs.
  static bool Started(const LoaderModel& m, Kind kind) {
    // The casts are unchecked: kind must be the one the model was plugged with.
    return kind == kFx3 ? static_cast<const Fx3Loader&>(m).Entry().has_value()
                        : !static_cast<const Fx2Loader&>(m).InReset();
  }

  Images images;
  uint8_t next_address = 2;
};

TEST_F(FirmwareSelection, EachLoaderIdGetsItsBuiltInImage) {
  bool other = false;
  for (const Loader& l : Loaders()) {
    // The vendor id changes from row to row, beginning with 0x16C0, so both accepted vendors are
    // covered.
    Plugged p = Plug(l.pid, l.kind, (other = !other) ? 0x16C0 : 0x1618);
    if (l.builtin) {
      EXPECT_EQ(OSXInitZELVICFirmwareArray(), 0) << std::hex << l.pid;
      EXPECT_EQ(Served(*p.model), l.names) << std::hex << l.pid;
      EXPECT_TRUE(Started(*p.model, l.kind)) << std::hex << l.pid;
    } else {
      EXPECT_EQ(OSXInitZELVICFirmwareArray(), -1) << std::hex << l.pid;
      EXPECT_EQ(p.model->Count(VendorOut()), 0u) << std::hex << l.pid;
    }
    // The next row must find its own loader alone on the bus, since one call serves a single
    // device.
    bus->Unplug(p.device);
  }
}

TEST_F(FirmwareSelection, EachLoaderIdGetsItsImageFromADirectory) {
  // Only the helper is built in: every camera image comes from the files.
  std::set<std::string> cameraImages;
  for (const Loader& l : Loaders()) cameraImages.insert(l.names.begin(), l.names.end());
  ZlvSetFirmwareTable(images.Table(cameraImages));
  // Here the rows without a built-in image must succeed too, so the builtin flag is not looked at.
  for (const Loader& l : Loaders()) {
    Plugged p = Plug(l.pid, l.kind);
    EXPECT_EQ(OSXInitZELVICFirmware(images.dir.c_str()), 0) << std::hex << l.pid;
    EXPECT_EQ(Served(*p.model), l.names) << std::hex << l.pid;
    EXPECT_TRUE(Started(*p.model, l.kind)) << std::hex << l.pid;
    bus->Unplug(p.device);
  }
}

TEST_F(FirmwareSelection, OtherDevicesArePassedOver) {
  // The first device has a known vendor but an id outside the table, the second a listed id but a
  // foreign vendor. Both parts have to match.
  Plugged camera = Plug(0x0175, kFx3);          // a camera's own id
  Plugged stranger = Plug(0x0178, kFx3, 0x04B4);  // a loader id of another vendor
  EXPECT_EQ(OSXInitZELVICFirmwareArray(), -1);
  EXPECT_EQ(OSXInitZELVICFirmware(images.dir.c_str()), -1);
  EXPECT_EQ(camera.model->Count(VendorOut()), 0u);
  EXPECT_EQ(stranger.model->Count(VendorOut()), 0u);
}

TEST_F(FirmwareSelection, OneCallServesOneLoaderDevice) {
  Plugged a = Plug(0x0178, kFx3);
  Plugged b = Plug(0xC600, kFx3);
  ASSERT_EQ(OSXInitZELVICFirmwareArray(), 0);
  // The order in which the devices are listed is left open. Unequal flags prove that exactly one
  // of the two was served.
  bool firstA = !Served(*a.model).empty();
  EXPECT_NE(firstA, !Served(*b.model).empty());
  // The served camera re-enumerates under its own id; the next call serves the other.
  bus->Unplug(firstA ? a.device : b.device);
  ASSERT_EQ(OSXInitZELVICFirmwareArray(), 0);
  // Each list holds a single name, so the second call did not load the first device again.
  EXPECT_EQ(Served(*a.model), std::vector<std::string>{"/ZLVT06.img"});
  EXPECT_EQ(Served(*b.model), std::vector<std::string>{"/ZLVN01.img"});
  bus->Unplug(firstA ? b.device : a.device);
  EXPECT_EQ(OSXInitZELVICFirmwareArray(), -1);
}

TEST_F(FirmwareSelection, WithoutItsBuiltInImageADeviceIsLeftAlone) {
  struct Case {
    uint16_t pid;
    Kind kind;
    std::set<std::string> missing;
  } cases[] = {
      {0x0178, kFx3, {"/ZLVT06.img"}},
      {0x8613, kFx2, {"/ZLVS08.HEX"}},
      {0x0901, kFx2, {"/ZLVL01.HEX"}},  // the second of the two images
  };
  // In the third case the first image is present, yet nothing may be sent: all images of an id
  // must be found before the download begins, or the device would be left halfway.
  for (const Case& c : cases) {
    ZlvSetFirmwareTable(images.Table(c.missing));
    Plugged p = Plug(c.pid, c.kind);
    testing::internal::CaptureStderr();
    EXPECT_EQ(OSXInitZELVICFirmwareArray(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    char want[64];
    snprintf(want, sizeof want, "No built-in firmware for product id 0x%04x", c.pid);
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_EQ(p.model->Count(sim::Match::Any()), 0u) << std::hex << c.pid;
    bus->Unplug(p.device);
  }
}

TEST_F(FirmwareSelection, DirectoryTooLongForThePathBufferIsRefusedWithoutUsbTraffic) {
  Plugged p = Plug(0x0178, kFx3);
  testing::internal::CaptureStderr();
  // Repeated slashes name the root: the longest file name just fits behind 2036 of them.
  EXPECT_EQ(OSXInitZELVICFirmware(std::string(2037, '/').c_str()), -1);
  // Neither a huge length nor a null directory may get as far as the device.
  EXPECT_EQ(OSXInitZELVICFirmware(std::string(100000, 'd').c_str()), -1);
  EXPECT_EQ(OSXInitZELVICFirmware(nullptr), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Firmware directory path too long"), std::string::npos);
  EXPECT_EQ(p.model->Count(sim::Match::Any()), 0u);

  testing::internal::CaptureStderr();
  // 2036 slashes, 11 characters of file name and the terminating zero make 2048 bytes. One slash
  // more is refused above. The full path in the message shows that nothing was cut off.
  EXPECT_EQ(OSXInitZELVICFirmware(std::string(2036, '/').c_str()), 0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Failed to stat file " + std::string(2036, '/') + "/ZLVT06.img\n"), std::string::npos);
  EXPECT_EQ(p.model->Count(VendorOut()), 0u);
}

// A result of 0 says that a loader was found and its download tried, not that it worked. The
// failure shows only in the message and in the absence of writes.
TEST_F(FirmwareSelection, MissingFileStillCountsAsServed) {
  std::string empty = fxsim::TempDir() + "/empty";
  mkdir(empty.c_str(), 0755);
  struct Case {
    uint16_t pid;
    Kind kind;
    std::string message;
  } cases[] = {
      {0x0178, kFx3, "Error: Failed to stat file " + empty + "/ZLVT06.img\n"},
      {0x8613, kFx2, "ZELVIC|DOWNLOAD_FX2|fx2_ram_download|Error: File does not exist\n"},
  };
  for (const Case& c : cases) {
    Plugged p = Plug(c.pid, c.kind);
    testing::internal::CaptureStderr();
    EXPECT_EQ(OSXInitZELVICFirmware(empty.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(p.model->Count(VendorOut()), 0u);
    bus->Unplug(p.device);
  }
}

TEST_F(FirmwareSelection, DeviceThatFailsToOpenIsPassedOver) {
  Plugged broken = Plug(0x0178, kFx3);
  // Its device node is gone: libusb lists the device but cannot open it.
  ASSERT_EQ(unlink((bus->root() + broken.device->devnode()).c_str()), 0);
  EXPECT_EQ(OSXInitZELVICFirmwareArray(), -1);
  Plugged good = Plug(0xC600, kFx3);
  // The broken loader is still on the bus, so the search must go on past it.
  EXPECT_EQ(OSXInitZELVICFirmwareArray(), 0);
  EXPECT_EQ(Served(*good.model), std::vector<std::string>{"/ZLVN01.img"});
  EXPECT_EQ(broken.model->Count(sim::Match::Any()), 0u);
}

TEST_F(FirmwareSelection, LoaderIdOfAnOpenCameraIsNotReloaded) {
  // 0x8301 is both a loader id and a camera's own id.
  Plugged p = Plug(0x8301, kFx2);
  ASSERT_EQ(libusb_init(nullptr), 0);
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(nullptr, &list);
  ASSERT_EQ(n, 1);
  // Freeing the list drops its references, so the record needs one of its own to keep the device
  // pointer valid.
  cydev[3].dev = libusb_ref_device(list[0]);
  libusb_free_device_list(list, 1);
  cydev[3].isopen = 1;
  EXPECT_EQ(OSXInitZELVICFirmwareArray(), -1);
  EXPECT_EQ(p.model->Count(sim::Match::Any()), 0u);
  // Once closed, the same device is a loader again.
  cydev[3].isopen = 0;
  // The record still holds the device; only isopen has changed.
  EXPECT_EQ(OSXInitZELVICFirmwareArray(), 0);
  EXPECT_EQ(Served(*p.model), std::vector<std::string>{"/ZLVL05.HEX"});
  // The reference is given back while the record still holds the pointer, and before libusb is
  // shut down.
  libusb_unref_device(cydev[3].dev);
  ResetDeviceRecord(3);
  libusb_exit(nullptr);
}

TEST_F(FirmwareSelection, AndroidFormLoadsAnOpenHandleAndClosesIt) {
  Plugged fx3 = Plug(0x0178, kFx3);
  Plugged pair = Plug(0x296C, kFx2);
  ASSERT_EQ(libusb_init(nullptr), 0);
  libusb_device_handle* h = fxsim::OpenLoader(fx3.device);
  ASSERT_NE(h, nullptr);
  // Refused calls leave the handle to the caller and send nothing.
  EXPECT_EQ(OSXInitZELVICAndroidFirmwareArray(0x04B4, 0x0178, h), -1);
  EXPECT_EQ(OSXInitZELVICAndroidFirmwareArray(0x1618, 0x0175, h), -1);
  EXPECT_EQ(OSXInitZELVICAndroidFirmwareArray(0x1618, 0x6950, h), -1);  // directory form only
  // Cut to 16 bits, 0x10178 would become the valid id 0x0178, so the id must be checked at full
  // width.
  EXPECT_EQ(OSXInitZELVICAndroidFirmwareArray(0x1618, 0x10178, h), -1);
  EXPECT_EQ(OSXInitZELVICAndroidFirmwareArray(0x1618, 0x0178, nullptr), -1);
  ZlvSetFirmwareTable(images.Table({"/ZLVT06.img"}));
  EXPECT_EQ(OSXInitZELVICAndroidFirmwareArray(0x1618, 0x0178, h), -1);
  ZlvSetFirmwareTable(images.Table());
  EXPECT_EQ(fx3.model->Count(VendorOut()), 0u);
  EXPECT_EQ(OSXInitZELVICAndroidFirmwareArray(0x16C0, 0x0178, h), 0);  // closes h
  EXPECT_EQ(Served(*fx3.model), std::vector<std::string>{"/ZLVT06.img"});
  EXPECT_TRUE(Started(*fx3.model, kFx3));

  // The previous handle was closed by the successful call, so h can be reused.
  h = fxsim::OpenLoader(pair.device);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(OSXInitZELVICAndroidFirmwareArray(0x1618, 0x296C, h), 0);
  EXPECT_EQ(Served(*pair.model), (std::vector<std::string>{"/ZLVU10.HEX", "/ZLVL01.HEX"}));
  EXPECT_TRUE(Started(*pair.model, kFx2));
  libusb_exit(nullptr);
}

TEST(FirmwareImages, LookupIsByExactName) {
  const unsigned char fx3[] = {'C', 'Y', 0x1C, 0xB0};
  const char* const lines[] = {":00000001FF", nullptr};
  const ZlvFirmwareImage table[] = {{"/ZLVT05.img", fx3, sizeof fx3, nullptr},
                                    {"/zlvu06.HEX", nullptr, 0, lines},
                                    {nullptr, nullptr, 0, nullptr}};
  ZlvSetFirmwareTable(table);
  // The lookup returns the table's own row, not a copy, so the table must outlive its
  // registration.
  EXPECT_EQ(ZlvFindFirmware("/ZLVT05.img"), &table[0]);
  EXPECT_EQ(ZlvFindFirmware("/zlvu06.HEX"), &table[1]);
  EXPECT_EQ(ZlvFindFirmware("/ZLVU06.HEX"), nullptr);
  EXPECT_EQ(ZlvFindFirmware("ZLVT05.img"), nullptr);
  EXPECT_EQ(ZlvFindFirmware(nullptr), nullptr);
  ZlvSetFirmwareTable(nullptr);
  // With the table withdrawn, an embedded image of this name may still be found. The test
  // therefore only rules out the old row.
  EXPECT_NE(ZlvFindFirmware("/zlvu06.HEX"), &table[1]);
  EXPECT_EQ(ZlvFindFirmware("/no such image"), nullptr);
}

// The images a packager embedded (ZELVIC_FIRMWARE_DIR) arrive whole and in
// the forms the downloads take.
TEST(FirmwareImages, EmbeddedImagesAreWellFormed) {
  if (zlv_builtin_firmware[0].name == nullptr) GTEST_SKIP() << "no firmware embedded in this build";
  for (const ZlvFirmwareImage* i = zlv_builtin_firmware; i->name != nullptr; i++) {
    EXPECT_EQ(i->name[0], '/') << i->name;
    // Comparing addresses also catches a name listed twice, since a lookup can return just one of
    // the rows.
    EXPECT_EQ(ZlvFindFirmware(i->name), i);
    if (i->data != nullptr) {
      EXPECT_EQ(Fx3CheckHeader(i->data, i->length), Fx3Header::kOk) << i->name;
      Fx3Layout layout;
      EXPECT_TRUE(Fx3ParseSections(i->data, i->length, &layout)) << i->name;
      // The sections must reach their end mark, and the sum over their data must equal the
      // checksum stored in the image.
      EXPECT_TRUE(layout.terminated && layout.sum == layout.checksum) << i->name;
    } else {
      ASSERT_NE(i->lines, nullptr) << i->name;
      Fx2ArrayLines lines(i->lines);
      EXPECT_TRUE(Fx2CheckLines(lines)) << i->name;
    }
  }
}

}  // namespace
