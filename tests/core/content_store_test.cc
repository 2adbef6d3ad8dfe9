/*
 * Tests the content store that serves the embedded web assets. A pack is built from paths and
 * compressed contents, opened as a StorePack, and queried through serveContent, which maps a
 * request to a stored entry, decompresses it and attaches a media type and, for HTML only, the
 * security policy. The fixture pack resembles a small site with pages, scripts, fonts, binary data
 * and an empty file, and the tests cover path fallback, decompression, media-type detection, the
 * policy text and the refusal of damaged or malformed packs.
 */
#include "core/content_store/content_store.h"

#include <gtest/gtest.h>

#include "core/content_store/media_type.h"
#include "core/util/error.h"

namespace corvex::content_store {
namespace {

using namespace std::string_literals;

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A small store built the way the build builds the real one.
std::vector<uint8_t> buildPack(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<PackInput> inputs;
  for (const auto& [path, content] : files) {
    // The recorded size is the uncompressed length; decompressEntry checks the data against it, as
    // the test with the mismatched entry shows.
    inputs.push_back({.path = path, .compressed = compressForStore(bytesOf(content)), .size = content.size()});
  }
  return buildStorePack(std::move(inputs));
}

const std::string PNG = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
const std::string WASM = "\0asm\x01\0\0\0"s;
const std::string TTF = "\0\x01\0\0\0\x0c\0\x80"s;

class ContentStore : public ::testing::Test {
 protected:
  // Each test gets a freshly built pack; store_ is declared after pack_, and members initialize in
  // declaration order, so the pack already exists when store_ is built from it.
  std::vector<uint8_t> pack_ = buildPack({
      {"/index.html", "<!doctype html><title>editor</title>"},
      {"/extract.html", "<!doctype html><title>extract</title>"},
      {"/docs/index.html", "<!doctype html><title>docs</title>"},
      {"/main.js", "export {};"},
      {"/web/pdf viewer.mjs", "export const a = 1;"},
      {"/web/cmaps/UniGB-UCS2-H.bcmap", "\xe0\x01binary"},
      {"/icons/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/icons/mislabelled.bin", PNG},
      {"/fonts/ARIAL.TTF", TTF},
      {"/web/wasm/openjpeg.wasm", WASM},
      {"/data/list.json", "[]"},
      {"/LICENSE.txt", "text"},
      {"/notes.ftl", "key = value"},
      {"/empty.css", ""},
  });
  StorePack store_{pack_};
  // Empty origins give the base policy, the same text spelled out in
  // ListsTheDirectivesInOrderWithTheConfiguredOrigins.
  std::string policy_ = contentSecurityPolicy("", "");
};

TEST_F(ContentStore, RequestsFallBackToPagesAndToTheEditor) {
  // Requests are percent-decoded, gain a leading "/" if it is missing, lose one trailing "/", map
  // to "<name>.html" or "<name>/index.html" when such a page exists, and fall back to /index.html
  // otherwise.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/extract", "/extract.html"},
      {"/extract/", "/extract.html"},
      {"/docs", "/docs/index.html"},
      {"/main.js", "/main.js"},
      {"/web/pdf%20viewer.mjs", "/web/pdf viewer.mjs"},
      {"/unknown/path.js", "/index.html"},
      {"/main.js//", "/index.html"},  // only one trailing "/" is removed
      {"main.js", "/main.js"},
  };
  for (const auto& [request, served] : cases) EXPECT_EQ(serveContent(store_, request, policy_).path, served) << request;
}

TEST_F(ContentStore, ServesTheStoredBytesDecompressed) {
  // The file named .bin holds the PNG constant, and the bytes come back identical after
  // decompression; the empty file comes back as an empty body.
  EXPECT_EQ(serveContent(store_, "/icons/mislabelled.bin", policy_).body, bytesOf(PNG));
  EXPECT_TRUE(serveContent(store_, "/empty.css", policy_).body.empty());
}

TEST_F(ContentStore, MediaTypesComeFromTheSignatureFirstThenTheExtension) {
  // Content wins over the name: the .bin file is served as image/png. Where content decides
  // nothing, the extension does (empty.css is text/css), and unknown extensions such as .bcmap and
  // .ftl get application/octet-stream.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/main.js", "text/javascript"},
      {"/web/pdf viewer.mjs", "text/javascript"},
      {"/icons/mislabelled.bin", "image/png"},
      {"/icons/logo.svg", "image/svg+xml"},
      {"/fonts/ARIAL.TTF", "font/ttf"},
      {"/web/wasm/openjpeg.wasm", "application/wasm"},
      {"/web/cmaps/UniGB-UCS2-H.bcmap", "application/octet-stream"},
      {"/data/list.json", "application/json"},
      {"/LICENSE.txt", "text/plain"},
      {"/notes.ftl", "application/octet-stream"},
      {"/empty.css", "text/css"},
  };
  for (const auto& [request, type] : cases) EXPECT_EQ(serveContent(store_, request, policy_).mediaType, type) << request;
}

