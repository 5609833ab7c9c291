// The four-output colour CCD cameras. The sensor is read through four outputs
// at once; the camera sends two sensor rows interleaved and the four outputs
// land in the four quadrants of the frame, two of them upside down. The host
// separates the row pairs, cuts the quadrants out, mirrors two and
// interleaves all four into the Bayer mosaic; in 2x2 and 4x4 the camera bins
// vertically only and the host adds the two halves (and, in 4x4, column
// pairs). Everything a model differs in is its row (zlvquad::Quad) next to its
// old-layout row.
#pragma once
#include <cstdint>
#include <vector>

#include "ZLVOLDLAYOUT.h"

namespace zlvquad {

// A sub-image of the intermediate image: top-left corner, and whether its
// rows are taken in reverse order.
struct Cut {
  uint32_t x, y;
  bool mirrored;
};

struct Quad {
  uint32_t W;            // samples of a camera line (the whole sensor width)
  bool oddsFirst;        // odd samples fill the first row of a pair, one pixel on
  uint32_t rows[3];      // sub-image rows of 1x1, 2x2, 4x4
  uint32_t lines[3];     // camera lines (intermediate rows) of 1x1, 2x2, 4x4
  Cut cell[2][2];        // 1x1: the sub-image of (row parity, column parity)
  Cut left[3], right[3];  // 2x2 and 4x4 halves (index 1 and 2)
  uint8_t pkt46;         // PKT46 after construction
  uint32_t stripSpan;    // focus strip: SKIP_TOP + SKIP_BOTTOM + 50
  uint32_t stripPsize;
  zlvold::Area stripOverscan;
  uint32_t bayerCode;    // what CAM_BAYERPATTERN answers
  bool localLoop;        // the model's own cooler tick and read-out flags (else the base loop)
};

extern const Quad kZLVL07, kZLVL09;

}  // namespace zlvquad

class ZLVQUAD : public ZLVOLDLAYOUT {
 public:
  ZLVQUAD(const zlvold::Profile& profile, const zlvquad::Quad& quad);
  ~ZLVQUAD() override = default;

  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  int32_t AutoTempControl(void* handle, double target) override;
  double GetChipCoolPWM() override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  void ConvertDataBIN11(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  void ConvertDataBIN22(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  void ConvertDataBIN44(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;

 protected:
  void ConvertStrip(uint8_t* data, uint16_t skip) override;

 private:
  // The row-pair separation of `lines` camera lines of `width` samples each
  // pair; false when the frame would not fit the frame buffer.
  bool Separate(const uint8_t* data, uint16_t skip, uint32_t width, uint32_t lines);
  uint16_t At(const zlvquad::Cut& c, uint32_t rows, uint32_t i, uint32_t j) const;
  void Halves(uint8_t* data, uint16_t skip, unsigned m);

  const zlvquad::Quad& q_;
  std::vector<uint16_t> inter_;  // the intermediate image of the last conversion
  uint32_t interW_ = 0;
};

// 2816 x 3940, 6.05 um.
class ZLVL07 : public ZLVQUAD {
 public:
  ZLVL07();
};

// 3328 x 4640, 5.12 um.
class ZLVL09 : public ZLVQUAD {
 public:
  ZLVL09();
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
};
