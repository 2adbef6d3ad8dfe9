#pragma once

// The standard Helvetica (one of the fonts every PDF reader has, never embedded) with
// WinAnsiEncoding: what the watermark, page numbers and the recognised-text layer write with.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <string_view>

namespace corvex::exporting {

// A /Type1 /BaseFont /Helvetica font dictionary with /WinAnsiEncoding, as a new indirect object.
QPDFObjectHandle newStandardHelvetica(QPDF& pdf);

// UTF-8 text as WinAnsi bytes. Throws corvex::Error `WinAnsi cannot encode "<c>" (0x<code>)` for
// the first character outside the encoding (line breaks included).
std::string encodeWinAnsi(std::string_view utf8);

// Advance width of WinAnsi bytes at `size` points, from Helvetica's standard metrics.
double helveticaWidth(std::string_view winAnsi, double size);

// WinAnsi bytes as a hexadecimal string operand "<...>".
std::string hexOperand(std::string_view bytes);

}  // namespace corvex::exporting
