// Which devices are cameras, which camera type each is, and the serial
// suffix of the id string.
#include <cstdio>
#include <cstring>

#include "ZELVIC.h"
#include "ZELVIC_identity.h"
#include "ZLVBASE.h"
#include "ZLVLOG.h"

namespace {

// Accepted (vendor, product) pairs, in table order; the unused rows are zero.
struct UsbId {
  uint16_t vid;
  uint16_t pid;
};
constexpr UsbId kAccept[] = {
    {0x1618, 0x0921}, {0x1618, 0x8311}, {0x1618, 0x6741}, {0x1618, 0x6941}, {0x1618, 0x6005}, {0x1618, 0x1001},
    {0x1618, 0x1201}, {0x1618, 0x8301}, {0x1618, 0x6003}, {0x1618, 0x1111}, {0x1618, 0x8141}, {0x1618, 0x2851},
    {0x1618, 0x025A}, {0x1618, 0x6001}, {0x1618, 0x0931}, {0x1618, 0x1611}, {0x16C0, 0x296D}, {0x1618, 0x4023},
    {0x16C0, 0x2971}, {0x1618, 0xA618}, {0x1618, 0x1501}, {0x1618, 0x1651}, {0x1618, 0x8321}, {0x1618, 0x1621},
    {0x1618, 0x1671}, {0x1618, 0x8303}, {0x1618, 0x1631}, {0x1618, 0x2951}, {0x04B4, 0x00F1}, {0x1618, 0x296D},
    {0x1618, 0x0941}, {0x1618, 0x0175}, {0x1618, 0x8323}, {0x1618, 0x0179}, {0x1618, 0x1623}, {0x1618, 0x0237},
    {0x1618, 0x0186}, {0x1618, 0x6953}, {0x04B4, 0x8614}, {0x1618, 0x1601}, {0x1618, 0x1633}, {0x1618, 0x4201},
    {0x1618, 0x0225}, {0x1618, 0xC175}, {0x1618, 0x0291}, {0x1618, 0xC179}, {0x1618, 0xC225}, {0x1618, 0xC291},
    {0x1618, 0xC164}, {0x1618, 0xC166}, {0x1618, 0xC368}, {0x1618, 0xC184}, {0x04B4, 0x8614}, {0x1618, 0xF368},
    {0x1618, 0xA815}, {0x1618, 0x5301}, {0x1618, 0x1633}, {0x1618, 0xC248}, {0x1618, 0xC168}, {0x1618, 0xC129},
    {0x1618, 0x9001}, {0x1618, 0x4041}, {0x1618, 0xC295}, {0x1618, 0x2021}, {0x1618, 0xC551}, {0x1618, 0x4203},
    {0x1618, 0x6061}, {0x1618, 0xC412}, {0x1618, 0xC601}, {0x1618, 0x0205}, {0x1618, 0xC414}, {0x1618, 0xC36A},
    {0x1618, 0xC269}, {0x1618, 0x0411}, {0x1618, 0x0433}, {0x1618, 0x0343},
};
static_assert(sizeof(kAccept) / sizeof(kAccept[0]) == 76, "76 accepted ids");

struct PidType {
  uint16_t pid;
  int32_t type;
};
// Product ids that name one camera type.
constexpr PidType kDirect[] = {
    {0x0237, 4031}, {0x025A, 60},   {0x0941, 3016}, {0x1001, 893},  {0x1111, 894},  {0x1201, 613},
    {0x1501, 898},  {0x1601, 16},   {0x1611, 361},  {0x1621, 901},  {0x1623, 901},  {0x1631, 906},
    {0x1633, 906},  {0x1651, 899},  {0x1671, 902},  {0x2851, 220},  {0x2951, 907},  {0x296D, 2001},
    {0x2971, 221},  {0x4023, 70},   {0x4201, 4036}, {0x5301, 4046}, {0x6001, 400},  {0x6003, 453},
    {0x6005, 891},  {0x6741, 895},  {0x6941, 896},  {0x6953, 916},  {0x8141, 897},  {0x8301, 892},
    {0x8303, 905},  {0x8311, 890},  {0x8321, 900},  {0x8323, 900},  {0x8614, 9009}, {0x9001, 930},
    {0xA618, 1001}, {0xA815, 903},
};
// Product ids of the USB3 and new-generation lines: the line code for the model read.
constexpr PidType kUsb3Line[] = {
    {0x0175, 4000}, {0x0179, 4006}, {0x0186, 4012}, {0x0205, 4064}, {0x0225, 4018}, {0x0291, 4024},
    {0x0343, 4070}, {0x0411, 4068}, {0x0433, 4069}, {0x2021, 4055}, {0x4041, 4056}, {0x4203, 4058},
    {0x6061, 4059}, {0xC129, 4052}, {0xC164, 4037}, {0xC166, 4040}, {0xC168, 4050}, {0xC175, 4003},
    {0xC179, 4009}, {0xC184, 4044}, {0xC225, 4021}, {0xC248, 4047}, {0xC269, 4067}, {0xC291, 4027},
    {0xC295, 4054}, {0xC368, 4042}, {0xC36A, 4066}, {0xC412, 4060}, {0xC414, 4065}, {0xC551, 4057},
    {0xC601, 4061},
};

template <size_t N>
const PidType* FindPid(const PidType (&table)[N], uint16_t pid) {
  for (const PidType& e : table)
    if (e.pid == pid) return &e;
  return nullptr;
}

libusb_device_handle* H(void* handle) { return static_cast<libusb_device_handle*>(handle); }

int32_t Usb2Type(void* handle, uint16_t pid) {
  uint8_t block[16];
  if (!ReadIdentityBlock(handle, 0, 0x10, 2000, block)) return -1;
  const int s = block[0], c = block[1];
  if (pid == 0x0921) {
    if (s == 1) return 3001;
    if (s == 6 && c == 0) return 3002;
    if (s == 6 && c == 1) return 3003;
    if (s == 5 && c == 1) return 3011;
    if (s == 5 && c == 0) return 3014;
    if (s == 2 && c == 1) return 3015;
    if (s == 9) return 3012;
    if (s == 22) return 3008;
    return -1;
  }
  if (s == 7) return 3013;
  if (s == 6 && c == 0) return 3009;
  if (s == 6 && c == 1) return 3010;
  return -1;
}

}  // namespace

