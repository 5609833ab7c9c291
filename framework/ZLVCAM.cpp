#include "ZLVCAM.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ZLVBASE.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"

namespace {
constexpr unsigned kCtrlTimeoutMs = 3000;
constexpr unsigned kNoTimeout = 0;
// Longest single wait for frame data; the read goes on after it.
constexpr unsigned kBlockWaitMs = 250;

// USB3 and new-generation cameras: a failed control request resets them.
constexpr uint16_t kResetPids[] = {0xC184, 0xC175, 0xC168, 0x007D, 0xC248, 0xC166, 0xC164, 0xC129, 0xC368, 0xC179,
                                   0xC225, 0xC291, 0xC551, 0x2021, 0x4201, 0x6061, 0x4203, 0xC601, 0xC412, 0xC462,
                                   0xC414, 0xC269, 0x0205, 0xC36A, 0x4041, 0x0411, 0x0433, 0x0343};

libusb_device_handle* H(void* handle) { return static_cast<libusb_device_handle*>(handle); }
}  // namespace

ZLVCAM::ZLVCAM() = default;

ZLVCAM::~ZLVCAM() = default;

void ZLVCAM::RemovalNotice(void* handle) {
  // A handle of no record is treated as present: nobody to notify.
  if (ZlvRecordId(handle) == nullptr) return;
  ZLVBASE* cam = ZlvCameraOf(handle);
  if (cam != nullptr) cam->flagquit = 1;
  ZlvAnnounceRemoval(handle);
}

int32_t ZLVCAM::ControlRequest(void* handle, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                               uint8_t* data, uint16_t length, unsigned timeoutMs, bool okOnEmpty,
                               const char* function) {
  std::lock_guard<ZlvPosixMutex> lock(usbmutex);
  const int n = libusb_control_transfer(H(handle), requestType, request, value, index, data, length, timeoutMs);
  if (n == static_cast<int>(length)) return 0;
  const bool read = (requestType & LIBUSB_ENDPOINT_IN) != 0;
  ZlvLog(4, "ZLVCAM", function, "%s Transfer Error CODE=%d ", read ? "RXD" : "TXD", n);
  int32_t r;
  if (n == 0) {
    r = okOnEmpty ? 0 : -1;
  } else if (n == LIBUSB_ERROR_PIPE) {
    r = -1;
  } else {
    r = vendErroeRecovery(handle);
  }
  return read ? -1 : r;
}

int32_t ZLVCAM::vendTXD(void* handle, uint8_t request, uint8_t* data, uint16_t length) {
  ZlvLog(4, "ZLVCAM", "vendTXD", "req:0x%x", request);
  if (usbtype != 3) return 0;
  return ControlRequest(handle, 0x40, request, 0, 0, data, length, kCtrlTimeoutMs, true, "vendTXD_Ex");
}

int32_t ZLVCAM::vendRXD(void* handle, uint8_t request, uint8_t* buffer, uint16_t length) {
  ZlvLog(4, "ZLVCAM", "vendRXD", "VendRequest %x", request);
  if (usbtype != 3) return 0;
  return ControlRequest(handle, 0xC0, request, 0, 0, buffer, length, kNoTimeout, false, "vendRXD");
}

int32_t ZLVCAM::vendTXD_Ex(void* handle, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                           uint16_t length) {
  if (usbtype != 3) return -1;
  return ControlRequest(handle, 0x40, request, value, index, data, length, kNoTimeout, false, "vendTXD_Ex");
}

int32_t ZLVCAM::vendRXD_Ex(void* handle, uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer,
                           uint16_t length) {
  if (usbtype != 3) return 0;
  return ControlRequest(handle, 0xC0, request, value, index, buffer, length, kCtrlTimeoutMs, false, "vendRXD_Ex");
}

