// Firmware for cameras whose USB controller waits in its loader state: the
// loader product id selects the image, which goes to the FX3 or FX2 download.
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DOWNLOAD_FX2.h"
#include "DOWNLOAD_FX3.h"
#include "ZELVIC.h"
#include "ZELVIC_identity.h"
#include "ZLVFIRMWARE.h"
#include "ZLVLOG.h"
#include "ZLVTIME.h"

namespace {
constexpr size_t kPathSize = 2048;
constexpr double kLoaderPauseMs = 5000;

enum class Kind : uint8_t { kFx3, kFx2, kFx2Pair };

struct Loader {
  uint16_t pid;
  Kind kind;
  const char* name;
  const char* second;  // the camera image loaded after the loader image (kFx2Pair)
  bool builtin;        // false: served by the directory form only
};

constexpr Loader kLoaders[] = {
    {0x0174, Kind::kFx3, "/ZLVT05.img", nullptr, true},
    {0x0178, Kind::kFx3, "/ZLVT06.img", nullptr, true},
    {0x0185, Kind::kFx3, "/ZLVT08.img", nullptr, true},
    {0x0204, Kind::kFx3, "/ZLVN07.img", nullptr, true},
    {0x0224, Kind::kFx3, "/ZLVT09.img", nullptr, true},
    {0x0290, Kind::kFx3, "/ZLVT12.img", nullptr, true},
    {0x2020, Kind::kFx3, "/ZLVN06.img", nullptr, true},
    {0x4040, Kind::kFx3, "/ZLVN04.img", nullptr, true},
    {0x4200, Kind::kFx3, "/ZLVN11.img", nullptr, true},
    {0x4202, Kind::kFx3, "/ZLVN10.img", nullptr, true},
    {0x6060, Kind::kFx3, "/ZLVN05.img", nullptr, true},
    {0xC128, Kind::kFx3, "/ZLVK01.img", nullptr, true},
    {0xC163, Kind::kFx3, "/ZLVK02.img", nullptr, true},
    {0xC165, Kind::kFx3, "/ZLVK03.img", nullptr, true},
    {0xC167, Kind::kFx3, "/ZLVK04.img", nullptr, true},
    {0xC174, Kind::kFx3, "/ZLVK05.img", nullptr, true},
    {0xC178, Kind::kFx3, "/ZLVK06.img", nullptr, true},
    {0xC183, Kind::kFx3, "/ZLVK07.img", nullptr, true},
    {0xC224, Kind::kFx3, "/ZLVK09.img", nullptr, true},
    {0xC247, Kind::kFx3, "/ZLVK11.img", nullptr, true},
    {0xC268, Kind::kFx3, "/ZLVN12.img", nullptr, true},
    {0xC290, Kind::kFx3, "/ZLVK12.img", nullptr, true},
    {0xC294, Kind::kFx3, "/ZLVN08.img", nullptr, true},
    {0xC367, Kind::kFx3, "/ZLVK13.img", nullptr, true},
    {0xC369, Kind::kFx3, "/ZLVK16.img", nullptr, true},
    {0xC411, Kind::kFx3, "/ZLVN02.img", nullptr, true},
    {0xC413, Kind::kFx3, "/ZLVN03.img", nullptr, true},
    {0xC550, Kind::kFx3, "/ZLVN09.img", nullptr, true},
    {0xC600, Kind::kFx3, "/ZLVN01.img", nullptr, true},
    {0x0259, Kind::kFx2, "/ZLVS01.HEX", nullptr, true},
    {0x0920, Kind::kFx2, "/ZLVU.HEX", nullptr, true},
    {0x0930, Kind::kFx2, "/zlvu06.HEX", nullptr, true},
    {0x0940, Kind::kFx2, "/ZLVU09.HEX", nullptr, true},
    {0x1000, Kind::kFx2, "/ZLVL07.HEX", nullptr, true},
    {0x1100, Kind::kFx2, "/ZLVL08.HEX", nullptr, true},
    {0x1200, Kind::kFx2, "/ZLVL09.HEX", nullptr, true},
    {0x1500, Kind::kFx2, "/ZLVL10.HEX", nullptr, true},
    {0x1620, Kind::kFx2, "/ZLVA13.HEX", nullptr, true},
    {0x1622, Kind::kFx2, "/ZLVA03.HEX", nullptr, true},
    {0x1630, Kind::kFx2, "/ZLVA04.HEX", nullptr, true},
    {0x1632, Kind::kFx2, "/ZLVA04.HEX", nullptr, true},
    {0x1650, Kind::kFx2, "/ZLVA05.HEX", nullptr, true},
    {0x2850, Kind::kFx2, "/ZLVL17.HEX", nullptr, true},
    {0x2970, Kind::kFx2, "/ZLVL15.HEX", nullptr, true},
    {0x4022, Kind::kFx2, "/ZLVL02.HEX", nullptr, true},
    {0x6000, Kind::kFx2, "/ZLVS02.HEX", nullptr, true},
    {0x6002, Kind::kFx2, "/ZLVL04.HEX", nullptr, true},
    {0x6004, Kind::kFx2, "/ZLVL03.HEX", nullptr, true},
    {0x6740, Kind::kFx2, "/ZLVL12.HEX", nullptr, true},
    {0x6940, Kind::kFx2, "/ZLVL13.HEX", nullptr, true},
    {0x6952, Kind::kFx2, "/ZLVA08.HEX", nullptr, true},
    {0x8140, Kind::kFx2, "/ZLVL14.HEX", nullptr, true},
    {0x8300, Kind::kFx2, "/ZLVL05.HEX", nullptr, true},
    {0x8301, Kind::kFx2, "/ZLVL05.HEX", nullptr, true},
    {0x8310, Kind::kFx2, "/ZLVA01.HEX", nullptr, true},
    {0x8320, Kind::kFx2, "/ZLVA14.HEX", nullptr, true},
    {0x8322, Kind::kFx2, "/ZLVA10.HEX", nullptr, true},
    {0x8613, Kind::kFx2, "/ZLVS08.HEX", nullptr, true},
    {0x9000, Kind::kFx2, "/ZLVA02.HEX", nullptr, true},
    {0xA814, Kind::kFx2, "/ZLVA09.HEX", nullptr, true},
    {0x0901, Kind::kFx2Pair, "/ZLVU10.HEX", "/ZLVL01.HEX", true},
    {0x296C, Kind::kFx2Pair, "/ZLVU10.HEX", "/ZLVL01.HEX", true},
    {0x6950, Kind::kFx2, "/ZLVA15.HEX", nullptr, false},
    {0x8303, Kind::kFx2, "/ZLVL06.HEX", nullptr, false},
};

constexpr uint16_t kLoaderVendors[] = {0x1618, 0x16C0};

bool AcceptedVendor(uint32_t vid) {
  for (uint16_t v : kLoaderVendors)
    if (v == vid) return true;
  return false;
}

const Loader* FindLoader(uint32_t pid, bool builtinForm) {
  for (const Loader& l : kLoaders) {
    if (l.pid == pid && (l.builtin || !builtinForm)) return &l;
  }
  return nullptr;
}

size_t LongestFileName() {
  size_t n = 0;
  for (const Loader& l : kLoaders) {
    n = std::max(n, strlen(l.name));
    if (l.second != nullptr) n = std::max(n, strlen(l.second));
  }
  return n;
}

bool HasBuiltinImage(const char* name, bool fx3) {
  const ZlvFirmwareImage* img = ZlvFindFirmware(name);
  return img != nullptr && (fx3 ? img->data != nullptr : img->lines != nullptr);
}

// The constant-data forms serve a listed id only when the build embedded its
// images; otherwise they say so and leave the device alone.
bool HasBuiltinImages(const Loader& l, const char* function) {
  bool ok = HasBuiltinImage(l.name, l.kind == Kind::kFx3) &&
            (l.second == nullptr || HasBuiltinImage(l.second, false));
  if (!ok) {
    ZlvLog(4, "ZELVIC", function, "No built-in firmware for product id 0x%04x, device left alone", l.pid);
  }
  return ok;
}

// One image: from `directory` when given, else the built-in one.
void DownloadImage(libusb_device_handle* h, const char* name, bool fx3, const char* directory) {
  if (directory != nullptr) {
    char path[kPathSize];
    snprintf(path, sizeof path, "%s%s", directory, name);
    if (fx3) {
      fx3_usbboot_download(h, path);
    } else {
      fx2_ram_download(h, path, 1);
    }
    return;
  }
  const ZlvFirmwareImage* img = ZlvFindFirmware(name);
  if (img == nullptr) return;
  if (fx3) {
    fx3_usbboot_download_Array(h, img->data, static_cast<int>(img->length));
  } else {
    fx2_ram_download_Array(h, img->lines, 1);
  }
}

// The downloads report their own failures; the selection goes on regardless.
void Download(libusb_device_handle* h, const Loader& l, const char* directory) {
  DownloadImage(h, l.name, l.kind == Kind::kFx3, directory);
  if (l.second == nullptr) return;
  zlvtime::SleepMs(kLoaderPauseMs);
  DownloadImage(h, l.second, false, directory);
}

// A camera that an open device record drives may share a loader id (0x8301);
// downloading into it would reset a camera in use.
bool HeldByOpenRecord(libusb_device* dev) {
  for (const DeviceRecord& r : cydev) {
    if (r.dev == dev && (r.isopen != 0 || r.Handle() != nullptr)) return true;
  }
  return false;
}

// Serves the first listed loader device on the bus; 0 when one was served.
int ServeFirstLoader(const char* directory, const char* function) {
  // Reference-counted: keeps the default context alive for this call whether
  // or not the library's resources are initialised.
  if (libusb_init(nullptr) != 0) return -1;
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(nullptr, &list);
  int result = -1;
  for (ssize_t i = 0; i < count && result != 0; i++) {
    libusb_device* dev = list[i];
    libusb_device_descriptor desc;
    if (libusb_get_device_descriptor(dev, &desc) != 0 || !AcceptedVendor(desc.idVendor)) continue;
    const Loader* l = FindLoader(desc.idProduct, directory == nullptr);
    if (l == nullptr) continue;
    if (directory == nullptr && !HasBuiltinImages(*l, function)) continue;
    if (HeldByOpenRecord(dev)) {
      ZlvLog(4, "ZELVIC", function, "Device 0x%04x is an open camera, not loaded", l->pid);
      continue;
    }
    libusb_device_handle* h = nullptr;
    if (libusb_open(dev, &h) != 0) continue;
    libusb_kernel_driver_active(h, 0);
    libusb_claim_interface(h, 0);
    Download(h, *l, directory);
    libusb_release_interface(h, 0);
    libusb_close(h);
    result = 0;
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  libusb_exit(nullptr);
  return result;
}
}  // namespace

std::vector<std::pair<uint16_t, uint16_t>> LoaderIds() {
  std::vector<std::pair<uint16_t, uint16_t>> ids;
  for (uint16_t vid : kLoaderVendors)
    for (const Loader& l : kLoaders) ids.emplace_back(vid, l.pid);
  return ids;
}

extern "C" ZELVIC_EXPORT int OSXInitZELVICFirmwareArray(void) {
  return ServeFirstLoader(nullptr, "OSXInitZELVICFirmwareArray");
}

extern "C" ZELVIC_EXPORT int OSXInitZELVICFirmware(const char* directory) {
  if (directory == nullptr) {
    ZlvLog(4, "ZELVIC", "OSXInitZELVICFirmware", "Error: No firmware directory");
    return -1;
  }
  // Every file name must fit behind the directory, terminator included.
  if (strnlen(directory, kPathSize) + LongestFileName() >= kPathSize) {
    ZlvLog(4, "ZELVIC", "OSXInitZELVICFirmware", "Error: Firmware directory path too long");
    return -1;
  }
  return ServeFirstLoader(directory, "OSXInitZELVICFirmware");
}

extern "C" ZELVIC_EXPORT int OSXInitZELVICAndroidFirmwareArray(uint32_t vid, uint32_t pid, void* handle) {
  if (!AcceptedVendor(vid)) return -1;
  const Loader* l = FindLoader(pid, true);
  if (l == nullptr || handle == nullptr) return -1;
  if (!HasBuiltinImages(*l, "OSXInitZELVICAndroidFirmwareArray")) return -1;
  libusb_device_handle* h = static_cast<libusb_device_handle*>(handle);
  libusb_kernel_driver_active(h, 0);
  libusb_claim_interface(h, 0);
  Download(h, *l, nullptr);
  libusb_close(h);
  return 0;
}
