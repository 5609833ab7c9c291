// Conversions of host doubles and computed counts to integer fields. They
// saturate at the field's range instead of wrapping, and NaN gives 0, so a
// value out of range never turns into a valid-looking smaller one.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

// `v` truncated towards zero and saturated to T's range; NaN gives 0.
template <typename T>
T ZlvSaturate(double v) {
  static_assert(std::numeric_limits<T>::is_integer, "an integer field");
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}