int32_t ZLVCAM::iTXD_Ex(void* handle, uint8_t* data, int32_t length, uint8_t endpoint) {
  ZlvLog(4, "ZLVCAM", "iTXD_Ex", "EndPoint %x Length %d", endpoint, length);
  if (usbtype != 3) return -1;
  if (length < 0 || (length > 0 && data == nullptr)) return -1;
  std::lock_guard<ZlvPosixMutex> lock(usbmutex);
  int transferred = 0;
  int r = libusb_bulk_transfer(H(handle), endpoint, data, length, &transferred, kCtrlTimeoutMs);
  ZlvLog(4, "ZLVCAM", "iTXD_Ex", "libusb_bulk_transfer ep %d length %d trasnfered length %d", endpoint, length,
         transferred);
  if (r == 0) return 0;
  ZlvLog(4, "ZLVCAM", "iTXD_Ex", "libusb_bulk_transfer iTXD_Ex");
  if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_NOT_FOUND) RemovalNotice(handle);
  return -1;
}

int32_t ZLVCAM::iRXD_Ex(void* handle, uint8_t* buffer, uint32_t length, uint8_t endpoint) {
  if (usbtype != 3) return -1;
  if (length > 0x7FFFFFFFu || (length > 0 && buffer == nullptr)) return -1;
  std::lock_guard<ZlvPosixMutex> lock(usbmutex);
  int transferred = 0;
  int r = libusb_bulk_transfer(H(handle), endpoint, buffer, static_cast<int>(length), &transferred, kNoTimeout);
  if (r == 0) return 0;
  ZlvLog(4, "ZLVCAM", "iRXD_Ex", "Error CODE=%d", r);
  if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_NOT_FOUND) RemovalNotice(handle);
  return -1;
}

int32_t ZLVCAM::readUSB2B(void* handle, uint8_t* buffer, uint32_t p_size, uint32_t p_num, uint32_t* position,
                          uint32_t /*ignored*/) {
  uint32_t dummy = 0;
  if (position == nullptr) position = &dummy;
  __atomic_store_n(position, 0u, __ATOMIC_RELAXED);
  ZlvLog(4, "ZLVCAM", "readUSB2B", "readUSB2B p_size=%d p_num=%d", p_size, p_num);
  // The frame must fit the 32-bit sizes the drivers keep their buffers in.
  if (p_num > 0 && (buffer == nullptr || p_size == 0 || p_size > 0x7FFFFFFFu ||
                    static_cast<uint64_t>(p_size) * p_num > 0xFFFFFFFFull)) {
    ZlvLog(4, "ZLVCAM", "readUSB2B", "ERROR libusb_bulk_transfer readUSB2B");
    ZlvLog(4, "ZLVCAM", "readUSB2B", "Finished");
    return -1;
  }
  uint8_t* block = p_num > 0 ? static_cast<uint8_t*>(calloc(1, p_size)) : nullptr;
  if (p_num > 0 && block == nullptr) {
    ZlvLog(4, "ZLVCAM", "readUSB2B", "ERROR libusb_bulk_transfer readUSB2B");
    ZlvLog(4, "ZLVCAM", "readUSB2B", "Finished");
    return -1;
  }
  // A camera that stops sending must not hold the read for ever: each wait
  // for data is bounded and repeated, keeping what arrived, while the read is
  // not cancelled, the camera is there and the SDK's frame limit is not reached.
  const ZLVBASE* camera = dynamic_cast<const ZLVBASE*>(this);
  const double deadline = zlvtime::NowMs() + kZlvFrameLimitMs;
  auto fill = [&]() {
    uint32_t got = 0;
    while (got < p_size) {
      if ((camera != nullptr && camera->flagquit != 0) || ZlvRecordRemoved(handle) || zlvtime::NowMs() > deadline)
        return false;
      int transferred = 0;
      const int r = libusb_bulk_transfer(H(handle), epbulkin, block + got, static_cast<int>(p_size - got),
                                         &transferred, kBlockWaitMs);
      if (transferred > 0) got += static_cast<uint32_t>(transferred);
      if (r == LIBUSB_ERROR_TIMEOUT) continue;
      if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_NOT_FOUND) RemovalNotice(handle);
      // A block that ended short would pass the previous block's bytes on as this one's.
      if (r != 0 || got < p_size) return false;
    }
    return true;
  };
  for (uint32_t i = 0; i < p_num; i++) {
    ZlvLog(4, "ZLVCAM", "readUSB2B", "i=%d", i);
    if (usbtype == 3 && !fill()) {
      free(block);
      ZlvLog(4, "ZLVCAM", "readUSB2B", "ERROR libusb_bulk_transfer readUSB2B");
      ZlvLog(4, "ZLVCAM", "readUSB2B", "Finished");
      return -1;
    }
    memcpy(buffer + static_cast<uint64_t>(i) * p_size, block, p_size);
    __atomic_store_n(position, i, __ATOMIC_RELAXED);
  }
  __atomic_store_n(position, p_num, __ATOMIC_RELAXED);
  free(block);
  ZlvLog(4, "ZLVCAM", "readUSB2B", "Finished");
  return 0;
}

