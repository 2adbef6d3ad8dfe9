#pragma once

// Pictures and signatures as image XObjects: PNG decoded (any bit depth, palette or interlacing)
// to 8-bit RGB or grey with its alpha as a soft mask, Flate-compressed; JPEG embedded as it is
// (DCTDecode), its size and colour components read from its frame header.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <span>

namespace corvex::exporting {

// Throw corvex::Error naming what is wrong when the bytes are not an image of that kind.
QPDFObjectHandle embedPng(QPDF& pdf, std::span<const uint8_t> png);
QPDFObjectHandle embedJpeg(QPDF& pdf, std::span<const uint8_t> jpeg);

}  // namespace corvex::exporting
