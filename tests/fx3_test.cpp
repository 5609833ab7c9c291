// FX3 boot-image download: the image parser, the file and memory forms.
#include <gtest/gtest.h>
#include <libusb.h>

#include <string>
#include <vector>

#include "DOWNLOAD_FX3.h"
#include "fixture.h"
#include "models/fx_loader_model.h"

using fxsim::Fx3Builder;
using fxsim::Pattern;

namespace {

struct HeaderCase {
  const char* name;
  std::vector<uint8_t> bytes;
  Fx3Header expected;
};

TEST(Fx3Parser, HeaderChecksOnlyTheBytesThatArePresent) {
  const HeaderCase cases[] = {
      {"good", {'C', 'Y', 0x1C, 0xB0}, Fx3Header::kOk},
      {"no signature", {'C', 'X', 0x1C, 0xB0}, Fx3Header::kNoSignature},
      {"data image (bit 0)", {'C', 'Y', 0x01, 0xB0}, Fx3Header::kNotExecutable},
      {"type 0xB1", {'C', 'Y', 0x1C, 0xB1}, Fx3Header::kNoChecksum},
      {"signature checked before type", {'X', 'Y', 0x01, 0xB1}, Fx3Header::kNoSignature},
      {"three bytes, type missing", {'C', 'Y', 0x00}, Fx3Header::kOk},
      {"one byte", {'Q'}, Fx3Header::kOk},
      {"empty", {}, Fx3Header::kOk},
  };
  for (const HeaderCase& c : cases) {
    // A copy of exactly the given size, so a read past it is caught by the sanitizer.
    std::vector<uint8_t> exact(c.bytes);
    EXPECT_EQ(Fx3CheckHeader(exact.data(), exact.size()), c.expected) << c.name;
  }
}

TEST(Fx3Parser, FindsSectionsEntryAndChecksum) {
  Fx3Builder b;
  b.Section(0x40001000, Pattern(5000, 1)).Section(0x10, Pattern(8, 2)).End(0x40001234);
  Fx3Layout l;
  ASSERT_TRUE(Fx3ParseSections(b.bytes().data(), b.bytes().size(), &l));
  ASSERT_EQ(l.sections.size(), 2u);
  EXPECT_EQ(l.sections[0].offset, 12u);
  EXPECT_EQ(l.sections[0].words, 1250u);
  EXPECT_EQ(l.sections[0].address, 0x40001000u);
  EXPECT_EQ(l.sections[1].offset, 12u + 5000 + 8);
  EXPECT_EQ(l.sections[1].words, 2u);
  EXPECT_TRUE(l.terminated);
  EXPECT_EQ(l.entry, 0x40001234u);
  EXPECT_EQ(l.sum, b.sum());
  EXPECT_EQ(l.checksum, b.sum());

  Fx3Builder open;
  open.Section(0x100, Pattern(16, 3));
  ASSERT_TRUE(Fx3ParseSections(open.bytes().data(), open.bytes().size(), &l));
  EXPECT_EQ(l.sections.size(), 1u);
  EXPECT_FALSE(l.terminated);
}

struct RunsPastCase {
  const char* name;
  std::vector<uint8_t> image;
};

std::vector<RunsPastCase> RunsPastImages() {
  return {
      {"data one word short", Fx3Builder().Section(0x100, Pattern(16, 1)).Truncate(4 + 8 + 12).bytes()},
      {"word count wraps in 32 bits", Fx3Builder().RawHeader(0x40000001, 0x100).Section(0, Pattern(8, 1)).bytes()},
      {"word count of all ones", Fx3Builder().RawHeader(0xFFFFFFFF, 0x100).bytes()},
      {"section header cut", Fx3Builder().Section(0x100, Pattern(4, 1)).Truncate(4 + 8 + 4 + 5).bytes()},
      {"checksum missing", Fx3Builder().Section(0x100, Pattern(4, 1)).RawHeader(0, 0x100).bytes()},
      {"checksum cut", Fx3Builder().Section(0x100, Pattern(4, 1)).End(0x100).Truncate(4 + 12 + 8 + 2).bytes()},
      {"header only, then five bytes", Fx3Builder().Byte(8, 0).bytes()},
  };
}

TEST(Fx3Parser, RefusesSectionsThatRunPastTheImage) {
  for (const RunsPastCase& c : RunsPastImages()) {
    std::vector<uint8_t> exact(c.image);
    Fx3Layout l;
    EXPECT_FALSE(Fx3ParseSections(exact.data(), exact.size(), &l)) << c.name;
  }
}

TEST(Fx3Memory, RefusalsNeedNoDevice) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    int length;  // -1: the image's size
    int expected;
  } cases[] = {
      {"type 0xB1", Fx3Builder().Byte(3, 0xB1).Section(0, Pattern(4, 1)).End(0).bytes(), -1, -6},
      {"no signature", Fx3Builder().Byte(0, 'X').Section(0, Pattern(4, 1)).End(0).bytes(), -1, -4},
      {"data image", Fx3Builder().Byte(2, 0x1D).Section(0, Pattern(4, 1)).End(0).bytes(), -1, -5},
      {"four bytes", Fx3Builder().bytes(), -1, 0},
      {"length 2 of a bad header", {'C', 'Y', 0x01, 0xB1}, 2, 0},
      {"negative length", Fx3Builder().bytes(), -7, 0},
      {"longer than 512 KiB", Fx3Builder().bytes(), FX3_MAX_IMAGE_SIZE + 1, -2},
      {"section past the end", Fx3Builder().RawHeader(3, 0x100).Byte(19, 0).bytes(), -1, -2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> exact(c.image);
    int len = c.length == -1 ? static_cast<int>(exact.size()) : c.length;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fx3_usbboot_download_Array(nullptr, exact.data(), len), c.expected) << c.name;
    testing::internal::GetCapturedStderr();
  }
}

