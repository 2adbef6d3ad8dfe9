#pragma once

// Image redaction: the pixels of an image XObject under a redaction box are destroyed, not just
// covered. A draw that a box reaches gets a replacement image built from the original stream, with
// the covered samples blanked, so other draws of the same image keep the original.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/image_spaces/image_colour_spaces.h"
#include "core/engine/redaction/redaction_geometry.h"

namespace corvex::engine::redaction {

// A `Do` of an image XObject met while walking a page.
struct ImageDraw {
  size_t streamPlanIndex = 0;
  size_t operationIndex = 0;
  std::string name;  // resource name with its slash: "/Im1"
  QPDFObjectHandle xObjectDict;
  Matrix ctm = IDENTITY_MATRIX;  // the current transformation matrix at the Do
};

using TintTransform = image_spaces::TintTransform;

struct SupportedImageInfo {
  int pixelWidth = 0;
  int pixelHeight = 0;
  bool imageMask = false;
  int imageMaskBlankBit = 0;
  int channels = 1;              // 1 or 3
  std::string outputColorSpace;  // "DeviceGray" or "DeviceRGB"
  int sourceChannels = 1;
  std::string sourceColorSpace;   // "DeviceGray", "DeviceRGB", "DeviceCMYK", "Indexed" or "Separation"
  std::string sourceFilterChain;  // filter names joined by ">"
  bool invertSamples = false;
  int fillValue = 255;
  QPDFObjectHandle maskArray = QPDFObjectHandle::newNull();       // colour-key Mask array, or null
  QPDFObjectHandle softMaskStream = QPDFObjectHandle::newNull();  // SMask stream, or null
  bool softMaskInvertSamples = false;
  std::vector<unsigned char> paletteBytes;
  int paletteChannels = 0;
  std::optional<TintTransform> separationTintTransform;
};

// How sample columns and rows run along the page axes, when the draw keeps them axis-aligned.
struct AxisMapping {
  bool columnsAlongX = true;     // false: columns run along y, rows along x
  bool columnsReversed = false;  // columns start at the right (x) or at the top (y)
  bool rowsReversed = false;     // rows start at the top (y) or at the right (x)
};

struct PixelSelection {
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels; right and bottom exclusive
  TargetRect targetRect;
  bool exact = false;  // blank only the pixels whose cells meet the rectangle
};

struct ImageMutationPlan {
  ImageDraw draw;
  SupportedImageInfo info;
  TargetRect bounds;  // the unit square under the draw's matrix
  Matrix sampleMatrix = IDENTITY_MATRIX;
  Matrix inverseSampleMatrix = IDENTITY_MATRIX;
  std::optional<AxisMapping> axisMapping;
  std::vector<PixelSelection> selections;
};

// Relates a draw to the boxes. Nothing when its bounds overlap no box with a positive area or no
// pixel is selected; otherwise a plan. Throws corvex::Error with the refusal sentence ("Image
// XObject /Im1 is unsupported: …", "Inline XObject /Im1 is not supported …", a singular transform).
std::optional<ImageMutationPlan> planImageRedaction(QPDF& qpdf, const ImageDraw& draw, std::span<const TargetRect> targets);

// Decodes the original image (and soft mask), blanks every selection and returns the replacement
// image as a new indirect Flate stream (its soft mask another one). Throws corvex::Error with the
// size-mismatch sentences when the decoded data does not have the expected size.
QPDFObjectHandle buildRedactedImage(QPDF& qpdf, const ImageMutationPlan& plan);

}  // namespace corvex::engine::redaction
