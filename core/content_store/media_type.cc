/*
 * Chooses a media type for a served file. The content is tested first against a table of byte
 * signatures at fixed offsets, then against WEBP and BMP marks that need two tests each. Only when
 * none matches does the lowercased extension of the last path segment pick from a fixed table,
 * with application/octet-stream as the final answer. Names ending in ".svg" skip content testing.
 */
#include "core/content_store/media_type.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace corvex::content_store {
namespace {

struct Signature {
  // offset is the byte position where magic must start.
  size_t offset;
  std::string_view magic;
  std::string_view mediaType;
};

using namespace std::string_view_literals;

// The first matching row wins, in table order; the rows at offsets 6 and 36 need content at least
// that long plus the magic.
constexpr std::array SIGNATURES{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "II*\x00"sv, "image/tiff"sv},
    Signature{0, "MM\x00*"sv, "image/tiff"sv},
    Signature{0, "\x00\x01\x00\x00"sv, "font/ttf"sv},
    Signature{0, "true"sv, "font/ttf"sv},
    Signature{0, "OTTO"sv, "font/otf"sv},
    Signature{0, "ttcf"sv, "font/collection"sv},
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "%!PS-AdobeFont"sv, "application/x-font-type1"sv},
    Signature{6, "%!PS-AdobeFont"sv, "application/x-font-type1"sv},  // PFB: a segment header first
    Signature{0, "PK\x03\x04"sv, "application/zip"sv},
    Signature{0, "\x1f\x8b"sv, "application/gzip"sv},
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{0,
              "\x00"
              "asm"sv,
              "application/wasm"sv},
    Signature{36, "acsp"sv, "application/vnd.iccprofile"sv},
};

bool hasAt(std::span<const uint8_t> content, size_t offset, std::string_view magic) {
  // The length is compared before memcmp, so short content is never read past its end.
  return content.size() >= offset + magic.size() && std::memcmp(content.data() + offset, magic.data(), magic.size()) == 0;
}

std::string_view bySignature(std::span<const uint8_t> content) {
  for (const auto& signature : SIGNATURES) {
    if (hasAt(content, signature.offset, signature.magic)) return signature.mediaType;
  }
  // "RIFF" alone is not enough; the form type at byte 8 must also match.
  if (hasAt(content, 0, "RIFF") && hasAt(content, 8, "WEBP")) return "image/webp";
  // "BM" alone is too weak a mark for a bitmap; its two reserved header fields are zero.
  if (content.size() >= 26 && hasAt(content, 0, "BM") && hasAt(content, 6, std::string_view("\0\0\0\0", 4))) return "image/bmp";
  return {};
}

std::string lowerExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension; "/x/App.JS"
  // gives "js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string extension(path.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::string_view byExtension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> TABLE{{
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"cjs", "text/javascript"},
  }};
  const std::string extension = lowerExtension(path);
  for (const auto& [name, mediaType] : TABLE) {
    if (name == extension) return mediaType;
  }
  // An unknown or empty extension ends here.
  return "application/octet-stream";
}

}  // namespace

std::string_view mediaTypeFor(std::string_view path, std::span<const uint8_t> content) {
  // An ".svg" name always goes to the extension table, whatever its bytes begin with.
  if (lowerExtension(path) != "svg") {
    if (const auto type = bySignature(content); !type.empty()) return type;
  }
  return byExtension(path);
}

}  // namespace corvex::content_store
