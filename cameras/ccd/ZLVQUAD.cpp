#include "ZLVQUAD.h"

#include <algorithm>
#include <cstring>

#include "ZLVOLDMODELS.h"

namespace zlvquad {

const Quad kZLVL07 = {
    2816, true, {1970, 1970, 985}, {3964, 1982, 992},
    {{{1408, 4, false}, {1, 1994, true}}, {{0, 12, true}, {1408, 1986, false}}},
    {{0, 0, false}, {0, 12, true}, {0, 6, true}},
    {{0, 0, false}, {1408, 4, false}, {1408, 4, false}},
    100, 991, 28160, {1350, 7, 15, 180}, 4, true};

const Quad kZLVL09 = {
    3328, false, {2320, 2320, 1160}, {4680, 2340, 1170},
    {{{1664, 14, false}, {1, 2348, true}}, {{0, 8, true}, {1664, 2354, false}}},
    {{0, 0, false}, {0, 14, true}, {0, 9, true}},
    {{0, 0, false}, {1664, 8, false}, {1664, 4, false}},
    30, 1170, 332800, {7, 1120, 804, 20}, 3, false};

}  // namespace zlvquad

namespace {
constexpr uint32_t kStripLines = 100;
constexpr uint32_t kStripBin = 99;
constexpr uint32_t kStripAbove = 50;   // camera rows above the centre
constexpr uint32_t kStripBelow = 150;  // the lowest centre keeps this many below
constexpr uint32_t kBayer = 20, kColour = 59;

uint16_t Sum16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(std::min<uint32_t>(a + b, 0xFFFF)); }

void Put16(uint8_t* data, uint64_t i, uint16_t v) {
  data[2 * i] = static_cast<uint8_t>(v);
  data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

ZLVQUAD::ZLVQUAD(const zlvold::Profile& profile, const zlvquad::Quad& quad) : ZLVOLDLAYOUT(profile), q_(quad) {
  bayerpattern = 3;
  ccdreg.PKT46 = q_.pkt46;
}

int32_t ZLVQUAD::IsChipHasFunction(CONTROL_ID id) {
  const uint32_t n = static_cast<uint32_t>(id);
  if (n == kBayer) return static_cast<int32_t>(q_.bayerCode);
  if (n == kColour) return 0;
  return ZLVOLDLAYOUT::IsChipHasFunction(id);
}

// --- geometry ---

int32_t ZLVQUAD::SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  // Both models program the new mode's geometry at once (the register block
  // and the conversion must follow the same bins), whole frame as window.
  const int32_t r = ZLVOLDLAYOUT::SetChipBinMode(handle, wbin, hbin);
  if (ignoreoverscan) {
    // The window starts in the effective area; it is clipped to the frame so
    // that the crop always lies in the converted image.
    const zlvold::Mode& md = profile().modes[ModeIndex(wbin, hbin)];
    roixstart = md.effective.x;
    roiystart = md.effective.y;
    roixsize = camx - md.effective.x;
    roiysize = camy - md.effective.y;
  }
  return r;
}

int32_t ZLVQUAD::SetFocusSetting(void*, uint32_t, uint32_t y) {
  const uint16_t c = static_cast<uint16_t>(y);
  const uint16_t rows = static_cast<uint16_t>(q_.stripSpan - kStripAbove);
  if (c < kStripAbove) {
    ccdreg.SKIP_TOP = 0, ccdreg.SKIP_BOTTOM = rows;
  } else if (c > q_.stripSpan - kStripBelow) {
    ccdreg.SKIP_TOP = rows, ccdreg.SKIP_BOTTOM = 0;
  } else {
    ccdreg.SKIP_TOP = static_cast<uint16_t>(c - kStripAbove);
    ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(q_.stripSpan - c);
  }
  camxbin = 1, camybin = kStripBin;
  ccdreg.HBIN = 1, ccdreg.VBIN = kStripBin;
  ccdreg.LineSize = static_cast<uint16_t>(q_.W);
  ccdreg.VericalSize = kStripLines;
  ccdreg.SKIP_PIX = 0;
  ccdreg.SPEED = 1;
  ccdreg.PKT46 = 25, ccdreg.PKT32 = 0;
  camx = q_.W / 2;
  camy = 2 * kStripLines;
  psize = q_.stripPsize;
  onlyStartX = onlyStartY = 0, onlySizeX = camx, onlySizeY = camy;
  overScanStartX = q_.stripOverscan.x, overScanStartY = q_.stripOverscan.y;
  overScanSizeX = q_.stripOverscan.w, overScanSizeY = q_.stripOverscan.h;
  roixstart = roiystart = 0, roixsize = camx, roiysize = camy;
  return 0;
}

// --- frame ---

int32_t ZLVQUAD::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                uint8_t* buffer) {
  if (!q_.localLoop) return ZLVOLDLAYOUT::GetSingleFrame(handle, w, h, bpp, channels, buffer);
  ZlvLog(4, "ZLVL03", "GetSingleFrame", "START");
  usbreading = 1;
  const int32_t r = ZLVOLDLAYOUT::GetSingleFrame(handle, w, h, bpp, channels, buffer);
  usbreading = 0;
  return r;
}

