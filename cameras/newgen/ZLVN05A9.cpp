#include "ZLVN05A9.h"

#include "ZLVSAT.h"

ZLVN05A9::ZLVN05A9(const ZlvnClassRow& row) : ZLVN05(row) {
  camoffset = 22.0;
  streammode = 0;
  bayerpattern = 4;
}

int32_t ZLVN05A9::SetChipSpeed(void* handle, uint32_t speed) {
  // Single frames always run at speed 0; the command goes out either way.
  zelvicspeed = streammode == 1 ? speed : 0;
  LowLevelA1(handle, static_cast<uint8_t>(zelvicspeed & 0xFF));
  return 0;
}

int32_t ZLVN05A9::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  LowLevelA8(handle, static_cast<uint16_t>(ZlvSaturate<uint32_t>(offset) & 0xFFFF), 0, 0, 0, 0, 0);
  return 0;
}

int32_t ZLVN05A9::SetDDR(void* handle, double on) {
  // The switch only; ddrvalue stays the host's.
  LowLevelA9(handle, on == 1.0 ? 1 : 0, 0);
  return 0;
}

int32_t ZLVN05A9::SetChipUSBTraffic(void* handle, uint32_t traffic) { return ZLVTBASE::SetChipUSBTraffic(handle, traffic); }

int32_t ZLVN05A9::IsChipHasFunction(CONTROL_ID id) {
  for (size_t i = 0; i < row_.controls.count; i++)
    if (row_.controls.rows[i] == id) return 0;
  return -1;
}
