/*
 * Keeps the sensor's register set as wanted values beside the values last written. The setters
 * change wanted values only; UpdateParameters sends the set when something differs and starts the
 * stream if it does not carry the current frame. It runs when an exposure begins and, while live,
 * before a frame is read. SetChipResolution picks the window and PLL ratio, SetChipUSBTraffic the
 * row length and SetChipSpeed the clock; SetChipExposeTime turns a time into rows from these, so
 * the row count holds only for the values it was worked out with.
 */
#include "ZLVU01BASE.h"

#include <cmath>

#include "CMOSDLL.h"
#include "ZLVLOG.h"
#include "ZLVRECORD.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVU01BASE";

// Indexed by Shadow, so the order must match that enum. A 0 marks an entry without a sensor
// register; RegisterOf also returns 0 for an index past the table.
constexpr uint16_t kRegisters[ZLVU01BASE::kShadows] = {
    0x3002, 0x3004, 0x3006, 0x3008, 0x300A, 0x301A, 0x300C, 0x302A, 0x302C, 0x302E, 0x3030, 0x3082,
    0x30B0, 0x3EE4, 0x3064, 0x301E, 0x3058, 0x305A, 0x305C, 0x3056, 0x305E, 0x3012, 0, 0};

// Written in this order by every update that writes the register set; the
// channel gains of a colour sensor or the global gain follow.
constexpr ZLVU01BASE::Shadow kUpdateOrder[] = {
    ZLVU01BASE::kRowStart, ZLVU01BASE::kColumnStart, ZLVU01BASE::kRowEnd,   ZLVU01BASE::kColumnEnd,
    ZLVU01BASE::kFrameLength, ZLVU01BASE::kControl, ZLVU01BASE::kRowLength, ZLVU01BASE::kPll2A,
    ZLVU01BASE::kPll2C,    ZLVU01BASE::kPll2E,      ZLVU01BASE::kPll30,    ZLVU01BASE::kReg3082,
    ZLVU01BASE::kColumnGain, ZLVU01BASE::kAnalogGain, ZLVU01BASE::kReg3064, ZLVU01BASE::kOffset};
// Used when bayerpattern is nonzero; otherwise kGlobalGain is written in place of these four.
constexpr ZLVU01BASE::Shadow kChannelOrder[] = {ZLVU01BASE::kGainB, ZLVU01BASE::kGainR, ZLVU01BASE::kGainGr,
                                                ZLVU01BASE::kGainGb};

// 4316 is 0x10DC: the 0x10D8 that the set-up tables write to 0x301A, with bit 2 set as well.
constexpr uint32_t kControlStreaming = 4316;
// Keeps the row count inside a 16-bit register; the rest of a longer time goes to the camera as
// milliseconds.
constexpr uint32_t kMaxRows = 65000;

