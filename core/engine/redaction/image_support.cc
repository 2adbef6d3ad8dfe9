#include "core/engine/redaction/image_support.h"

#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

namespace corvex::engine::redaction {

namespace {

const std::string NOT_YET = " is not supported by zid-oroz rectangle redaction yet.";

[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
  throw Error("Image XObject " + name + " is unsupported: " + reason);
}

std::string withoutSlash(const std::string& pdfName) { return pdfName.starts_with('/') ? pdfName.substr(1) : pdfName; }

std::vector<std::string> filterNames(QPDFObjectHandle stream) {
  std::vector<std::string> names;
  for (const std::string& name : pdf::extractPdfStreamFilterNames(stream)) names.push_back(withoutSlash(name));
  return names;
}

bool isSupportedFilterChain(const std::vector<std::string>& filters) {
  using Chain = std::vector<std::string>;
  static const std::vector<Chain> SUPPORTED{{}, {"FlateDecode"}, {"ASCII85Decode", "FlateDecode"}, {"RunLengthDecode"}, {"DCTDecode"}};
  for (const Chain& chain : SUPPORTED)
    if (chain == filters) return true;
  return false;
}

std::optional<long long> integerOf(QPDFObjectHandle object) {
  if (!object.isInteger()) return std::nullopt;
  return object.getIntValue();
}

std::string integerOrUnknown(QPDFObjectHandle object) {
  std::optional<long long> value = integerOf(object);
  return value ? std::to_string(*value) : "unknown";
}

enum class DecodeMeaning { Plain, Inverted, Unsupported };

// Every pair [0 1] or [0 255] leaves the samples as they are, every pair [1 0] or [255 0] inverts
// them; any other mapping would need arithmetic the replacement cannot carry.
DecodeMeaning readDecode(QPDFObjectHandle dictionary, int channels) {
  QPDFObjectHandle decode = dictionary.getKey("/Decode");
  if (decode.isNull()) return DecodeMeaning::Plain;
  if (!decode.isArray() || decode.getArrayNItems() != 2 * channels) return DecodeMeaning::Unsupported;
  bool plain = true, inverted = true;
  for (int channel = 0; channel < channels; ++channel) {
    QPDFObjectHandle low = decode.getArrayItem(2 * channel), high = decode.getArrayItem(2 * channel + 1);
    if (!low.isNumber() || !high.isNumber()) return DecodeMeaning::Unsupported;
    const double from = low.getNumericValue(), to = high.getNumericValue();
    plain = plain && from == 0 && (to == 1 || to == 255);
    inverted = inverted && (from == 1 || from == 255) && to == 0;
  }
  if (plain) return DecodeMeaning::Plain;
  return inverted ? DecodeMeaning::Inverted : DecodeMeaning::Unsupported;
}

struct DeviceSpace {
  std::string name;  // "DeviceGray", "DeviceRGB" or "DeviceCMYK"
  int channels = 1;
};

std::optional<DeviceSpace> deviceSpaceNamed(const std::string& name) {
  if (name == "/DeviceGray") return DeviceSpace{"DeviceGray", 1};
  if (name == "/DeviceRGB") return DeviceSpace{"DeviceRGB", 3};
  if (name == "/DeviceCMYK") return DeviceSpace{"DeviceCMYK", 4};
  return std::nullopt;
}

// An ICC profile stands for the device space of its component count (or of its alternate); three
// components are tried first, then one, then four.
std::optional<DeviceSpace> iccBasedSpace(QPDFObjectHandle space) {
  if (space.getArrayNItems() < 2) return std::nullopt;
  QPDFObjectHandle profile = space.getArrayItem(1);
  if (!profile.isStream()) return std::nullopt;
  QPDFObjectHandle dictionary = profile.getDict();
  const std::optional<long long> components = integerOf(dictionary.getKey("/N"));
  QPDFObjectHandle alternate = dictionary.getKey("/Alternate");
  const std::string alternateName = alternate.isName() ? alternate.getName() : "";
  if (components == 3 || alternateName == "/DeviceRGB") return DeviceSpace{"DeviceRGB", 3};
  if (components == 1 || alternateName == "/DeviceGray") return DeviceSpace{"DeviceGray", 1};
  if (components == 4 || alternateName == "/DeviceCMYK") return DeviceSpace{"DeviceCMYK", 4};
  return std::nullopt;
}

// A device space by name, or an ICC-based one; a one-element array is read as its name.
std::optional<DeviceSpace> deviceSpaceOf(QPDFObjectHandle space) {
  if (space.isName()) return deviceSpaceNamed(space.getName());
  if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) return std::nullopt;
  const std::string family = space.getArrayItem(0).getName();
  if (family == "/ICCBased") return iccBasedSpace(space);
  if (space.getArrayNItems() == 1) return deviceSpaceNamed(family);
  return std::nullopt;
}

std::string colorSpaceName(QPDFObjectHandle space) {
  if (space.isName()) return withoutSlash(space.getName());
  if (space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isName()) return withoutSlash(space.getArrayItem(0).getName());
  return "unknown";
}

std::optional<std::vector<unsigned char>> lookupBytes(QPDFObjectHandle lookup) {
  if (lookup.isString()) {
    const std::string bytes = lookup.getStringValue();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  }
  if (!lookup.isStream()) return std::nullopt;
  try {
    return pdf::decodePdfStreamBytes(lookup);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool readIndexed(QPDFObjectHandle space, SupportedImageInfo& info) {
  if (space.getArrayNItems() != 4) return false;
  const std::optional<DeviceSpace> base = deviceSpaceOf(space.getArrayItem(1));
  const std::optional<long long> hival = integerOf(space.getArrayItem(2));
  if (!base || !hival || *hival < 0 || *hival > 255) return false;
  std::optional<std::vector<unsigned char>> lookup = lookupBytes(space.getArrayItem(3));
  const size_t needed = static_cast<size_t>(*hival + 1) * static_cast<size_t>(base->channels);
  if (!lookup || lookup->size() < needed) return false;
  lookup->resize(needed);
  info.paletteBytes = std::move(*lookup);
  info.paletteChannels = base->channels;
  info.sourceColorSpace = "Indexed";
  info.sourceChannels = 1;
  info.outputColorSpace = base->channels == 1 ? "DeviceGray" : "DeviceRGB";
  info.channels = base->channels == 1 ? 1 : 3;
  return true;
}

std::optional<std::vector<double>> numbersOf(QPDFObjectHandle array, size_t count) {
  if (!array.isArray() || array.getArrayNItems() != static_cast<int>(count)) return std::nullopt;
  std::vector<double> numbers;
  for (QPDFObjectHandle item : array.aitems()) {
    if (!item.isNumber()) return std::nullopt;
    numbers.push_back(item.getNumericValue());
  }
  return numbers;
}

// Only a black separation with an exponential tint transform: its colours follow from the
// transform alone, whatever the device.
bool readSeparation(QPDFObjectHandle space, SupportedImageInfo& info) {
  if (space.getArrayNItems() != 4) return false;
  QPDFObjectHandle colorant = space.getArrayItem(1);
  if (!colorant.isName() || (colorant.getName() != "/Black" && colorant.getName() != "/K")) return false;
  const std::optional<DeviceSpace> alternate = deviceSpaceOf(space.getArrayItem(2));
  QPDFObjectHandle function = space.getArrayItem(3);
  if (function.isStream()) function = function.getDict();
  if (!alternate || !function.isDictionary() || integerOf(function.getKey("/FunctionType")) != 2) return false;
  const size_t components = static_cast<size_t>(alternate->channels);
  TintTransform tint{.alternateSpace = alternate->name, .c0 = std::vector<double>(components, 0), .c1 = std::vector<double>(components, 0)};
  tint.c1[0] = 1;
  if (function.hasKey("/C0")) {
    std::optional<std::vector<double>> c0 = numbersOf(function.getKey("/C0"), components);
    if (!c0) return false;
    tint.c0 = std::move(*c0);
  }
  if (function.hasKey("/C1")) {
    std::optional<std::vector<double>> c1 = numbersOf(function.getKey("/C1"), components);
    if (!c1) return false;
    tint.c1 = std::move(*c1);
  }
  if (function.hasKey("/N")) {
    if (!function.getKey("/N").isNumber()) return false;
    tint.exponent = function.getKey("/N").getNumericValue();
  }
  info.separationTintTransform = std::move(tint);
  info.sourceColorSpace = "Separation";
  info.sourceChannels = 1;
  info.outputColorSpace = "DeviceRGB";
  info.channels = 3;
  return true;
}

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
  if (decode.isNull()) return 0;
  if (!decode.isArray() || decode.getArrayNItems() != 2) return std::nullopt;
  QPDFObjectHandle from = decode.getArrayItem(0), to = decode.getArrayItem(1);
  if (!from.isNumber() || !to.isNumber()) return std::nullopt;
  if (from.getNumericValue() == 0 && to.getNumericValue() == 1) return 0;
  if (from.getNumericValue() == 1 && to.getNumericValue() == 0) return 1;
  return std::nullopt;
}

void readStencilMask(QPDFObjectHandle dictionary, const std::string& name, SupportedImageInfo& info) {
  if (dictionary.hasKey("/SMask") || dictionary.hasKey("/Mask")) refuse(name, "Image masks with nested masks" + NOT_YET);
  // A stencil mask may leave its depth out; when given it must be 1.
  QPDFObjectHandle depth = dictionary.getKey("/BitsPerComponent");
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
  if (!isSupportedFilterChain(filters)) refuse(name, "Soft mask filter chain " + describeImageFilterChain(filters, " > ") + NOT_YET);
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
  if (!isSupportedFilterChain(filters)) refuse(name, "Image filter chain " + describeImageFilterChain(filters, " > ") + NOT_YET);
  info.sourceFilterChain = describeImageFilterChain(filters, ">");

  const std::optional<long long> width = integerOf(dictionary.getKey("/Width")), height = integerOf(dictionary.getKey("/Height"));
  constexpr long long MAX_SIDE = 1'000'000;
  if (!width || !height || *width <= 0 || *height <= 0 || *width > MAX_SIDE || *height > MAX_SIDE)
    refuse(name, "Image dimensions are missing or invalid.");
  info.pixelWidth = static_cast<int>(*width);
  info.pixelHeight = static_cast<int>(*height);

  QPDFObjectHandle imageMask = dictionary.getKey("/ImageMask");
  if (imageMask.isBool() && imageMask.getBoolValue()) {
    readStencilMask(dictionary, name, info);
    return info;
  }

  QPDFObjectHandle depth = dictionary.getKey("/BitsPerComponent");
  if (integerOf(depth) != 8) refuse(name, "BitsPerComponent " + integerOrUnknown(depth) + NOT_YET);
  QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
  if (!readColorSpace(space, info)) refuse(name, "Image color space " + colorSpaceName(space) + NOT_YET);

  const DecodeMeaning decode = readDecode(dictionary, info.sourceChannels);
  if (decode == DecodeMeaning::Unsupported) refuse(name, "Image Decode arrays" + NOT_YET);
  info.invertSamples = decode == DecodeMeaning::Inverted;

  readColorKeyMask(dictionary, name, decode, info);
  readSoftMask(dictionary, name, info);
  return info;
}

}  // namespace corvex::engine::redaction
