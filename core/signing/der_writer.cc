/*
 * Writes DER elements as byte vectors. element puts a tag and a definite length before the
 * content, and the other writers build their content and call it, so nested structures are made by
 * passing inner results as spans into sequence or set. elementLength reads back the length header
 * of one element and is the only parsing here.
 */
#include "core/signing/der_writer.h"

#include <charconv>
#include <stdexcept>

namespace corvex::signing::der {
namespace {

void appendLength(Bytes& out, size_t length) {
  // The short form is used below 128. Otherwise the first byte is 0x80 plus the count of length
  // bytes, followed by those bytes high first, so 300 becomes 82 01 2C.
  if (length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
    return;
  }
  uint8_t digits[sizeof(size_t)];
  int count = 0;
  // The bytes are gathered low first and written in reverse.
  for (size_t rest = length; rest > 0; rest >>= 8) digits[count++] = static_cast<uint8_t>(rest & 0xFF);
  out.push_back(static_cast<uint8_t>(0x80 | count));
  while (count > 0) out.push_back(digits[--count]);
}

// Base-128 digits, high first, the continuation bit on all but the last.
void appendBase128(Bytes& out, unsigned long value) {
  // Ten base-128 digits hold any 64-bit value; 840 becomes 86 48.
  uint8_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value > 0);
  while (count > 1) out.push_back(static_cast<uint8_t>(digits[--count] | 0x80));
  out.push_back(digits[0]);
}

}  // namespace

Bytes element(uint8_t tag, std::span<const uint8_t> content) {
  Bytes out;
  out.reserve(content.size() + 6);
  out.push_back(tag);
  appendLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes join(std::initializer_list<std::span<const uint8_t>> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes sequence(std::initializer_list<std::span<const uint8_t>> parts) { return element(TAG_SEQUENCE, join(parts)); }
Bytes set(std::initializer_list<std::span<const uint8_t>> parts) { return element(TAG_SET, join(parts)); }

// Both functions put 0xA0 | number as the tag, so they encode identically; the number must be 0 to
// 30 to fit the one-byte tag.
Bytes explicitTag(int number, std::span<const uint8_t> content) { return element(static_cast<uint8_t>(0xA0 | number), content); }
Bytes implicitConstructed(int number, std::span<const uint8_t> content) { return element(static_cast<uint8_t>(0xA0 | number), content); }

Bytes integer(long value) {
  Bytes content;
  // Two's complement, big-endian, minimal.
  for (int shift = 56; shift >= 0; shift -= 8) content.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
  size_t start = 0;
  while (start + 1 < content.size() &&
         ((content[start] == 0x00 && (content[start + 1] & 0x80) == 0) || (content[start] == 0xFF && (content[start + 1] & 0x80) != 0)))
    ++start;
  return element(TAG_INTEGER, std::span(content).subspan(start));
}

Bytes integerOfContent(std::span<const uint8_t> content) { return element(TAG_INTEGER, content); }
Bytes boolean(bool value) {
  const uint8_t content = value ? 0xFF : 0x00;
  return element(TAG_BOOLEAN, std::span(&content, 1));
}
Bytes null() { return element(TAG_NULL, {}); }

Bytes objectIdentifier(std::string_view dotted) {
  std::vector<unsigned long> arcs;
  // An empty arc, such as one from a doubled or trailing dot, fails from_chars and throws. After
  // the last arc, start passes the end and the loop stops.
  for (size_t start = 0; start <= dotted.size();) {
    size_t end = dotted.find('.', start);
    if (end == std::string_view::npos) end = dotted.size();
    unsigned long arc = 0;
    const auto [ptr, ec] = std::from_chars(dotted.data() + start, dotted.data() + end, arc);
    if (ec != std::errc() || ptr != dotted.data() + end) throw std::invalid_argument("object identifier");
    arcs.push_back(arc);
    start = end + 1;
  }
  if (arcs.size() < 2) throw std::invalid_argument("object identifier");
  Bytes content;
  // The first two arcs share one number, so "1.2.840" starts with 2A (1 × 40 + 2) followed by 86
  // 48.
  appendBase128(content, arcs[0] * 40 + arcs[1]);
  for (size_t k = 2; k < arcs.size(); ++k) appendBase128(content, arcs[k]);
  return element(TAG_OID, content);
}

Bytes utf8String(std::string_view text) {
  return element(TAG_UTF8_STRING, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
Bytes octetString(std::span<const uint8_t> content) { return element(TAG_OCTET_STRING, content); }

Bytes bitString(std::span<const uint8_t> content, uint8_t unusedBits) {
  // The first content byte is the count of unused bits.
  Bytes body{unusedBits};
  body.insert(body.end(), content.begin(), content.end());
  return element(TAG_BIT_STRING, body);
}

Bytes algorithmWithNull(std::string_view dotted) { return sequence({objectIdentifier(dotted), null()}); }

size_t elementLength(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2) return 0;
  size_t header = 2;
  size_t length = bytes[1];
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    // Indefinite length (0x80), more than four length bytes and a header cut short are all
    // refused.
    if (count == 0 || count > 4 || bytes.size() < 2 + count) return 0;
    length = 0;
    for (size_t k = 0; k < count; ++k) length = (length << 8) | bytes[2 + k];
    header += count;
  }
  // For 30 82 01 2C the header is 4 bytes and the result is 304, when at least that many bytes are
  // present.
  if (header + length > bytes.size()) return 0;
  return header + length;
}

}  // namespace corvex::signing::der
