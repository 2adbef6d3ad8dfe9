#pragma once

// Which image XObjects image recompression looks at, which of them it can show faithfully as an
// RGB JPEG, and their RGB samples as a reader shows them on the page.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/engine/image_spaces/image_colour_spaces.h"
#include "core/pdf/pdf_stream.h"

namespace corvex::engine::optimize {

enum class ImageSourceKind { DeviceGray, DeviceRGB, DeviceCMYK, Indexed, Separation };

struct OptimizableImage {
  QPDFObjectHandle stream{};  // indirect: replaced under its own reference
  int width = 0;
  int height = 0;
  bool jpegSource = false;  // stored with DCTDecode alone
  int channels = 1;         // of the colour space: 1, 3 or 4 (Indexed and Separation 1)
  ImageSourceKind sourceKind = ImageSourceKind::DeviceRGB;
  // The stored bytes and how they decode, read from the document; decodeImageSamples turns them
  // into `samples` without touching the document.
  std::vector<uint8_t> stored{};
  pdf::StreamDecoding decoding{};
  // Decoded stored samples: `sampleChannels` a pixel (a JPEG source's own components, its first
  // component for Indexed and Separation), before any Decode inversion.
  std::vector<uint8_t> samples{};
  int sampleChannels = 1;
  size_t encodedSize = 0;  // the stored length
  std::optional<image_spaces::IndexedPalette> palette{};
  std::optional<image_spaces::TintTransform> separationTint{};
  bool invertSamples = false;
  QPDFObjectHandle softMask = QPDFObjectHandle::newNull();  // the SMask stream, or null
  // DeviceRGB when null; an ICCBased space of three components is kept as it is.
  QPDFObjectHandle replacementColorSpace = QPDFObjectHandle::newNull();
  // True when the old Decode array still means the same for the replacement's RGB samples.
  bool keepsDecode = false;
};

enum class ImageVerdict { Optimizable, SkippedMasked, LeftAlone };

struct ImageEligibility {
  ImageVerdict verdict = ImageVerdict::LeftAlone;
  std::optional<OptimizableImage> image;  // with Optimizable
};

// Decides one considered image: Mask and ImageMask images (and soft-masked images that cannot be
// recompressed) are SkippedMasked. An optimizable image carries its stored bytes; its samples are
// decoded later by decodeImageSamples.
ImageEligibility readOptimizableImage(QPDFObjectHandle stream);

// Decides, in object order, every indirect image stream that is not the SMask of another image,
// and hands each decision to `visit` with the number decided so far and the number of images; the
// stored bytes of one image at a time are held.
using ImageVisitor = std::function<void(ImageEligibility& eligibility, size_t done, size_t total)>;
void collectOptimizableImageStreams(QPDF& qpdf, const ImageVisitor& visit);

// Decodes the stored bytes into `samples` (using no qpdf object, so it may run on another
// thread). False when the image cannot be recompressed after all: a JPEG that does not decode or
// decodes to another size, or samples of the wrong size (a soft-masked one then counts as a
// skipped masked image). Throws the filters' corvex::Error when an image that is not a JPEG cannot
// be decoded: that ends the run.
bool decodeImageSamples(OptimizableImage& image);

// The image's RGB samples, width × height × 3, as they show on the page (Decode inversion,
// palette, tint transform and CMYK conversion applied). Takes the samples out of the record.
std::vector<uint8_t> toRgbBytes(OptimizableImage& image);

// The soft mask as one sample a pixel, or nothing when it cannot be decoded: a JPEG gives its
// first component (its size must be the image's), other data width × height bytes, or the first
// of each four of width × height × 4.
std::optional<std::vector<uint8_t>> decodeSoftMaskSamples(QPDFObjectHandle softMask, int width, int height);

}  // namespace corvex::engine::optimize
