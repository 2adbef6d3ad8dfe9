/*
 * Builds the PDFs the Word-export tests convert, and reads the resulting .docx back through
 * python-docx. Each PDF is made with qpdf: pages get a media box, Helvetica fonts with
 * subset-style prefixes, and content streams encoded with Flate then ASCII85, which the writer
 * keeps. reportPdf adds a text page with a heading, kerning, list markers and highlight,
 * underline, strike-out and link annotations, then a picture page with one raw RGB image and one
 * JPEG. The other builders lay out plain lines, and readWordDocument parses the reader script's
 * JSON, which paragraphTexts reduces to the non-break texts.
 */
#include "tests/core/convert/docx/docx_fixtures.h"

#include <zlib.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "core/image/jpeg_codec.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::testing {
namespace {

// compressBound gives the largest size compress2 can produce; compress2 then sets size to the
// bytes actually written, and the string is cut to that length.
std::string flate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

// Each group of 4 bytes, read big-endian, becomes 5 base-85 digits starting at '!', and a group
// that is all zero becomes 'z'.
std::string ascii85(std::string_view data) {
  std::string out;
  auto group = [&out](uint32_t value, size_t keep) {
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    out.append(digits, keep);
  };
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = value << 8 | static_cast<uint8_t>(data[i + k]);
    if (value == 0) {
      out += 'z';
    } else {
      group(value, 5);
    }
  }
  // A tail of 1 to 3 bytes is padded with zeros and only rest + 1 digits are kept, so 2 bytes give
  // 3 characters; the tail never uses 'z'.
  if (const size_t rest = data.size() - i; rest > 0) {
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = value << 8 | (k < rest ? static_cast<uint8_t>(data[i + k]) : 0);
    group(value, rest + 1);
  }
  // "~>" is the ASCII85 end marker.
  return out + "~>";
}

// A content stream as many producers write it: Flate, then ASCII85.
QPDFObjectHandle producerStream(QPDF& pdf, const std::string& content) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  // Filters are listed in decode order: a reader undoes ASCII85 first and Flate second, the
  // reverse of the encoding.
  stream.replaceStreamData(ascii85(flate(content)), QPDFObjectHandle::parse("[/ASCII85Decode /FlateDecode]"), QPDFObjectHandle::newNull());
  return stream;
}

// Subset-style names and font descriptors as producers write them (flag 32: a non-symbolic sans
// font); the glyphs are the reader's own Helvetica.
QPDFObjectHandle fontResources(QPDF& pdf) {
  // Each call makes new indirect descriptor and font objects.
  auto font = [&pdf](const std::string& name) {
    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /" + name +
        " /Flags 32 /FontBBox [-166 -225 1000 931] /ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 >>"));
    QPDFObjectHandle dictionary =
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /Encoding /WinAnsiEncoding >>");
    dictionary.replaceKey("/FontDescriptor", descriptor);
    return pdf.makeIndirectObject(dictionary);
  };
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", font("ABCDEF+Helvetica"));
  fonts.replaceKey("/F2", font("ABCDEF+Helvetica-Bold"));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  return resources;
}

QPDFObjectHandle newPage(QPDF& pdf, double width, double height, const std::string& content, QPDFObjectHandle resources) {
  // The page comes from the shared addPage helper; its media box and contents are then replaced
  // with the given size and the encoded stream.
  QPDFObjectHandle page = addPage(pdf, "", resources);
  page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle({0, 0, width, height}));
  page.replaceKey("/Contents", producerStream(pdf, content));
  return page;
}

// Words as one TJ array: a space is an offset of 278 thousandths (Helvetica's space width).
std::string tjLine(const std::string& font, double size, double x, double y, const std::string& words) {
  std::ostringstream out;
  // The font is named by its resource key, such as F1, and the line is placed with Td at (x, y) in
  // points.
  out << "BT /" << font << " " << size << " Tf " << x << " " << y << " Td [";
  std::istringstream stream(words);
  bool first = true;
  // Words are split on white space, so "Section 3" becomes [(Section)-278(3)], with no offset
  // before the first word.
  for (std::string word; stream >> word; first = false) out << (first ? "" : "-278") << "(" << word << ")";
  out << "] TJ ET\n";
  return out.str();
}

void addAnnotation(QPDF& pdf, QPDFObjectHandle page, const std::string& dictionary) {
  QPDFObjectHandle annotation = pdf.makeIndirectObject(QPDFObjectHandle::parse(dictionary));
  // /P points the annotation back at its page.
  annotation.replaceKey("/P", page);
  // /Annots is created for the first annotation and appended to for later ones.
  if (!page.getKey("/Annots").isArray()) page.replaceKey("/Annots", QPDFObjectHandle::newArray());
  page.getKey("/Annots").appendItem(annotation);
}