// The sensor's sequencer program, loaded word by word through 0x3086.
constexpr uint16_t kSequencer[] = {
    0x0025, 0x5050, 0x2D26, 0x0828, 0x0D17, 0x0926, 0x0028, 0x0526, 0xA728, 0x0725, 0x8080, 0x2925,
    0x0040, 0x2702, 0x1616, 0x2706, 0x1F17, 0x3626, 0xA617, 0x0326, 0xA417, 0x1F28, 0x0526, 0x2028,
    0x0425, 0x2020, 0x2700, 0x171D, 0x2500, 0x2017, 0x1028, 0x0519, 0x1703, 0x2706, 0x1703, 0x1741,
    0x2660, 0x175A, 0x2317, 0x1122, 0x1741, 0x2500, 0x9027, 0x0026, 0x1828, 0x002E, 0x2A28, 0x081C,
    0x1470, 0x7003, 0x1470, 0x7004, 0x1470, 0x7005, 0x1470, 0x7009, 0x170C, 0x0014, 0x0020, 0x0014,
    0x0050, 0x0314, 0x0020, 0x0314, 0x0050, 0x0414, 0x0020, 0x0414, 0x0050, 0x0514, 0x0020, 0x2405,
    0x1400, 0x5001, 0x2550, 0x502D, 0x2608, 0x280D, 0x1709, 0x2600, 0x2805, 0x26A7, 0x2807, 0x2580,
    0x8029, 0x2500, 0x4027, 0x0216, 0x1627, 0x0620, 0x1736, 0x26A6, 0x1703, 0x26A4, 0x171F, 0x2805,
    0x2620, 0x2804, 0x2520, 0x2027, 0x0017, 0x1D25, 0x0020, 0x1710, 0x2805, 0x1A17, 0x0327, 0x0617,
    0x0317, 0x4126, 0x6017, 0xAE25, 0x0090, 0x2700, 0x2618, 0x2800, 0x2E2A, 0x2808, 0x1D05, 0x1470,
    0x7009, 0x1720, 0x1400, 0x2024, 0x1400, 0x5002, 0x2550, 0x502D, 0x2608, 0x280D, 0x1709, 0x2600,
    0x2805, 0x26A7, 0x2807, 0x2580, 0x8029, 0x2500, 0x4027, 0x0216, 0x1627, 0x0617, 0x3626, 0xA617,
    0x0326, 0xA417, 0x1F28, 0x0526, 0x2028, 0x0425, 0x2020, 0x2700, 0x171D, 0x2500, 0x2021, 0x1710,
    0x2805, 0x1B17, 0x0327, 0x0617, 0x0317, 0x4126, 0x6017, 0xAE25, 0x0090, 0x2700, 0x2618, 0x2800,
    0x2E2A, 0x2808, 0x1E17, 0x0A05, 0x1470, 0x7009, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616,
    0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1616, 0x1400, 0x2024,
    0x1400, 0x502B, 0x302C, 0x2C2C, 0x2C00, 0x0225, 0x5050, 0x2D26, 0x0828, 0x0D17, 0x0926, 0x0028,
    0x0526, 0xA728, 0x0725, 0x8080, 0x2917, 0x0525, 0x0040, 0x2702, 0x1616, 0x2706, 0x1736, 0x26A6,
    0x1703, 0x26A4, 0x171F, 0x2805, 0x2620, 0x2804, 0x2520, 0x2027, 0x0017, 0x1E25, 0x0020, 0x2117,
    0x1028, 0x051B, 0x1703, 0x2706, 0x1703, 0x1747, 0x2660, 0x17AE, 0x2500, 0x9027, 0x0026, 0x1828,
    0x002E, 0x2A28, 0x081E, 0x0831, 0x1440, 0x4014, 0x2020, 0x1410, 0x1034, 0x1400, 0x1014, 0x0020,
    0x1400, 0x4013, 0x1802, 0x1470, 0x7004, 0x1470, 0x7003, 0x1470, 0x7017, 0x2002, 0x1400, 0x2002,
    0x1400, 0x5004, 0x1400, 0x2004, 0x1400, 0x5022, 0x0314, 0x0020, 0x0314, 0x0050, 0x2C2C, 0x2C2C,
};
// All words go through the same register, so one lost or added word would shift every word after
// it; a changed count stops the build.
static_assert(sizeof kSequencer / sizeof kSequencer[0] == 276, "the sequencer program has 276 words");

struct RegValue {
  uint16_t reg, value;
};
constexpr RegValue kWake[] = {{0x30D4, 0xE00F}, {0x301A, 0x0001}, {0x301A, 0x10D8}};
// The order matters: 0x3EE6 appears twice with different values, and the later one stays.
constexpr RegValue kAnalog[] = {
    {0x309E, 0x018A}, {0x301A, 0x10D8}, {0x3082, 0x0029}, {0x301E, 0x00C8}, {0x3EDA, 0x0F03},
    {0x3EDE, 0xC007}, {0x3ED8, 0x01EF}, {0x3EE2, 0xA46B}, {0x3EE0, 0x067D}, {0x3EDC, 0x0070},
    {0x3044, 0x0404}, {0x3EE6, 0x4303}, {0x3EE4, 0xD208}, {0x3ED6, 0x00BD}, {0x3EE6, 0x8303},
    {0x30E4, 0x6372}, {0x30E2, 0x7253}, {0x30E0, 0x5470}, {0x30E6, 0xC4CC}, {0x30E8, 0x8050}};

// PLL modes: the multiplier; the dividers, 0x3082, 0x3EE4 and 0x3064 are
// the same in every mode.
constexpr uint32_t kPllMultiplier[] = {42, 65, 57};

