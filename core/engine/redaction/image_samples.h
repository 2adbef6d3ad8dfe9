#pragma once

// An image's samples decoded to 8 bits in its output colour space, and the blanking of the
// pixels under the boxes.

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/redaction/image_redaction.h"

namespace corvex::engine::redaction {

struct DecodedImageSamples {
  // width × height × output channels; for a stencil mask the packed bits, ⌈width ÷ 8⌉ a row.
  std::vector<uint8_t> samples;
  std::vector<uint8_t> softMask;  // width × height, empty when the image has none
};

// Decodes the image stream (and its soft mask) as `info` describes it. Throws corvex::Error with
// the size-mismatch sentences, naming the image `name`.
DecodedImageSamples decodeImageBytesForRedaction(QPDFObjectHandle image, const SupportedImageInfo& info, const std::string& name);

// Writes the fill value (image), the blank bit (stencil) and 255 (soft mask) into every selected
// pixel of every selection in turn; an exact selection skips pixels whose cells miss its box.
void blankImageSelections(const ImageMutationPlan& plan, DecodedImageSamples& decoded);

}  // namespace corvex::engine::redaction
