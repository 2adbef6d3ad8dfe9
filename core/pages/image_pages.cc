/*
 * Turns PNG and JPEG bytes into new pages appended to a qpdf document. addImagePage tells the
 * format by its leading bytes. A PNG is embedded directly, and a JPEG whose Exif orientation is 1
 * is embedded as stored. Any other orientation goes through jpegOrientation, decodeJpeg,
 * orientUpright and encodeJpeg before it is embedded. The page is then sized so its longer edge is
 * IMAGE_IMPORT_PAGE_LONG_EDGE_POINTS, and its content paints the image over the whole media box.
 */
#include "core/pages/image_pages.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "core/export/image_embedding.h"
#include "core/export/page_canvas.h"
#include "core/util/error.h"

namespace corvex::pages {

namespace {

// The quality handed to the JPEG encoder when a turned picture is written again.
constexpr int REENCODE_QUALITY = 92;

// Reads a 16-bit value from two bytes: least significant first when `little` is set (the TIFF "II"
// order), most significant first otherwise.
uint16_t read16(const uint8_t* at, bool little) {
  return little ? static_cast<uint16_t>(at[0] | at[1] << 8) : static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t read32(const uint8_t* at, bool little) {
  // The top byte is widened to uint32_t before its shift, because a byte promoted to int and
  // shifted by 24 could pass the sign bit.
  return little ? static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24)
                : static_cast<uint32_t>(static_cast<uint32_t>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3]);
}

// The orientation tag (0x0112) of the first image directory of an Exif block ("Exif\0\0" + TIFF).
int orientationInExif(std::span<const uint8_t> exif) {
  // Fourteen bytes cover the six-byte "Exif\0\0" prefix and the eight-byte TIFF header, whose byte
  // order mark and first directory offset are read below. Anything shorter or differently prefixed
  // counts as upright.
  if (exif.size() < 14 || std::memcmp(exif.data(), "Exif\0\0", 6) != 0) return 1;
  std::span<const uint8_t> tiff = exif.subspan(6);
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  // The offset of the first image directory, counted from the start of the TIFF header rather than
  // from the Exif prefix.
  const uint32_t directory = read32(&tiff[4], little);
  if (directory + 2 > tiff.size()) return 1;
  const uint16_t entries = read16(&tiff[directory], little);
  for (uint32_t k = 0; k < entries; ++k) {
    // Each directory entry is 12 bytes and follows the 2-byte entry count, with the tag at +0 and
    // the short value read at +8. Example: the third entry of a directory at offset 8 starts at 8
    // + 2 + 2·12 = 34.
    const size_t entry = directory + 2 + static_cast<size_t>(k) * 12;
    if (entry + 12 > tiff.size()) return 1;
    if (read16(&tiff[entry], little) != 0x0112) continue;
    const int value = read16(&tiff[entry + 8], little);
    // Values outside 1-8 are treated as upright rather than passed on.
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

bool isPng(std::span<const uint8_t> bytes) {
  static constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), SIGNATURE, 8) == 0;
}

}  // namespace

int jpegOrientation(std::span<const uint8_t> jpeg) {
  if (!image::isJpeg(jpeg)) return 1;
  // Segments start right after the two-byte start-of-image marker. Each one is 0xFF, a marker
  // byte, and a big-endian length that counts itself but not the marker.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // the scan starts: no more metadata
    const size_t length = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
    // A length below 2, or one that runs past the end, stops the walk, and the picture is taken as
    // upright.
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    if (marker == 0xE1) {
      // The payload starts after the marker and length (at + 4) and is length − 2 bytes long. An
      // APP1 that is not Exif, or that holds orientation 1, lets the walk go on to later segments.
      const int orientation = orientationInExif(jpeg.subspan(at + 4, length - 2));
      if (orientation != 1) return orientation;
    }
    at += 2 + length;
  }
  return 1;
}