// The live windows, smallest first; the last one is the whole sensor.
struct Window {
  uint32_t sx, sy;
  // Index into kPllMultiplier, so 0 to 2.
  uint8_t pll;
  // Larger than the window's rows by 26 to 30, for example 990 for 960.
  uint32_t frameLength;
};
constexpr Window kWindows[] = {
    {320, 240, 1, 266}, {640, 480, 1, 506}, {800, 600, 2, 626}, {1024, 768, 0, 795}, {1280, 960, 0, 990}};

}  // namespace

uint16_t ZLVU01BASE::RegisterOf(Shadow s) { return s < kShadows ? kRegisters[s] : 0; }

ZLVU01BASE::ZLVU01BASE() {
  OutputDebugPrintf(4, "ZELVIC|ZLVU01BASE|ZLVU01BASE()");
  epbulkin = 0x82;
  intreadlen = 64;
  camred2green = camgreen = camblue2green = 0.0;
  usbtraffic = 30;
  ccdchipw = 4.8;
  ccdchiph = 3.6;
  ccdpixelw = ccdpixelh = 3.75;
  camtime = 20000.0;
  camx = ccdimagew = kWidth;
  camy = ccdimageh = kHeight;
  cambits = 8;
  camchannels = 1;
  zelvicspeed = 0;
  camgain = 1.0;
  for (uint32_t i = 0; i < kShadows; i++) {
    wanted_[i].store(0, std::memory_order_relaxed);
    // Marks the entry as not yet written, so that the first update finds a difference.
    written_[i].store(kNever, std::memory_order_relaxed);
  }
  // The set-up's black level and analog gain step until a setter moves them.
  Want(kOffset, 0x00C8);
  Want(kAnalogGain, 0xD208);
  Want(kExposureRows, 1);
  // Needs usbtraffic set already, as it derives the row length from it: 30 * 50 + 1650 = 3150. It
  // leaves the three values wanted just above as they are.
  ResetParameters();
  streammode = 1;
  focusmode = 0;
  skipframes = 0;
  guideportonoff = 1;
  chipoutputbits = 8;
  expand8to16 = 1;
  frameLogFile = kFile;
  liveFrameLogs = true;
  winxsize = kWidth;
  winysize = kHeight;
}

ZLVU01BASE::~ZLVU01BASE() { OutputDebugPrintf(4, "ZELVIC|ZLVU01BASE|~ZLVU01BASE"); }

// Called by the model constructors after the base constructor. A nonzero pattern makes
// UpdateParameters write the four channel gains. Only the wanted long flag is cleared; the written
// one stays 1, so the first update still runs InitCmos.
void ZLVU01BASE::ModelDefaults(uint8_t stream, uint32_t pattern) {
  streammode = stream;
  bayerpattern = pattern;
  Want(kLongFlag, 0);
  focusmode = 0;
  guideportonoff = 1;
  chipoutputbits = 8;
  expand8to16 = 1;
  camred2green = camgreen = camblue2green = 0.0;
}

// Returns the table to its start values and forgets what the sensor holds, so the next update
// sends everything. The PLL entries are 0 until SetChipResolution calls SetPll, so a window has to
// be set before that update. Row end 963 and column end 1283 are the last row and column of 1280 x
// 960 counted from 4.
void ZLVU01BASE::ResetParameters() {
  struct Reset {
    Shadow s;
    uint32_t v;
  };
  const Reset resets[] = {{kRowStart, 4},      {kColumnStart, 4},   {kRowEnd, 963},     {kColumnEnd, 1283},
                          {kFrameLength, 990}, {kControl, 4316},    {kRowLength, usbtraffic * 50 + 1650},
                          {kPll2A, 0},         {kPll2C, 0},         {kPll2E, 0},        {kPll30, 0},
                          {kReg3082, 0},       {kReg3064, 0x1802},  {kColumnGain, 0x5330}, {kGainB, 0},
                          {kGainR, 0},         {kGainGr, 0},        {kGainGb, 0},       {kGlobalGain, 32},
                          {kLongRemainder, 0}};
  for (const Reset& r : resets) {
    Want(r.s, r.v);
    written_[r.s].store(kNever, std::memory_order_relaxed);
  }
  Want(kLongFlag, 1);
  // A written long flag of 1 makes the next update run the full sensor set-up.
  written_[kLongFlag].store(1, std::memory_order_relaxed);
  speedSent_.store(kNever, std::memory_order_relaxed);
  islive = 0;
  zelvicspeed = 0;
}