std::vector<uint8_t> write(QPDF& pdf) {
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setDecodeLevel(qpdf_dl_none);  // keep the producers' filters
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  // Copies the writer's buffer into a byte vector.
  return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

void addTextPage(QPDF& pdf) {
  // The heading uses F2, the bold name, at 18 pt; the body uses F1 at 11 pt.
  std::string content = "BT /F2 18 Tf 72 720 Td (Quarterly report) Tj ET\n";
  // Pair kerning inside words; word spaces as TJ offsets.
  content += "BT /F1 11 Tf 72 690 Td [(The)-278(co)15(mmittee)-278(met)-278(to)] TJ ET\n";
  // This line ends in "co-" and the next begins "operate", so the text read back must join the two
  // into "co-operate".
  content += "BT /F1 11 Tf 72 676.8 Td [(review)-278(and)-278(co-)] TJ ET\n";
  content += "BT /F1 11 Tf 72 663.6 Td [(operate)-278(on)-278(W)80(ork)-278(plans.)] TJ ET\n";
  // Each list line is a marker, a gap of 500 thousandths, then the words; the markers are numbers,
  // a dash, a roman "I)" and a byte escape.
  const char* const listLines[] = {"[(1.)-500(First)-278(item)]", "[(2.)-500(Second)-278(item)]", "[(-)-500(Loose)-278(end)]",
                                   "[(I\\))-500(Roman)-278(item)]", "[(\\225)-500(Dotted)-278(item)]"};
  // List baselines are 630, 604, 578, 552 and 526, and y leaves the loop at 500.
  double y = 630;
  for (const char* line : listLines) {
    content += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td " + line + " TJ ET\n";
    y -= 26;
  }
  // Each marked word is at x 72 and "after" at x 250 on the same baseline; 500 − 10 = 490, then
  // each line falls 26 more.
  for (const char* word : {"Highlighted", "Underlined", "Struck"}) {
    y -= 10;
    content +=
        "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + word + ") Tj ET BT /F1 11 Tf 250 " + std::to_string(y) + " Td (after) Tj ET\n";
    y -= 16;
  }
  QPDFObjectHandle page = newPage(pdf, 612, 792, content, fontResources(pdf));
  // The marked words' baselines: 490, 464, 438.
  addAnnotation(pdf, page,
                "<< /Type /Annot /Subtype /Highlight /Rect [70 486 140 500] /C [1 1 0] /QuadPoints [70 500 140 500 70 486 140 486] >>");
  addAnnotation(pdf, page,
                "<< /Type /Annot /Subtype /Link /Rect [248 486 280 500] /Border [0 0 0] /A << /S /URI /URI (https://example.com/) >> >>");
  addAnnotation(pdf, page,
                "<< /Type /Annot /Subtype /Underline /Rect [70 460 140 474] /C [0 0 1] /QuadPoints [70 474 140 474 70 460 140 460] >>");
  addAnnotation(pdf, page,
                "<< /Type /Annot /Subtype /StrikeOut /Rect [70 434 140 448] /C [1 0 0] /QuadPoints [70 448 140 448 70 434 140 434] >>");
}