Raster orientUpright(const Raster& stored, int orientation) {
  // Orientation 1 and any value outside 2-8 return an unchanged copy.
  if (orientation < 2 || orientation > 8) return stored;
  const int w = stored.width, h = stored.height, n = stored.components;
  // Orientations 5-8 swap the axes, so the upright raster swaps width and height; the sample count
  // stays w·h·n either way.
  const bool swapped = orientation >= 5;
  Raster upright{.width = swapped ? h : w, .height = swapped ? w : h, .components = n, .samples = {}};
  upright.samples.resize(stored.samples.size());
  // Each upright pixel (x, y) is filled from the stored pixel (sx, sy) that the orientation picks.
  // For 6, upright (0, 0) comes from stored (0, h − 1), the bottom-left corner, which gives the
  // stored picture a quarter turn clockwise.
  for (int y = 0; y < upright.height; ++y) {
    for (int x = 0; x < upright.width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y, sy = x;
          break;
        case 6:
          sx = y, sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y, sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y, sy = x;
          break;
        default:
          break;
      }
      std::memcpy(&upright.samples[(static_cast<size_t>(y) * upright.width + x) * n],
                  &stored.samples[(static_cast<size_t>(sy) * w + sx) * n], static_cast<size_t>(n));
    }
  }
  return upright;
}

Raster decodeJpeg(std::span<const uint8_t> jpeg, const std::string& name) {
  std::optional<Raster> raster = image::decodeJpegRaster(jpeg);
  // Pictures in CMYK are not taken: their colours need the profile a page cannot carry here.
  if (!raster || raster->components == 4) throw Error("Unable to decode image: " + name);
  return std::move(*raster);
}

std::vector<uint8_t> encodeJpeg(const Raster& raster, int quality) {
  std::optional<std::vector<uint8_t>> bytes = image::encodeJpegRaster(raster, quality);
  if (!bytes) throw Error("Unable to convert image");
  return std::move(*bytes);
}

void addImagePage(QPDF& pdf, std::span<const uint8_t> image, const std::string& name) {
  QPDFObjectHandle xobject;
  try {
    // PNG is checked first, by its eight-byte signature; the name plays no part in choosing the
    // format.
    if (isPng(image)) {
      xobject = exporting::embedPng(pdf, image);
    } else if (image::isJpeg(image)) {
      const int orientation = jpegOrientation(image);
      // An upright JPEG goes in as it is; a turned one is decoded, set upright and encoded again,
      // because PDF readers ignore the orientation tag.
      if (orientation == 1) {
        xobject = exporting::embedJpeg(pdf, image);
      } else {
        Raster upright = orientUpright(decodeJpeg(image, name), orientation);
        xobject = exporting::embedJpeg(pdf, encodeJpeg(upright, REENCODE_QUALITY));
      }
    } else {
      throw Error("Unable to decode image: " + name);
    }
  } catch (const Error& e) {
    if (std::string(e.what()).starts_with("Unable to")) throw;
    throw Error("Unable to decode image: " + name);
  }
  const double pixelsWide = static_cast<double>(xobject.getDict().getKey("/Width").getIntValue());
  const double pixelsHigh = static_cast<double>(xobject.getDict().getKey("/Height").getIntValue());
  if (pixelsWide <= 0 || pixelsHigh <= 0) throw Error("Unable to determine image size: " + name);
  // Example: a 3000 × 2000 picture gives scale 792 / 3000 = 0.264 and a page of 792 × 528 points.
  const double scale = IMAGE_IMPORT_PAGE_LONG_EDGE_POINTS / std::max(pixelsWide, pixelsHigh);
  const std::string width = exporting::pdfNumber(pixelsWide * scale), height = exporting::pdfNumber(pixelsHigh * scale);

  auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Im0", xobject);
  auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + width + " " + height + "] >>"));
  page.replaceKey("/Resources", resources);
  // The cm operator scales the image's unit square to the full media box, so the picture fills the
  // page with no margin.
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n"));
  // Passing false appends the page after the document's current last page.
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
}

}  // namespace corvex::pages