TEST(Fx3File, RefusalsWriteTheirMessages) {
  std::vector<uint8_t> big(FX3_MAX_IMAGE_SIZE + 1, 0);
  struct Case {
    const char* name;
    std::string path;
    int expected;
    std::string messages;  // before "Failed to read firmware file"; empty for a plain 0
  } cases[] = {
      {"missing", fxsim::TempDir() + "/none.img", -2, "Error: Failed to stat file " + fxsim::TempDir() + "/none.img\n"},
      {"too big", fxsim::WriteTempFile("big.img", big), -2, "Error: File size exceeds maximum firmware image size\n"},
      {"not CY", fxsim::WriteTempFile("x.img", Fx3Builder().Byte(1, 'Z').bytes()), -2,
       "Error: Image does not have 'CY' at start.\n"},
      {"one byte", fxsim::WriteTempFile("one.img", std::string("C")), -2,
       "Error: Image does not have 'CY' at start.\n"},
      {"data image", fxsim::WriteTempFile("d.img", Fx3Builder().Byte(2, 0x01).bytes()), -2,
       "Error: Image does not contain executable code\n"},
      {"type 0xB1", fxsim::WriteTempFile("b1.img", Fx3Builder().Byte(3, 0xB1).bytes()), -2,
       "Error: Not a normal FW binary with checksum\n"},
      {"three bytes", fxsim::WriteTempFile("three.img", std::string("CY\x1c")), -2,
       "Error: Not a normal FW binary with checksum\n"},
      {"section past the end", fxsim::WriteTempFile("past.img", Fx3Builder().RawHeader(2, 0).Byte(15, 0).bytes()), -2,
       "Error: Firmware image section runs past the end of the image\n"},
      {"header only", fxsim::WriteTempFile("hdr.img", Fx3Builder().bytes()), 0, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    int r = fx3_usbboot_download(nullptr, c.path.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.expected) << c.name;
    std::string want = c.expected == 0 ? "" : c.messages + "Error: Failed to read firmware file " + c.path + "\n";
    EXPECT_EQ(err, want) << c.name;
  }
}

}  // namespace

