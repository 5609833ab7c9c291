// USB I/O root of every camera object: endpoints, the connection kind that
// gates all I/O, the per-camera I/O mutex, the synchronous transfer
// primitives, the register-block and command packets, temperature
// conversions and the sample byte-order routines.
#pragma once
#include <libusb.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "ZLVLOG.h"

// A POSIX mutex with default attributes, where a class layout fixes one,
// that std::lock_guard holds like the library's other locks.
class ZlvPosixMutex {
 public:
  ZlvPosixMutex() = default;
  ~ZlvPosixMutex() { pthread_mutex_destroy(&m_); }
  ZlvPosixMutex(const ZlvPosixMutex&) = delete;
  ZlvPosixMutex& operator=(const ZlvPosixMutex&) = delete;
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_ = PTHREAD_MUTEX_INITIALIZER;
};
static_assert(sizeof(ZlvPosixMutex) == sizeof(pthread_mutex_t), "laid out as the POSIX mutex it holds");

// 44-byte CCD register block; serialised big-endian into the 64-byte 0xB5 packet.
struct ccdreg {
  uint8_t GAIN;
  uint8_t OFFSET;
  uint32_t EXPTIME;
  uint8_t HBIN;
  uint8_t VBIN;
  uint16_t LineSize;
  uint16_t VericalSize;
  uint16_t SKIP_TOP;
  uint16_t SKIP_BOTTOM;
  uint16_t PKT15;
  uint16_t PKT19;
  uint8_t PKT22;
  uint8_t PKT32;
  uint8_t SPEED;
  uint8_t PKT35;
  uint8_t PKT36;
  uint8_t PKT37;
  uint8_t PKT38;
  uint8_t PKT42;
  uint8_t PKT46;
  uint16_t SKIP_PIX;
  uint8_t SHUTTER;
  uint8_t PKT52;
  uint8_t PKT58;
  uint16_t PKT29;
  uint8_t PKT63;
  uint8_t PKT53L;
  uint8_t PKT53H;
  uint8_t PKT57;
};
static_assert(sizeof(ccdreg) == 44, "ccdreg is a 44-byte block");

// 12-byte register set of the live-only CCD line.
struct TOBREG {
  uint16_t LineSize;   // packet bytes 7-8
  uint16_t Patch;      // packet bytes 17-18
  uint8_t PKT32;
  uint8_t PKT36;
  uint8_t PKT58;
  uint8_t SPEED;       // packet byte 33
  uint8_t PKT42;
  uint8_t PKT60;
  uint8_t PKT61;
  uint8_t PKT59;
};
static_assert(sizeof(TOBREG) == 12, "TOBREG is a 12-byte block");

// Status record of the low-level status requests (not interpreted).
struct lowlevelstatus {
  uint8_t raw[64];
};

