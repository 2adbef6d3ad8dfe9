/*
 * Parses a ToUnicode CMap line by line into a ParsedToUnicodeMap. It holds an upper-case hex code
 * to UTF-8 text map, the code byte lengths seen in descending order, and a reverse map for
 * single-character targets. Section keywords switch the parser state. Each line inside a
 * codespacerange, bfchar or bfrange section is read as exactly one entry, so an entry split over
 * lines, or several entries on one line, is dropped. Bytes are decoded by longest match, and a map
 * can be written back as a CMap of bfchar blocks.
 */
#include "core/engine/font_codecs/to_unicode_cmap.h"

#include <algorithm>
#include <cctype>

#include "core/util/utf8.h"

namespace corvex::engine {

namespace {

enum class Section { None, CodeSpace, BfChar, BfRange };

std::string_view trim(std::string_view line) {
  const char* spaces = " \t\r\n\f\v";
  size_t first = line.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  size_t last = line.find_last_not_of(spaces);
  return line.substr(first, last - first + 1);
}

// The line's characters are lower-cased and compared with the suffix, so suffixes must be given in
// lower case. Matching the end lets "2 beginbfchar", with its count in front, switch sections.
bool endsWithIgnoringCase(std::string_view line, std::string_view suffix) {
  if (line.size() < suffix.size()) return false;
  auto tail = line.substr(line.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void skipSpaces(std::string_view line, size_t& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r' || line[pos] == '\f')) ++pos;
}

// Reads "<hex>" at pos; the digits without the brackets.
std::optional<std::string> readHexCode(std::string_view line, size_t& pos) {
  skipSpaces(line, pos);
  if (pos >= line.size() || line[pos] != '<') return std::nullopt;
  // The digits are what lies between '<' and the next '>'; they must be non-empty and all hex. pos
  // moves past '>' only on success.
  size_t close = line.find('>', pos + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string digits(line.substr(pos + 1, close - pos - 1));
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isHexDigit)) return std::nullopt;
  pos = close + 1;
  return digits;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Two hex digits per byte and at least one byte: "0041" is 2 bytes, "41" and "A" are 1.
size_t byteLengthOf(const std::string& hex) { return std::max<size_t>(1, hex.size() / 2); }

std::optional<uint64_t> hexValue(const std::string& hex) {
  // More than 16 digits cannot fit in 64 bits. The digits are already checked as hex, so stoull
  // gets valid input.
  if (hex.size() > 16) return std::nullopt;
  return std::stoull(hex, nullptr, 16);
}

std::string toHex(uint64_t value, size_t digits) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out(digits, '0');
  // Writes from the right and stops once value is used up, leaving leading zeros, so toHex(0x41,
  // 4) is "0041"; bits beyond `digits` are dropped.
  for (size_t i = digits; i-- > 0 && value != 0;) {
    out[i] = DIGITS[value & 15];
    value >>= 4;
  }
  return out;
}

// The hex number `base` plus `offset`, written with the base's digit count (carry beyond it is
// lost, as a fixed-width destination must).
std::string addToHex(const std::string& base, uint64_t offset) {
  std::string out = upper(base);
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  uint64_t carry = offset;
  // Example: addToHex("00FF", 2). F+2=17 writes 1 and carries 1. F+1=16 writes 0 and carries 1.
  // 0+1 writes 1, giving "0101".
  for (size_t i = out.size(); i-- > 0 && carry != 0;) {
    char c = out[i];
    uint64_t digit = static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    uint64_t sum = digit + (carry & 15);
    carry >>= 4;
    carry += sum >> 4;
    out[i] = DIGITS[sum & 15];
  }
  return out;
}

bool atLineEnd(std::string_view line, size_t pos) {
  skipSpaces(line, pos);
  return pos == line.size();
}

void parseBfRange(std::string_view line, ParsedToUnicodeMap& map) {
  size_t pos = 0;
  auto low = readHexCode(line, pos);
  auto high = low ? readHexCode(line, pos) : std::nullopt;
  if (!high) return;
  auto lowValue = hexValue(*low);
  auto highValue = hexValue(*high);
  if (!lowValue || !highValue) return;
  // The generated source codes use the wider endpoint's digit count, so <00> <FF> gives "00" to
  // "FF".
  const size_t digits = std::max(low->size(), high->size());
  skipSpaces(line, pos);
  std::vector<std::string> destinations;
  bool isArray = pos < line.size() && line[pos] == '[';
  if (isArray) {
    ++pos;
    while (true) {
      skipSpaces(line, pos);
      if (pos < line.size() && line[pos] == ']') {
        ++pos;
        break;
      }
      auto destination = readHexCode(line, pos);
      if (!destination) return;
      destinations.push_back(*destination);
    }
  } else {
    auto base = readHexCode(line, pos);
    if (!base) return;
    destinations.push_back(*base);
  }
  // Trailing text after the destination, or a high code below the low one, discards the line.
  if (!atLineEnd(line, pos) || *highValue < *lowValue) return;
  // The cap keeps a range like <0000> <FFFF> from adding an unbounded number of mappings. Example:
  // <20> <22> <0041> maps 20 to A, 21 to B and 22 to C.
  const uint64_t count = std::min<uint64_t>(*highValue - *lowValue + 1, MAX_BFRANGE_CODES);
  map.recordCodeLength(byteLengthOf(*low));
  for (uint64_t offset = 0; offset < count; ++offset) {
    std::string destination;
    if (isArray) {
      // When the array is shorter than the range, the remaining codes stay unmapped.
      if (offset >= destinations.size()) break;
      destination = destinations[offset];
    } else {
      destination = addToHex(destinations[0], offset);
    }
    map.addMapping(toHex(*lowValue + offset, digits), utf16HexToText(destination));
  }
}

void parseEntryLine(Section section, std::string_view line, ParsedToUnicodeMap& map) {
  if (section == Section::BfRange) {
    parseBfRange(line, map);
    return;
  }
  size_t pos = 0;
  auto first = readHexCode(line, pos);
  auto second = first ? readHexCode(line, pos) : std::nullopt;
  if (!second || !atLineEnd(line, pos)) return;
  // A codespacerange line only records the code length; its bounds are not kept.
  if (section == Section::CodeSpace) {
    map.recordCodeLength(byteLengthOf(*first));
  } else {
    // bfchar sources are upper-cased so lookups through bytesToUpperHex match them. bfrange
    // sources are already upper-case through toHex.
    std::string code = upper(*first);
    map.recordCodeLength(byteLengthOf(code));
    map.addMapping(code, utf16HexToText(*second));
  }
}

}  // namespace

// The lengths stay unique and in descending order, so decoding tries the longest codes first.
void ParsedToUnicodeMap::recordCodeLength(size_t length) {
  if (std::find(codeByteLengths.begin(), codeByteLengths.end(), length) != codeByteLengths.end()) return;
  codeByteLengths.push_back(length);
  std::sort(codeByteLengths.begin(), codeByteLengths.end(), std::greater<>());
}

void ParsedToUnicodeMap::addMapping(const std::string& code, const std::string& text) {
  // Once the cap is reached, new codes are ignored, but existing codes can still be remapped.
  if (charMap.size() >= MAX_TOUNICODE_CODES && !charMap.contains(code)) return;
  charMap[code] = text;
  // Only single-code-point targets get a reverse entry, and a later code with the same text
  // replaces the earlier one. An odd trailing hex digit of the code adds no byte.
  if (util::decodeUtf8(text).size() != 1) return;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < code.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(code.substr(i, 2), nullptr, 16)));
  reverseMap[text] = std::move(bytes);
}