void ZLVU01BASE::InitCmos(void* handle) {
  // Every write is made; whether one failed is kept for the set-up's result.
  bool failed = false;
  // The write stands to the left of ||, so it is made even after an earlier one has failed.
  auto put = [&](uint16_t reg, uint16_t value) { failed = I2CTwoWrite(handle, reg, value) != 0 || failed; };
  for (const RegValue& w : kWake) put(w.reg, w.value);
  zlvtime::SleepMs(100);
  put(0x3088, 0x8000);
  for (uint16_t v : kSequencer) put(0x3086, v);
  for (const RegValue& w : kAnalog) put(w.reg, w.value);
  zlvtime::SleepMs(200);
  put(0x30BA, 0x000A);
  // Read by InitChipRegs; each set-up replaces the result of the one before.
  cmosFailed_ = failed;
}

int32_t ZLVU01BASE::InitChipRegs(void* handle) {
  const int32_t r = ZLVUBASE::InitChipRegs(handle);
  // A sensor set-up whose writes did not all arrive (the camera went away
  // during them) is no set-up.
  if (r == 0 && cmosFailed_) {
    ZlvLog(4, kFile, "InitChipRegs", "the sensor set-up was not written");
    return -1;
  }
  return r;
}

// Queues the PLL values and returns the clock relative to mode 0: 65 / 42 = 1.548 for mode 1, 57 /
// 42 = 1.357 for mode 2. The caller keeps this as pllratio, a divisor in the row time. A mode
// above 2 queues nothing and returns 0. The analog gain goes back to 0xD208, the value of
// GainLadder's odd steps.
double ZLVU01BASE::SetPll(void*, uint8_t mode) {
  ZlvLog(4, kFile, "SetPll", "ZLVU01BASE setpll %d", mode);
  if (mode > 2) return 0.0;
  Want(kPll2A, 14);
  Want(kPll2C, 1);
  Want(kPll2E, 3);
  Want(kPll30, kPllMultiplier[mode]);
  Want(kReg3082, 41);
  Want(kAnalogGain, 0xD208);
  Want(kReg3064, 0x1802);
  return static_cast<double>(kPllMultiplier[mode]) / kPllMultiplier[0];
}

// Sends the current wanted value but does not mark it written, so the next update still sees any
// difference.
void ZLVU01BASE::WriteShadow(void* handle, Shadow s) {
  I2CTwoWrite(handle, kRegisters[s], static_cast<uint16_t>(Wanted(s)));
}

