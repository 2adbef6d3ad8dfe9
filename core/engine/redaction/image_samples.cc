/*
 * Decodes an image XObject into samples for redaction and blanks each selection in place. A
 * stencil is read as packed bits. Any other image is read as stored samples, through the JPEG
 * decoder for DCT or the stream decoder otherwise, with the size checked. Indexed, Separation or
 * device colours are then converted to info.channels, and any soft mask is decoded to one byte per
 * pixel. blankImageSelections writes fillValue into selected pixels, makes the soft mask opaque
 * there, or sets stencil bits to imageMaskBlankBit. It relies on the layout this decoding
 * produced.
 */
#include "core/engine/redaction/image_samples.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/engine/image_spaces/image_colour_spaces.h"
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

// The product is taken in size_t so large dimensions do not overflow int.
size_t pixelCount(const SupportedImageInfo& info) { return static_cast<size_t>(info.pixelWidth) * static_cast<size_t>(info.pixelHeight); }

bool isDct(QPDFObjectHandle stream) {
  const std::vector<std::string> filters = pdf::extractPdfStreamFilterNames(stream);
  // Only a stream whose sole filter is DCTDecode takes the JPEG path.
  return filters.size() == 1 && filters[0] == "/DCTDecode";
}

using image_spaces::decodeJpegOfSize;
using image_spaces::invertSamples;

StoredSamples readStoredSamples(QPDFObjectHandle image, const SupportedImageInfo& info, const std::string& name) {
  StoredSamples stored;
  if (isDct(image)) {
    // The JPEG must match the dictionary's width and height; its channel count comes from the
    // raster, not from sourceChannels.
    std::optional<image::Raster> raster = decodeJpegOfSize(image, info.pixelWidth, info.pixelHeight);
    if (!raster) throw Error("Image XObject " + name + " decoded to unexpected dimensions" + DURING_REDACTION);
    stored.samples = std::move(raster->samples);
    stored.channels = raster->components;
  } else {
    stored.samples = pdf::decodePdfStreamBytes(image);
    stored.channels = info.sourceChannels;
    // Stored samples are expected at one byte per channel, so 10 × 4 RGB pixels must decode to 120
    // bytes.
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

std::vector<uint8_t> decodeStencil(QPDFObjectHandle image, const SupportedImageInfo& info, const std::string& name) {
  std::vector<uint8_t> bits = pdf::decodePdfStreamBytes(image);
  // Each row pads to whole bytes: width 10 and height 3 give 2 · 3 = 6 bytes.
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
    // Only the first channel of a JPEG soft mask is kept.
    mask = image_spaces::firstChannel(raster->samples, raster->components);
  } else {
    std::vector<uint8_t> decoded = pdf::decodePdfStreamBytes(stream);
    const size_t decodedSize = decoded.size();
    // decodedSize is captured before the move so the error message can still report it.
    std::optional<std::vector<uint8_t>> samples = image_spaces::softMaskSamplesFrom(std::move(decoded), pixels);
    if (!samples)
      throw Error("Soft mask for image XObject " + name + " decoded to " + std::to_string(decodedSize) + " bytes; expected " +
                  std::to_string(pixels) + DURING_REDACTION);
    mask = std::move(*samples);
  }
  if (info.softMaskInvertSamples) invertSamples(mask);
  return mask;
}

void blankStencilBit(std::vector<uint8_t>& bits, int width, int column, int row, int blankBit) {
  // The row stride is (width + 7) / 8 and column 0 is the top bit; column 9 is in byte 1 with mask
  // 0x40.
  uint8_t& byte = bits[static_cast<size_t>(row) * static_cast<size_t>((width + 7) / 8) + static_cast<size_t>(column / 8)];
  const auto bit = static_cast<uint8_t>(0x80 >> (column % 8));
  // A blank bit of 1 sets the bit and 0 clears it.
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
  // Palette and tint lookups map each stored sample to info.channels output bytes; all other
  // spaces are converted directly.
  if (info.sourceColorSpace == "Indexed")
    decoded.samples = image_spaces::lookUpSamples(stored.samples, stored.channels,
                                                  image_spaces::paletteLookupTable(info.paletteBytes, info.paletteChannels, info.channels),
                                                  info.channels);
  else if (info.sourceColorSpace == "Separation" && info.separationTintTransform)
    decoded.samples = image_spaces::lookUpSamples(stored.samples, stored.channels,
                                                  image_spaces::separationLookupTable(*info.separationTintTransform), info.channels);
  else
    decoded.samples = image_spaces::convertDeviceSamples(stored.samples, stored.channels, info.channels);
  // The soft mask is decoded only when the image has one, which leaves decoded.softMask empty
  // otherwise.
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
        // An exact selection tests each cell against its box; an axis-aligned one blanks its whole
        // rectangle.
        if (selection.exact &&
            !pixelCellMeetsTarget(plan.sampleMatrix, info.pixelWidth, info.pixelHeight, column, row, selection.targetRect))
          continue;
        const size_t pixel = static_cast<size_t>(row) * width + static_cast<size_t>(column);
        if (info.imageMask) {
          blankStencilBit(decoded.samples, info.pixelWidth, column, row, info.imageMaskBlankBit);
          continue;
        }
        // Every channel of the pixel gets fillValue.
        std::fill_n(&decoded.samples[pixel * channels], channels, static_cast<uint8_t>(info.fillValue));
        // 255 makes the blanked pixel fully opaque in the soft mask, so the fill is shown rather
        // than what lies beneath.
        if (!decoded.softMask.empty()) decoded.softMask[pixel] = 255;
      }
    }
  }
}

}  // namespace corvex::engine::redaction
