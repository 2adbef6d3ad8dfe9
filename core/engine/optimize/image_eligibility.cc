/*
 * Decides which image XObjects can be recompressed and produces their samples as RGB.
 * collectOptimizableImageStreams gathers the indirect images that are not another image's SMask
 * and passes each one through readOptimizableImage. That check runs describeImage over filters,
 * size, bit depth, colour space, Decode and soft mask, then reads the stored bytes once.
 * decodeImageSamples later moves `stored` out into `samples`, and toRgbBytes moves `samples` out
 * in turn, so the calls must come in that order. decodeSoftMaskSamples reduces a soft mask to one
 * byte a pixel.
 */
#include "core/engine/optimize/image_eligibility.h"

#include <exception>
#include <set>
#include <string>
#include <utility>

#include "core/engine/optimize/page_content_inventory.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

namespace corvex::engine::optimize {

namespace {

namespace spaces = image_spaces;

// Only a PDF integer counts: a real such as 8.0 gives nothing, which then fails every equality
// test against a number.
std::optional<long long> integerOf(QPDFObjectHandle object) {
  if (!object.isInteger()) return std::nullopt;
  return object.getIntValue();
}

// A missing or non-boolean value counts as false.
bool isTrue(QPDFObjectHandle object) { return object.isBool() && object.getBoolValue(); }

// Unreadable filter entries give nothing, which rules the image out instead of throwing.
std::optional<std::vector<std::string>> filterNamesOf(QPDFObjectHandle stream) {
  try {
    return pdf::extractPdfStreamFilterNames(stream);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Only a lone DCTDecode is a JPEG source; a chain such as [/FlateDecode /DCTDecode] is not.
bool isDct(const std::vector<std::string>& filters) { return filters.size() == 1 && filters[0] == "/DCTDecode"; }

// What the colour space makes of the samples, and what the replacement is labelled with.
struct SpaceReading {
  ImageSourceKind kind = ImageSourceKind::DeviceRGB;
  int channels = 3;
  QPDFObjectHandle replacement = QPDFObjectHandle::newNull();
  std::optional<spaces::IndexedPalette> palette{};
  std::optional<spaces::TintTransform> tint{};
};

// Any device space other than gray or RGB is read as CMYK with four channels.
std::optional<SpaceReading> deviceReading(const std::optional<spaces::DeviceSpace>& device) {
  if (!device) return std::nullopt;
  if (device->name == "DeviceGray") return SpaceReading{ImageSourceKind::DeviceGray, 1};
  if (device->name == "DeviceRGB") return SpaceReading{ImageSourceKind::DeviceRGB, 3};
  return SpaceReading{ImageSourceKind::DeviceCMYK, 4};
}

// An ICC-based CMYK image (or palette) stays as it is: converting it without its profile would
// change its colours.
std::optional<SpaceReading> readImageColourSpace(QPDFObjectHandle space) {
  // A name that is no device space gives nothing, because deviceReading returns nothing for it.
  if (space.isName()) return deviceReading(spaces::deviceSpaceNamed(space.getName()));
  if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) return std::nullopt;
  const std::string family = space.getArrayItem(0).getName();
  if (family == "/DeviceRGB" || family == "/DeviceGray") return deviceReading(spaces::deviceSpaceNamed(family));
  if (family == "/ICCBased") {
    const std::optional<spaces::DeviceSpace> device = spaces::deviceSpaceOf(space);
    if (!device || device->channels == 4) return std::nullopt;
    std::optional<SpaceReading> reading = deviceReading(device);
    // A three-channel ICC array labels the replacement; a one-channel ICC space keeps the null
    // replacement, so it becomes DeviceRGB.
    if (device->channels == 3) reading->replacement = space;
    return reading;
  }
  if (family == "/Indexed") {
    std::optional<spaces::IndexedPalette> palette = spaces::readIndexedPalette(space);
    // A palette over a four-channel ICC base is refused for the same reason as ICC CMYK above.
    if (!palette || (palette->base.iccBased && palette->base.channels == 4)) return std::nullopt;
    // Indexed and Separation samples are one index or one tint a pixel.
    return SpaceReading{.kind = ImageSourceKind::Indexed, .channels = 1, .palette = std::move(palette)};
  }
  if (family == "/Separation") {
    std::optional<spaces::TintTransform> tint = spaces::readBlackSeparation(space);
    if (!tint) return std::nullopt;
    return SpaceReading{.kind = ImageSourceKind::Separation, .channels = 1, .tint = std::move(tint)};
  }
  // Every other family rules the image out.
  return std::nullopt;
}

bool hasUsableSoftMask(QPDFObjectHandle reference, long long width, long long height) {
  if (!reference.isIndirect() || !isImageStream(reference)) return false;
  QPDFObjectHandle mask = reference.getDict();
  // A 100×50 image with a 50×100 mask, or with a 16-bit mask, is refused.
  return integerOf(mask.getKey("/Width")) == width && integerOf(mask.getKey("/Height")) == height &&
         integerOf(mask.getKey("/BitsPerComponent")) == 8;
}

// The dictionary's promises without the samples; nothing when one of them rules the image out.
std::optional<OptimizableImage> describeImage(QPDFObjectHandle stream) {
  QPDFObjectHandle dictionary = stream.getDict();
  const std::optional<std::vector<std::string>> filters = filterNamesOf(stream);
  if (!filters || !spaces::isSupportedImageFilterChain(*filters)) return std::nullopt;
  // The cap keeps both sides within int for the casts below.
  constexpr long long MAX_SIDE = 1'000'000;
  const std::optional<long long> width = integerOf(dictionary.getKey("/Width")), height = integerOf(dictionary.getKey("/Height"));
  if (!width || !height || *width <= 0 || *height <= 0 || *width > MAX_SIDE || *height > MAX_SIDE) return std::nullopt;
  if (integerOf(dictionary.getKey("/BitsPerComponent")) != 8) return std::nullopt;
  std::optional<SpaceReading> space = readImageColourSpace(dictionary.getKey("/ColorSpace"));
  if (!space) return std::nullopt;
  const spaces::DecodeMeaning decode = spaces::readDecode(dictionary, space->channels);
  if (decode == spaces::DecodeMeaning::Unsupported) return std::nullopt;
  QPDFObjectHandle softMask = dictionary.getKey("/SMask");
  // A null SMask skips the check; a present but unusable one rules the image out.
  if (!softMask.isNull() && !hasUsableSoftMask(softMask, *width, *height)) return std::nullopt;

  OptimizableImage image{.stream = stream,
                         .width = static_cast<int>(*width),
                         .height = static_cast<int>(*height),
                         .jpegSource = isDct(*filters),
                         .channels = space->channels,
                         .sourceKind = space->kind,
                         .palette = std::move(space->palette),
                         .separationTint = std::move(space->tint),
                         .invertSamples = decode == spaces::DecodeMeaning::Inverted,
                         .softMask = softMask,
                         .replacementColorSpace = space->replacement};
  // Inverted samples are flipped in toRgbBytes and every other kind changes its channel count, so
  // only a non-inverted DeviceRGB source keeps its Decode.
  image.keepsDecode = !image.invertSamples && image.sourceKind == ImageSourceKind::DeviceRGB;
  return image;
}

// Both sides are widened first: at the cap, 1,000,000 × 1,000,000 = 10^12 does not fit an int.
size_t pixelCount(const OptimizableImage& image) { return static_cast<size_t>(image.width) * static_cast<size_t>(image.height); }

// A JPEG that does not decode to its declared size is left alone; for any other image a decoding
// error is the run's error.
}  // namespace

bool decodeImageSamples(OptimizableImage& image) {
  // Moving the bytes into a local frees them when the function returns, whichever way it returns.
  std::vector<uint8_t> stored = std::move(image.stored);
  image.stored.clear();
  if (image.jpegSource) {
    std::optional<image::Raster> raster = image::decodeJpegRaster(stored);
    // A JPEG that fails to decode, or decodes to another size, is refused rather than treated as
    // an error.
    if (!raster || raster->width != image.width || raster->height != image.height) return false;
    if (image.sourceKind == ImageSourceKind::Indexed || image.sourceKind == ImageSourceKind::Separation) {
      // These kinds expect one sample a pixel, so only the first decoded component is kept.
      image.samples = spaces::firstChannel(raster->samples, raster->components);
      image.sampleChannels = 1;
    } else {
      image.samples = std::move(raster->samples);
      image.sampleChannels = raster->components;
    }
    return true;
  }
  try {
    image.samples = pdf::decodeStoredBytes(image.decoding, std::move(stored));
  } catch (const Error&) {
    // A corvex::Error passes through unchanged; any other exception is rewrapped below, so callers
    // see one error type.
    throw;
  } catch (const std::exception& error) {
    throw Error(error.what());
  }
  image.sampleChannels = image.channels;
  // For example, a 10×10 RGB image must decode to exactly 300 bytes; 299 gives false.
  return image.samples.size() == pixelCount(image) * static_cast<size_t>(image.channels);
}

namespace {

// Every indirect image stream except those that are the SMask of another image, in object order.
std::vector<QPDFObjectHandle> collectConsideredImageStreams(QPDF& qpdf) {
  std::vector<QPDFObjectHandle> images;
  std::set<QPDFObjGen> softMasks;
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (!isImageStream(object)) continue;
    images.push_back(object);
    QPDFObjectHandle softMask = object.getDict().getKey("/SMask");
    if (softMask.isIndirect()) softMasks.insert(softMask.getObjGen());
  }
  // Masks are removed after the full scan, so a soft mask listed before the image that owns it is
  // still dropped.
  std::erase_if(images, [&](QPDFObjectHandle image) { return softMasks.contains(image.getObjGen()); });
  return images;
}

}  // namespace

ImageEligibility readOptimizableImage(QPDFObjectHandle stream) {
  QPDFObjectHandle dictionary = stream.getDict();
  // Mask and ImageMask images are SkippedMasked before any other check.
  if (dictionary.hasKey("/Mask") || isTrue(dictionary.getKey("/ImageMask"))) return {ImageVerdict::SkippedMasked, std::nullopt};
  // A soft-masked image that fails describeImage also counts as masked; any other failure is
  // LeftAlone.
  const ImageVerdict notOptimizable = dictionary.hasKey("/SMask") ? ImageVerdict::SkippedMasked : ImageVerdict::LeftAlone;
  std::optional<OptimizableImage> image = describeImage(stream);
  if (!image) return {notOptimizable, std::nullopt};
  // The stored bytes are read once: their size is what the image occupies now.
  image->stored = pdf::getPdfStreamEncodedBytes(stream);
  image->encodedSize = image->stored.size();
  // JPEG sources go through the JPEG decoder, so the stream decoding is read only for the others.
  if (!image->jpegSource) image->decoding = pdf::readStreamDecoding(stream);
  return {ImageVerdict::Optimizable, std::move(image)};
}

void collectOptimizableImageStreams(QPDF& qpdf, const ImageVisitor& visit) {
  const std::vector<QPDFObjectHandle> images = collectConsideredImageStreams(qpdf);
  for (size_t i = 0; i < images.size(); ++i) {
    ImageEligibility eligibility = readOptimizableImage(images[i]);
    // The first call gets done = 1, the last done = total.
    visit(eligibility, i + 1, images.size());
  }
}

std::vector<uint8_t> toRgbBytes(OptimizableImage& image) {
  std::vector<uint8_t> samples = std::move(image.samples);
  image.samples.clear();
  // Inversion runs first, so palette indices and tints are flipped before the lookup.
  if (image.invertSamples) spaces::invertSamples(samples);
  if (image.sourceKind == ImageSourceKind::Separation)
    return spaces::lookUpSamples(samples, image.sampleChannels, spaces::separationLookupTable(*image.separationTint), 3);
  if (image.sourceKind == ImageSourceKind::Indexed)
    return spaces::lookUpSamples(samples, image.sampleChannels,
                                 spaces::paletteLookupTable(image.palette->bytes, image.palette->base.channels, 3), 3);
  // Three-channel samples, whether DeviceRGB, three-component ICC or a three-component JPEG, are
  // returned as they are.
  if (image.sampleChannels == 3) return samples;
  // One- and four-channel samples are converted to three.
  return spaces::convertDeviceSamples(samples, image.sampleChannels, 3);
}

std::optional<std::vector<uint8_t>> decodeSoftMaskSamples(QPDFObjectHandle softMask, int width, int height) {
  const std::optional<std::vector<std::string>> filters = filterNamesOf(softMask);
  if (!filters) return std::nullopt;
  if (isDct(*filters)) {
    std::optional<image::Raster> raster = spaces::decodeJpegOfSize(softMask, width, height);
    if (!raster) return std::nullopt;
    // A JPEG mask keeps only its first component.
    return spaces::firstChannel(raster->samples, raster->components);
  }
  std::vector<uint8_t> decoded;
  try {
    decoded = pdf::decodePdfStreamBytes(softMask);
  } catch (const std::exception&) {
    // A mask that fails to decode gives nothing instead of throwing.
    return std::nullopt;
  }
  // The expected count is one byte a pixel, widened before multiplying as in pixelCount.
  return spaces::softMaskSamplesFrom(std::move(decoded), static_cast<size_t>(width) * static_cast<size_t>(height));
}

}  // namespace corvex::engine::optimize
