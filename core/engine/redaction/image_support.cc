/*
 * Decides whether an image XObject's dictionary describes an image that the redaction can decode
 * to 8-bit samples and write back, and fills a SupportedImageInfo along the way. An Error is
 * thrown at the first unsupported trait. resolveSupportedImageInfo checks the filter chain first,
 * then the width and height. A stencil mask is then handed to readStencilMask and returned early.
 * A colour image must have 8-bit depth, a supported colour space and a supported Decode array, and
 * then an optional color-key /Mask and an optional /SMask are read. The helpers all write into the
 * same info, so the soft-mask check needs pixelWidth and pixelHeight set first, and the color-key
 * check needs sourceColorSpace and sourceChannels.
 */
#include "core/engine/redaction/image_support.h"

#include <optional>
#include <utility>

#include "core/engine/image_spaces/image_colour_spaces.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

namespace corvex::engine::redaction {

namespace {

// The reason suffix that most refusals share; refuse wraps every reason as "Image XObject {name}
// is unsupported: {reason}".
const std::string NOT_YET = " is not supported by zid-oroz rectangle redaction yet.";

// Never returns, so code after a failed check in the callers runs only for an image that passed
// it.
[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
  throw Error("Image XObject " + name + " is unsupported: " + reason);
}

// Strips one leading slash, so "/FlateDecode" becomes "FlateDecode"; a name without a slash comes
// back unchanged.
std::string withoutSlash(const std::string& pdfName) { return pdfName.starts_with('/') ? pdfName.substr(1) : pdfName; }

// The stream's filter names in stream order without slashes, the form that
// isSupportedImageFilterChain and describeImageFilterChain take.
std::vector<std::string> filterNames(QPDFObjectHandle stream) {
  std::vector<std::string> names;
  for (const std::string& name : pdf::extractPdfStreamFilterNames(stream)) names.push_back(withoutSlash(name));
  return names;
}

// Only an integer object yields a value; a real such as 8.0, or a missing key read as null, yields
// nullopt, so a test like integerOf(x) != 8 rejects both.
std::optional<long long> integerOf(QPDFObjectHandle object) {
  if (!object.isInteger()) return std::nullopt;
  return object.getIntValue();
}

// Message text: the integer's digits, or "unknown" for anything that is not an integer.
std::string integerOrUnknown(QPDFObjectHandle object) {
  std::optional<long long> value = integerOf(object);
  return value ? std::to_string(*value) : "unknown";
}

using image_spaces::DecodeMeaning;
using image_spaces::DeviceSpace;
using image_spaces::deviceSpaceOf;
using image_spaces::readDecode;

// The name shown in a refusal: the name itself, or the family at the head of an array such as
// [/ICCBased ...], giving "ICCBased"; anything else reads "unknown".
std::string colorSpaceName(QPDFObjectHandle space) {
  if (space.isName()) return withoutSlash(space.getName());
  if (space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isName()) return withoutSlash(space.getArrayItem(0).getName());
  return "unknown";
}

// The source keeps one channel, the palette index, and the output takes the palette base's space:
// a one-channel base gives DeviceGray with 1 channel, and any other base gives DeviceRGB with 3.
// An unreadable palette returns false and leaves info untouched.
bool readIndexed(QPDFObjectHandle space, SupportedImageInfo& info) {
  std::optional<image_spaces::IndexedPalette> palette = image_spaces::readIndexedPalette(space);
  if (!palette) return false;
  info.paletteBytes = std::move(palette->bytes);
  info.paletteChannels = palette->base.channels;
  info.sourceColorSpace = "Indexed";
  info.sourceChannels = 1;
  info.outputColorSpace = palette->base.channels == 1 ? "DeviceGray" : "DeviceRGB";
  info.channels = palette->base.channels == 1 ? 1 : 3;
  return true;
}

// Only a separation that readBlackSeparation accepts is taken; its tint transform is kept, and the
// single tint channel is output as 3-channel DeviceRGB.
bool readSeparation(QPDFObjectHandle space, SupportedImageInfo& info) {
  std::optional<TintTransform> tint = image_spaces::readBlackSeparation(space);
  if (!tint) return false;
  info.separationTintTransform = std::move(tint);
  info.sourceColorSpace = "Separation";
  info.sourceChannels = 1;
  info.outputColorSpace = "DeviceRGB";
  info.channels = 3;
  return true;
}

// Device spaces are tried first, and any device space other than a one-channel one outputs
// 3-channel DeviceRGB. Arrays are then dispatched on their family name, which still carries its
// slash here, hence "/Indexed".
bool readColorSpace(QPDFObjectHandle space, SupportedImageInfo& info) {
  if (std::optional<DeviceSpace> device = deviceSpaceOf(space)) {
    info.sourceColorSpace = device->name;
    info.sourceChannels = device->channels;
    info.outputColorSpace = device->channels == 1 ? "DeviceGray" : "DeviceRGB";
    info.channels = device->channels == 1 ? 1 : 3;
    return true;
  }
  if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) return false;
  const std::string family = space.getArrayItem(0).getName();
  if (family == "/Indexed") return readIndexed(space, info);
  if (family == "/Separation") return readSeparation(space, info);
  return false;
}

// Covered stencil bits become painted: painted samples are 0 under the default Decode [0 1] and 1
// under [1 0].
std::optional<int> stencilBlankBit(QPDFObjectHandle decode) {
  // A missing Decode counts as the default [0 1]. Any array other than exactly [0 1] or [1 0],
  // such as [0 0.5] or one with three items, yields nullopt, and the stencil is refused.
  if (decode.isNull()) return 0;
  if (!decode.isArray() || decode.getArrayNItems() != 2) return std::nullopt;
  QPDFObjectHandle from = decode.getArrayItem(0), to = decode.getArrayItem(1);
  if (!from.isNumber() || !to.isNumber()) return std::nullopt;
  if (from.getNumericValue() == 0 && to.getNumericValue() == 1) return 0;
  if (from.getNumericValue() == 1 && to.getNumericValue() == 0) return 1;
  return std::nullopt;
}

// Refuses a stencil that has masks of its own, a depth other than 1, or an unusual Decode, and
// then records the blank bit. The output is one DeviceGray channel; colour space and color-key
// checks are never reached for a stencil.
void readStencilMask(QPDFObjectHandle dictionary, const std::string& name, SupportedImageInfo& info) {
  if (dictionary.hasKey("/SMask") || dictionary.hasKey("/Mask")) refuse(name, "Image masks with nested masks" + NOT_YET);
  // A stencil mask may leave its depth out; when given it must be 1.
  QPDFObjectHandle depth = dictionary.getKey("/BitsPerComponent");
  // A real or non-numeric depth also fails this test, since nullopt != 1.
  if (!depth.isNull() && integerOf(depth) != 1) refuse(name, "ImageMask BitsPerComponent " + integerOrUnknown(depth) + NOT_YET);
  const std::optional<int> blankBit = stencilBlankBit(dictionary.getKey("/Decode"));
  if (!blankBit) refuse(name, "ImageMask Decode arrays" + NOT_YET);
  info.imageMask = true;
  info.imageMaskBlankBit = *blankBit;
  info.channels = 1;
  info.outputColorSpace = "DeviceGray";
  info.sourceChannels = 1;
  info.sourceColorSpace = "DeviceGray";
}

// The highest sample value that lies outside at least one channel's key range, so a pixel filled
// with it in every channel is never masked out.
std::optional<int> colorKeyFillValue(QPDFObjectHandle mask, int channels) {
  // The array must hold exactly one low and one high integer in 0..255 for each channel. The
  // search runs down from 255 and stops at the first value that some range excludes. For RGB
  // ranges [0 255 0 255 200 255], the values 255 down to 200 fall inside all three ranges, so 199
  // is returned. A stencil stream given as /Mask fails the array test here.
  if (!mask.isArray() || mask.getArrayNItems() != 2 * channels) return std::nullopt;
  std::vector<std::pair<long long, long long>> ranges;
  for (int channel = 0; channel < channels; ++channel) {
    const std::optional<long long> low = integerOf(mask.getArrayItem(2 * channel)), high = integerOf(mask.getArrayItem(2 * channel + 1));
    if (!low || !high || *low < 0 || *low > 255 || *high < 0 || *high > 255) return std::nullopt;
    ranges.emplace_back(*low, *high);
  }
  for (int value = 255; value >= 0; --value) {
    bool insideEvery = true;
    for (const auto& [low, high] : ranges) insideEvery = insideEvery && value >= low && value <= high;
    if (!insideEvery) return value;
  }
  return std::nullopt;
}

// Does nothing without /Mask. Otherwise it refuses a /Mask combined with /SMask, a
// non-device-gray/RGB source and an inverted Decode, in that order. It then swaps the found value
// into info.fillValue and keeps the original key array in maskArray.
void readColorKeyMask(QPDFObjectHandle dictionary, const std::string& name, DecodeMeaning decode, SupportedImageInfo& info) {
  QPDFObjectHandle mask = dictionary.getKey("/Mask");
  if (mask.isNull()) return;
  if (dictionary.hasKey("/SMask")) refuse(name, "Image XObjects that combine /Mask and /SMask" + NOT_YET);
  if (info.sourceColorSpace != "DeviceRGB" && info.sourceColorSpace != "DeviceGray")
    refuse(name, "Color-key masks are only supported for DeviceRGB/DeviceGray image XObjects during zid-oroz rectangle redaction.");
  if (decode == DecodeMeaning::Inverted) refuse(name, "Color-key masks with non-default Decode arrays" + NOT_YET);
  // A stencil stream as /Mask is not a key array either: the replacement could not keep its shape.
  const std::optional<int> fill = colorKeyFillValue(mask, info.sourceChannels);
  if (!fill) refuse(name, "Color-key mask arrays are malformed or leave no visible fill sample for zid-oroz rectangle redaction.");
  info.fillValue = *fill;
  info.maskArray = mask;
}

// The soft mask must be an indirect stream whose dictionary is an /Image with no masks of its own.
// It must also have a supported filter chain, the base image's size, 8 bits, and either no colour
// space or a one-channel device space. Its stream handle is kept, and an inverted Decode is
// recorded so that its samples can be flipped.
void readSoftMask(QPDFObjectHandle dictionary, const std::string& name, SupportedImageInfo& info) {
  QPDFObjectHandle reference = dictionary.getKey("/SMask");
  if (reference.isNull()) return;
  if (!reference.isIndirect()) refuse(name, "Soft masks must be indirect image streams for zid-oroz rectangle redaction.");
  if (!reference.isStream()) refuse(name, "Soft mask image stream could not be resolved for zid-oroz rectangle redaction.");
  QPDFObjectHandle mask = reference.getDict();
  QPDFObjectHandle subtype = mask.getKey("/Subtype");
  if (!subtype.isName() || subtype.getName() != "/Image") refuse(name, "Soft mask stream is not an image XObject.");
  if (mask.hasKey("/SMask") || mask.hasKey("/Mask") || mask.hasKey("/ImageMask"))
    refuse(name, "Nested or masked soft-mask image XObjects" + NOT_YET);
  const std::vector<std::string> filters = filterNames(reference);
  if (!image_spaces::isSupportedImageFilterChain(filters))
    refuse(name, "Soft mask filter chain " + describeImageFilterChain(filters, " > ") + NOT_YET);
  // Compares against pixelWidth and pixelHeight, which resolveSupportedImageInfo has already set;
  // a missing or non-integer entry fails because nullopt never equals a value.
  if (integerOf(mask.getKey("/Width")) != info.pixelWidth || integerOf(mask.getKey("/Height")) != info.pixelHeight ||
      integerOf(mask.getKey("/BitsPerComponent")) != 8)
    refuse(name, "Soft mask dimensions or bit depth do not match the base image for zid-oroz rectangle redaction.");
  QPDFObjectHandle space = mask.getKey("/ColorSpace");
  if (!space.isNull()) {
    const std::optional<DeviceSpace> device = deviceSpaceOf(space);
    if (!device || device->channels != 1) refuse(name, "Soft mask color space" + NOT_YET);
  }
  const DecodeMeaning decode = readDecode(mask, 1);
  if (decode == DecodeMeaning::Unsupported) refuse(name, "Soft mask Decode arrays" + NOT_YET);
  info.softMaskStream = reference;
  info.softMaskInvertSamples = decode == DecodeMeaning::Inverted;
}

}  // namespace