inline uint8_t MSB(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
inline uint8_t LSB(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
inline uint8_t MSB3(uint32_t v) { return static_cast<uint8_t>(v >> 24); }
inline uint8_t MSB2(uint32_t v) { return static_cast<uint8_t>(v >> 16); }
inline uint8_t MSB1(uint32_t v) { return static_cast<uint8_t>(v >> 8); }
inline uint8_t MSB0(uint32_t v) { return static_cast<uint8_t>(v); }

class ZLVCAM {
 public:
  ZLVCAM();
  virtual ~ZLVCAM();
  ZLVCAM(const ZLVCAM&) = delete;
  ZLVCAM& operator=(const ZLVCAM&) = delete;

  // --- synchronous transfers ---
  int32_t vendTXD(void* handle, uint8_t request, uint8_t* data, uint16_t length);
  int32_t vendRXD(void* handle, uint8_t request, uint8_t* buffer, uint16_t length);
  int32_t vendTXD_Ex(void* handle, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                     uint16_t length);
  int32_t vendRXD_Ex(void* handle, uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer,
                     uint16_t length);
  int32_t iTXD_Ex(void* handle, uint8_t* data, int32_t length, uint8_t endpoint);
  int32_t iRXD_Ex(void* handle, uint8_t* buffer, uint32_t length, uint8_t endpoint);
  int32_t readUSB2B(void* handle, uint8_t* buffer, uint32_t p_size, uint32_t p_num, uint32_t* position,
                    uint32_t ignored);
  int32_t vendErroeRecovery(void* handle);
  int32_t openCamera(libusb_device* device, void** handle);
  void closeCamera(void* handle);
  int32_t beginVideo(void* handle);
  int32_t ReadData_PCIE(void* handle, uint8_t* data, uint32_t length, uint8_t endpoint);
  int32_t WriteData_PCIE(void* handle, uint8_t* data, uint32_t length, uint8_t endpoint);
  int32_t ZLVTreadUSB2B(void* handle, uint8_t* buffer, uint32_t length, uint32_t p_size);
  int32_t ResetUSBPipe(void* handle);

  // --- CCD register-block packets ---
  int32_t sendRegisterZELVICNew(void* handle, struct ccdreg reg, uint32_t psize, uint32_t* totalp, uint32_t* patch);
  int32_t sendRegisterZELVICOld(void* handle, struct ccdreg reg, uint32_t psize, uint32_t* totalp, uint32_t* patch);
  int32_t sendRegisterTobrel(void* handle, TOBREG reg);

  // --- low-level command packets (request 0xD1) ---
  int32_t LowLevelA0(void* handle, uint8_t mode, uint16_t a, uint16_t b);
  int32_t LowLevelA1(void* handle, uint8_t v);
  int32_t LowLevelA2(void* handle, uint8_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e);
  int32_t LowLevelA3(void* handle, uint32_t us);
  int32_t LowLevelA4(void* handle, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f);
  int32_t LowLevelA4_EX(void* handle, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f,
                        uint16_t g, uint16_t h);
  int32_t LowLevelA5(void* handle, uint8_t v);
  int32_t LowLevelA6(void* handle, uint8_t v);
  int32_t LowLevelA7(void* handle, uint8_t v);
  int32_t LowLevelA8(void* handle, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f);
  int32_t LowLevelA9(void* handle, uint8_t v, uint32_t w);
  int32_t LowLevelB0(void* handle, uint8_t v);
  int32_t LowLevelAD(void* handle);
  int32_t LowLevelGetStatus(void* handle, lowlevelstatus* status);
  int32_t LowLevelGetDebugData(void* handle, lowlevelstatus* status);

  // --- interrupt channel ---
  int32_t sendInterrupt(void* handle, uint8_t length, uint8_t* data);
  int32_t sendForceStop(void* handle);
  int32_t setKM305FromInterrupt(void* handle, uint8_t pwm, uint8_t fan);
  int32_t setTobrelExp_INT(void* handle, uint32_t e);
  int32_t setTobrelLiveExp_INT(void* handle, uint16_t v);
  int32_t setTobrelGain_INT(void* handle, uint16_t v);
  int32_t setTobrelDigitalGain_INT(void* handle, uint8_t g);
  int32_t setDisableGuider_INT(void* handle);
  uint8_t getFromInterrupt(void* handle, uint8_t length, uint8_t* buffer);
  int16_t getKM305FromInterrupt(void* handle);

  // --- register requests ---
  int32_t WriteOrbinFPGA(void* handle, uint16_t reg, uint16_t value);
  void WriteOrbinCMOS(void* handle, uint16_t reg, uint16_t value);
  int32_t I2CTwoWrite(void* handle, uint16_t reg, uint16_t value);
  uint16_t I2CTwoRead(void* handle, uint16_t reg);
  int32_t getExpSetting(double t, uint32_t* n, int32_t* rows, double A, double B, double C, double D);

  // --- temperature conversions ---
  double RToDegree(double R);
  double mVToDegree(double mV);
  double DegreeToR(double T);
  double DegreeTomV(double T);
  double GetCCDTemp(void* handle);

  // --- sample byte order (in place, w*h samples) ---
  void SWIFT_MSBLSB16BITS(uint8_t* buffer, uint32_t w, uint32_t h);
  void SWIFT_MSBLSB12BITS(uint8_t* buffer, uint32_t w, uint32_t h);
  void SWIFT_MSBLSB14BITS(uint8_t* buffer, uint32_t w, uint32_t h);
  void ZLVU_SWIFT_MSBLSB12BITS(uint8_t* buffer, uint32_t w, uint32_t h);
  void ZLVU_SWIFT_MSBLSB14BITS(uint8_t* buffer, uint32_t w, uint32_t h);
  void ZLVU_SWIFT_8BitsTo16Bits(uint8_t* destination, uint8_t* source, uint32_t w, uint32_t h);
  int32_t ZLVU_DeNoise(uint8_t* image, uint32_t w, uint32_t h, double gain);

  // --- members, in declaration order ---
  struct ccdreg ccdreg{};
  TOBREG tobreg{};
  uint8_t epbulkin = 0x82;
  uint32_t intreadlen = 4;
  uint8_t epout = 0x01;
  uint32_t epintin = 0x81;
  uint32_t psize = 0;
  uint32_t totalp = 0;
  uint32_t patchnumber = 0;
  uint32_t readp = 0;
  uint8_t usbtype = 1;
  // Read by the cooler thread while a frame read sets them.
  std::atomic<uint8_t> ddrreading{0};
  std::atomic<uint8_t> usbreading{0};  // set by the CCD readers while a frame is read
  ZlvPosixMutex usbmutex;

 protected:
  // Removal notice after a transfer found the device gone: flag the record's
  // camera and tell the host (message 10001).
  void RemovalNotice(void* handle);
  // One control transfer of the four vendor requests under usbmutex (the
  // recovery after a failure runs with it held), its failure logged under
  // `function`. `okOnEmpty` tells whether "nothing
  // moved" counts as done (the writes without wValue do); a read that did not
  // fill its buffer is never reported as success, because its callers use the
  // buffer on 0.
  int32_t ControlRequest(void* handle, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                         uint8_t* data, uint16_t length, unsigned timeoutMs, bool okOnEmpty, const char* function);
  // Reads the cooler status block (thermistor value in bytes 1-2, PWM in
  // byte 3) from the interrupt IN endpoint; the outputs are set only on 0, so
  // a failed read is never taken for a reading.
  int32_t ReadCoolerStatus(void* handle, uint32_t length, int16_t* raw, uint8_t* pwm);
};