void addPicturePage(QPDF& pdf) {
  QPDFObjectHandle resources = fontResources(pdf);
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  // A 4 × 2 RGB image needs 4 × 2 × 3 = 24 bytes, built from two strings of explicit length 12 so
  // the zero bytes are kept.
  QPDFObjectHandle rgb = QPDFObjectHandle::newStream(&pdf, std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12) +
                                                               std::string("\x00\xFF\xFF\xFF\x00\xFF\x80\x80\x80\x00\x00\x00", 12));
  rgb.replaceDict(
      QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
  xobjects.replaceKey("/Im1", pdf.makeIndirectObject(rgb));
  // An 8 × 8 RGB raster with only the first sample of each pixel set, encoded as JPEG at quality
  // 90.
  image::Raster raster{.width = 8, .height = 8, .components = 3, .samples = std::vector<uint8_t>(8 * 8 * 3, 0)};
  for (size_t i = 0; i < raster.samples.size(); i += 3) raster.samples[i] = static_cast<uint8_t>(i * 2);
  const auto jpeg = image::encodeJpegRaster(raster, 90);
  // A failed encode aborts the fixture build.
  if (!jpeg) throw std::runtime_error("JPEG encoding failed");
  QPDFObjectHandle dct = QPDFObjectHandle::newStream(&pdf);
  dct.replaceDict(
      QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
  // The JPEG bytes are stored as they are, under DCTDecode.
  dct.replaceStreamData(std::string(jpeg->begin(), jpeg->end()), QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
  xobjects.replaceKey("/Im2", pdf.makeIndirectObject(dct));
  resources.replaceKey("/XObject", xobjects);
  // Im1 is drawn at 800 × 400 points at (50, 100), with one text line above it at y 560 and one
  // below it at y 80; Im2 is drawn at 100 × 50 points at (400, 10).
  const std::string content =
      "BT /F1 14 Tf 50 560 Td (Figure above) Tj ET\n"
      "q 800 0 0 400 50 100 cm /Im1 Do Q\n"
      "BT /F1 14 Tf 50 80 Td (Figure below) Tj ET\n"
      "q 100 0 0 50 400 10 cm /Im2 Do Q\n";
  // The picture page is 900 × 600 points.
  newPage(pdf, 900, 600, content, resources);
}

// Uses /usr/bin/python3 when it exists, and otherwise python3 from PATH.
std::string pythonWithDocx() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

}  // namespace

std::vector<uint8_t> reportPdf() {
  // Text page first, picture page second.
  auto pdf = newPdf();
  addTextPage(*pdf);
  addPicturePage(*pdf);
  return write(*pdf);
}

std::vector<uint8_t> linesPdf(const std::vector<std::string>& pageTexts) {
  auto pdf = newPdf();
  QPDFObjectHandle resources = fontResources(*pdf);
  // All pages share one font resource dictionary; each page holds one 12 pt line at (72, 720).
  for (const std::string& text : pageTexts) newPage(*pdf, 612, 792, tjLine("F1", 12, 72, 720, text), resources);
  return write(*pdf);
}

std::vector<uint8_t> contentPagesPdf(const std::vector<std::string>& contents) {
  auto pdf = newPdf();
  QPDFObjectHandle resources = fontResources(*pdf);
  for (const std::string& content : contents) newPage(*pdf, 612, 792, content, resources);
  return write(*pdf);
}

std::vector<uint8_t> longReportPdf(int pages) {
  // The 30 words are cycled with a counter shared across pages, so the text runs on from page to
  // page.
  static const char* const WORDS[] = {"the",     "annual", "budget", "was",     "reviewed", "by",    "a",       "committee",
                                      "of",      "seven",  "people", "who",     "agreed",   "on",    "several", "plans",
                                      "for",     "growth", "and",    "savings", "during",   "next",  "year",    "while",
                                      "keeping", "costs",  "under",  "control", "through",  "audits"};
  auto pdf = newPdf();
  QPDFObjectHandle resources = fontResources(*pdf);
  size_t word = 0;
  auto words = [&word](int count) {
    std::string line;
    for (int i = 0; i < count; ++i) line += std::string(i ? " " : "") + WORDS[word++ % std::size(WORDS)];
    return line;
  };
  for (int page = 1; page <= pages; ++page) {
    std::string content = tjLine("F2", 16, 72, 740, "Section " + std::to_string(page));
    double y = 710;
    for (int paragraph = 0; paragraph < 5; ++paragraph) {
      for (int line = 0; line < 6; ++line, y -= 13.2) content += tjLine("F1", 11, 72, y, words(11));
      y -= 14;
      if (paragraph == 2)
        for (int item = 1; item <= 3; ++item, y -= 26) content += tjLine("F1", 11, 72, y, std::to_string(item) + ". " + words(5));
    }
    newPage(*pdf, 612, 792, content, resources);
  }
  return write(*pdf);
}

nlohmann::json readWordDocument(std::span<const uint8_t> docx) {
  TempFile file(docx);
  int status = -1;
  // The reader script path comes from the CORVEX_DOCX_READER definition; its output is the JSON on
  // success and the error text on failure.
  const std::string output = runProgram({pythonWithDocx(), CORVEX_DOCX_READER, file.path()}, &status);
  if (status != 0) throw std::runtime_error("python-docx could not read the document: " + output);
  return nlohmann::json::parse(output);
}

std::vector<std::string> paragraphTexts(const nlohmann::json& document) {
  // Page-break paragraphs are skipped, so the list keeps every paragraph with text or pictures,
  // including picture ones whose text is empty.
  std::vector<std::string> texts;
  for (const auto& paragraph : document.at("paragraphs"))
    if (!paragraph.at("pageBreak").get<bool>()) texts.push_back(paragraph.at("text").get<std::string>());
  return texts;
}

}  // namespace corvex::testing
