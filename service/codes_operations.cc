/*
 * Turns the codes-make and codes-scan argument records into checked structs through from_json,
 * then runs them. Each reply is an Envelope whose header holds numbers and blob references.
 * codes-make draws a QR code or a Code 128 barcode as a PNG. codes-scan checks the RGBA blob's
 * size against the dimensions before scanning.
 */
#include "service/codes_operations.h"

#include "assets/embedded_store.h"
#include "service/argument_fields.h"

namespace corvex::service {
namespace {

// Absent and null are treated alike, so such fields keep the option structs' defaults.
bool present(const nlohmann::json& json, const char* key) { return json.contains(key) && !json.at(key).is_null(); }

}  // namespace

void from_json(const nlohmann::json& json, CodesMakeArgs& args) {
  const std::string op = "codes-make";
  requireObject(json, op);
  const std::string kind = textField(json, op, "kind", true);
  if (kind != "qr" && kind != "code128") refuseArguments(op, "kind must be \"qr\" or \"code128\"");
  // kind chooses which option set is filled; the other keeps its defaults.
  args.qr = kind == "qr";
  // A blank value is refused by the drawing itself, with the editor's sentence.
  args.value = textField(json, op, "value", false);
  // Only width, margin and errorCorrectionLevel are read for QR, so a height or displayValue sent
  // with kind "qr" is ignored.
  if (args.qr) {
    if (present(json, "width")) args.qrOptions.width = wholeNumberField(json, op, "width");
    if (present(json, "margin")) args.qrOptions.margin = wholeNumberField(json, op, "margin");
    if (present(json, "errorCorrectionLevel")) args.qrOptions.errorCorrectionLevel = textField(json, op, "errorCorrectionLevel", true);
    return;
  }
  if (present(json, "width")) args.barcodeOptions.width = wholeNumberField(json, op, "width");
  if (present(json, "height")) args.barcodeOptions.height = wholeNumberField(json, op, "height");
  if (present(json, "margin")) args.barcodeOptions.margin = wholeNumberField(json, op, "margin");
  // Always assigned, so displayValue is true unless the arguments say false.
  args.barcodeOptions.displayValue = flagField(json, op, "displayValue", true);
}

Envelope runCodesMake(const CodesMakeArgs& args, const EnvelopeView&, JobControl&) {
  codes::CodeImage image;
  if (args.qr) {
    image = codes::generateQrCode(args.value, args.qrOptions);
  } else {
    codes::BarcodeOptions options = args.barcodeOptions;
    // Only the barcode gets the embedded fonts, from the embedded asset store.
    options.fontFiles = fonts::fontFilesFromStore(assets::embeddedStore());
    image = codes::generateBarcode(args.value, options);
  }
  Envelope reply;
  reply.header["width"] = image.width;
  reply.header["height"] = image.height;
  // addBlob returns the reference that the header carries in place of the bytes.
  reply.header["png"] = reply.addBlob(std::move(image.png));
  return reply;
}

void from_json(const nlohmann::json& json, CodesScanArgs& args) {
  const std::string op = "codes-scan";
  requireObject(json, op);
  args.pixels = blobField(json, op, "pixels");
  args.width = wholeNumberField(json, op, "width");
  args.height = wholeNumberField(json, op, "height");
  // Zero passes wholeNumberField but is refused here.
  if (args.width == 0 || args.height == 0) refuseArguments(op, "width and height must be 1 or more");
  if (present(json, "maxCodes")) args.options.maxCodes = wholeNumberField(json, op, "maxCodes");
}

Envelope runCodesScan(const CodesScanArgs& args, const EnvelopeView& request, JobControl& job) {
  const auto pixels = request.blob(args.pixels);
  // Multiplied in 64 bits: for example, 100000 × 100000 × 4 = 40000000000, which would overflow an
  // int.
  const auto expected = static_cast<unsigned long long>(args.width) * static_cast<unsigned long long>(args.height) * 4;
  // The size check comes before any scanning, so a mismatched blob never reaches the scanner.
  if (pixels.size() != expected)
    refuseArguments("codes-scan",
                    "pixels holds " + std::to_string(pixels.size()) + " bytes, but width × height × 4 is " + std::to_string(expected));
  job.report(0, "Scanning for codes...");
  Envelope reply;
  reply.header["codes"] = codes::foundCodesJson(codes::scanImageDataForCodes(pixels, args.width, args.height, args.options));
  return reply;
}

}  // namespace corvex::service