std::string utf16HexToText(std::string_view hex) {
  std::string digits(hex);
  // An odd digit count is padded on the right, so "041" reads as 04 10.
  if (digits.size() % 2) digits.push_back('0');
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = static_cast<char32_t>(bytes[i] << 8) | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    // A high surrogate followed by a low one combines into one character, so D83D DE00 gives
    // U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = static_cast<char32_t>(bytes[i + 2] << 8) | bytes[i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        util::appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    util::appendUtf8(text, unit);  // a lone surrogate becomes U+FFFD
  }
  return text;
}

std::string bytesToUpperHex(std::span<const uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 15]);
  }
  return out;
}

std::optional<ParsedToUnicodeMap> parseToUnicodeCMap(std::string_view text) {
  ParsedToUnicodeMap map;
  Section section = Section::None;
  size_t start = 0;
  // Using `<=` together with the size+1 sentinel processes a final line without a newline exactly
  // once.
  while (start <= text.size()) {
    size_t newline = text.find('\n', start);
    std::string_view line = text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    start = newline == std::string_view::npos ? text.size() + 1 : newline + 1;
    line = trim(line);
    if (line.empty()) continue;
    if (endsWithIgnoringCase(line, "begincodespacerange")) {
      section = Section::CodeSpace;
    } else if (endsWithIgnoringCase(line, "beginbfchar")) {
      section = Section::BfChar;
    } else if (endsWithIgnoringCase(line, "beginbfrange")) {
      section = Section::BfRange;
    } else if (endsWithIgnoringCase(line, "endcodespacerange") || endsWithIgnoringCase(line, "endbfchar") ||
               endsWithIgnoringCase(line, "endbfrange")) {
      section = Section::None;
    } else if (section != Section::None) {
      parseEntryLine(section, line, map);
    }
  }
  // A CMap with no mappings or no recorded code length yields nothing.
  if (map.charMap.empty() || map.codeByteLengths.empty()) return std::nullopt;
  return map;
}