// Sends a changed speed first, then the register set if needed, then starts the stream if needed.
// One differing entry is enough to send the whole set, not just that entry.
void ZLVU01BASE::UpdateParameters(void* handle) {
  const uint32_t speed = zelvicspeed;
  if (speed != speedSent_.load(std::memory_order_relaxed)) {
    speedSent_.store(speed, std::memory_order_relaxed);
    uint8_t b = static_cast<uint8_t>(speed);
    vendTXD(handle, 0xC8, &b, 1);
  }
  // One snapshot of the wanted values is written and marked written: a
  // change made meanwhile stays different and goes with the next update.
  uint32_t snap[kShadows];
  // Without a running stream the set is written even if nothing has changed.
  bool differs = islive == 0;
  for (uint32_t i = 0; i < kShadows; i++) {
    snap[i] = wanted_[i].load(std::memory_order_relaxed);
    differs = differs || snap[i] != written_[i].load(std::memory_order_relaxed);
  }
  if (differs) {
    auto put = [&](Shadow s) { I2CTwoWrite(handle, kRegisters[s], static_cast<uint16_t>(snap[s])); };
    // True after a long exposure was written, and in single-frame mode. InitCmos overwrites
    // 0x301A, 0x3082, 0x301E and 0x3EE4, which belong to the register set too, so the set has to
    // be written after it.
    if (written_[kLongFlag].load(std::memory_order_relaxed) == 1 || streammode == 0) {
      uint8_t none[4] = {0, 0, 0, 0};
      vendTXD(handle, 0xC1, none, 4);
      zlvtime::SleepMs(300);
      InitCmos(handle);
      put(kColumnGain);
    }
    for (Shadow s : kUpdateOrder) put(s);
    if (bayerpattern != 0)
      for (Shadow s : kChannelOrder) put(s);
    else
      put(kGlobalGain);
    // The remainder is in microseconds: 5000000 becomes 5000 ms, or 0x1388, sent as 0, 0, 0x13,
    // 0x88. A remainder of 0 clears the camera's count.
    const uint32_t ms = snap[kLongRemainder] / 1000;
    uint8_t rest[4] = {0, static_cast<uint8_t>(ms >> 16), static_cast<uint8_t>(ms >> 8), static_cast<uint8_t>(ms)};
    vendTXD(handle, 0xC1, rest, 4);
    put(kExposureRows);
    // Marks the snapshot and not the present wanted values, which a setter may have changed during
    // the writes.
    for (uint32_t i = 0; i < kShadows; i++) written_[i].store(snap[i], std::memory_order_relaxed);
  }
  // Changes of gain, exposure or offset end here when the running stream already has the right
  // frame.
  if (StreamCarriesFrame()) return;
  ZlvLog(4, kFile, "UpdateParameters",
         "oldchipoutputsizex != chipoutputsizex || oldchipoutputsizey != chipoutputsizey || oldchipoutputbits != "
         "chipoutputbits || islive == 0");
  uint8_t depth = chipoutputbits == 8 ? 0 : 1;
  vendTXD(handle, 0xCD, &depth, 1);
  // The video command goes out only if the stream has started.
  if (StartStream(handle) == 0) beginVideo(handle);
}

// This is how a setter's change reaches the sensor during live video. The test keeps a frame read
// from starting a stream that is not running.
void ZLVU01BASE::BeforeFrameRead(void* handle, const char*) {
  if (islive == 1) UpdateParameters(handle);
}

// Queues a row count and, for long times, a remainder. At speed 0 with pllratio 1 and row length
// 3150, a row takes 3150 / 12 = 262.5 us and the longest sensor exposure is 17.0625 s. Then 20 ms
// gives 76 rows, logged as 19950 us, while 30 s gives 65000 rows and a remainder of 12937500 us.
int32_t ZLVU01BASE::SetChipExposeTime(void* handle, double t) {
  const char* F = "SetChipExposeTime";
  ZlvLog(4, kFile, F, "SetChipExposeTime %f", t);
  ZlvLog(4, kFile, F, " time = %lf", t);
  camtime = t;
  double cmosclk;
  if (chipoutputbits == 8)
    cmosclk = zelvicspeed == 0 ? 12 : zelvicspeed == 1 ? 24 : 48;
  else
    cmosclk = zelvicspeed == 0 ? 12 : 24;
  const uint32_t reg300c = Wanted(kRowLength);
  const double rowTime = reg300c / (cmosclk * pllratio);
  const double maxShort = rowTime * kMaxRows;
  ZlvLog(4, kFile, F, "cmosclk=%f", cmosclk);
  ZlvLog(4, kFile, F, "pllratio=%f", pllratio);
  ZlvLog(4, kFile, F, "reg300c=%d", reg300c);
  ZlvLog(4, kFile, F, "RowTime=%f", rowTime);
  ZlvLog(4, kFile, F, "MaxShortExpTime=%f", maxShort);
  const double T = ZlvSaturate<uint32_t>(t);
  uint32_t set;
  if (T > maxShort) {
    ZlvLog(4, kFile, F, "ExpTime > MaxShortExpTime");
    const uint32_t rest = ZlvSaturate<uint32_t>(T - maxShort);
    Want(kExposureRows, kMaxRows);
    Want(kLongRemainder, rest);
    // Makes the next update that writes the set begin with InitCmos, once this value has been
    // written.
    Want(kLongFlag, 1);
    set = ZlvSaturate<uint32_t>(maxShort) + rest;
  } else {
    Want(kLongFlag, 0);
    Want(kLongRemainder, 0);
    // T is at most maxShort here, so the count is at most 65000 and the mask cuts nothing off.
    uint32_t rows = ZlvSaturate<uint32_t>(T / rowTime) & 0xFFFF;
    if (rows == 0) rows = 1;
    Want(kExposureRows, rows);
    set = ZlvSaturate<uint32_t>(rows * rowTime);
  }
  // A virtual call, so a colour camera renews its four channel gains and a mono one its global
  // gain.
  SetChipGain(handle, camgain);
  ZlvLog(4, kFile, F, "ExpTime %d", set);
  return 0;
}