int32_t ZLVCAM::vendErroeRecovery(void* handle) {
  int32_t result = -1;
  if (usbtype == 3 && handle != nullptr) {
    libusb_device_descriptor desc{};
    libusb_device* dev = libusb_get_device(H(handle));
    if (dev != nullptr && libusb_get_device_descriptor(dev, &desc) == 0 && desc.idVendor == 0x1618) {
      for (uint16_t pid : kResetPids) {
        if (pid != desc.idProduct) continue;
        int r = libusb_reset_device(H(handle));
        if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_NOT_FOUND) RemovalNotice(handle);
        result = 0;
        break;
      }
    }
  }
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|****************************************");
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|****************************************");
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|************vendErroeRecovery*************");
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|****************************************");
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|****************************************");
  return result;
}

int32_t ZLVCAM::openCamera(libusb_device* device, void** handle) {
  ZlvLog(4, "ZLVCAM", "openCamera", "openCamera");
  if (usbtype != 3) return 0;
  if (device == nullptr || handle == nullptr) {
    ZlvLog(4, "ZLVCAM", "openCamera", "zelvic_device is illegal");
    return -1;
  }
  libusb_device_handle* h = nullptr;
  int r = libusb_open(device, &h);
  if (r != 0) {
    ZlvLog(4, "ZLVCAM", "openCamera", "libusb_open failed %s", libusb_error_name(r));
    return -1;
  }
  libusb_detach_kernel_driver(h, 0);
  r = libusb_claim_interface(h, 0);
  if (r != 0) {
    // Without interface 0 no transfer would work: report the failure.
    ZlvLog(4, "ZLVCAM", "openCamera", "libusb_claim_interface failed %s", libusb_error_name(r));
    libusb_attach_kernel_driver(h, 0);
    libusb_close(h);
    return -1;
  }
  *handle = h;
  return 0;
}

void ZLVCAM::closeCamera(void* handle) {
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|closeCamera");
  if (usbtype != 3 || handle == nullptr) return;
  // The device of a removed camera is gone: no driver to attach, no interface
  // to release; only the handle itself is freed.
  if (!ZlvRecordRemoved(handle)) {
    libusb_attach_kernel_driver(H(handle), 0);
    libusb_release_interface(H(handle), 0);
  }
  libusb_close(H(handle));
}

int32_t ZLVCAM::beginVideo(void* handle) {
  uint8_t b = 100;
  return vendTXD(handle, 0xB3, &b, 1);
}

int32_t ZLVCAM::ReadData_PCIE(void*, uint8_t*, uint32_t, uint8_t) {
  ZlvLog(4, "ZLVCAM", "ReadData_PCIE", "Begin");
  return -1;
}

int32_t ZLVCAM::WriteData_PCIE(void*, uint8_t*, uint32_t, uint8_t) {
  ZlvLog(4, "ZLVCAM", "WriteData_PCIE", "Begin");
  return -1;
}

int32_t ZLVCAM::ZLVTreadUSB2B(void*, uint8_t*, uint32_t, uint32_t p_size) {
  ZlvLog(4, "ZLVCAM", "ZLVTreadUSB2B", "ZLVTreadUSB2B p_size=%d", p_size);
  return 0;
}

int32_t ZLVCAM::ResetUSBPipe(void*) {
  ZlvLog(4, "ZLVCAM", "ResetUSBPipe", "Start");
  return 0;
}
