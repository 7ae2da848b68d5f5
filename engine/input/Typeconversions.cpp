// The 7-digit rounding of the figures that go into UEF chunks: the value is written out as a
// decimal with 7 significant digits and read back as a float.
#include "engine/input/Typeconversions.h"

#include <charconv>
#include <iterator>

namespace TypeConversion_ns {

float DoubleToFloat(double value) {
  // Room for a sign, 7 digits, a point and an exponent of up to three digits.
  char text[32];
  const auto printed =
      std::to_chars(std::begin(text), std::end(text), value, std::chars_format::general, 7);
  float result = 0.0f;
  std::from_chars(std::begin(text), printed.ptr, result);
  return result;
}

}  // namespace TypeConversion_ns