// Queues the column and analog parts and returns the digital part. Gain 4 gives column 1 with
// 0xD308 and returns 32; gain 10 gives column 3 with 0xD308 and returns 32 * 1.1^3 = 42.6. A cap
// of 255 is reached at gain 29, one of 128 at gain 22.
double ZLVU01BASE::GainLadder(double g, uint32_t cap) {
  // Steps 1..7: column gain 0..3 in bits 5:4, the analog step doubling
  // every other step; above 7 the global gain rises by 10% a step.
  double step = 0;
  const bool ladder = g > 7 || (std::modf(g, &step) == 0.0 && g >= 1);
  // A value below 1, or a fraction below 7 such as 2.5, is returned as it is and leaves the column
  // and analog parts unchanged.
  if (!ladder) return g;
  const uint32_t n = g > 7 ? 7 : static_cast<uint32_t>(g);
  const uint32_t column = (n - 1) / 2;
  // Replaces bits 5:4 only; the other bits of the column gain entry are kept.
  Want(kColumnGain, (Wanted(kColumnGain) & ~0x30u) | column << 4);
  Want(kAnalogGain, n % 2 == 0 || g > 7 ? 0xD308 : 0xD208);
  if (g <= 7) return 32;
  // Rounds up to whole steps, so 7.2 and 8 give the same gain.
  const double p = std::ceil(g - 7);
  const double v = 32 * std::pow(1.1, p);
  return v > cap ? cap : v;
}

int32_t ZLVU01BASE::SetChipGain(void*, double g) {
  ZlvLog(4, kFile, "SetChipGain", "SetChipGain %f", g);
  camgain = g;
  const uint32_t v = ZlvSaturate<uint32_t>(GainLadder(g, 255));
  Want(kGlobalGain, v);
  ZlvLog(4, kFile, "SetChipGain", "reg305e = %d", v);
  return 0;
}

int32_t ZLVU01BASE::SetChipOffset(void*, double v) {
  // The register carries the black level 50 above the value asked for;
  // the value kept is the one asked for, so re-applying it adds nothing.
  camoffset = v;
  // A request of 150 gives 200, the 0x00C8 that the constructor starts with.
  Want(kOffset, ZlvSaturate<uint32_t>(v + 50));
  return 0;
}

// The three balance setters store their value and run the virtual SetChipGain with the stored
// gain. The version in this class does not use the balance values; an override can add them to its
// channel gains.
int32_t ZLVU01BASE::SetChipWBRed(void* handle, double v) {
  ZlvLog(4, kFile, "SetChipWBRed", "SetChipWBRed %f", v);
  camred2green = v;
  return SetChipGain(handle, camgain);
}

int32_t ZLVU01BASE::SetChipWBGreen(void* handle, double v) {
  ZlvLog(4, kFile, "SetChipWBGreen", "SetChipWBGreen %f", v);
  camgreen = v;
  return SetChipGain(handle, camgain);
}

int32_t ZLVU01BASE::SetChipWBBlue(void* handle, double v) {
  ZlvLog(4, kFile, "SetChipWBBlue", "SetChipWBBlue %f", v);
  camblue2green = v;
  return SetChipGain(handle, camgain);
}

double ZLVU01BASE::GetChipCoolTemp(void* handle) {
  // The temperature byte the stream carries in each frame's tail.
  const StreamRecord* r = ZlvStreamOf(handle);
  // Without a stream record the answer is 0. The byte is returned as it is, with no conversion.
  const uint8_t t = r != nullptr ? r->tailbyte.load(std::memory_order_relaxed) : 0;
  ZlvLog(4, kFile, "GetChipCoolTemp", "GetChipCoolTemp %d", t);
  return t;
}