// With " > ", {"FlateDecode","DCTDecode"} gives "FlateDecode > DCTDecode". An empty list gives
// "(none)" for " > " and "" for any other separator, such as the ">" used for sourceFilterChain.
std::string describeImageFilterChain(const std::vector<std::string>& filters, const std::string& separator) {
  if (filters.empty()) return separator == " > " ? "(none)" : "";
  std::string joined;
  for (const std::string& filter : filters) joined += (joined.empty() ? "" : separator) + filter;
  return joined;
}

SupportedImageInfo resolveSupportedImageInfo(QPDFObjectHandle image, const std::string& name) {
  SupportedImageInfo info;
  QPDFObjectHandle dictionary = image.getDict();
  const std::vector<std::string> filters = filterNames(image);
  if (!image_spaces::isSupportedImageFilterChain(filters))
    refuse(name, "Image filter chain " + describeImageFilterChain(filters, " > ") + NOT_YET);
  info.sourceFilterChain = describeImageFilterChain(filters, ">");

  const std::optional<long long> width = integerOf(dictionary.getKey("/Width")), height = integerOf(dictionary.getKey("/Height"));
  // Each side must lie in 1..1,000,000, which keeps the static_cast to int below within range.
  constexpr long long MAX_SIDE = 1'000'000;
  if (!width || !height || *width <= 0 || *height <= 0 || *width > MAX_SIDE || *height > MAX_SIDE)
    refuse(name, "Image dimensions are missing or invalid.");
  info.pixelWidth = static_cast<int>(*width);
  info.pixelHeight = static_cast<int>(*height);

  QPDFObjectHandle imageMask = dictionary.getKey("/ImageMask");
  // Only a boolean true selects the stencil path; a missing or non-boolean /ImageMask falls
  // through to the colour-image checks.
  if (imageMask.isBool() && imageMask.getBoolValue()) {
    readStencilMask(dictionary, name, info);
    return info;
  }

  QPDFObjectHandle depth = dictionary.getKey("/BitsPerComponent");
  if (integerOf(depth) != 8) refuse(name, "BitsPerComponent " + integerOrUnknown(depth) + NOT_YET);
  QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
  if (!readColorSpace(space, info)) refuse(name, "Image color space " + colorSpaceName(space) + NOT_YET);

  // Decode is checked against the source channel count, so an Indexed or Separation image is read
  // as one channel.
  const DecodeMeaning decode = readDecode(dictionary, info.sourceChannels);
  if (decode == DecodeMeaning::Unsupported) refuse(name, "Image Decode arrays" + NOT_YET);
  info.invertSamples = decode == DecodeMeaning::Inverted;

  // The /Mask check runs first and refuses /Mask together with /SMask, so readSoftMask only meets
  // an /SMask on an image without /Mask.
  readColorKeyMask(dictionary, name, decode, info);
  readSoftMask(dictionary, name, info);
  return info;
}

}  // namespace corvex::engine::redaction
