/*
 * Builds the replacement XObject for a planned image redaction. It decodes the original samples,
 * blanks the planned selections and wraps the result in new Flate-compressed streams.
 * newFlateImageStream copies every entry of the original dictionary except those describing the
 * old encoding, then sets Type, Subtype, Width, Height, Filter and Length. buildRedactedImage adds
 * the entries that differ between a 1-bit stencil and an 8-bit colour image, a rebuilt soft mask
 * and the colour-key Mask array.
 */
#include "core/engine/redaction/image_redaction.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/engine/redaction/image_samples.h"
#include "core/pdf/stream_filters.h"

namespace corvex::engine::redaction {

namespace {

// Entries that describe the old encoding and samples; the replacement states its own.
constexpr std::array<std::string_view, 11> IMAGE_KEYS_REPLACED{"/Length",           "/Filter", "/Decode", "/DecodeParms", "/ColorSpace",
                                                               "/BitsPerComponent", "/Width",  "/Height", "/SMask",       "/Mask",
                                                               "/ImageMask"};
// A stencil keeps its Decode: the blank bit was chosen for it.
constexpr std::array<std::string_view, 9> STENCIL_KEYS_REPLACED{"/Length",           "/Filter",     "/DecodeParms", "/Width", "/Height",
                                                                "/BitsPerComponent", "/ColorSpace", "/SMask",       "/Mask"};

QPDFObjectHandle newFlateImageStream(QPDF& qpdf, QPDFObjectHandle original, std::span<const std::string_view> replacedKeys,
                                     const std::vector<uint8_t>& samples, const SupportedImageInfo& info) {
  const std::vector<uint8_t> encoded = pdf::deflateBytes(samples);
  // The redacted image goes into a new stream object, leaving the original in place for other
  // draws.
  QPDFObjectHandle stream = qpdf.newStream(std::string(encoded.begin(), encoded.end()));
  QPDFObjectHandle dictionary = stream.getDict();
  // Copied entries come first, so the fixed entries below overwrite any originals with the same
  // names.
  for (const auto& [key, value] : original.getDict().ditems()) {
    if (std::find(replacedKeys.begin(), replacedKeys.end(), key) == replacedKeys.end()) dictionary.replaceKey(key, value);
  }
  dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(info.pixelWidth));
  dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(info.pixelHeight));
  dictionary.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  dictionary.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(encoded.size())));
  return stream;
}

}  // namespace

QPDFObjectHandle buildRedactedImage(QPDF& qpdf, const ImageMutationPlan& plan) {
  const SupportedImageInfo& info = plan.info;
  QPDFObjectHandle xObjects = plan.draw.xObjectDict;
  QPDFObjectHandle original = xObjects.getKey(plan.draw.name);
  DecodedImageSamples decoded = decodeImageBytesForRedaction(original, info, plan.draw.name);
  blankImageSelections(plan, decoded);

  if (info.imageMask) {
    QPDFObjectHandle stencil = newFlateImageStream(qpdf, original, STENCIL_KEYS_REPLACED, decoded.samples, info);
    // BitsPerComponent was dropped with the old encoding and is restated as 1; ImageMask is set to
    // true whatever was copied.
    stencil.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
    stencil.getDict().replaceKey("/ImageMask", QPDFObjectHandle::newBool(true));
    return stencil;
  }

  QPDFObjectHandle replacement = newFlateImageStream(qpdf, original, IMAGE_KEYS_REPLACED, decoded.samples, info);
  QPDFObjectHandle dictionary = replacement.getDict();
  // Decoded samples are 8 bits per channel in outputColorSpace.
  dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/" + info.outputColorSpace));
  if (QPDFObjectHandle originalSoftMask = info.softMaskStream; !originalSoftMask.isNull()) {
    // The soft mask keeps the rest of its own dictionary but takes the image's width and height,
    // since its decoded samples are one byte per image pixel.
    QPDFObjectHandle softMask = newFlateImageStream(qpdf, originalSoftMask, IMAGE_KEYS_REPLACED, decoded.softMask, info);
    softMask.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    softMask.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    dictionary.replaceKey("/SMask", softMask);
  }
  // The colour-key array was removed along with the replaced keys and is attached again from info.
  if (QPDFObjectHandle maskArray = info.maskArray; !maskArray.isNull()) dictionary.replaceKey("/Mask", maskArray);
  return replacement;
}

}  // namespace corvex::engine::redaction