// Single-frame mode is held at speed 0 and 16-bit mode at 1 or less. The exposure is worked out
// again because the clock has changed; the speed itself goes to the camera with the next
// UpdateParameters.
int32_t ZLVU01BASE::SetChipSpeed(void* handle, uint32_t s) {
  ZlvLog(4, kFile, "SetChipSpeed", "ZLVU01BASE SetChipSpeed %d", s);
  isspeedupdate = 1;
  if (streammode != 1)
    zelvicspeed = 0;
  else if (cambits == 16)
    zelvicspeed = s != 0 ? 1 : 0;
  else
    zelvicspeed = static_cast<uint8_t>(s);
  ZlvLog(4, kFile, "SetChipSpeed", "zelvicspeed=%d", zelvicspeed);
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVU01BASE::SetChipUSBTraffic(void* handle, uint32_t u) {
  ZlvLog(4, kFile, "SetChipUSBTraffic", "ZLVU01BASE SetChipUSBTraffic %d", u);
  usbtraffic = u;
  istrafficupdate = 1;
  // Traffic 30 gives a row length of 3150 at full width and 2888 in a narrower window. The 64-bit
  // product does not wrap before the mask cuts it to the register's 16 bits.
  const uint64_t base = chipoutputsizex == kWidth ? 1650 : 1388;
  Want(kRowLength, static_cast<uint32_t>((static_cast<uint64_t>(u) * 50 + base) & 0xFFFF));
  SetChipExposeTime(handle, camtime);
  return 0;
}

int32_t ZLVU01BASE::SetChipBitsMode(void* handle, uint32_t b) {
  const char* F = "SetChipBitsMode";
  ZlvLog(4, kFile, F, "ZLVU01BASE SetChipBitsMode %d", b);
  // Must come before the plain 16-bit case, which would otherwise take this request and switch to
  // 12-bit transfers.
  if (b == 16 && guideportonoff == 1 && streammode == 0) {
    // 8-bit transfers widened to 16 bits.
    expand8to16 = 1;
    outputdataactualbits = 8.0;
    cambits = 8;
    chipoutputbits = 8;
    ZlvLog(4, kFile, F, "16bits mode, Guide On");
  } else if (b == 16) {
    expand8to16 = 0;
    outputdataactualbits = 12.0;
    cambits = 16;
    chipoutputbits = 12;
    ZlvLog(4, kFile, F, "16bits mode");
  } else {
    expand8to16 = 0;
    outputdataactualbits = 8.0;
    cambits = 8;
    chipoutputbits = 8;
    if (b == 8) ZlvLog(4, kFile, F, "8bits mode");
  }
  // Runs after the depth is stored: SetChipSpeed limits the speed by cambits, and the exposure it
  // sets again picks the clock by chipoutputbits.
  SetChipSpeed(handle, zelvicspeed);
  // The window the host asked for, which a stop does not forget.
  return SetChipResolution(handle, winx, winy, winxsize, winysize);
}

// Chooses the sensor window and the crop inside it, and queues the window registers; nothing
// reaches the sensor before the next UpdateParameters. A refused region changes nothing.
int32_t ZLVU01BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, " SetChipResolution x=%d y=%d xsize=%d ysize=%d camxbin=%d camybin=%d", x, y, xsize, ysize,
         camxbin, camybin);
  if (!WindowFits(x, y, xsize, ysize, kWidth, kHeight)) {
    ZlvLog(4, kFile, F, "(x %d + xsize %d) * camxbin %d > 1280 || (y %d + ysize %d) * camybin %d > 960", x, xsize,
           camxbin, y, ysize, camybin);
    return -1;
  }
  const uint32_t ux = x * camxbin, uy = y * camybin;
  const uint32_t W = xsize * camxbin, H = ysize * camybin;
  // The whole sensor, which single-frame mode keeps whatever the region; there the region becomes
  // a crop.
  const Window* win = &kWindows[sizeof kWindows / sizeof kWindows[0] - 1];
  if (streammode != 1) {
    chipoutputx = chipoutputy = 0;
    pllratio = SetPll(handle, 0);
    resolutionmode = 1;
    ZlvLog(4, kFile, F, "real resolution is 1280x960");
    roixstart = ux;
    roiystart = uy;
  } else {
    // Takes the first window that holds the binned size: 700 x 500 gets 800 x 600.
    for (const Window& w : kWindows)
      if (W <= w.sx && H <= w.sy) {
        win = &w;
        break;
      }
    ZlvLog(4, kFile, F, "real resolution is %dx%d", win->sx, win->sy);
    // Keeps the window on the sensor and leaves the rest to the crop. For 700 columns from 500 in
    // the 800-wide window, maxx is 480, so the window starts at 480 and the crop at 20.
    const uint32_t maxx = kWidth - win->sx, maxy = kHeight - win->sy;
    chipoutputx = ux <= maxx ? ux : maxx;
    roixstart = ux - chipoutputx;
    chipoutputy = uy <= maxy ? uy : maxy;
    roiystart = uy - chipoutputy;
    pllratio = SetPll(handle, win->pll);
  }
  chipoutputsizex = win->sx;
  chipoutputsizey = win->sy;
  Want(kRowStart, chipoutputy + 4);
  Want(kColumnStart, chipoutputx + 4);
  // The end is inclusive: 960 rows from 0 run from 4 to 963.
  Want(kRowEnd, chipoutputy + win->sy + 3);
  Want(kColumnEnd, chipoutputx + win->sx + 3);
  Want(kFrameLength, win->frameLength);
  Want(kControl, kControlStreaming);
  roixsize = camx = W;
  roiysize = camy = H;
  // Counts stored bits, not sensor bits: 12-bit data has cambits 16, so a full frame is 2457600
  // bytes.
  psize = cambits * chipoutputsizex * chipoutputsizey / 8;
  totalp = 1;
  KeepWindow(x, y, xsize, ysize);
  FitWindowToFrame(kFile);
  return 0;
}

