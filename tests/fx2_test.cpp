// FX2 RAM download: the Intel-hex parser, the line sources, the file and
// memory forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DOWNLOAD_FX2.h"
#include "ZLVFIRMWARE.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "models/fx_loader_model.h"

using fxsim::HexEnd;
using fxsim::HexImage;
using fxsim::HexRecord;
using fxsim::Pattern;

namespace {

TEST(Fx2Parser, DecodesRecords) {
  struct Case {
    const char* name;
    std::string line;
    uint8_t length;
    uint16_t address;
    bool end;
    std::vector<uint8_t> data;
  } cases[] = {
      {"data", ":0300000002000800F3", 3, 0x0000, false, {0x02, 0x00, 0x08}},
      {"lower case", ":02e6000001abcd", 2, 0xE600, false, {0x01, 0xAB}},
      {"line end included", ":01123400FFBA\r\n", 1, 0x1234, false, {0xFF}},
      {"wrong checksum written all the same", ":0140000055AA", 1, 0x4000, false, {0x55}},
      {"no checksum digits", ":0100100042", 1, 0x0010, false, {0x42}},
      {"empty record", ":0000200000", 0, 0x0020, false, {}},
      {"end record", ":00000001FF", 0, 0x0000, true, {}},
      {"end record needs no data", ":10000001", 0x10, 0x0000, true, {}},
  };
  for (const Case& c : cases) {
    Fx2Record r;
    ASSERT_TRUE(Fx2ParseLine(c.line.c_str(), c.line.size(), &r)) << c.name;
    EXPECT_EQ(r.length, c.length) << c.name;
    EXPECT_EQ(r.address, c.address) << c.name;
    EXPECT_EQ(r.IsEnd(), c.end) << c.name;
    if (!c.end) {
      EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + r.length), c.data) << c.name;
    }
  }
}

TEST(Fx2Parser, DecodesTheLongestRecord) {
  std::vector<uint8_t> data = Pattern(255, 9);
  std::string line = HexRecord(0x1000, data);
  ASSERT_EQ(line.size(), 521u);
  Fx2Record r;
  ASSERT_TRUE(Fx2ParseLine(line.c_str(), line.size(), &r));
  EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + r.length), data);
}

TEST(Fx2Parser, RefusesMalformedLines) {
  const char* cases[] = {
      "",                    // nothing
      ":000000",             // short line
      ":0300000",            // short by one
      "0300000002000800F3",  // no colon
      ":0G00000002000800F3", // non-hex length
      ":03000X0002000800F3", // non-hex address
      ":03000000020Z0800F3", // non-hex data
      ":0300000002000",      // length that does not fit the line
      ":FF00000000",         // length 255 on an empty line
      "\r\n",
  };
  for (const char* c : cases) {
    // Exactly as long as the text, so that a read past it is caught.
    std::vector<char> exact(c, c + strlen(c));
    Fx2Record r;
    EXPECT_FALSE(Fx2ParseLine(exact.data(), exact.size(), &r)) << '"' << c << '"';
  }
}

TEST(Fx2Lines, FileLinesAreReadWholeAndOverlongOnesReported) {
  std::string longest = HexRecord(0x0100, Pattern(255, 4));
  std::string overlong = ":" + std::string(FX2_MAX_LINE + 10, '0');
  std::string text = longest + "\r\n" + overlong + "\n" + HexEnd() + "\n";
  FILE* f = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(f, nullptr);
  Fx2FileLines lines(f);
  const char* line;
  size_t length;
  ASSERT_EQ(lines.Next(&line, &length), 1);
  EXPECT_EQ(std::string(line, length), longest + "\r\n");
  EXPECT_EQ(lines.Next(&line, &length), -1);
  ASSERT_EQ(lines.Next(&line, &length), 1);
  EXPECT_EQ(std::string(line, length), HexEnd() + "\n");
  EXPECT_EQ(lines.Next(&line, &length), 0);
  lines.Rewind();
  ASSERT_EQ(lines.Next(&line, &length), 1);
  EXPECT_EQ(length, longest.size() + 2);
  fclose(f);
}

TEST(Fx2Lines, CheckStopsAtTheEndRecord) {
  struct Case {
    const char* name;
    HexImage image;
    bool ok;
  } cases[] = {
      {"good", {HexRecord(0, {1, 2}), HexRecord(0x4000, {3}), HexEnd()}, true},
      {"anything after the end", {HexRecord(0, {1}), HexEnd(), "garbage"}, true},
      {"no end record", {HexRecord(0, {1})}, true},
      {"short line", {HexRecord(0, {1}), ":0000", HexEnd()}, false},
      {"blank line", {HexRecord(0, {1}), "", HexEnd()}, false},
      {"overlong line", {":" + std::string(FX2_MAX_LINE, '0'), HexEnd()}, false},
  };
  for (Case& c : cases) {
    Fx2ArrayLines lines(c.image.Table());
    EXPECT_EQ(Fx2CheckLines(lines), c.ok) << c.name;
  }
}

