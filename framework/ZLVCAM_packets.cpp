// The camera's command packets: the CCD register block (request 0xB5), the
// low-level command packets (request 0xD1), the interrupt channel and the
// single register requests. Multi-byte fields go out high byte first.
#include <cmath>
#include <cstring>

#include "ZLVCAM.h"
#include "ZLVSAT.h"

namespace {

constexpr uint8_t kRegisterBlockRequest = 0xB5;
constexpr uint8_t kLowLevelRequest = 0xD1;
constexpr uint32_t kRegisterPacketSize = 64;
constexpr uint32_t kDefaultBlockSize = 1024;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = MSB(v);
  p[1] = LSB(v);
}

void Put24(uint8_t* p, uint32_t v) {
  p[0] = MSB2(v);
  p[1] = MSB1(v);
  p[2] = MSB0(v);
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = MSB3(v);
  p[1] = MSB2(v);
  p[2] = MSB1(v);
  p[3] = MSB0(v);
}

// A field of a register set and the packet byte it starts at; a 16-bit
// field goes out high byte first.
template <class Reg>
struct ByteAt {
  uint8_t at;
  uint8_t Reg::*field;
};
template <class Reg>
struct WordAt {
  uint8_t at;
  uint16_t Reg::*field;
};

template <class Reg, size_t B, size_t W>
void PutFields(uint8_t* p, const Reg& reg, const ByteAt<Reg> (&bytes)[B], const WordAt<Reg> (&words)[W]) {
  for (const ByteAt<Reg>& f : bytes) p[f.at] = reg.*f.field;
  for (const WordAt<Reg>& f : words) Put16(p + f.at, reg.*f.field);
}

// The register block's fields that go out as they are, in both layouts.
constexpr ByteAt<ccdreg> kCcdBytes[] = {
    {0, &ccdreg::GAIN},   {1, &ccdreg::OFFSET}, {5, &ccdreg::HBIN},     {6, &ccdreg::VBIN},   {22, &ccdreg::PKT22},
    {32, &ccdreg::PKT32}, {33, &ccdreg::SPEED}, {35, &ccdreg::PKT35},   {36, &ccdreg::PKT36}, {37, &ccdreg::PKT37},
    {38, &ccdreg::PKT38}, {42, &ccdreg::PKT42}, {46, &ccdreg::PKT46},   {51, &ccdreg::SHUTTER},
    {52, &ccdreg::PKT52}, {57, &ccdreg::PKT57}, {58, &ccdreg::PKT58},   {63, &ccdreg::PKT63}};
constexpr WordAt<ccdreg> kCcdWords[] = {{7, &ccdreg::LineSize},    {9, &ccdreg::VericalSize}, {11, &ccdreg::SKIP_TOP},
                                        {13, &ccdreg::SKIP_BOTTOM}, {15, &ccdreg::PKT15},      {19, &ccdreg::PKT19},
                                        {29, &ccdreg::PKT29},       {47, &ccdreg::SKIP_PIX}};
// The live-only line's register set.
constexpr ByteAt<TOBREG> kTobrelBytes[] = {{32, &TOBREG::PKT32}, {36, &TOBREG::PKT36}, {58, &TOBREG::PKT58},
                                           {33, &TOBREG::SPEED}, {42, &TOBREG::PKT42}, {60, &TOBREG::PKT60},
                                           {61, &TOBREG::PKT61}, {59, &TOBREG::PKT59}};
constexpr WordAt<TOBREG> kTobrelWords[] = {{7, &TOBREG::LineSize}, {17, &TOBREG::Patch}};

// Fields shared by both register-block layouts.
void FillCcdPacket(uint8_t* p, const struct ccdreg& reg, uint32_t exptime, uint32_t patch) {
  PutFields(p, reg, kCcdBytes, kCcdWords);
  Put24(p + 2, exptime);
  Put16(p + 17, static_cast<uint16_t>(patch));
  p[53] = static_cast<uint8_t>((reg.PKT53L & 15) + 16 * reg.PKT53H);
}

}  // namespace

// --- CCD register-block packets ---

