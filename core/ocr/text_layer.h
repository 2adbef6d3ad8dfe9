#pragma once

// The invisible text layer of recognised text: a glyph-less font that covers every Unicode
// character (Identity-H, each UTF-16 code unit one character id, a ToUnicode map giving each back),
// and the operators that place each word over its box, stretched horizontally to the box's width,
// so that readers find, select and copy the text where the image shows it.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <span>
#include <string>
#include <string_view>

#include "core/ocr/text_blocks.h"

namespace corvex::ocr {

// Maps a point given as fractions of the page as shown (origin top left, y down) to user space:
// x = a·fx + c·fy + e, y = b·fx + d·fy + f.
struct FractionPlacement {
  double a = 1, b = 0, c = 0, d = -1, e = 0, f = 1;
};

// The placement for a page shown as viewers show it: the box (lower-left corner and size in user
// space, normally the crop box) turned clockwise by `rotation` (0, 90, 180 or 270).
FractionPlacement placementOfShownPage(double left, double bottom, double width, double height, int rotation);

// A new Type0 font object (indirect) for the layer. Create it once per document.
QPDFObjectHandle makeGlyphlessFont(QPDF& pdf);

// The text as the layer's character codes: big-endian UTF-16 code units (2 bytes each).
std::string glyphlessCodes(std::string_view utf8);

// One self-contained "q … Q" piece of content: every block (word by word when it has words, else
// the whole line) in the font named `fontName` ("/F1") with the graphics state `invisibleStateName`
// ("/GS1", fill opacity 0) in force. Empty when no block has text.
std::string textLayerOperators(std::span<const TextBlock> blocks, const FractionPlacement& placement, std::string_view fontName,
                               std::string_view invisibleStateName);

}  // namespace corvex::ocr