TEST(Fx2File, MissingFileIsRefusedFirst) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(fx2_ram_download(nullptr, (fxsim::TempDir() + "/none.HEX").c_str(), 1), -1);
  EXPECT_EQ(fx2_ram_download(nullptr, nullptr, 1), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ZELVIC|DOWNLOAD_FX2|fx2_ram_download|Error: File does not exist\n"), std::string::npos);
}

}  // namespace

// ---- through libusb, against a simulated FX2 boot loader ----
namespace {

using fxsim::Cpucs;
using fxsim::Fx2Loader;
using fxsim::Form;
using fxsim::FormName;
using fxsim::kForms;
using fxsim::LoaderWrite;

class Fx2Usb : public sim::BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    zlvtime::SetScale(1000);  // the one-second pauses around each reset
    vendax = {HexRecord(0x0000, {0x02, 0x00, 0x80}), HexRecord(0x0080, Pattern(16, 5)), HexEnd()};
    table[0] = {FX2_VENDAX_IMAGE, nullptr, 0, vendax.Table()};
    table[1] = {nullptr, nullptr, 0, nullptr};
    ZlvSetFirmwareTable(table);
    Plug();
  }
  void TearDown() override {
    Close();
    ZlvSetFirmwareTable(nullptr);
    BusTest::TearDown();
  }
  void Plug() {
    loader = std::make_shared<Fx2Loader>();
    device = fxsim::PlugLoader(*bus, loader, 0x8613, next_address++);
    ASSERT_EQ(libusb_init(nullptr), 0);
    handle = fxsim::OpenLoader(device);
    ASSERT_NE(handle, nullptr);
  }
  void Close() {
    if (handle != nullptr) {
      libusb_release_interface(handle, 0);
      libusb_close(handle);
      handle = nullptr;
      libusb_exit(nullptr);
    }
  }
  // A fresh loader for the next case.
  void Replug() {
    Close();
    bus->Unplug(device);
    Plug();
  }
  int Download(Form form, HexImage& image, uint8_t twostage, std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    int r = form == Form::kMemory ? fx2_ram_download_Array(handle, image.Table(), twostage)
                                  : fx2_ram_download(handle, fxsim::WriteTempFile("image.hex", image.Text()).c_str(),
                                                     twostage);
    std::string e = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = e;
    return r;
  }
  std::vector<LoaderWrite> VendaxWrites() {
    return {Cpucs(1), {0xA0, 0x0000, 0, {0x02, 0x00, 0x80}}, {0xA0, 0x0080, 0, Pattern(16, 5)}, Cpucs(0)};
  }

  HexImage vendax;
  ZlvFirmwareImage table[2];
  std::shared_ptr<Fx2Loader> loader;
  sim::Device* device = nullptr;
  libusb_device_handle* handle = nullptr;
  uint8_t next_address = 2;
};

sim::Match VendorOut() {
  return sim::Match::If([](const sim::Request& r) { return r.kind == sim::Kind::Control && r.setup.bmRequestType == 0x40; });
}

// Records on both sides of the 0x3FFF split, and a line after the end record
// that must never be read.
HexImage SplitImage() {
  return {HexRecord(0x0000, {1, 2, 3}), HexRecord(0x4000, {4, 5}), HexRecord(0x3FFF, {6}), HexEnd(), ":zz"};
}

TEST_F(Fx2Usb, TwoStageDownloadLoadsTheHelperThenExternalThenInternalRecords) {
  for (Form form : kForms) {
    HexImage image = SplitImage();
    ASSERT_EQ(Download(form, image, 1), 0) << FormName(form);
    std::vector<LoaderWrite> expected = VendaxWrites();
    expected.insert(expected.end(), {{0xA3, 0x4000, 0, {4, 5}},
                                     Cpucs(1),
                                     {0xA0, 0x0000, 0, {1, 2, 3}},
                                     {0xA0, 0x3FFF, 0, {6}},
                                     Cpucs(0)});
    EXPECT_EQ(loader->Writes(), expected) << FormName(form);
    EXPECT_FALSE(loader->InReset());
    EXPECT_EQ(loader->Ram(0x3FFF, 3), (sim::Bytes{6, 4, 5}));
    Replug();
  }
}