namespace {
// Shared by both senders: how the frame is cut into transfer blocks, then the
// packet, sent twice. The frame size is computed in 64 bits (a full 16-bit
// line size by a full 16-bit line count does not fit in 32), and a frame whose
// blocks could not be read into a 32-bit buffer is refused before anything is
// sent. The block size actually used is kept in `psize` so that the frame read
// that follows uses the same blocks as the packet announced.
int32_t SendRegisterBlock(ZLVCAM& cam, void* handle, const struct ccdreg& reg, uint32_t blocksize,
                          uint32_t* blocks, uint32_t* patch, bool oldLayout) {
  OutputDebugPrintf(4, oldLayout ? "ZELVIC|ZLVCAM|sendRegisterZELVICOld" : "ZELVIC|ZLVCAM|sendRegisterZELVICNew");
  uint8_t packet[kRegisterPacketSize] = {};
  if (blocksize == 0) blocksize = kDefaultBlockSize;
  const uint64_t frame = (static_cast<uint64_t>(reg.LineSize) * reg.VericalSize + reg.SKIP_PIX) * 2;
  uint64_t count = frame / blocksize;
  uint64_t padding = oldLayout ? 0 : 16;
  if (frame % blocksize != 0) {
    count++;
    const uint64_t spare = count * blocksize - frame;
    padding = oldLayout ? spare : spare / 2 + 16;
  }
  if (count * blocksize > 0xFFFFFFFFull) {
    ZlvLog(4, "ZLVCAM", "sendRegister", "frame of %llu bytes is too large", static_cast<unsigned long long>(frame));
    return -1;
  }
  cam.psize = blocksize;
  if (blocks != nullptr) *blocks = static_cast<uint32_t>(count);
  if (patch != nullptr) *patch = static_cast<uint32_t>(padding);

  uint32_t exptime = reg.EXPTIME;
  if (oldLayout && exptime == 0) exptime = 1;
  FillCcdPacket(packet, reg, exptime, static_cast<uint32_t>(padding));
  if (oldLayout) {
    packet[59] = MSB3(static_cast<uint32_t>(padding));
    packet[60] = MSB2(static_cast<uint32_t>(padding));
  }
  cam.vendTXD(handle, kRegisterBlockRequest, packet, kRegisterPacketSize);
  return cam.vendTXD(handle, kRegisterBlockRequest, packet, kRegisterPacketSize);
}
}  // namespace

int32_t ZLVCAM::sendRegisterZELVICNew(void* handle, struct ccdreg reg, uint32_t psize, uint32_t* totalp,
                                      uint32_t* patch) {
  return SendRegisterBlock(*this, handle, reg, psize, totalp, patch, false);
}

int32_t ZLVCAM::sendRegisterZELVICOld(void* handle, struct ccdreg reg, uint32_t psize, uint32_t* totalp,
                                      uint32_t* patch) {
  return SendRegisterBlock(*this, handle, reg, psize, totalp, patch, true);
}

int32_t ZLVCAM::sendRegisterTobrel(void* handle, TOBREG reg) {
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|sendRegisterTobrel");
  uint8_t packet[kRegisterPacketSize] = {};
  PutFields(packet, reg, kTobrelBytes, kTobrelWords);
  return vendTXD(handle, kRegisterBlockRequest, packet, kRegisterPacketSize);
}

// --- low-level command packets ---

namespace {
// 16-byte command packet: the code, then the arguments.
struct LowLevelPacket {
  explicit LowLevelPacket(uint8_t code) { bytes[0] = code; }
  uint8_t bytes[16] = {};
  int32_t Send(ZLVCAM& cam, void* handle) { return cam.vendTXD(handle, kLowLevelRequest, bytes, sizeof bytes); }
};

int32_t SendLowLevelByte(ZLVCAM& cam, void* handle, uint8_t code, uint8_t v) {
  LowLevelPacket p(code);
  p.bytes[1] = v;
  return p.Send(cam, handle);
}

int32_t SendLowLevelWords(ZLVCAM& cam, void* handle, uint8_t code, const uint16_t (&words)[6]) {
  LowLevelPacket p(code);
  for (size_t i = 0; i < 6; i++) Put16(p.bytes + 1 + 2 * i, words[i]);
  return p.Send(cam, handle);
}
}  // namespace

int32_t ZLVCAM::LowLevelA0(void* handle, uint8_t mode, uint16_t a, uint16_t b) {
  LowLevelPacket p(0xA0);
  p.bytes[1] = mode;
  Put16(p.bytes + 2, a);
  Put16(p.bytes + 4, b);
  int32_t ret = p.Send(*this, handle);
  ZlvLog(4, "ZLVCAM", "LowLevelA0", "ret %d", ret);
  return ret;
}

int32_t ZLVCAM::LowLevelA1(void* handle, uint8_t v) { return SendLowLevelByte(*this, handle, 0xA1, v); }