// ---- through libusb, against a simulated FX3 boot loader ----
namespace {

using fxsim::Fx3Loader;
using fxsim::Form;
using fxsim::FormName;
using fxsim::kForms;
using fxsim::LoaderWrite;

class Fx3Usb : public sim::BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    loader = std::make_shared<Fx3Loader>();
    device = fxsim::PlugLoader(*bus, loader, 0x00F3);
    ASSERT_EQ(libusb_init(nullptr), 0);
    handle = fxsim::OpenLoader(device);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override {
    if (handle != nullptr) {
      libusb_release_interface(handle, 0);
      libusb_close(handle);
    }
    libusb_exit(nullptr);
    BusTest::TearDown();
  }
  // Runs one form on `image`; `err` gets what it wrote to stderr.
  int Download(Form form, const std::vector<uint8_t>& image, std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    int r = form == Form::kMemory
                ? fx3_usbboot_download_Array(handle, image.data(), static_cast<int>(image.size()))
                : fx3_usbboot_download(handle, fxsim::WriteTempFile("image.img", image).c_str());
    std::string e = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = e;
    return r;
  }
  size_t Requests() { return loader->Count(sim::Match::ControlOut(0xA0)); }

  std::shared_ptr<Fx3Loader> loader;
  sim::Device* device = nullptr;
  libusb_device_handle* handle = nullptr;
};

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t at, size_t n) {
  return std::vector<uint8_t>(v.begin() + at, v.begin() + at + n);
}

TEST_F(Fx3Usb, SectionsGoOutInPiecesWithTheAddressSplit) {
  std::vector<uint8_t> big = Pattern(5000, 1);
  std::vector<uint8_t> small = Pattern(8, 2);
  std::vector<uint8_t> image = Fx3Builder().Section(0x40001000, big).Section(0x00000010, small).End(0x40001234).bytes();
  for (Form form : kForms) {
    loader->ClearLog();
    size_t before = loader->Writes().size();
    ASSERT_EQ(Download(form, image), 0) << FormName(form);
    std::vector<LoaderWrite> w = loader->Writes();
    std::vector<LoaderWrite> expected = {
        {0xA0, 0x1000, 0x4000, Slice(big, 0, 2048)},
        {0xA0, 0x1800, 0x4000, Slice(big, 2048, 2048)},
        {0xA0, 0x2000, 0x4000, Slice(big, 4096, 904)},
        {0xA0, 0x0010, 0x0000, small},
        {0xA0, 0x1234, 0x4000, {}},  // the jump
    };
    EXPECT_EQ(std::vector<LoaderWrite>(w.begin() + before, w.end()), expected) << FormName(form);
    for (const sim::Request& r : loader->Log(sim::Match::ControlOut(0xA0))) {
      EXPECT_EQ(r.setup.bmRequestType, 0x40);
    }
  }
  EXPECT_EQ(loader->Ram(0x40001000, 5000), big);
  EXPECT_EQ(loader->Entry(), 0x40001234u);
}

TEST_F(Fx3Usb, BadChecksumWritesEverySectionButSendsNoJump) {
  Fx3Builder b;
  b.Section(0x40000000, Pattern(3000, 3)).Section(0x40008000, Pattern(12, 4));
  std::vector<uint8_t> image = b.End(0x40000000, b.sum() + 1).bytes();
  for (Form form : kForms) {
    loader->ClearLog();
    std::string err;
    EXPECT_EQ(Download(form, image, &err), -4) << FormName(form);
    EXPECT_EQ(Requests(), 3u) << FormName(form);
    EXPECT_EQ(err, form == Form::kFile ? "Error: Checksum error in firmware binary\n" : "") << FormName(form);
  }
  EXPECT_EQ(loader->Entry(), std::nullopt);
  EXPECT_EQ(loader->Ram(0x40008000, 12), Pattern(12, 4));
}

