#pragma once

// Numbers as content-stream text.

#include <cmath>
#include <cstdio>
#include <string>

namespace corvex::pdf {

// At most `decimals` decimals (0..9), no trailing zeros, never "-0"; a number that is not finite
// is written as 0.
inline std::string formatPdfNumber(double value, int decimals = 4) {
  if (!std::isfinite(value)) return "0";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string result(text);
  if (result.find('.') != std::string::npos) {
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
  }
  return result == "-0" ? "0" : result;
}

}  // namespace corvex::pdf
