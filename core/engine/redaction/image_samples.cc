#include "core/engine/redaction/image_samples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>

#include "core/engine/redaction/image_draw_use.h"
#include "core/image/jpeg_codec.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

namespace corvex::engine::redaction {

namespace {

const std::string FOR_REDACTION = " for zid-oroz rectangle redaction.";
const std::string DURING_REDACTION = " during zid-oroz rectangle redaction.";

// Samples as stored: `channels` per pixel, after the Decode inversion.
struct StoredSamples {
  std::vector<uint8_t> samples;
  int channels = 1;
};

size_t pixelCount(const SupportedImageInfo& info) { return static_cast<size_t>(info.pixelWidth) * static_cast<size_t>(info.pixelHeight); }

bool isDct(QPDFObjectHandle stream) {
  const std::vector<std::string> filters = pdf::extractPdfStreamFilterNames(stream);
  return filters.size() == 1 && filters[0] == "/DCTDecode";
}

void invertSamples(std::vector<uint8_t>& samples) {
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(255 - sample);
}

uint8_t toByte(double unit) { return static_cast<uint8_t>(std::lround(255 * std::clamp(unit, 0.0, 1.0))); }

std::array<uint8_t, 3> cmykToRgb(double c, double m, double y, double k) {
  return {toByte((1 - c) * (1 - k)), toByte((1 - m) * (1 - k)), toByte((1 - y) * (1 - k))};
}

std::array<uint8_t, 3> cmykBytesToRgb(const uint8_t* cmyk) {
  return cmykToRgb(cmyk[0] / 255.0, cmyk[1] / 255.0, cmyk[2] / 255.0, cmyk[3] / 255.0);
}

// A JPEG's own components, whatever the image's colour space claims; its size must be the image's.
std::optional<image::Raster> decodeJpegOfSize(QPDFObjectHandle stream, int width, int height) {
  const std::vector<uint8_t> jpeg = pdf::getPdfStreamEncodedBytes(stream);
  std::optional<image::Raster> raster = image::decodeJpegRaster(jpeg);
  if (!raster || raster->width != width || raster->height != height) return std::nullopt;
  return raster;
}

StoredSamples readStoredSamples(QPDFObjectHandle image, const SupportedImageInfo& info, const std::string& name) {
  StoredSamples stored;
  if (isDct(image)) {
    std::optional<image::Raster> raster = decodeJpegOfSize(image, info.pixelWidth, info.pixelHeight);
    if (!raster) throw Error("Image XObject " + name + " decoded to unexpected dimensions" + DURING_REDACTION);
    stored.samples = std::move(raster->samples);
    stored.channels = raster->components;
  } else {
    stored.samples = pdf::decodePdfStreamBytes(image);
    stored.channels = info.sourceChannels;
    const size_t expected = pixelCount(info) * static_cast<size_t>(info.sourceChannels);
    if (stored.samples.size() != expected)
      throw Error("Image XObject " + name + " decoded to " + std::to_string(stored.samples.size()) + " bytes; expected " +
                  std::to_string(expected) + FOR_REDACTION);
  }
  // The replacement carries no Decode array, so an inverting one is applied to the samples; for a
  // JPEG that includes CMYK stored inverted, as Adobe applications write it.
  if (info.invertSamples) invertSamples(stored.samples);
  return stored;
}

// Device colours of `channels` components per pixel to the output's 1 or 3.
std::vector<uint8_t> deviceToOutput(const StoredSamples& stored, size_t pixels, int outputChannels) {
  std::vector<uint8_t> output(pixels * static_cast<size_t>(outputChannels));
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    const uint8_t* from = &stored.samples[pixel * static_cast<size_t>(stored.channels)];
    std::array<uint8_t, 3> rgb{from[0], from[0], from[0]};
    if (stored.channels == 3) rgb = {from[0], from[1], from[2]};
    if (stored.channels == 4) rgb = cmykBytesToRgb(from);
    if (outputChannels == 1)
      output[pixel] = rgb[0];
    else
      std::copy(rgb.begin(), rgb.end(), &output[pixel * 3]);
  }
  return output;
}

// The palette entry of every index (clamped to the last entry) in the output's channels.
std::vector<uint8_t> paletteLookup(const SupportedImageInfo& info) {
  const size_t entries = info.paletteBytes.size() / static_cast<size_t>(info.paletteChannels);
  std::vector<uint8_t> table(256 * static_cast<size_t>(info.channels));
  for (size_t index = 0; index < 256; ++index) {
    const uint8_t* entry = &info.paletteBytes[std::min(index, entries - 1) * static_cast<size_t>(info.paletteChannels)];
    std::array<uint8_t, 3> rgb{entry[0], entry[0], entry[0]};
    if (info.paletteChannels == 3) rgb = {entry[0], entry[1], entry[2]};
    if (info.paletteChannels == 4) rgb = cmykBytesToRgb(entry);
    std::copy_n(rgb.begin(), info.channels, &table[index * static_cast<size_t>(info.channels)]);
  }
  return table;
}

// The RGB colour of every tint, through the exponential transform into the alternate space.
std::vector<uint8_t> separationLookup(const TintTransform& tint) {
  std::vector<uint8_t> table(256 * 3);
  for (size_t sample = 0; sample < 256; ++sample) {
    const double t = static_cast<double>(sample) / 255;
    std::vector<double> components;
    for (size_t k = 0; k < tint.c0.size(); ++k)
      components.push_back(std::clamp(tint.c0[k] + std::pow(t, tint.exponent) * (tint.c1[k] - tint.c0[k]), 0.0, 1.0));
    std::array<uint8_t, 3> rgb{toByte(components[0]), toByte(components[0]), toByte(components[0])};
    if (tint.alternateSpace == "DeviceRGB") rgb = {toByte(components[0]), toByte(components[1]), toByte(components[2])};
    if (tint.alternateSpace == "DeviceCMYK") rgb = cmykToRgb(components[0], components[1], components[2], components[3]);
    std::copy(rgb.begin(), rgb.end(), &table[sample * 3]);
  }
  return table;
}

// Indexed and Separation samples are one byte a pixel: a JPEG holding them is read by its first
// component.
std::vector<uint8_t> lookUp(const StoredSamples& stored, size_t pixels, std::span<const uint8_t> table, int outputChannels) {
  std::vector<uint8_t> output(pixels * static_cast<size_t>(outputChannels));
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    const size_t index = stored.samples[pixel * static_cast<size_t>(stored.channels)];
    std::copy_n(&table[index * static_cast<size_t>(outputChannels)], outputChannels, &output[pixel * static_cast<size_t>(outputChannels)]);
  }
  return output;
}

