/*
 * Drives the whole structural optimizer over synthetic documents built with qpdf: office-style
 * text pages, a page with a Flate-coded photograph, an XFA form, a form and content stream written
 * with producer quirks, and content under an unsupported filter. Each level must shrink the file,
 * keep the words pdftotext extracts, and keep the rendered pages above PSNR thresholds. Level None
 * and outputs that would grow must return the input bytes unchanged. Warnings must use singular
 * and plural forms correctly, and progress and cancellation must reach the caller. The optimize
 * helper always passes allowLargerOutput false, so the size guard is active in every test.
 */
#include "core/engine/optimize/structural_optimizer.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"
#include "core/util/error.h"
#include "tests/core/engine/optimize/render_comparison.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine::optimize {
namespace {

using testing::addPage;
using testing::newPdf;
using testing::writePdf;

// The font is made an indirect object, so all pages given one resources dictionary share it; each
// call still creates a new font object.
QPDFObjectHandle helveticaResources(QPDF& qpdf) {
  QPDFObjectHandle font = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", font);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  return resources;
}

// A page as an office suite writes it: generous spacing, fixed-point numbers, rules drawn as paths.
std::string officeStylePage(int page) {
  std::string content;
  for (int line = 0; line < 30; ++line) {
    const double y = 740 - line * 22;
    // std::to_string on a double prints six decimals, such as 740.000000, like fixed-point writers
    // do; the -250 TJ adjustments separate words by a quarter em instead of space characters.
    content += "BT\n/F1 11.000000 Tf\n1 0 0 1 72.000000 " + std::to_string(y) + " Tm\n[(Page) -250.000000 (" + std::to_string(page) +
               ") -250.000000 (line) -250.000000 (" + std::to_string(line) + ")] TJ\nET\n";
    // A 0.5-point rule runs 6 points below each baseline, from x 72 to x 540.
    content += "0.500000 w\n72.000000 " + std::to_string(y - 6) + " m\n540.000000 " + std::to_string(y - 6) + " l\nS\n";
  }
  return content;
}

std::vector<uint8_t> textDocument(int pages) {
  auto qpdf = newPdf();
  QPDFObjectHandle resources = helveticaResources(*qpdf);
  for (int page = 1; page <= pages; ++page) addPage(*qpdf, officeStylePage(page), resources);
  return writePdf(*qpdf);
}

// Smooth gradients with a little texture, as a photograph has.
std::vector<uint8_t> photoSamples(int width, int height) {
  std::vector<uint8_t> samples(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A linear congruential step; the grain taken from bits 16 and up lies in [-4, 4].
      noise = noise * 1103515245 + 12345;
      const int grain = static_cast<int>((noise >> 16) % 9) - 4;
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
      // Red ramps with x; at width 600 the last column gives 40 + 599*180/600 = 219 before grain,
      // so the clamp only guards against the grain pushing a value past the range.
      samples[at] = static_cast<uint8_t>(std::clamp(40 + x * 180 / width + grain, 0, 255));
      samples[at + 1] = static_cast<uint8_t>(std::clamp(60 + y * 150 / height + grain, 0, 255));
      // Blue follows a sine along the diagonal with a period of about 251 pixels (2π times 40) and
      // a swing of ±60 around 120.
      samples[at + 2] = static_cast<uint8_t>(std::clamp(120 + static_cast<int>(60 * std::sin((x + y) / 40.0)) + grain, 0, 255));
    }
  return samples;
}

// One text page and one page with a Flate-coded photograph under a caption.
std::vector<uint8_t> mixedDocument() {
  auto qpdf = newPdf();
  QPDFObjectHandle resources = helveticaResources(*qpdf);
  addPage(*qpdf, officeStylePage(1), resources);
  // 600 × 400 RGB samples make 720 000 raw bytes before deflation.
  const std::vector<uint8_t> samples = photoSamples(600, 400);
  const std::vector<uint8_t> encoded = pdf::deflateBytes(samples);
  QPDFObjectHandle image = qpdf->newStream(std::string(encoded.begin(), encoded.end()));
  image.replaceDict(QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /Width 600 /Height 400 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode >>"));
  QPDFObjectHandle photoResources = helveticaResources(*qpdf);
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im1", image);
  photoResources.replaceKey("/XObject", xobjects);
  // The photograph is scaled to 450 by 300 points with its lower left corner at (81, 400), and the
  // caption sits just below it at y 370.
  addPage(*qpdf, "q 450 0 0 300 81 400 cm /Im1 Do Q\nBT /F1 14 Tf 81 370 Td (Harbour at dusk) Tj ET\n", photoResources);
  return writePdf(*qpdf);
}

// Comparing word lists checks the text regardless of where it is placed or how its stream is
// encoded.
std::vector<std::string> words(std::span<const uint8_t> pdf) { return testing::extractedWords(testing::extractTextWith("pdftotext", pdf)); }

OptimizeResult optimize(std::span<const uint8_t> input, OptimizationLevel level, const OptimizeControl& control = {}) {
  return optimizePdfStructurally(input, {.level = level, .allowLargerOutput = false}, control);
}

TEST(StructuralOptimizer, LevelNoneReturnsTheInputByteForByte) {
  const std::vector<uint8_t> input = textDocument(2);
  const OptimizeResult result = optimize(input, OptimizationLevel::None);
  // Even with no rewriting, the result must still carry the support analysis and the page count.
  EXPECT_EQ(result.bytes, input);
  EXPECT_TRUE(result.support.supported);
  EXPECT_EQ(result.support.pageCount, 2u);
}

TEST(StructuralOptimizer, EveryLevelKeepsTheTextAndTheLookOfThePages) {
  const std::vector<uint8_t> input = mixedDocument();
  for (OptimizationLevel level : {OptimizationLevel::Low, OptimizationLevel::Medium, OptimizationLevel::High, OptimizationLevel::Max}) {
    SCOPED_TRACE(std::string(levelName(level)));
    const OptimizeResult result = optimize(input, level);
    EXPECT_LT(result.bytes.size(), input.size());
    std::string check;
    EXPECT_EQ(testing::runQpdfCheck(result.bytes, &check), 0) << check;
    EXPECT_EQ(words(result.bytes), words(input));
    // Text and rules are redrawn exactly; the photograph may lose a little to JPEG.
    EXPECT_GE(testing::renderedPsnr(input, result.bytes, 0), 45);
    EXPECT_GE(testing::renderedPsnr(input, result.bytes, 1), 30);
  }
}

TEST(StructuralOptimizer, TextOnlyDocumentComesOutTheSameAtHighAndMax) {
  const std::vector<uint8_t> input = textDocument(3);
  const OptimizeResult high = optimize(input, OptimizationLevel::High);
  const OptimizeResult max = optimize(input, OptimizationLevel::Max);
  // With no images or drawings present, High and Max must produce output of the same size and
  // identical warnings.
  EXPECT_EQ(high.bytes.size(), max.bytes.size());
  EXPECT_EQ(high.warnings, max.warnings);
}

TEST(StructuralOptimizer, WarningsNameEachKindOfChangeWithItsPlural) {
  const struct {
    const char* name;
    int pages;
    std::vector<std::string> expected;
  } cases[] = {
      {"one page",
       1,
       {"zid-oroz structural optimizer recompressed 1 page content stream with Flate.",
        "zid-oroz structural optimizer canonicalized 1 page content stream before Flate recompression."}},
      {"three pages",
       3,
       {"zid-oroz structural optimizer recompressed 3 page content streams with Flate.",
        "zid-oroz structural optimizer canonicalized 3 page content streams before Flate recompression."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Medium must produce exactly these two warnings, in this order: "stream" for one page,
    // "streams" for three.
    EXPECT_EQ(optimize(textDocument(c.pages), OptimizationLevel::Medium).warnings, c.expected);
  }
}

TEST(StructuralOptimizer, RefusesADocumentWhoseContentUsesAnUnsupportedFilter) {
  auto qpdf = newPdf();
  QPDFObjectHandle page = addPage(*qpdf, "0 0 m 10 10 l S");
  // Only the /Filter name is changed while the data stays plain, so the optimizer has to reject
  // the document from the filter alone.
  page.getKey("/Contents").getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/JBIG2Decode"));
  const std::vector<uint8_t> input = writePdf(*qpdf);
  try {
    // Must throw an Error whose message names the page, the stream index and the filter.
    optimize(input, OptimizationLevel::Low);
    FAIL() << "the document was optimized";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(),
                 "zid-oroz structural optimizer does not support this PDF yet: Page 1 stream 1 is unsupported: /JBIG2Decode stream "
                 "encoding not supported");
  }
}

TEST(StructuralOptimizer, ReturnsTheInputWhenTheOutputWouldGrow) {
  // Already packed into object streams with tight Flate: written again without them at "low", it grows.
  auto qpdf = newPdf();
  QPDFObjectHandle resources = helveticaResources(*qpdf);
  // Forty tiny pages make object overhead most of the file, which object streams and compression
  // then pack tightly.
  for (int page = 0; page < 40; ++page) addPage(*qpdf, "BT /F1 9 Tf 72 700 Td (p) Tj ET", resources);
  QPDFWriter writer(*qpdf);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.setCompressStreams(true);
  writer.write();
  std::unique_ptr<Buffer> buffer(writer.getBuffer());
  const std::vector<uint8_t> input(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());

  const OptimizeResult result = optimize(input, OptimizationLevel::Low);
  // The input comes back byte for byte; the first warning notes the object streams and the last
  // one gives how many bytes larger the rewrite would have been.
  EXPECT_EQ(result.bytes, input);
  ASSERT_FALSE(result.warnings.empty());
  EXPECT_EQ(result.warnings.front(),
            "Input PDF already contains object streams; zid-oroz structural optimization may produce limited size improvement.");
  EXPECT_TRUE(result.warnings.back().starts_with("zid-oroz structural optimizer kept the original PDF because the optimized output was "));
  EXPECT_TRUE(result.warnings.back().ends_with(" bytes larger."));
}

TEST(StructuralOptimizer, XfaDocumentKeepsItsContentStreamsAsTheyAre) {
  auto qpdf = newPdf();
  const std::string content = officeStylePage(1);
  addPage(*qpdf, content, helveticaResources(*qpdf));
  QPDFObjectHandle xfa = qpdf->newStream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>");
  QPDFObjectHandle form = QPDFObjectHandle::parse("<< /Fields [] >>");
  form.replaceKey("/XFA", xfa);
  qpdf->getRoot().replaceKey("/AcroForm", form);
  const std::vector<uint8_t> input = writePdf(*qpdf);

  // XFA forms are preserved rather than refused: the result carries a warning first and keeps the
  // form.
  const OptimizeResult result = optimize(input, OptimizationLevel::High);
  ASSERT_FALSE(result.warnings.empty());
  EXPECT_EQ(
      result.warnings.front(),
      "Input PDF contains XFA/hybrid form packets; zid-oroz structural optimization will preserve them while rewriting supported page "
      "and image streams.");
  // The page's content is written exactly as it was stored.
  const auto storedContent = [](std::span<const uint8_t> pdf) {
    pdf::PdfDocument document = pdf::loadPdfDocument(pdf);
    QPDFObjectHandle page = document.qpdf->getAllPages().front();
    return pdf::getPdfStreamEncodedBytes(page.getKey("/Contents"));
  };
  EXPECT_EQ(storedContent(result.bytes), storedContent(input));
  pdf::PdfDocument output = pdf::loadPdfDocument(result.bytes);
  // The /XFA entry must survive in the written AcroForm.
  EXPECT_TRUE(output.qpdf->getRoot().getKey("/AcroForm").hasKey("/XFA"));
}

TEST(StructuralOptimizer, LeavesProducerHabitsAsReadersSawThem) {
  // A form as office suites write it (NeedAppearances, typed value, empty appearance) and a page
  // whose content is ASCII85 over Flate, as some libraries write it.
  auto qpdf = newPdf();
  QPDFObjectHandle resources = helveticaResources(*qpdf);
  QPDFObjectHandle page = addPage(*qpdf, officeStylePage(1), resources);
  QPDFObjectHandle second = addPage(*qpdf, "BT /F1 12 Tf 72 700 Td (Ascii85 over Flate) Tj ET", resources);
  QPDFObjectHandle contents = second.getKey("/Contents");
  const std::vector<uint8_t> flated = pdf::deflateBytes(pdf::decodePdfStreamBytes(contents));
  std::string ascii85;
  // ASCII85 by hand: each group of up to 4 bytes is read as a big-endian number and written as 5
  // base-85 digits starting at '!'. A final group of n bytes is zero-padded and only n + 1 digits
  // are kept, so a 2-byte tail yields 3 digits. The 'z' shortcut for zero groups is never used.
  for (size_t i = 0; i < flated.size(); i += 4) {
    uint32_t group = 0;
    const size_t count = std::min<size_t>(4, flated.size() - i);
    for (size_t j = 0; j < 4; ++j) group = group * 256 + (j < count ? flated[i + j] : 0);
    char digits[5];
    for (int j = 4; j >= 0; --j, group /= 85) digits[j] = static_cast<char>('!' + group % 85);
    ascii85.append(digits, count + 1);
  }
  ascii85 += "~>";
  // The filter array decodes ASCII85 first and then Flate; decode parameters are null.
  contents.replaceStreamData(ascii85, QPDFObjectHandle::parse("[/ASCII85Decode /FlateDecode]"), QPDFObjectHandle::newNull());
  // A text widget carries a typed value, an auto-size (0 Tf) default appearance and an empty
  // normal appearance stream, while NeedAppearances asks readers to draw the value.
  QPDFObjectHandle field = qpdf->makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Alice) /Rect [72 600 272 620] /DA (/Helv 0 Tf 0 g) "
                              "/F 4 >>"));
  field.replaceKey("/P", page);
  QPDFObjectHandle appearance = qpdf->newStream("");
  appearance.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>"));
  field.replaceKey("/AP", QPDFObjectHandle::parse("<< >>"));
  field.getKey("/AP").replaceKey("/N", appearance);
  page.replaceKey("/Annots", QPDFObjectHandle::newArray({field}));
  QPDFObjectHandle form = QPDFObjectHandle::parse(
      "<< /NeedAppearances true /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
      "/BaseFont /Helvetica >> >> >> /DA (/Helv 0 Tf 0 g) >>");
  form.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
  qpdf->getRoot().replaceKey("/AcroForm", form);
  const std::vector<uint8_t> input = writePdf(*qpdf);