TEST_F(Fx2Usb, SingleStageDownloadSkipsExternalRecords) {
  for (Form form : kForms) {
    HexImage image = SplitImage();
    std::string err;
    ASSERT_EQ(Download(form, image, 0, &err), 0) << FormName(form);
    std::vector<LoaderWrite> expected = {Cpucs(1), {0xA0, 0x0000, 0, {1, 2, 3}}, {0xA0, 0x3FFF, 0, {6}}, Cpucs(0)};
    EXPECT_EQ(loader->Writes(), expected) << FormName(form);
    EXPECT_EQ(err.find("4000"), std::string::npos);
    Replug();
  }
}

TEST_F(Fx2Usb, LongestRecordFromAFileIsWrittenWhole) {
  HexImage image = {HexRecord(0x1000, Pattern(255, 6)), HexRecord(0x5000, Pattern(255, 7)), HexEnd()};
  ASSERT_EQ(Download(Form::kFile, image, 1), 0);
  EXPECT_EQ(loader->Ram(0x1000, 255), Pattern(255, 6));
  EXPECT_EQ(loader->Ram(0x5000, 255), Pattern(255, 7));
}

TEST_F(Fx2Usb, MalformedRecordsAreRefusedBeforeTheCoreIsTouched) {
  const char* bad[] = {":0300", ":030000000200G800F3", ":10000000020008", "", "0300000002000800F3"};
  for (Form form : kForms) {
    for (const char* line : bad) {
      for (bool first : {false, true}) {
        HexImage image = {HexRecord(0x0000, {1}), HexRecord(0x4000, {2})};
        image.Add(first ? line : HexRecord(0x0001, {3})).Add(first ? HexRecord(0x0001, {3}) : line);
        image.Add(HexEnd());
        std::string err;
        EXPECT_EQ(Download(form, image, 1, &err), -3) << FormName(form) << " \"" << line << '"';
        EXPECT_NE(err.find("Error: Malformed record in firmware image"), std::string::npos);
      }
    }
  }
  EXPECT_EQ(loader->Count(VendorOut()), 0u);
  EXPECT_TRUE(loader->InReset());
}

TEST_F(Fx2Usb, EveryFailedStepReturnsItsCodeAndStopsThere) {
  struct Case {
    int result;
    const char* message;  // of the file form
  } steps[] = {
      {-1, "Error: Failed to force FX2 into reset"},
      {-2, "Failed to download Vend_Ax firmware to aid programming"},  // helper record
      {-2, "Failed to download Vend_Ax firmware to aid programming"},  // helper record
      {-2, "Failed to download Vend_Ax firmware to aid programming"},  // helper release
      {-3, "Vendor write to RAM failed"},                              // 0xA3 record
      {-4, "Error: Failed to halt FX2 CPU"},
      {-3, "Vendor write to RAM failed"},                              // 0xA0 record
      {-3, "Vendor write to RAM failed"},                              // 0xA0 record
      {-5, "Error: Failed to release FX2 from reset"},
  };
  const sim::Match vendorOut = VendorOut();
  for (Form form : kForms) {
    for (int k = 0; k < 9; k++) {
      loader->FailNext(vendorOut, sim::Fault::Stall(), 1, k);
      HexImage image = SplitImage();
      std::string err;
      EXPECT_EQ(Download(form, image, 1, &err), steps[k].result) << FormName(form) << " step " << k;
      EXPECT_EQ(loader->Writes().size(), static_cast<size_t>(k)) << FormName(form) << " step " << k;
      EXPECT_EQ(loader->Count(vendorOut), static_cast<size_t>(k + 1)) << FormName(form) << " step " << k;
      bool logged = err.find(std::string("ZELVIC|DOWNLOAD_FX2|fx2_ram_download|") + steps[k].message) !=
                    std::string::npos;
      EXPECT_EQ(logged, form == Form::kFile) << FormName(form) << " step " << k;
      // A failed record write leaves the core in reset.
      if (k >= 6 && k < 8) {
        EXPECT_TRUE(loader->InReset());
      }
      Replug();
    }
  }
}

TEST_F(Fx2Usb, WithoutTheHelperImageTheDeviceIsLeftAlone) {
  ZlvFirmwareImage none[] = {{nullptr, nullptr, 0, nullptr}};
  ZlvSetFirmwareTable(none);
  for (Form form : kForms) {
    HexImage image = SplitImage();
    std::string err;
    EXPECT_EQ(Download(form, image, 1, &err), -2) << FormName(form);
    EXPECT_NE(err.find("Error: No Vend_Ax firmware image built in"), std::string::npos);
  }
  EXPECT_EQ(loader->Count(VendorOut()), 0u);
}

}  // namespace