int32_t ZLVCAM::LowLevelA2(void* handle, uint8_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e) {
  LowLevelPacket p(0xA2);
  p.bytes[1] = a;
  Put16(p.bytes + 2, b);
  Put16(p.bytes + 4, c);
  Put16(p.bytes + 6, d);
  Put16(p.bytes + 8, e);
  return p.Send(*this, handle);
}

int32_t ZLVCAM::LowLevelA3(void* handle, uint32_t us) {
  LowLevelPacket p(0xA3);
  Put32(p.bytes + 1, us);
  return p.Send(*this, handle);
}

int32_t ZLVCAM::LowLevelA4(void* handle, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f) {
  return SendLowLevelWords(*this, handle, 0xA4, {a, b, c, d, e, f});
}

int32_t ZLVCAM::LowLevelA4_EX(void* handle, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f,
                              uint16_t g, uint16_t h) {
  uint8_t packet[32] = {0xA4};
  const uint16_t words[] = {a, b, c, d, e, f, g, h};
  for (size_t i = 0; i < 8; i++) Put16(packet + 1 + 2 * i, words[i]);
  return vendTXD(handle, kLowLevelRequest, packet, sizeof packet);
}

int32_t ZLVCAM::LowLevelA5(void* handle, uint8_t v) { return SendLowLevelByte(*this, handle, 0xA5, v); }

int32_t ZLVCAM::LowLevelA6(void* handle, uint8_t v) {
  int32_t ret = SendLowLevelByte(*this, handle, 0xA6, v);
  ZlvLog(4, "ZLVCAM", "LowLevelA6", "ret %d", ret);
  return ret;
}

int32_t ZLVCAM::LowLevelA7(void* handle, uint8_t v) { return SendLowLevelByte(*this, handle, 0xA7, v); }

int32_t ZLVCAM::LowLevelA8(void* handle, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f) {
  return SendLowLevelWords(*this, handle, 0xA8, {a, b, c, d, e, f});
}

int32_t ZLVCAM::LowLevelA9(void* handle, uint8_t v, uint32_t w) {
  LowLevelPacket p(0xA9);
  p.bytes[1] = v;
  Put32(p.bytes + 2, w);
  return p.Send(*this, handle);
}

int32_t ZLVCAM::LowLevelB0(void* handle, uint8_t v) { return SendLowLevelByte(*this, handle, 0xB0, v); }

int32_t ZLVCAM::LowLevelAD(void*) { return 0; }

// The status record is not interpreted: the answer is read and dropped.
int32_t ZLVCAM::LowLevelGetStatus(void* handle, lowlevelstatus*) {
  uint8_t scratch[64] = {};
  return vendRXD(handle, 0xD2, scratch, sizeof scratch);
}

int32_t ZLVCAM::LowLevelGetDebugData(void* handle, lowlevelstatus*) {
  uint8_t scratch[64] = {};
  return vendRXD(handle, 0xD3, scratch, sizeof scratch);
}

// --- interrupt channel ---

int32_t ZLVCAM::sendInterrupt(void* handle, uint8_t length, uint8_t* data) {
  return iTXD_Ex(handle, data, length, epout);
}

int32_t ZLVCAM::sendForceStop(void* handle) {
  uint8_t b = 0;
  return sendInterrupt(handle, 1, &b);
}

int32_t ZLVCAM::setKM305FromInterrupt(void* handle, uint8_t pwm, uint8_t fan) {
  uint8_t p[3] = {0x01, pwm, static_cast<uint8_t>((pwm != 0 ? 0x80 : 0) | (fan != 0 ? 0x01 : 0))};
  return sendInterrupt(handle, sizeof p, p);
}

int32_t ZLVCAM::setTobrelExp_INT(void* handle, uint32_t e) {
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|setTobrelExp_INT");
  uint8_t p[4] = {0x04};
  Put24(p + 1, e);
  return sendInterrupt(handle, sizeof p, p);
}

namespace {
// Interrupt command of a code and a 16-bit value.
int32_t SendCodeAndWord(ZLVCAM& cam, void* handle, uint8_t code, uint16_t v) {
  uint8_t p[3] = {code};
  Put16(p + 1, v);
  return cam.sendInterrupt(handle, sizeof p, p);
}
}  // namespace

int32_t ZLVCAM::setTobrelLiveExp_INT(void* handle, uint16_t v) {
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|setTobrelLiveExp_INT");
  return SendCodeAndWord(*this, handle, 0x05, v);
}

int32_t ZLVCAM::setTobrelGain_INT(void* handle, uint16_t v) {
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|setTobrelGain_INT");
  return SendCodeAndWord(*this, handle, 0x02, v);
}