// The factors take effect at the next SetChipResolution, which multiplies the region by them.
int32_t ZLVU01BASE::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  ZlvLog(4, kFile, "SetChipBinMode", "ZLVU01BASE SetChipBinMode %d %d", wbin, hbin);
  const int32_t r = ApplyBinMode(kFile, wbin, hbin);
  focusmode = 0;
  return r;
}

// Moves only the crop, so no register changes. Outside single-frame mode the call does nothing and
// returns 0.
int32_t ZLVU01BASE::SetFocusSetting(void*, uint32_t centerx, uint32_t centery) {
  ZlvLog(4, kFile, "SetFocusSetting", "ZLVU01BASE  SetFocusSetting");
  if (streammode != 0) return 0;
  ZlvLog(4, kFile, "SetFocusSetting", "SetFocusSetting focusCenterX=%d focusCenterY=%d", centerx, centery);
  // A full-width strip of 200 rows around twice the centre row, kept inside
  // the frame.
  const int64_t start = 2 * static_cast<int64_t>(centery) - 100;
  roixstart = 0;
  roixsize = kWidth;
  roiysize = 200;
  // Centre row 240 gives rows 380 to 579. Centre 10 would start at -80 and is held at 0; centre
  // 450 would end at 1000 and starts at 760 instead.
  roiystart = 2 * static_cast<int64_t>(centery) + 100 > kHeight ? 760 : start < 0 ? 0 : static_cast<uint32_t>(start);
  camxbin = camybin = 1;
  camx = kWidth;
  camy = kHeight;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  focusmode = 1;
  return 0;
}

int32_t ZLVU01BASE::BeginSingleExposure(void* handle) {
  ZlvLog(4, kFile, "BeginSingleExposure", "camtime = %lf", camtime);
  ZlvLog(4, kFile, "BeginSingleExposure", "BeginSingleExposure");
  skipframes = 0;
  UpdateParameters(handle);
  // Comes after the update, so that frames already waiting are not taken for the new exposure.
  DiscardAsyZCamFrames(handle);
  // No frame can come from a stream that does not run: refused rather than
  // waited for.
  if (islive != 1) {
    flagquit = 1;
    return -1;
  }
  flagquit = 0;
  return ZELVIC_READ_DIRECTLY;
}

int32_t ZLVU01BASE::BeginLiveExposure(void* handle) {
  flagquit = 0;
  skipframes = 0;
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure");
  UpdateParameters(handle);
  // The flag cleared at the top is set again when no stream runs, so a failed start leaves the
  // camera marked as stopped.
  if (islive != 1) {
    flagquit = 1;
    return -1;
  }
  return beginVideo(handle);
}