bool IsAcceptedCamera(uint16_t vid, uint16_t pid) {
  for (const UsbId& e : kAccept)
    if (e.vid == vid && e.pid == pid) return true;
  return false;
}

std::vector<std::pair<uint16_t, uint16_t>> AcceptedCameraIds() {
  std::vector<std::pair<uint16_t, uint16_t>> ids;
  for (const UsbId& e : kAccept) ids.emplace_back(e.vid, e.pid);
  return ids;
}

bool ReadIdentityBlock(void* handle, uint16_t value, uint16_t index, unsigned timeout, uint8_t block[16]) {
  if (handle == nullptr) return false;
  memset(block, 0, 16);
  return libusb_control_transfer(H(handle), 0xC0, 0xCA, value, index, block, 16, timeout) == 16;
}

int32_t ZLVTSeriesMatchRule(int mainseries, uint8_t subtype, uint8_t color) {
  const int ms = mainseries, s = subtype;
  const bool mono = color == 0, colour = color == 1;
  if (ms == 4024 && mono) return 4026;
  if (ms == 4024 && colour) return 4025;
  if (ms == 4000 && mono) return 4001;
  if (ms == 4000 && colour) return 4002;
  if (ms == 4018 && colour) return 4019;
  if (ms == 4006 && s == 0 && mono) return 4008;
  if (ms == 4006 && s == 0 && colour) return 4007;
  if (ms == 4012 && colour) return 4013;
  if (ms == 4003 && mono) return 4004;
  if (ms == 4003 && colour) return 4005;
  if (ms == 4009 && s == 1 && mono) return 4049;
  if (ms == 4009 && s == 0 && mono) return 4010;
  if (ms == 4009 && s == 0 && colour) return 4011;
  if (ms == 4021 && colour) return 4023;
  if (ms == 4027 && colour) return 4029;
  if (ms == 4027 && mono) return 4028;
  if (ms == 4037 && colour) return 4039;
  if (ms == 4037 && mono) return 4038;
  if (ms == 4040 && colour) return 4041;
  if (ms == 4042) return 4043;
  if (ms == 4066) return 4066;
  if (ms == 4047 && colour) return 4048;
  if (ms == 4050) return 4051;
  if (ms == 4044 && colour) return 4045;
  if (ms == 4044 && mono) return 4044;
  if (ms == 4052) return 4053;
  if ((ms >= 4054 && ms <= 4060) || ms == 4065) return ms;
  if (ms == 4061 && mono) return 4063;
  if (ms == 4061 && colour) return 4062;
  if (ms == 4064 || (ms >= 4067 && ms <= 4070)) return ms;
  return 4001;
}

