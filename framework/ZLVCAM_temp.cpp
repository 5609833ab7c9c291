// Thermistor conversions of the cooled cameras. The sensor's thermistor sits
// in a divider read as millivolts; Steinhart-Hart turns its resistance into
// degrees. Every input is clamped to the thermistor's range first, so no
// input (NaN and infinities included) gives a result outside it.
#include <cmath>

#include "ZLVCAM.h"

namespace {
// Steinhart-Hart coefficients of the camera's thermistor (R in kilo-ohms).
constexpr double kA = 0.002679;
constexpr double kB = 0.000291;
constexpr double kC = 4.28e-07;
constexpr double kInvC = 2336448.598130841;
constexpr double kBOver3CCubed = 11640828.628056321;
constexpr double kKelvin = 273.15;

double CubeRoot(double v) { return std::exp(std::log(v) / 3); }
}  // namespace

double ZLVCAM::RToDegree(double R) {
  // Written as "not within" so that NaN takes the first clamp.
  if (!(R <= 400)) R = 400;
  if (!(R >= 1)) R = 1;
  const double L = std::log(R);
  return 1 / (kA + kB * L + kC * L * L * L) - kKelvin;
}

double ZLVCAM::mVToDegree(double mV) { return RToDegree(33 / (mV * 0.001 + 1.625) - 10); }

double ZLVCAM::DegreeToR(double T) {
  if (!(T >= -50)) T = -50;
  if (!(T <= 50)) T = 50;
  const double y = (kA - 1 / (T + kKelvin)) * kInvC;
  // x exceeds |y|/2, so both cube-root arguments are positive.
  const double x = std::sqrt(y * y / 4 + kBOver3CCubed);
  return std::exp(CubeRoot(x - y / 2) - CubeRoot(x + y / 2));
}

double ZLVCAM::DegreeTomV(double T) { return 33000 / (DegreeToR(T) + 10) - 1625; }

// No reading when the status read fails: absolute zero, which no thermistor
// reading converts to, rather than the 24 degrees an empty block would give.
double ZLVCAM::GetCCDTemp(void* handle) {
  int16_t raw = 0;
  if (ReadCoolerStatus(handle, intreadlen & 0xFF, &raw, nullptr) != 0) {
    ZlvLog(4, "ZLVCAM", "GetCCDTemp", "status read failed");
    return -kKelvin;
  }
  // |raw| * 1.024 stays within int16 except at the very ends; saturate there.
  double mV = std::trunc(raw * 1.024);
  if (mV > 32767) mV = 32767;
  if (mV < -32768) mV = -32768;
  return mVToDegree(mV);
}