std::string decodeWithToUnicodeMap(const ParsedToUnicodeMap& map, std::span<const uint8_t> bytes) {
  std::string text;
  size_t pos = 0;
  while (pos < bytes.size()) {
    bool matched = false;
    // The first length that fits and is found wins. With lengths {2,1} and bytes 00 41, "0041" is
    // tried before "00".
    for (size_t length : map.codeByteLengths) {
      if (pos + length > bytes.size()) continue;
      auto found = map.charMap.find(bytesToUpperHex(bytes.subspan(pos, length)));
      if (found == map.charMap.end()) continue;
      text += found->second;
      pos += length;
      matched = true;
      break;
    }
    // An unmatched byte becomes the code point of the same number (U+00NN) and decoding moves on
    // by one byte.
    if (!matched) util::appendUtf8(text, bytes[pos++]);
  }
  return text;
}

std::string writeToUnicodeCMap(const ParsedToUnicodeMap& map) {
  // The codespace spans all codes of the longest recorded length, or of 2 bytes when none was
  // recorded; for 2 that is <0000><FFFF>.
  const size_t length = map.codeByteLengths.empty() ? 2 : map.codeByteLengths.front();
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo <<\n  /Registry (Adobe)\n"
      "  /Ordering (UCS)\n  /Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<" +
      std::string(length * 2, '0') + "><" + std::string(length * 2, 'F') +
      ">\n"
      "endcodespacerange\n";
  size_t written = 0;
  for (auto it = map.charMap.begin(); it != map.charMap.end();) {
    // Mappings are written in bfchar blocks of at most 100, so 250 mappings give blocks of 100,
    // 100 and 50.
    const size_t block = std::min<size_t>(100, map.charMap.size() - written);
    out += std::to_string(block) + " beginbfchar\n";
    for (size_t i = 0; i < block; ++i, ++it, ++written) {
      std::string destination;
      for (char32_t c : util::decodeUtf8(it->second)) {
        // An invalid sequence is written as U+FFFD. Characters above U+FFFF become a surrogate
        // pair, so U+1F600 becomes D83DDE00.
        if (c == util::INVALID_CODE_POINT) c = 0xFFFD;
        if (c >= 0x10000) {
          destination += toHex(0xD800 + ((c - 0x10000) >> 10), 4) + toHex(0xDC00 + ((c - 0x10000) & 0x3FF), 4);
        } else {
          destination += toHex(c, 4);
        }
      }
      out += "<" + it->first + "> <" + destination + ">\n";
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

}  // namespace corvex::engine
