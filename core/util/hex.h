#pragma once

// Hexadecimal digits and two-digit escapes, shared by PDF names (#xx) and request paths (%xx).

#include <string>
#include <string_view>

namespace corvex::util {

// The value of a hexadecimal digit, or -1.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with every `marker` followed by two hex digits replaced by that byte; a marker not
// followed by two hex digits stays as written.
inline std::string decodeHexEscapes(std::string_view text, char marker) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == marker && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
      result.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
      i += 2;
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

}  // namespace corvex::util