bool ZLVQUAD::Separate(const uint8_t* data, uint16_t skip, uint32_t width, uint32_t lines) {
  // Every byte read lies in the frame buffer, whatever the block said.
  if ((static_cast<uint64_t>(skip) + static_cast<uint64_t>(width) * lines) * 2 > GetChipMemoryLength()) return false;
  interW_ = width;
  inter_.assign(static_cast<size_t>(width) * lines, 0);
  const uint8_t* in = data + 2u * skip;
  for (uint32_t m = 0; m < lines / 2; m++) {
    uint16_t* top = &inter_[static_cast<size_t>(2 * m) * width];
    uint16_t* bottom = top + width;
    const uint8_t* band = in + 4ull * m * width;
    for (uint32_t k = 0; k < width; k++) {
      const uint16_t even = static_cast<uint16_t>((band[4 * k] << 8) | band[4 * k + 1]);
      const uint16_t odd = static_cast<uint16_t>((band[4 * k + 2] << 8) | band[4 * k + 3]);
      if (q_.oddsFirst) {
        // The odd samples start one pixel on: the last one ends on pixel 0
        // of the second row, and pixel 0 of the first row stays 0.
        bottom[k] = even;
        if (k + 1 < width) top[k + 1] = odd;
      } else {
        top[k] = even;
        bottom[k] = odd;
      }
    }
    if (q_.oddsFirst) bottom[0] = static_cast<uint16_t>((band[4 * width - 2] << 8) | band[4 * width - 1]);
  }
  return true;
}

uint16_t ZLVQUAD::At(const zlvquad::Cut& c, uint32_t rows, uint32_t i, uint32_t j) const {
  const uint32_t row = c.y + (c.mirrored ? rows - 1 - i : i);
  return inter_[static_cast<size_t>(row) * interW_ + c.x + j];
}

void ZLVQUAD::ConvertDataBIN11(uint8_t* data, uint32_t, uint32_t, uint16_t skip) {
  if (!Separate(data, skip, q_.W, q_.lines[0])) return;
  const uint32_t half = q_.W / 2, R = q_.rows[0];
  for (uint32_t i = 0; i < R; i++)
    for (unsigned a = 0; a < 2; a++)
      for (uint32_t j = 0; j < half; j++)
        for (unsigned b = 0; b < 2; b++)
          Put16(data, static_cast<uint64_t>(2 * i + a) * q_.W + 2 * j + b, At(q_.cell[a][b], R, i, j));
}

void ZLVQUAD::Halves(uint8_t* data, uint16_t skip, unsigned m) {
  if (!Separate(data, skip, q_.W, q_.lines[m])) return;
  const uint32_t half = q_.W / 2, R = q_.rows[m];
  // 2x2: the sum of the halves; 4x4: also the sum of each column pair of it.
  const uint32_t pairs = m == 2 ? 2 : 1, outW = half / pairs;
  for (uint32_t i = 0; i < R; i++)
    for (uint32_t x = 0; x < outW; x++) {
      uint32_t v = 0;
      for (uint32_t k = 0; k < pairs; k++) {
        const uint32_t j = x * pairs + k;
        v = Sum16(v, Sum16(At(q_.left[m], R, i, j), At(q_.right[m], R, i, j)));
      }
      Put16(data, static_cast<uint64_t>(i) * outW + x, static_cast<uint16_t>(v));
    }
}

void ZLVQUAD::ConvertDataBIN22(uint8_t* data, uint32_t, uint32_t, uint16_t skip) { Halves(data, skip, 1); }

void ZLVQUAD::ConvertDataBIN44(uint8_t* data, uint32_t, uint32_t, uint16_t skip) { Halves(data, skip, 2); }

void ZLVQUAD::ConvertStrip(uint8_t* data, uint16_t skip) {
  // Each camera line is one row pair of half its width.
  const uint32_t width = q_.W / 2;
  if (!Separate(data, skip, width, 2 * kStripLines)) return;
  for (size_t i = 0; i < inter_.size(); i++) Put16(data, i, inter_[i]);
}

// --- cooler ---

int32_t ZLVQUAD::SetChipCoolPWM(void* handle, double pwm) {
  if (!q_.localLoop) lasttargetTEMP = -100.0;
  return ZLVOLDLAYOUT::SetChipCoolPWM(handle, pwm);
}

int32_t ZLVQUAD::AutoTempControl(void* handle, double target) {
  if (!q_.localLoop) return ZLVOLDLAYOUT::AutoTempControl(handle, target);
  const char* F = "AutoTempControl";
  targetTEMP = target;
  lastPWM = -100.0;
  ZlvLog(4, "ZLVL07", F, "Target Cam Temperatue:%f", target);
  // A frame read pauses the cycle: no phase moves, nothing is sent.
  LoggedRegulationTick(handle, "ZLVL07");
  flagtempauto = 1;
  return 0;
}

double ZLVQUAD::GetChipCoolPWM() {
  // During a read the last value stands; the log names only the drive.
  if (isReadoutData) return currentPWM;
  if (!flagtempauto) currentPWM = lastPWM;
  ZlvLog(4, profile().name, "GetChipCoolPWM", "currentPWM = %d\n", static_cast<int>(currentPWM));
  return currentPWM;
}

// --- models ---

ZLVL07::ZLVL07() : ZLVQUAD(zlvold::kZLVL07, zlvquad::kZLVL07) {}

ZLVL09::ZLVL09() : ZLVQUAD(zlvold::kZLVL09, zlvquad::kZLVL09) {}

int32_t ZLVL09::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  ZlvLog(4, "ZLVL03", "SetChipResolution", "x y xsize ysize %d %d %d %d", x, y, xsize, ysize);
  const int32_t r = ZLVOLDLAYOUT::SetChipResolution(handle, x, y, xsize, ysize);
  if (r != 0) ZlvLogAs(4, "ZELVIC|ZLVL03|", "SetChipResolution:ERROR (x + xsize > camx OR y + ysize > camy");
  return r;
}
