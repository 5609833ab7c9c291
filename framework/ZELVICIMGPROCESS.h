// Frame processing shared by every driver: region copy, flips, shrinking,
// software binning, debayering, the brightness/contrast/gamma table, 16-to-8
// bit conversion, the black/white stretch and defect-column repair.
//
// Buffers belong to the caller and follow one convention: rows packed top row
// first, 16-bit samples little-endian, 1 channel or 3 interleaved after
// debayering. The routines touch nothing but their arguments; ZLVBASE forwards
// its image operations here with its own state (table, bit depth, settings).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zlvimg {

// Entries of a brightness/contrast/gamma table: enough for 16-bit samples,
// the first 256 serve 8-bit frames.
constexpr size_t kLutEntries = 65536;

// ---- geometry ----

// Copies the window (xstart, ystart, xsize, ysize) of a srcw x srch frame of
// bpp bits per sample into dst as packed rows. 0, or -1 (with a log line) for
// a null buffer or a window that does not lie inside the frame.
int ZELVICImageROI(const void* src, uint32_t srcw, uint32_t srch, uint32_t bpp, void* dst,
                   uint32_t xstart, uint32_t ystart, uint32_t xsize, uint32_t ysize);

// How a transferred sample becomes a window sample on its way out of a frame
// reader, in the readers' order: 16-bit samples sent high byte first are
// swapped, then a frame delivered in 8 bits keeps each sample's high byte.
enum class SampleCut : uint8_t {
  Copy8,      // 8-bit samples as they are
  Copy16,     // 16-bit samples as they are
  Swap16,     // 16-bit samples with their bytes swapped
  High8,      // the high byte of each little-endian 16-bit sample
  SwapHigh8,  // the high byte once swapped: each sample's first byte
};
// Bytes a sample takes before and after the cut.
constexpr uint32_t SampleCutIn(SampleCut cut) { return cut == SampleCut::Copy8 ? 1 : 2; }
constexpr uint32_t SampleCutOut(SampleCut cut) {
  return cut == SampleCut::Copy16 || cut == SampleCut::Swap16 ? 2 : 1;
}

// The window (xstart, ystart, xsize, ysize) of a frame srcw samples wide into
// dst as packed rows, each sample cut by `cut`: the bytes the separate passes
// give (swap in place, narrowing, ZELVICImageROI), with each output byte
// written once. The frame comes in two parts as a ring holds it: its first
// `first` bytes at a, the rest at b. The caller has checked that the window
// lies in the frame.
void ZELVICCutWindow(const uint8_t* a, uint64_t first, const uint8_t* b, uint32_t srcw, uint32_t xstart,
                     uint32_t ystart, uint32_t xsize, uint32_t ysize, SampleCut cut, void* dst);

// Vertical mirror (mode 0 is the only mode). Copying form; src == dst flips in place.
int ZELVICFlip(const void* src, uint32_t width, uint32_t height, uint32_t bpp, int channels,
               void* dst, int mode);
// In-place form.
int ZELVICFlip(void* img, uint32_t width, uint32_t height, uint32_t bpp, int channels, int mode);

// Shrinks by point sampling; refuses to enlarge (-1).
int ZLVImgResize(const void* src, uint32_t bpp, uint32_t channels, uint32_t srcw, uint32_t srch,
                 void* dst, uint32_t dstw, uint32_t dsth);

// Sums binx x biny blocks, saturating at the sample's maximum; 8 or 16 bits, else -1.
int PixelsDataSoftBin(const void* src, void* dst, uint32_t width, uint32_t height, uint32_t bpp,
                      uint32_t binx, uint32_t biny);

// 8-bit Bayer-preserving reductions by 2, 3 and 4: each output site is the
// mean of the same-colour sites of its block. The second argument is unused.
int ZLVConvertToSoftBIN22(const void* src, uint32_t unused, uint32_t width, uint32_t height, void* dst);
int ZLVConvertToSoftBIN33(const void* src, uint32_t unused, uint32_t width, uint32_t height, void* dst);
int ZLVConvertToSoftBIN44(const void* src, uint32_t unused, uint32_t width, uint32_t height, void* dst);

// ---- colour and tone ----

// Bilinear debayering into three interleaved samples per pixel (packed rows of
// width x 3 samples). Pattern codes 1-4, bpp 8 or 16; anything else writes
// nothing. Border pixels are 0; src may be dst.
void ZELVICDemosaic(const void* src, uint32_t width, uint32_t height, uint32_t bpp, void* dst,
                    uint8_t pattern);
// The demosaic rows' path on this machine: "vector" (the compiler's vector
// extension: NEON on ARM), "avx2" (the same source built for AVX2, picked at
// run time on x86-64) or "plain" (the scalar loop).
const char* ZELVICDemosaicPath();

// Builds a table for bits 8 (entries 0-255) or 16 (all entries); other bits
// leave it as it is.
void BuildlLut_Contrast_Brightness_Gamma(int32_t* lut, uint32_t bits, double brightness,
                                         double contrast, double gamma);
// Maps width x height samples of bits 8 or 16 in place through the table.
void ImgProcess_Contrast_Brightness_Gamma(const int32_t* lut, void* img, uint32_t width,
                                          uint32_t height, uint32_t bits);

// A camera's table is rebuilt by the host's setters while the frame reader maps
// frames through it, and the bit depth can change between the two. These two
// keep a record beside the table: the depth its entries were built for
// (builtbits, 0 for none) and the settings of the last build (brightness,
// contrast, gamma), so that a frame is always mapped through a table built
// for the frame's depth from the latest settings. The caller holds the
// table's lock around each call, so no rebuild runs under a frame's mapping.
void BuildTrackedLut(int32_t* lut, uint32_t& builtbits, double settings[3], uint32_t bits, double brightness,
                     double contrast, double gamma);
void ApplyTrackedLut(int32_t* lut, uint32_t& builtbits, const double settings[3], void* img, uint32_t width,
                     uint32_t height, uint32_t bits);

// Keeps the high byte of each of width x height samples; the 8-bit result
// fills the start of the buffer.
void ImgProcess_RAW16_TO_RAW8(void* img, uint32_t width, uint32_t height);

// Linear stretch of 16-bit samples between a black and a white point to 8 bits.
void Bit16To8_Stretch(const void* src16, void* dst8, uint32_t width, uint32_t height,
                      uint16_t black, uint16_t white);

// Repairs defect column x (type 1) or columns x and x + 1 (type 2) on rows
// firstrow .. endrow - 1 from their neighbours. Always 0.
int ZLVBadLineProc(void* img, uint32_t width, uint32_t height, uint32_t bpp, uint32_t x,
                   uint32_t firstrow, uint32_t type, uint32_t endrow, bool fast);

}  // namespace zlvimg