TEST(MediaType, SvgNamesAreNeverJudgedByContent) {
  // An .svg name, in either case, is image/svg+xml even with PNG content, the exception to content
  // first; a name without an extension is judged by content, and a dot in a directory name is not
  // taken as an extension.
  EXPECT_EQ(mediaTypeFor("/a.svg", bytesOf(PNG)), "image/svg+xml");
  EXPECT_EQ(mediaTypeFor("/a.SVG", bytesOf("<svg/>")), "image/svg+xml");
  EXPECT_EQ(mediaTypeFor("/photo", bytesOf("\xff\xd8\xff\xe0")), "image/jpeg");
  EXPECT_EQ(mediaTypeFor("/report.pdf", bytesOf("%PDF-1.7")), "application/pdf");
  EXPECT_EQ(mediaTypeFor("/dir.v2/readme", bytesOf("plain")), "application/octet-stream");
}

TEST_F(ContentStore, OnlyHtmlCarriesTheSecurityPolicy) {
  // Both page requests carry the policy; JavaScript and even SVG get an empty string.
  EXPECT_EQ(serveContent(store_, "/", policy_).contentSecurityPolicy, policy_);
  EXPECT_EQ(serveContent(store_, "/extract", policy_).contentSecurityPolicy, policy_);
  EXPECT_EQ(serveContent(store_, "/main.js", policy_).contentSecurityPolicy, "");
  EXPECT_EQ(serveContent(store_, "/icons/logo.svg", policy_).contentSecurityPolicy, "");
}

TEST(ContentSecurityPolicy, ListsTheDirectivesInOrderWithTheConfiguredOrigins) {
  EXPECT_EQ(contentSecurityPolicy("", ""),
            "default-src 'self' data: blob:; script-src 'self' 'unsafe-inline' blob:; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; "
            "object-src 'none'; base-uri 'self'; frame-src 'none'");
  // Configured origins are appended to connect-src after 'self', separated by spaces, in the order
  // they are passed.
  EXPECT_NE(contentSecurityPolicy("https://api.example.com", "https://staging.example.com")
                .find("; connect-src 'self' https://api.example.com https://staging.example.com; "),
            std::string::npos);
  EXPECT_EQ(configuredContentSecurityPolicy(), contentSecurityPolicy("", ""));  // no web service by default
}

// Without /index.html there is nothing to fall back to, so serveContent throws, and the message
// shows the percent-decoded path.
TEST(ContentStoreFailures, AStoreWithoutTheEditorAnswersAssetNotFound) {
  const auto pack = buildPack({{"/main.js", "export {};"}});
  const StorePack store(pack);
  try {
    serveContent(store, "/nothing%20here", "");
    FAIL() << "served a missing path";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "asset not found: /nothing here");
  }
}

TEST(ContentStoreFailures, DamagedPacksAndBadInputsAreRefused) {
  const auto pack = buildPack({{"/a", "x"}, {"/b", "y"}});
  EXPECT_THROW(StorePack(std::span(pack).first(pack.size() - 1)), Error);  // data cut short
  auto badMagic = pack;
  badMagic[0] = 'X';
  // Changing only the first byte is enough for StorePack to reject the pack.
  EXPECT_THROW(StorePack{badMagic}, Error);
  // Duplicate paths and paths without a leading "/" are refused when the pack is built, before any
  // store reads it.
  EXPECT_THROW(buildPack({{"/a", "x"}, {"/a", "y"}}), Error);
  EXPECT_THROW(buildPack({{"relative", "x"}}), Error);

  // An entry whose compressed data do not match its recorded size is damage, not content.
  std::vector<PackInput> lying;
  lying.push_back({.path = "/a", .compressed = compressForStore(bytesOf("hello")), .size = 3});
  const auto lyingPack = buildStorePack(std::move(lying));
  const StorePack store(lyingPack);
  // Opening this pack succeeds, and find returns the entry; the size mismatch surfaces only when
  // the entry is decompressed.
  EXPECT_THROW(decompressEntry(*store.find("/a")), Error);
}

}  // namespace
}  // namespace corvex::content_store
