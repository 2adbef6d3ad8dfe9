/*
 * Reads what an image XObject's Decode array and colour space mean and turns its 8-bit samples
 * into gray or RGB bytes. The readers return nothing, or Unsupported, for any form outside the few
 * they handle. The converters work on flat sample buffers. Device samples are converted pixel by
 * pixel, while Indexed and black Separation images go through a 256-entry table that lookUpSamples
 * applies. All CMYK conversion goes through cmykToRgb. Two helpers check that JPEG data and
 * soft-mask data match the image's size.
 */
#include "core/engine/image_spaces/image_colour_spaces.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/pdf/pdf_stream.h"

namespace corvex::engine::image_spaces {

namespace {

// A real number such as 3.0 gives nothing, not a truncated integer.
std::optional<long long> integerOf(QPDFObjectHandle object) {
  if (!object.isInteger()) return std::nullopt;
  return object.getIntValue();
}

// An ICC profile stands for the device space of its component count (or of its alternate).
std::optional<DeviceSpace> iccBasedSpace(QPDFObjectHandle space) {
  // The checks run in order, so N 3 with a /DeviceGray alternate still gives RGB, and a missing N
  // falls back to the alternate's name. An alternate that is not a name becomes the empty string
  // and matches none of them.
  if (space.getArrayNItems() < 2) return std::nullopt;
  QPDFObjectHandle profile = space.getArrayItem(1);
  if (!profile.isStream()) return std::nullopt;
  QPDFObjectHandle dictionary = profile.getDict();
  const std::optional<long long> components = integerOf(dictionary.getKey("/N"));
  QPDFObjectHandle alternate = dictionary.getKey("/Alternate");
  const std::string alternateName = alternate.isName() ? alternate.getName() : "";
  if (components == 3 || alternateName == "/DeviceRGB") return DeviceSpace{"DeviceRGB", 3, true};
  if (components == 1 || alternateName == "/DeviceGray") return DeviceSpace{"DeviceGray", 1, true};
  if (components == 4 || alternateName == "/DeviceCMYK") return DeviceSpace{"DeviceCMYK", 4, true};
  return std::nullopt;
}

// A string lookup is used byte for byte, while a stream is decoded through its filters. A decoding
// exception becomes nothing instead of escaping.
std::optional<std::vector<uint8_t>> lookupBytes(QPDFObjectHandle lookup) {
  if (lookup.isString()) {
    const std::string bytes = lookup.getStringValue();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  if (!lookup.isStream()) return std::nullopt;
  try {
    return pdf::decodePdfStreamBytes(lookup);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<double>> numbersOf(QPDFObjectHandle array, size_t count) {
  // The count must match exactly. Integers pass, since isNumber accepts them.
  if (!array.isArray() || array.getArrayNItems() != static_cast<int>(count)) return std::nullopt;
  std::vector<double> numbers;
  for (QPDFObjectHandle item : array.aitems()) {
    if (!item.isNumber()) return std::nullopt;
    numbers.push_back(item.getNumericValue());
  }
  return numbers;
}

// 0.5 gives lround(127.5) = 128, and values outside 0–1 are clamped first.
uint8_t toByte(double unit) { return static_cast<uint8_t>(std::lround(255 * std::clamp(unit, 0.0, 1.0))); }

std::array<uint8_t, 3> cmykBytesToRgb(const uint8_t* cmyk) {
  return cmykToRgb(cmyk[0] / 255.0, cmyk[1] / 255.0, cmyk[2] / 255.0, cmyk[3] / 255.0);
}

// The RGB colour of one pixel of 1, 3 or 4 components.
std::array<uint8_t, 3> rgbOf(const uint8_t* from, int channels) {
  // Any channel count other than 3 or 4 is read as gray from the first byte.
  if (channels == 3) return {from[0], from[1], from[2]};
  if (channels == 4) return cmykBytesToRgb(from);
  return {from[0], from[0], from[0]};
}

}  // namespace

bool isSupportedImageFilterChain(std::span<const std::string> filters) {
  using Chain = std::vector<std::string_view>;
  // The two-range std::equal also compares lengths, so a chain must match in full and in order. An
  // empty filter list matches the empty chain, ["/ASCII85Decode", "/FlateDecode"] is accepted, and
  // the reversed pair is not.
  static const std::array<Chain, 5> CHAINS{Chain{}, Chain{"FlateDecode"}, Chain{"ASCII85Decode", "FlateDecode"}, Chain{"RunLengthDecode"},
                                           Chain{"DCTDecode"}};
  // Only one leading slash is removed.
  const auto bare = [](const std::string& name) { return std::string_view(name).substr(name.starts_with('/') ? 1 : 0); };
  return std::any_of(CHAINS.begin(), CHAINS.end(), [&](const Chain& chain) {
    return std::equal(chain.begin(), chain.end(), filters.begin(), filters.end(),
                      [&](std::string_view expected, const std::string& name) { return expected == bare(name); });
  });
}

DecodeMeaning readDecode(QPDFObjectHandle dictionary, int channels) {
  QPDFObjectHandle decode = dictionary.getKey("/Decode");
  if (decode.isNull()) return DecodeMeaning::Plain;
  // Each channel needs one low and one high number.
  if (!decode.isArray() || decode.getArrayNItems() != 2 * channels) return DecodeMeaning::Unsupported;
  bool plain = true, inverted = true;
  for (int channel = 0; channel < channels; ++channel) {
    QPDFObjectHandle low = decode.getArrayItem(2 * channel), high = decode.getArrayItem(2 * channel + 1);
    if (!low.isNumber() || !high.isNumber()) return DecodeMeaning::Unsupported;
    const double from = low.getNumericValue(), to = high.getNumericValue();
    // For RGB, [0 1 0 255 0 1] stays plain and [1 0 255 0 1 0] stays inverted. A mix such as [0 1
    // 1 0 0 1] clears both flags and is Unsupported.
    plain = plain && from == 0 && (to == 1 || to == 255);
    inverted = inverted && (from == 1 || from == 255) && to == 0;
  }
  if (plain) return DecodeMeaning::Plain;
  return inverted ? DecodeMeaning::Inverted : DecodeMeaning::Unsupported;
}

std::optional<DeviceSpace> deviceSpaceNamed(std::string_view name) {
  // Names are matched with their slash, as QPDF returns them.
  if (name == "/DeviceGray") return DeviceSpace{"DeviceGray", 1};
  if (name == "/DeviceRGB") return DeviceSpace{"DeviceRGB", 3};
  if (name == "/DeviceCMYK") return DeviceSpace{"DeviceCMYK", 4};
  return std::nullopt;
}

std::optional<DeviceSpace> deviceSpaceOf(QPDFObjectHandle space) {
  if (space.isName()) return deviceSpaceNamed(space.getName());
  if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) return std::nullopt;
  const std::string family = space.getArrayItem(0).getName();
  if (family == "/ICCBased") return iccBasedSpace(space);
  // A one-element array such as [/DeviceRGB] is read as its name. Other families such as Lab or
  // CalRGB give nothing.
  if (space.getArrayNItems() == 1) return deviceSpaceNamed(family);
  return std::nullopt;
}

std::optional<IndexedPalette> readIndexedPalette(QPDFObjectHandle space) {
  if (!space.isArray() || space.getArrayNItems() != 4) return std::nullopt;
  QPDFObjectHandle family = space.getArrayItem(0);
  if (!family.isName() || family.getName() != "/Indexed") return std::nullopt;
  std::optional<DeviceSpace> base = deviceSpaceOf(space.getArrayItem(1));
  const std::optional<long long> hival = integerOf(space.getArrayItem(2));
  // hival is limited to 0–255 because an index is one 8-bit sample.
  if (!base || !hival || *hival < 0 || *hival > 255) return std::nullopt;
  std::optional<std::vector<uint8_t>> lookup = lookupBytes(space.getArrayItem(3));
  // hival 255 over DeviceRGB needs 256 × 3 = 768 bytes. A longer lookup is cut to that length, so
  // bytes.size() always equals needed.
  const size_t needed = static_cast<size_t>(*hival + 1) * static_cast<size_t>(base->channels);
  if (!lookup || lookup->size() < needed) return std::nullopt;
  lookup->resize(needed);
  return IndexedPalette{std::move(*base), std::move(*lookup)};
}

// Only a black separation with an exponential tint transform: its colours follow from the
// transform alone, whatever the device.
std::optional<TintTransform> readBlackSeparation(QPDFObjectHandle space) {
  if (!space.isArray() || space.getArrayNItems() != 4) return std::nullopt;
  QPDFObjectHandle family = space.getArrayItem(0), colorant = space.getArrayItem(1);
  if (!family.isName() || family.getName() != "/Separation") return std::nullopt;
  if (!colorant.isName() || (colorant.getName() != "/Black" && colorant.getName() != "/K")) return std::nullopt;
  const std::optional<DeviceSpace> alternate = deviceSpaceOf(space.getArrayItem(2));
  QPDFObjectHandle function = space.getArrayItem(3);
  // The function may be a stream, whose dictionary holds the keys, or a plain dictionary.
  if (function.isStream()) function = function.getDict();
  if (!alternate || !function.isDictionary() || integerOf(function.getKey("/FunctionType")) != 2) return std::nullopt;
  const size_t components = static_cast<size_t>(alternate->channels);
  // The defaults are C0 all zeros and C1 with 1 in the first component, so the first component of
  // the alternate space follows the tint.
  TintTransform tint{.alternateSpace = alternate->name, .c0 = std::vector<double>(components, 0), .c1 = std::vector<double>(components, 0)};
  tint.c1[0] = 1;
  if (function.hasKey("/C0")) {
    std::optional<std::vector<double>> c0 = numbersOf(function.getKey("/C0"), components);
    if (!c0) return std::nullopt;
    tint.c0 = std::move(*c0);
  }
  if (function.hasKey("/C1")) {
    std::optional<std::vector<double>> c1 = numbersOf(function.getKey("/C1"), components);
    if (!c1) return std::nullopt;
    tint.c1 = std::move(*c1);
  }
  if (function.hasKey("/N")) {
    if (!function.getKey("/N").isNumber()) return std::nullopt;
    // N may be any number, including a non-integer.
    tint.exponent = function.getKey("/N").getNumericValue();
  }
  return tint;
}

void invertSamples(std::span<uint8_t> samples) {
  // 0 becomes 255, and 200 becomes 55.
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(255 - sample);
}

std::array<uint8_t, 3> cmykToRgb(double c, double m, double y, double k) {
  // With c = m = y = 0 and k = 0.5, each channel is round(127.5) = 128. Pure cyan (c 1, k 0) gives
  // (0, 255, 255).
  return {toByte((1 - c) * (1 - k)), toByte((1 - m) * (1 - k)), toByte((1 - y) * (1 - k))};
}

std::vector<uint8_t> convertDeviceSamples(std::span<const uint8_t> samples, int channels, int outputChannels) {
  const size_t stride = static_cast<size_t>(channels), outputStride = static_cast<size_t>(outputChannels);
  // Bytes of a trailing partial pixel are dropped by the integer division.
  const size_t pixels = samples.size() / stride;
  std::vector<uint8_t> output(pixels * outputStride);
  if (channels == 4) {
    // CMYK photographs repeat colours a lot; the conversion is memoised per run of equal pixels.
    std::array<uint8_t, 4> last{};
    std::array<uint8_t, 3> lastRgb = cmykBytesToRgb(last.data());
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
      const uint8_t* from = &samples[pixel * 4];
      if (!std::equal(last.begin(), last.end(), from)) {
        std::copy_n(from, 4, last.begin());
        lastRgb = cmykBytesToRgb(from);
      }
      // Copies outputStride bytes of the RGB triple, so an outputChannels value of 1 keeps only
      // red.
      std::copy_n(lastRgb.begin(), outputStride, &output[pixel * outputStride]);
    }
    return output;
  }
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    const std::array<uint8_t, 3> rgb = rgbOf(&samples[pixel * stride], channels);
    std::copy_n(rgb.begin(), outputStride, &output[pixel * outputStride]);
  }
  return output;
}

std::vector<uint8_t> paletteLookupTable(std::span<const uint8_t> palette, int paletteChannels, int outputChannels) {
  // Palette indices past the last entry are clamped to it. A gray palette [0 255] maps indices 2
  // to 255 to 255.
  const size_t entries = palette.size() / static_cast<size_t>(paletteChannels);
  std::vector<uint8_t> table(256 * static_cast<size_t>(outputChannels));
  for (size_t index = 0; index < 256; ++index) {
    const std::array<uint8_t, 3> rgb =
        rgbOf(&palette[std::min(index, entries - 1) * static_cast<size_t>(paletteChannels)], paletteChannels);
    std::copy_n(rgb.begin(), outputChannels, &table[index * static_cast<size_t>(outputChannels)]);
  }
  return table;
}

std::vector<uint8_t> separationLookupTable(const TintTransform& tint) {
  std::vector<uint8_t> table(256 * 3);
  for (size_t sample = 0; sample < 256; ++sample) {
    // t runs from 0 to 1, and each component is c0 + t^N × (c1 − c0), clamped to 0–1. With the
    // defaults and N 1, tint 255 gives a first component of 1.
    const double t = static_cast<double>(sample) / 255;
    std::vector<double> components;
    for (size_t k = 0; k < tint.c0.size(); ++k)
      components.push_back(std::clamp(tint.c0[k] + std::pow(t, tint.exponent) * (tint.c1[k] - tint.c0[k]), 0.0, 1.0));
    // A gray alternate repeats its one component, an RGB alternate uses three components, and a
    // CMYK alternate is converted. These are the only three alternates readBlackSeparation can
    // produce.
    std::array<uint8_t, 3> rgb{toByte(components[0]), toByte(components[0]), toByte(components[0])};
    if (tint.alternateSpace == "DeviceRGB") rgb = {toByte(components[0]), toByte(components[1]), toByte(components[2])};
    if (tint.alternateSpace == "DeviceCMYK") rgb = cmykToRgb(components[0], components[1], components[2], components[3]);
    std::copy(rgb.begin(), rgb.end(), &table[sample * 3]);
  }
  return table;
}

std::vector<uint8_t> lookUpSamples(std::span<const uint8_t> samples, int stride, std::span<const uint8_t> table, int outputChannels) {
  const size_t pixels = samples.size() / static_cast<size_t>(stride), outputStride = static_cast<size_t>(outputChannels);
  std::vector<uint8_t> output(pixels * outputStride);
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    // Only the first sample of each pixel is the index. The table must hold 256 × outputChannels
    // bytes, since any byte value can occur.
    const size_t index = samples[pixel * static_cast<size_t>(stride)];
    std::copy_n(&table[index * outputStride], outputStride, &output[pixel * outputStride]);
  }
  return output;
}

std::vector<uint8_t> firstChannel(std::span<const uint8_t> samples, int stride) {
  const size_t step = static_cast<size_t>(stride);
  std::vector<uint8_t> first(samples.size() / step);
  for (size_t pixel = 0; pixel < first.size(); ++pixel) first[pixel] = samples[pixel * step];
  return first;
}

std::optional<image::Raster> decodeJpegOfSize(QPDFObjectHandle stream, int width, int height) {
  // The raw DCT data is taken without applying the stream's filters and handed to the JPEG
  // decoder.
  const std::vector<uint8_t> jpeg = pdf::getPdfStreamEncodedBytes(stream);
  std::optional<image::Raster> raster = image::decodeJpegRaster(jpeg);
  if (!raster || raster->width != width || raster->height != height) return std::nullopt;
  return raster;
}

std::optional<std::vector<uint8_t>> softMaskSamplesFrom(std::vector<uint8_t> decoded, size_t pixels) {
  // With pixels 100, 100 bytes are kept as they are, and 400 bytes give the first of each four.
  if (decoded.size() == pixels) return decoded;
  if (decoded.size() != pixels * 4) return std::nullopt;
  return firstChannel(decoded, 4);
}

}  // namespace corvex::engine::image_spaces
