#pragma once

// ASCII text helpers for the keywords, names and lists users and requests type (colour names, file
// kinds, page ranges): locale-independent, bytes above 127 left as they are.

#include <algorithm>
#include <string>
#include <string_view>

namespace corvex::util {

constexpr bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The text without the white space at either end.
constexpr std::string_view trimAsciiSpace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The text with A-Z in lower case.
inline std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return lower;
}

// True when the name ends in ".pdf" in any letter case.
inline bool endsWithPdfExtension(std::string_view name) {
  return name.size() >= 4 && asciiLowerCase(name.substr(name.size() - 4)) == ".pdf";
}

// The stem output files are named from: the document's file name without a final ".pdf" of any
// letter case ("report.PDF" → "report"); "document" when nothing is left.
inline std::string documentBaseName(std::string_view fileName) {
  if (endsWithPdfExtension(fileName)) fileName.remove_suffix(4);
  return fileName.empty() ? "document" : std::string(fileName);
}

}  // namespace corvex::util