TEST_F(Fx3Usb, SectionRunningPastTheImageIsRefusedBeforeAnyWrite) {
  std::vector<std::vector<uint8_t>> images = {
      // A good first section, then one whose data the image does not hold.
      Fx3Builder().Section(0x40000000, Pattern(4096, 5)).RawHeader(1024, 0x40001000).Byte(4 + 8 + 4096 + 8 + 100, 0)
          .bytes(),
      Fx3Builder().Section(0x40000000, Pattern(64, 6)).RawHeader(0x40000000, 0x40001000).End(0).bytes(),
      Fx3Builder().Section(0x40000000, Pattern(64, 6)).RawHeader(0, 0x40000000).bytes(),
  };
  for (Form form : kForms) {
    for (size_t i = 0; i < images.size(); i++) {
      std::string err;
      EXPECT_EQ(Download(form, images[i], &err), -2) << FormName(form) << " image " << i;
      EXPECT_NE(err.find("Error: Firmware image section runs past the end of the image\n"), std::string::npos);
    }
  }
  EXPECT_EQ(Requests(), 0u);
  EXPECT_TRUE(loader->Writes().empty());
}

TEST_F(Fx3Usb, ImageWithoutTerminatingSectionIsWrittenWithoutJump) {
  std::vector<uint8_t> image = Fx3Builder().Section(0x40000000, Pattern(100, 7)).bytes();
  for (Form form : kForms) EXPECT_EQ(Download(form, image), 0) << FormName(form);
  EXPECT_EQ(Requests(), 2u);
  EXPECT_EQ(loader->Entry(), std::nullopt);
}

TEST_F(Fx3Usb, FirstFailedWriteEndsTheDownloadAndAFailedJumpIsIgnored) {
  std::vector<uint8_t> image = Fx3Builder().Section(0x40000000, Pattern(5000, 8)).End(0x40000100).bytes();
  struct Case {
    int failAt;  // the write that stalls: pieces 0 to 2, then the jump
    int result;
    size_t accepted;
  } cases[] = {{0, -3, 0}, {1, -3, 1}, {2, -3, 2}, {3, 0, 3}};
  for (Form form : kForms) {
    for (const Case& c : cases) {
      size_t before = loader->Writes().size();
      loader->FailNext(sim::Match::ControlOut(0xA0), sim::Fault::Stall(), 1, c.failAt);
      std::string err;
      EXPECT_EQ(Download(form, image, &err), c.result) << FormName(form) << " at " << c.failAt;
      EXPECT_EQ(loader->Writes().size() - before, c.accepted) << FormName(form) << " at " << c.failAt;
      std::string want;
      if (c.result == -3) {
        want = "Error: Vendor write to FX3 RAM failed\n";
        if (form == Form::kFile) want += "Error: Failed to download data to FX3 RAM\n";
      } else {
        want = std::string("ZELVIC|DOWNLOAD_FX3|") +
               (form == Form::kFile ? "fx3_usbboot_download" : "fx3_usbboot_download_Array") +
               "|Info: Ignored error in control transfer: " + std::to_string(LIBUSB_ERROR_PIPE) + "\n\n";
      }
      EXPECT_EQ(err, want) << FormName(form) << " at " << c.failAt;
      loader->ClearFaults();
    }
  }
}

TEST_F(Fx3Usb, LargestImageIsAcceptedAndOneByteMoreRefused) {
  const size_t data = FX3_MAX_IMAGE_SIZE - 4 - 8 - 12;
  std::vector<uint8_t> largest = Fx3Builder().Section(0x40000000, Pattern(data, 9)).End(0x40000000).bytes();
  ASSERT_EQ(largest.size(), static_cast<size_t>(FX3_MAX_IMAGE_SIZE));
  std::vector<uint8_t> over = largest;
  over.push_back(0);
  for (Form form : kForms) {
    loader->ClearLog();
    std::string err;
    EXPECT_EQ(Download(form, over, &err), -2) << FormName(form);
    EXPECT_EQ(Requests(), 0u);
    if (form == Form::kFile) {
      EXPECT_NE(err.find("Error: File size exceeds maximum firmware image size\n"), std::string::npos);
    }
    EXPECT_EQ(Download(form, largest), 0) << FormName(form);
    EXPECT_EQ(Requests(), (data + 2047) / 2048 + 1) << FormName(form);
  }
  EXPECT_EQ(loader->Ram(0x40000000, data), Pattern(data, 9));
}

}  // namespace