int32_t ZLVCAM::setTobrelDigitalGain_INT(void* handle, uint8_t g) {
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|setTobrelDigitalGain_INT");
  uint8_t p[2] = {0x06, g};
  return sendInterrupt(handle, sizeof p, p);
}

int32_t ZLVCAM::setDisableGuider_INT(void* handle) {
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|setDisableGuider_INT");
  uint8_t b = 0xFD;
  return sendInterrupt(handle, 1, &b);
}

uint8_t ZLVCAM::getFromInterrupt(void* handle, uint8_t length, uint8_t* buffer) {
  return static_cast<uint8_t>(iRXD_Ex(handle, buffer, length, static_cast<uint8_t>(epintin)));
}

// The status is read whole, up to a full high-speed interrupt packet (the
// camera sends it in one packet, and asking for less would overflow the
// transfer); only the cooler fields at its start are used.
int32_t ZLVCAM::ReadCoolerStatus(void* handle, uint32_t length, int16_t* raw, uint8_t* pwm) {
  constexpr uint32_t kMaxStatusPacket = 1024;
  uint8_t scratch[kMaxStatusPacket] = {};
  if (length > kMaxStatusPacket) length = kMaxStatusPacket;
  int32_t r = iRXD_Ex(handle, scratch, length, static_cast<uint8_t>(epintin));
  if (r != 0) return r;
  if (raw != nullptr) *raw = static_cast<int16_t>((scratch[1] << 8) | scratch[2]);
  if (pwm != nullptr) *pwm = scratch[3];
  return 0;
}

int16_t ZLVCAM::getKM305FromInterrupt(void* handle) {
  int16_t raw = 0;
  ReadCoolerStatus(handle, intreadlen & 0xFF, &raw, nullptr);
  return raw;
}

// --- register requests ---

int32_t ZLVCAM::WriteOrbinFPGA(void* handle, uint16_t reg, uint16_t value) {
  uint8_t b = 0;
  return vendTXD_Ex(handle, 0xB9, value, reg, &b, 1);
}

void ZLVCAM::WriteOrbinCMOS(void* handle, uint16_t reg, uint16_t value) {
  uint8_t b = LSB(value);
  vendTXD_Ex(handle, 0xB8, 0x81, reg, &b, 1);
}

int32_t ZLVCAM::I2CTwoWrite(void* handle, uint16_t reg, uint16_t value) {
  uint8_t b[2] = {MSB(value), LSB(value)};
  return vendTXD_Ex(handle, 0xBB, 0, reg, b, 2);
}

uint16_t ZLVCAM::I2CTwoRead(void* handle, uint16_t reg) {
  uint8_t b[2] = {};
  int32_t r = vendRXD_Ex(handle, 0xB7, 0, reg, b, 2);
  if (r != 0) return static_cast<uint16_t>(r);
  return static_cast<uint16_t>((b[0] << 8) + b[1]);
}

// Exposure of the live-only CCD: whole exposure counts plus a remainder in
// rows. The results go to the camera as 24- and 16-bit fields, so every
// intermediate saturates instead of overflowing; timing constants that make
// no sense (no time per row, not a number) are refused after leaving safe
// zero-row results behind for a caller that ignores the result.
int32_t ZLVCAM::getExpSetting(double t, uint32_t* n, int32_t* rows, double A, double B, double C, double D) {
  OutputDebugPrintf(4, "ZELVIC|ZLVCAM|getExpSetting");
  uint32_t count = 0;
  int32_t r = 0;
  const bool usable = D != 0 && !std::isnan(t) && !std::isnan(A) && !std::isnan(B) && !std::isnan(C) &&
                      !std::isnan(D);
  if (usable) {
    const double X = A + C * D;
    if (X >= t) {
      r = ZlvSaturate<int32_t>((A - t) / D + C);
    } else {
      const double Y = X + B;
      const double Z = (A + t) - Y;
      if (Z > 0) {
        const double whole = std::trunc(Z) + 1;
        count = ZlvSaturate<uint32_t>(whole);
        r = ZlvSaturate<int32_t>((whole - Z) / D);
      } else {
        count = 1;
        r = ZlvSaturate<int32_t>((1 - Z) / D);
      }
    }
    if (static_cast<double>(r) > C) r = ZlvSaturate<int32_t>(C);
    if (r < 0) r = 0;
  } else {
    ZlvLog(4, "ZLVCAM", "getExpSetting", "bad timing constants");
  }
  if (n != nullptr) *n = count;
  if (rows != nullptr) *rows = r;
  return (usable && n != nullptr && rows != nullptr) ? 0 : -1;
}
