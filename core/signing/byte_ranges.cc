/*
 * Finds each signature's /ByteRange array by a plain text search over the raw bytes, without
 * parsing the PDF's object structure, and turns an array into the bytes it covers. findByteRanges
 * reads entries with the white-space and integer helpers. An entry's values should pass
 * isWellFormedByteRange before they go to signedBytes, which does no bounds checks of its own.
 */
#include "core/signing/byte_ranges.h"

#include <charconv>
#include <string_view>

namespace corvex::signing {
namespace {

// The six PDF white-space characters, NUL included.
bool isPdfWhiteSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

size_t skipWhiteSpace(std::string_view text, size_t at) {
  while (at < text.size() && isPdfWhiteSpace(text[at])) ++at;
  return at;
}

// An optionally signed integer at `at`; advances past it.
bool readInteger(std::string_view text, size_t& at, int64_t& value) {
  size_t end = at;
  if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
  const size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // A lone sign with no digit after it fails here and leaves `at` unchanged.
  if (end == digits) return false;
  // A leading plus is skipped because from_chars accepts a minus but not a plus; a value too large
  // for int64_t also fails below.
  const size_t start = text[at] == '+' ? at + 1 : at;
  if (std::from_chars(text.data() + start, text.data() + end, value).ec != std::errc()) return false;
  at = end;
  return true;
}

}  // namespace

std::vector<ByteRangeEntry> findByteRanges(std::span<const uint8_t> pdf) {
  const std::string_view text(reinterpret_cast<const char*>(pdf.data()), pdf.size());
  constexpr std::string_view KEY = "/ByteRange";
  std::vector<ByteRangeEntry> found;
  // Searching again from start + 1 finds every occurrence, including one inside a stream or a
  // string.
  for (size_t start = text.find(KEY); start != std::string_view::npos; start = text.find(KEY, start + 1)) {
    size_t at = skipWhiteSpace(text, start + KEY.size());
    if (at >= text.size() || text[at] != '[') continue;
    ByteRangeEntry entry{.offset = start};
    bool complete = true;
    at = skipWhiteSpace(text, at + 1);
    for (int k = 0; k < 4 && complete; ++k) {
      if (k > 0) {
        const size_t next = skipWhiteSpace(text, at);
        // The integers must be separated by white space, so "[0 840-960 240]" is rejected rather
        // than read as four numbers.
        if (next == at) complete = false;
        at = next;
      }
      complete = complete && readInteger(text, at, entry.values[k]);
    }
    at = skipWhiteSpace(text, at);
    if (!complete || at >= text.size() || text[at] != ']') continue;
    // For "/ByteRange [0 840 960 240]" the length is 26, from the slash through the bracket.
    entry.length = at + 1 - start;
    found.push_back(entry);
  }
  return found;
}

bool isWellFormedByteRange(const std::array<int64_t, 4>& range, size_t fileLength) {
  const auto [o1, l1, o2, l2] = range;
  // o2 >= l1 keeps the second run from overlapping the first, and the sum is taken unsigned only
  // after negatives are excluded; [0, 100, 200, 50] fits a 250-byte file but not a 249-byte one.
  return o1 == 0 && l1 >= 0 && o2 >= l1 && l2 >= 0 && static_cast<uint64_t>(o2) + static_cast<uint64_t>(l2) <= fileLength;
}

std::vector<uint8_t> signedBytes(std::span<const uint8_t> pdf, const std::array<int64_t, 4>& range) {
  // Copies the two runs back to back and skips bytes [a, b).
  std::vector<uint8_t> out(pdf.begin(), pdf.begin() + range[1]);
  out.insert(out.end(), pdf.begin() + range[2], pdf.begin() + range[2] + range[3]);
  return out;
}

}  // namespace corvex::signing