int32_t ZLVTSeriesMatch(void* handle, int mainseries) {
  uint8_t block[16];
  if (!ReadIdentityBlock(handle, 0, 8, 2000, block)) return -1;
  ZlvLog(4, "ZELVIC", "ZLVTSeriesMatch", "ZLVTSeriesMatch|mainseries = %d", mainseries);
  ZlvLog(4, "ZELVIC", "ZLVTSeriesMatch", "ZLVTSeriesMatch|color = %d", block[1]);
  return ZLVTSeriesMatchRule(mainseries, block[0], block[1]);
}

int32_t ZELVICSeriesMatch(int index, void* handle) {
  if (index < 0 || index >= ZELVIC_MAX_DEVICES) return -1;
  const uint16_t pid = cydev[index].pid;
  ZlvLog(4, "ZELVIC", "ZELVICSeriesMatch", "current pid is 0x%x", pid);
  if (const PidType* d = FindPid(kDirect, pid)) return d->type;
  if (const PidType* l = FindPid(kUsb3Line, pid)) return ZLVTSeriesMatch(handle, l->type);
  if (pid == 0x0921 || pid == 0x0931) return Usb2Type(handle, pid);
  ZlvLog(4, "ZELVIC", "ZELVICSeriesMatch", "DeviceType Unknown,current pid is 0x%x", pid);
  return -1;
}

void SerialSuffix(const uint8_t block[16], char out[18]) {
  // Each byte is printed at its own index, so later bytes overwrite the tail
  // of earlier ones: the first hex digit of bytes 0-14, then all of byte 15.
  char work[32] = {0};
  for (int i = 0; i < 16; i++) snprintf(work + i, sizeof work - i, "%x", block[i]);
  memcpy(out, work, 18);
  out[17] = 0;
}

void TopologySuffix(libusb_device* dev, char out[32]) {
  out[0] = 0;
  uint8_t ports[10];
  int n = dev != nullptr ? libusb_get_port_numbers(dev, ports, 10) : -1;
  if (n >= 0) {
    size_t len = static_cast<size_t>(snprintf(out, 32, "%02x", libusb_get_bus_number(dev)));
    for (int i = 0; i < n && len + 2 < 32; i++) len += snprintf(out + len, 32 - len, "%02x", ports[i]);
  }
  while (strlen(out) <= 15) strcat(out, "XX");
}

int32_t GetIdFromUSBCam(void* handle, char* id) {
  ZlvLog(4, "ZELVIC", "GetIdFromUSBCam", "GetIdFromUSBCam");
  if (handle == nullptr || id == nullptr) return -1;
  int idx = zelvic_handle2index(handle);
  ZLVBASE* cam = idx >= 0 ? cydev[idx].camera : nullptr;
  const bool libusbcam = cam != nullptr && cam->usbtype == 3;
  int32_t result = -1;
  char suffix[32] = {0};
  if (libusbcam) {
    uint8_t block[16] = {0};
    result = libusb_control_transfer(H(handle), 0xC0, 0xCA, 0x10, 0x10, block, 16, 20);
    if (result == 16) {
      SerialSuffix(block, suffix);
      ZlvLog(4, "ZELVIC", "GetIdFromUSBCam", "str = %s", suffix);
    } else {
      TopologySuffix(libusb_get_device(H(handle)), suffix);
    }
  }
  id[16] = 0;
  strncat(id, suffix, 63 - strlen(id));
  if (result == 16) ZlvLog(4, "ZELVIC", "GetIdFromUSBCam", "id = %s", id);
  return result;
}
