#pragma once

// The code operations of the core service: QR codes and barcodes drawn for the editor to place,
// and codes found in a page raster the editor sends.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/convert/codes/code_images.h"
#include "core/convert/codes/code_scan.h"
#include "service/operations.h"

namespace corvex::service {

// `codes-make`: {kind: "qr" | "code128", value, width?, margin?, errorCorrectionLevel?, height?,
// displayValue?} → {png: {"$blob": 0}, width, height}. For "qr" width is the picture's, for
// "code128" the bars' pixels a module.
struct CodesMakeArgs {
  bool qr = true;
  std::string value;
  codes::QrCodeOptions qrOptions;
  codes::BarcodeOptions barcodeOptions;
};
void from_json(const nlohmann::json& json, CodesMakeArgs& args);
Envelope runCodesMake(const CodesMakeArgs& args, const EnvelopeView& request, JobControl& job);

// `codes-scan`: {pixels: {"$blob": i} (RGBA, width × height × 4 bytes), width, height, maxCodes?}
// → {codes: [{text, format, bounds, points}]}.
struct CodesScanArgs {
  nlohmann::json pixels;
  int width = 0;
  int height = 0;
  codes::CodeScanOptions options;
};
void from_json(const nlohmann::json& json, CodesScanArgs& args);
Envelope runCodesScan(const CodesScanArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