  for (OptimizationLevel level : {OptimizationLevel::Low, OptimizationLevel::Max}) {
    SCOPED_TRACE(std::string(levelName(level)));
    const OptimizeResult result = optimize(input, level);
    EXPECT_EQ(testing::runQpdfCheck(result.bytes), 0);
    EXPECT_EQ(words(result.bytes), words(input));
    EXPECT_EQ(testing::pageText(result.bytes, 2), "Ascii85 over Flate");
    pdf::PdfDocument output = pdf::loadPdfDocument(result.bytes);
    QPDFObjectHandle written = output.qpdf->getRoot().getKey("/AcroForm");
    // Readers still regenerate the typed value's appearance.
    EXPECT_TRUE(written.getKey("/NeedAppearances").isBool() && written.getKey("/NeedAppearances").getBoolValue());
    ASSERT_EQ(written.getKey("/Fields").getArrayNItems(), 1);
    EXPECT_EQ(written.getKey("/Fields").getArrayItem(0).getKey("/V").getUTF8Value(), "Alice");
    // Only page 0 is compared by rendering; page 2's ASCII85 content is checked through its
    // extracted text above.
    EXPECT_GE(testing::renderedPsnr(input, result.bytes, 0), 45);
  }
}

TEST(StructuralOptimizer, ReportsProgressByPageAndStopsWhenCancelled) {
  const std::vector<uint8_t> input = textDocument(3);
  std::vector<std::string> texts;
  // Collects the progress messages; the per-page message for the last of three pages must appear
  // among them.
  optimize(input, OptimizationLevel::Low, {.progress = [&](double, const std::string& text) { texts.push_back(text); }, .cancelled = {}});
  EXPECT_NE(std::ranges::find(texts, "Compressing page 3 of 3..."), texts.end());

  try {
    // A cancel callback that is already true must abort the run with this exact message.
    optimize(input, OptimizationLevel::Low, {.progress = {}, .cancelled = [] { return true; }});
    FAIL() << "the run was not cancelled";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "The operation was cancelled.");
  }
}

}  // namespace
}  // namespace corvex::engine::optimize
