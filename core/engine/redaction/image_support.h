#pragma once

// Which image XObjects the image redaction can rewrite, and what their samples mean.

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

#include "core/engine/redaction/image_redaction.h"

namespace corvex::engine::redaction {

// The stream's filters, without slashes, joined by `separator`; "(none)" for an unfiltered stream
// when `separator` is " > " (the sentence form).
std::string describeImageFilterChain(const std::vector<std::string>& filters, const std::string& separator);

// Reads the image stream's dictionary. Throws corvex::Error "Image XObject {name} is unsupported:
// {reason}" for an image that cannot be decoded to 8-bit samples and written back faithfully.
SupportedImageInfo resolveSupportedImageInfo(QPDFObjectHandle image, const std::string& name);

}  // namespace corvex::engine::redaction
