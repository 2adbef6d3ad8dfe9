// The store linked into the programs holds what the editor loads, each with the right media type.
#include "assets/embedded_store.h"

#include <gtest/gtest.h>

#include <string>

#include "core/content_store/content_store.h"

namespace corvex::assets {
namespace {

// Each path must be served under the same path, with the expected media type and a non-empty body,
// using the configured content security policy.
TEST(EmbeddedStore, HoldsTheEditorPdfJsAndIconsWithTheirMediaTypes) {
  const std::string policy = content_store::configuredContentSecurityPolicy();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/main.js", "text/javascript"},
      {"/platform/app_info.js", "text/javascript"},
      {"/web/pdf.mjs", "text/javascript"},
      {"/web/pdf.worker.mjs", "text/javascript"},
      {"/web/cmaps/UniGB-UCS2-H.bcmap", "application/octet-stream"},
      {"/web/standard_fonts/LiberationSans-Regular.ttf", "font/ttf"},
      {"/web/standard_fonts/FoxitSerif.pfb", "application/octet-stream"},  // bare CFF data: no signature
      {"/web/wasm/openjpeg.wasm", "application/wasm"},
      {"/web/iccs/CGATS001Compat-v2-micro.icc", "application/vnd.iccprofile"},
      {"/icons/32x32.png", "image/png"},
      {"/icons/icon.svg", "image/svg+xml"},
  };
  for (const auto& [path, type] : cases) {
    const auto response = content_store::serveContent(embeddedStore(), path, policy);
    EXPECT_EQ(response.path, path);
    // The path is streamed into the message so a failing case names the file it came from.
    EXPECT_EQ(response.mediaType, type) << path;
    EXPECT_FALSE(response.body.empty()) << path;
  }
  const auto info = content_store::serveContent(embeddedStore(), "/platform/app_info.js", policy);
  // The served app info script must contain a specific quoted version string, which ties the built
  // store to the version the test expects.
  EXPECT_NE(std::string(info.body.begin(), info.body.end()).find("\"1.0.19\""), std::string::npos);
}

}  // namespace
}  // namespace corvex::assets
