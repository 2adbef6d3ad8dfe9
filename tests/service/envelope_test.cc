/*
 * Tests the binary envelope that carries a JSON header and its blobs. The layout is a 4-byte
 * magic, a 4-byte header length, a 4-byte blob count, one 8-byte length per blob, then the header
 * text and the blobs back to back, with the numbers in little-endian order. `frame` writes that
 * layout by hand so broken framings can be built. `decodeError` turns a decode into its error
 * text, or "decoded" when it succeeds. The cases cover the exact encoding, round trips that borrow
 * rather than copy blob bytes, each framing refusal, deep nesting, and the size limits checked
 * before any lengths are trusted.
 */
#include "service/envelope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/util/error.h"

namespace corvex::service {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> randomBytes(std::size_t size) {
  // A fixed seed makes the "random" blob the same on every run.
  std::mt19937 random(42);
  std::vector<uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Frames a header and blob lengths by hand, so malformed framing can be built.
std::vector<uint8_t> frame(std::string_view magic, uint32_t headerLength, std::vector<uint64_t> blobLengths, std::string_view rest) {
  std::vector<uint8_t> out(magic.begin(), magic.end());
  // Writes `width` bytes, least significant first. For example, put(2, 4) appends 02 00 00 00.
  const auto put = [&](uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(headerLength, 4);
  put(blobLengths.size(), 4);
  for (const auto length : blobLengths) put(length, 8);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::string decodeError(const std::vector<uint8_t>& bytes, const EnvelopeLimits& limits = {}) {
  try {
    decodeEnvelope(bytes, limits);
  } catch (const Error& e) {
    // Only the library's `Error` is caught. Any other exception fails the test.
    return e.what();
  }
  return "decoded";
}

TEST(EnvelopeTest, FramingIsByteExact) {
  Envelope envelope;
  envelope.header["pdf"] = envelope.addBlob(bytesOf("AB"));
  envelope.header["empty"] = envelope.addBlob({});
  // `addBlob` numbers references in call order, so "pdf" is 0 and "empty" is 1. The serialized
  // header lists the keys sorted, with "empty" before "pdf".
  const std::string header = R"({"empty":{"$blob":1},"pdf":{"$blob":0}})";
  // Blob lengths 2 and 0: "AB" is blob 0, and the empty blob adds no bytes.
  const auto expected = frame("CVX1", header.size(), {2, 0}, header + "AB");
  EXPECT_EQ(encodeEnvelope(envelope), expected);
}

TEST(EnvelopeTest, RoundTripsEmptySmallAndLargeBlobsByReference) {
  std::vector<uint8_t> everyByte(256);
  for (int i = 0; i < 256; ++i) everyByte[i] = static_cast<uint8_t>(i);
  const auto large = randomBytes(std::size_t{8} << 20);

  Envelope envelope;
  envelope.header["pages"] = nlohmann::json::array({envelope.addBlob(large), envelope.addBlob({})});
  envelope.header["nested"]["image"] = envelope.addBlob(everyByte);
  envelope.header["title"] = "Résumé \"quoted\"";
  envelope.header["count"] = 3;
  const auto bytes = encodeEnvelope(envelope);

  // The total limit is set to 32 MiB so that the 8 MiB blob plus the rest of the envelope is
  // accepted.
  const auto view = decodeEnvelope(bytes, EnvelopeLimits{.maxTotalBytes = std::size_t{32} << 20});
  EXPECT_EQ(view.header, envelope.header);
  ASSERT_EQ(view.blobs.size(), 3u);
  const auto blobAt = [&](const nlohmann::json& reference) {
    const auto span = view.blob(reference);
    return std::vector<uint8_t>(span.begin(), span.end());
  };
  EXPECT_EQ(blobAt(view.header["pages"][0]), large);
  EXPECT_TRUE(view.blob(view.header["pages"][1]).empty());
  EXPECT_EQ(blobAt(view.header["nested"]["image"]), everyByte);
  // The blobs are borrowed from the encoded bytes, not copied.
  EXPECT_EQ(view.blobs[0].data(), bytes.data() + (bytes.size() - large.size() - 256));
}

TEST(EnvelopeTest, RefusesMalformedFraming) {
  const std::string prefix = "The request is not a valid envelope: ";
  const std::string header = R"({"a":{"$blob":0}})";
  const auto withOneBlob = [](std::string_view json) { return frame("CVX1", json.size(), {1}, std::string(json) + "x"); };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"empty input", {}, "it is shorter than its fixed fields"},
      {"cut inside the fixed fields", bytesOf("CVX1\x02"), "it is shorter than its fixed fields"},
      {"wrong magic", frame("CVX2", 2, {}, "{}"), "the magic number is wrong"},
      {"header longer than the data", frame("CVX1", 50, {}, "{}"), "the lengths exceed the data"},
      {"blob table cut off", bytesOf(std::string_view("CVX1\x02\0\0\0\x05\0\0\0", 12)), "the lengths exceed the data"},
      {"blob longer than the data", frame("CVX1", header.size(), {4}, header + "abc"), "the lengths exceed the data"},
      {"blob length that would wrap around", frame("CVX1", header.size(), {~uint64_t{0}, 1}, header + "abc"),
       "the lengths exceed the data"},
      {"bytes after the last blob", frame("CVX1", header.size(), {3}, header + "abcd"), "data follows the last blob"},
      {"header is not JSON", frame("CVX1", 3, {}, "{x}"), "the header is not JSON"},
      {"header is an array", frame("CVX1", 2, {}, "[]"), "the header is not a JSON object"},
      {"reference to a missing blob", frame("CVX1", header.size(), {}, header), "a blob reference names no blob"},
      {"reference by string", withOneBlob(R"({"a":{"$blob":"0"}})"), "a blob reference names no blob"},
      {"reference with extra keys", withOneBlob(R"({"a":[{"$blob":0,"b":1}]})"), "a blob reference names no blob"},
      {"negative reference", withOneBlob(R"({"$blob":-1})"), "a blob reference names no blob"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeError(c.bytes), prefix + c.reason + ".") << c.name;
  }
}

// 500,000 nested arrays around a reference to blob 1, where only blob 0 exists. The decoder must
// reach the bad reference and report it without running out of stack.
TEST(EnvelopeTest, WalksDeeplyNestedHeadersWithoutRecursion) {
  const std::size_t depth = 500'000;
  const std::string deep = R"({"a":)" + std::string(depth, '[') + R"({"$blob":1})" + std::string(depth, ']') + "}";
  EXPECT_EQ(decodeError(frame("CVX1", deep.size(), {1}, deep + "x")),
            "The request is not a valid envelope: a blob reference names no blob.");
}

TEST(EnvelopeTest, EnforcesItsLimitsBeforeReadingLengths) {
  const EnvelopeLimits limits{.maxTotalBytes = 64, .maxHeaderBytes = 8, .maxBlobCount = 2};
  // The 65 zero bytes also have a wrong magic, yet the size limit is reported, so the total size
  // is checked first.
  EXPECT_EQ(decodeError(std::vector<uint8_t>(65, 0), limits), "The request is larger than the limit of 64 bytes.");
  // A 9-byte header ("{"a":12}" plus a space) against a limit of 8.
  EXPECT_EQ(decodeError(frame("CVX1", 9, {},
                              R"({"a":12})"
                              " "),
                        limits),
            "The request is not a valid envelope: the header is longer than 8 bytes.");
  EXPECT_EQ(decodeError(frame("CVX1", 2, {0, 0, 0}, "{}"), limits), "The request is not a valid envelope: it has more than 2 blobs.");
  // Exactly 2 blobs and a 2-byte header sit on the limits and are accepted.
  EXPECT_EQ(decodeError(frame("CVX1", 2, {0, 0}, "{}"), limits), "decoded");
}

}  // namespace
}  // namespace corvex::service
