/*
 * Tests the standard-alphabet base64 encoder and decoder: the well-known short vectors in both
 * directions, round trips at sizes around the 3-byte group boundary up to 1 MiB, and the exact
 * error texts for input that is not canonical.
 */
#include "core/util/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/util/error.h"

namespace corvex::util {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(encodeBase64(bytesOf(plain)), encoded);
    EXPECT_EQ(decodeBase64(encoded), bytesOf(plain));
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLargeInputs) {
  std::vector<uint8_t> bytes(1 << 20);
  std::mt19937 random(7);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  // The first 256 bytes are overwritten with 0 to 255, so every byte value appears in each slice
  // of 256 bytes or more; the fixed seed keeps the rest repeatable.
  for (size_t i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  // Sizes 1, 2 and 3 cover each remainder of a 3-byte group, ending in two, one and no padding
  // characters.
  for (const size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{255}, size_t{256}, bytes.size()}) {
    const std::span<const uint8_t> slice(bytes.data(), size);
    const std::string encoded = encodeBase64(slice);
    // The encoder writes one unbroken line, even for 1 MiB.
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(decodeBase64(encoded), std::vector<uint8_t>(slice.begin(), slice.end())) << size;
  }
}

// Each message names the offending symbol by its decimal character code and its zero-based offset,
// e.g. "!" at index 1 is "symbol 33, offset 1".
TEST(Base64, RefusesTextThatIsNotCanonicalStandardBase64) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zg=", "Invalid input length"},
      {"Zm9v\n", "Invalid input length"},
      {"Z!==", "Invalid symbol 33, offset 1."},
      {"Zm9v_-==", "Invalid symbol 95, offset 4."},  // the URL-safe alphabet is not ours
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},  // padding only at the very end
      {"====", "Invalid symbol 61, offset 0."},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // bits the padding drops must be zero
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& [text, message] : cases) {
    try {
      decodeBase64(text);
      // Reached only if decoding returned; a thrown Error skips this and goes to the message
      // check.
      ADD_FAILURE() << "accepted " << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), message) << text;
    }
  }
}

}  // namespace
}  // namespace corvex::util
