#pragma once

// What an image XObject's 8-bit samples mean: its Decode array, device and ICC-based colour
// spaces, Indexed palettes, black separations with an exponential tint transform, and the
// conversion of those samples to the gray or RGB colours a reader shows. Image redaction and
// image recompression both read images through these.

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/jpeg_codec.h"

namespace corvex::engine::image_spaces {

// No filter, FlateDecode, ASCII85Decode then FlateDecode, RunLengthDecode or DCTDecode: the chains
// whose 8-bit samples the engines read. Names with or without their slash.
bool isSupportedImageFilterChain(std::span<const std::string> filters);

enum class DecodeMeaning { Plain, Inverted, Unsupported };

// Every pair [0 1] or [0 255] leaves the samples as they are, every pair [1 0] or [255 0] inverts
// them; anything else (a wrong count, other numbers, a mix) is Unsupported. No Decode is Plain.
DecodeMeaning readDecode(QPDFObjectHandle dictionary, int channels);

struct DeviceSpace {
  std::string name;  // "DeviceGray", "DeviceRGB" or "DeviceCMYK"
  int channels = 1;
  bool iccBased = false;  // an ICC profile standing for this device space
};

// "/DeviceGray", "/DeviceRGB", "/DeviceCMYK".
std::optional<DeviceSpace> deviceSpaceNamed(std::string_view name);
// A device space by name, an ICCBased space (3 components or an RGB alternate first, then 1 or a
// gray alternate, then 4 or a CMYK alternate), or a one-element array read as its name.
std::optional<DeviceSpace> deviceSpaceOf(QPDFObjectHandle space);

struct IndexedPalette {
  DeviceSpace base;
  std::vector<uint8_t> bytes;  // (hival + 1) × base channels
};

// [/Indexed base hival lookup] with a device or ICC-based base, hival from 0 to 255 and a lookup
// string or stream of at least (hival + 1) × base channels bytes.
std::optional<IndexedPalette> readIndexedPalette(QPDFObjectHandle space);

struct TintTransform {
  std::string alternateSpace;  // "DeviceGray", "DeviceRGB" or "DeviceCMYK"
  std::vector<double> c0, c1;
  double exponent = 1;
};

// [/Separation /Black-or-/K alternate function] with a device or ICC-based alternate and a
// FunctionType 2 transform (C0 zeros, C1 one then zeros and N 1 when left out).
std::optional<TintTransform> readBlackSeparation(QPDFObjectHandle space);

void invertSamples(std::span<uint8_t> samples);

// Components 0–1; each channel round(255 × (1 − colour) × (1 − k)).
std::array<uint8_t, 3> cmykToRgb(double c, double m, double y, double k);

// `channels` (1 gray, 3 RGB, 4 CMYK) per pixel to `outputChannels` (1 takes the first RGB
// channel, 3 repeats gray and converts CMYK).
std::vector<uint8_t> convertDeviceSamples(std::span<const uint8_t> samples, int channels, int outputChannels);

// 256 entries of `outputChannels` bytes: the palette entry of every index, clamped to the last
// entry, gray entries repeated for RGB and CMYK entries converted.
std::vector<uint8_t> paletteLookupTable(std::span<const uint8_t> palette, int paletteChannels, int outputChannels);
// 256 RGB entries: the colour of every tint through the transform into the alternate space.
std::vector<uint8_t> separationLookupTable(const TintTransform& tint);
// Every pixel's first sample (of `stride` per pixel) looked up in a table of `outputChannels`
// bytes an entry.
std::vector<uint8_t> lookUpSamples(std::span<const uint8_t> samples, int stride, std::span<const uint8_t> table, int outputChannels);

// The first sample of every pixel of `stride` samples.
std::vector<uint8_t> firstChannel(std::span<const uint8_t> samples, int stride);

// The stream's JPEG data decoded in its own components; nothing when it cannot be decoded or its
// size is not width × height.
std::optional<image::Raster> decodeJpegOfSize(QPDFObjectHandle stream, int width, int height);
// A soft mask's decoded stream as one sample a pixel: `pixels` bytes as they are, or the first
// byte of each four of 4 × `pixels`; nothing for any other length.
std::optional<std::vector<uint8_t>> softMaskSamplesFrom(std::vector<uint8_t> decoded, size_t pixels);

}  // namespace corvex::engine::image_spaces
