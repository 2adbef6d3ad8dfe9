/*
 * Answers two text questions for the font codecs, using the UTF-8 codec from core/util and
 * HarfBuzz's Unicode general categories. The first is whether decoded text is mostly
 * right-to-left, and such text is then reversed by code points. The second is whether a shown
 * string looks like bytes that failed to decode.
 */
#include "core/engine/font_codecs/unicode_text.h"

#include <hb.h>

#include <algorithm>

namespace corvex::engine {

namespace {

bool isRtlCodePoint(char32_t c) { return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFD) || (c >= 0xFE70 && c <= 0xFEFC); }

bool isLetterOrDigit(char32_t c) {
  if (c == util::INVALID_CODE_POINT) return false;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_LETTER_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool isPredominantlyRtlText(std::string_view text) {
  std::vector<char32_t> codePoints = util::decodeUtf8(text);
  const auto rtl = static_cast<size_t>(std::count_if(codePoints.begin(), codePoints.end(), isRtlCodePoint));
  // Needs at least half the code points, rounded up: 3 code points need 2 right-to-left ones and 4
  // need 2. Empty text has rtl 0 and gives false.
  return rtl > 0 && rtl >= (codePoints.size() + 1) / 2;
}

std::string normalizeRtlLogicalOrder(std::string_view text) {
  if (!isPredominantlyRtlText(text)) return std::string(text);
  std::vector<char32_t> codePoints = util::decodeUtf8(text);
  std::reverse(codePoints.begin(), codePoints.end());
  return util::encodeUtf8(codePoints);
}

bool isSuspiciousUndecodedShowText(std::string_view text) {
  std::vector<char32_t> codePoints = util::decodeUtf8(text);
  auto first = std::find_if_not(codePoints.begin(), codePoints.end(), util::isWhitespaceCodePoint);
  // base() of the reverse iterator points one past the last non-whitespace code point. For
  // all-whitespace text it is begin while first is end, so the next test returns false.
  auto last = std::find_if_not(codePoints.rbegin(), codePoints.rend(), util::isWhitespaceCodePoint).base();
  if (first >= last) return false;
  const auto length = last - first;
  if (length > 2) return false;
  return std::none_of(first, last, [](char32_t c) { return isLetterOrDigit(c) || util::isWhitespaceCodePoint(c); });
}

}  // namespace corvex::engine