std::vector<uint8_t> decodeStencil(QPDFObjectHandle image, const SupportedImageInfo& info, const std::string& name) {
  std::vector<uint8_t> bits = pdf::decodePdfStreamBytes(image);
  const size_t expected = static_cast<size_t>((info.pixelWidth + 7) / 8) * static_cast<size_t>(info.pixelHeight);
  if (bits.size() != expected)
    throw Error("ImageMask XObject " + name + " decoded to " + std::to_string(bits.size()) + " bytes; expected " +
                std::to_string(expected) + FOR_REDACTION);
  return bits;
}

std::vector<uint8_t> decodeSoftMask(const SupportedImageInfo& info, const std::string& name) {
  QPDFObjectHandle stream = info.softMaskStream;
  const size_t pixels = pixelCount(info);
  std::vector<uint8_t> mask;
  if (isDct(stream)) {
    std::optional<image::Raster> raster = decodeJpegOfSize(stream, info.pixelWidth, info.pixelHeight);
    if (!raster) throw Error("Soft mask for image XObject " + name + " decoded to unexpected dimensions" + DURING_REDACTION);
    for (size_t pixel = 0; pixel < pixels; ++pixel) mask.push_back(raster->samples[pixel * static_cast<size_t>(raster->components)]);
  } else {
    std::vector<uint8_t> decoded = pdf::decodePdfStreamBytes(stream);
    if (decoded.size() == pixels) {
      mask = std::move(decoded);
    } else if (decoded.size() == pixels * 4) {
      for (size_t pixel = 0; pixel < pixels; ++pixel) mask.push_back(decoded[pixel * 4]);
    } else {
      throw Error("Soft mask for image XObject " + name + " decoded to " + std::to_string(decoded.size()) + " bytes; expected " +
                  std::to_string(pixels) + DURING_REDACTION);
    }
  }
  if (info.softMaskInvertSamples) invertSamples(mask);
  return mask;
}

void blankStencilBit(std::vector<uint8_t>& bits, int width, int column, int row, int blankBit) {
  uint8_t& byte = bits[static_cast<size_t>(row) * static_cast<size_t>((width + 7) / 8) + static_cast<size_t>(column / 8)];
  const auto bit = static_cast<uint8_t>(0x80 >> (column % 8));
  byte = blankBit ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

}  // namespace

DecodedImageSamples decodeImageBytesForRedaction(QPDFObjectHandle image, const SupportedImageInfo& info, const std::string& name) {
  DecodedImageSamples decoded;
  if (info.imageMask) {
    decoded.samples = decodeStencil(image, info, name);
    return decoded;
  }
  const StoredSamples stored = readStoredSamples(image, info, name);
  const size_t pixels = pixelCount(info);
  if (info.sourceColorSpace == "Indexed")
    decoded.samples = lookUp(stored, pixels, paletteLookup(info), info.channels);
  else if (info.sourceColorSpace == "Separation" && info.separationTintTransform)
    decoded.samples = lookUp(stored, pixels, separationLookup(*info.separationTintTransform), info.channels);
  else
    decoded.samples = deviceToOutput(stored, pixels, info.channels);
  if (QPDFObjectHandle softMask = info.softMaskStream; !softMask.isNull()) decoded.softMask = decodeSoftMask(info, name);
  return decoded;
}

void blankImageSelections(const ImageMutationPlan& plan, DecodedImageSamples& decoded) {
  const SupportedImageInfo& info = plan.info;
  const size_t width = static_cast<size_t>(info.pixelWidth);
  const size_t channels = static_cast<size_t>(info.channels);
  for (const PixelSelection& selection : plan.selections) {
    for (int row = selection.top; row < selection.bottom; ++row) {
      for (int column = selection.left; column < selection.right; ++column) {
        if (selection.exact &&
            !pixelCellMeetsTarget(plan.sampleMatrix, info.pixelWidth, info.pixelHeight, column, row, selection.targetRect))
          continue;
        const size_t pixel = static_cast<size_t>(row) * width + static_cast<size_t>(column);
        if (info.imageMask) {
          blankStencilBit(decoded.samples, info.pixelWidth, column, row, info.imageMaskBlankBit);
          continue;
        }
        std::fill_n(&decoded.samples[pixel * channels], channels, static_cast<uint8_t>(info.fillValue));
        if (!decoded.softMask.empty()) decoded.softMask[pixel] = 255;
      }
    }
  }
}

}  // namespace corvex::engine::redaction
