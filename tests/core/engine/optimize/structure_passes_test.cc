/*
 * Tests three optimizer passes on small documents built in memory with qpdf: stripping /Metadata
 * from objects other than the catalog, merging a page's /Contents array into one stream, and
 * merging identical streams into one object. Each case builds a document with a Builder and writes
 * it. runPass then loads those bytes, runs the pass, saves the result and requires it to pass qpdf
 * --check. The written file is read back and checked for the count the pass returned, the marker
 * text left in its bytes, the streams that remain, and page text and rendering against the input.
 * Shared helpers create XMP streams, RGB images, an embedded TrueType font, form XObjects and
 * signature widgets.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/optimize/contents_merge.h"
#include "core/engine/optimize/identical_streams.h"
#include "core/engine/optimize/object_metadata.h"
#include "core/pdf/pdf_document.h"
#include "core/util/file_io.h"
#include "tests/core/engine/optimize/render_comparison.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine::optimize {
namespace {

// The font program is read from this path while a document is built, so every case using
// embeddedFont needs this file on the test machine.
constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using Builder = std::function<void(QPDF&)>;

// Returns written bytes rather than the live QPDF, so each pass starts from a file loaded the way
// a reader would load it.
std::vector<uint8_t> buildWith(const Builder& build) {
  auto qpdf = testing::newPdf();
  build(*qpdf);
  return testing::writePdf(*qpdf);
}

// Loads the fixture, runs one pass over it and writes the result as the optimizer does; what it
// writes must pass qpdf --check.
template <typename Pass>
std::vector<uint8_t> runPass(std::span<const uint8_t> input, Pass pass, size_t* count) {
  // The pass's return value goes out through count; callers pass the address of a local set to
  // zero.
  pdf::PdfDocument document = pdf::loadPdfDocument(input);
  *count = pass(*document.qpdf);
  std::vector<uint8_t> output = pdf::saveZidOrozDocument(document, {.useObjectStreams = false});
  std::string report;
  // EXPECT rather than ASSERT, so a failed check is reported but the bytes are still returned and
  // the caller's own expectations still run.
  EXPECT_EQ(testing::runQpdfCheck(output, &report), 0) << report;
  return output;
}

// A plain search over the raw file bytes, so it only finds text stored literally in the file.
bool holds(std::span<const uint8_t> bytes, std::string_view text) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(text) != std::string_view::npos;
}

// Every page of both documents renders to the same pixels.
void expectSameRendering(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  // Both page counts must match before pages are compared. Because this is a void helper, the
  // ASSERT returns from this helper only, not from the calling test.
  size_t pages = pdf::loadPdfDocument(before).qpdf->getAllPages().size();
  ASSERT_EQ(pdf::loadPdfDocument(after).qpdf->getAllPages().size(), pages);
  // Each page is compared on its own and must score exactly 99, and a failure names the page
  // counted from 1.
  for (size_t page = 0; page < pages; ++page) EXPECT_EQ(testing::renderedPsnr(before, after, page, 0.5), 99) << "page " << page + 1;
}

// The dictionary text is parsed and each of its keys is copied into the dictionary the new stream
// already has.
QPDFObjectHandle streamWith(QPDF& qpdf, const std::string& data, const std::string& dictionary) {
  QPDFObjectHandle stream = qpdf.newStream(data);
  for (auto [key, value] : QPDFObjectHandle::parse(dictionary).ditems()) stream.getDict().replaceKey(key, value);
  return stream;
}

// The marker sits in an XML comment, so a test can search the written bytes to tell which metadata
// stream survived.
QPDFObjectHandle xmp(QPDF& qpdf, const std::string& marker) {
  return streamWith(qpdf, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- " + marker + " --></x:xmpmeta>",
                    "<< /Type /Metadata /Subtype /XML >>");
}

// An 8-bit RGB image with a smooth pattern (`size` × `size` × 3 bytes stored uncompressed).
QPDFObjectHandle image(QPDF& qpdf, int size, const std::string& extra = "") {
  std::string samples;
  samples.reserve(static_cast<size_t>(size) * size * 3);
  // Worked example for size 8 at x = 4, y = 2: the pixel is 4*255/8 = 127, 2*255/8 = 63 and
  // (4+2)%256 = 6, using integer division.
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      samples += static_cast<char>(x * 255 / size);
      samples += static_cast<char>(y * 255 / size);
      samples += static_cast<char>((x + y) % 256);
    }
  }
  // extra is spliced into the dictionary text, so a case can add keys such as /Decode while the
  // samples stay equal.
  std::string n = std::to_string(size);
  return streamWith(
      qpdf, samples,
      "<< /Type /XObject /Subtype /Image /Width " + n + " /Height " + n + " /ColorSpace /DeviceRGB /BitsPerComponent 8 " + extra + " >>");
}

// A simple TrueType font with its own descriptor and its own copy of the program.
QPDFObjectHandle embeddedFont(QPDF& qpdf) {
  // Each call reads the file again and makes its own descriptor and program stream, so two fonts
  // carry identical but separate programs.
  std::vector<uint8_t> program = util::readWholeFile(DEJAVU_SANS);
  QPDFObjectHandle descriptor = qpdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0"
                              " /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 >>"));
  descriptor.replaceKey("/FontFile2", qpdf.newStream(std::string(program.begin(), program.end())));
  QPDFObjectHandle font = qpdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding >>"));
  font.replaceKey("/FontDescriptor", descriptor);
  return font;
}

QPDFObjectHandle helveticaResources() {
  // The font dictionary is direct and names an unembedded standard font, so it adds no font
  // program stream to the file.
  return QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
}

QPDFObjectHandle imageResources(QPDFObjectHandle picture) {
  QPDFObjectHandle resources = helveticaResources();
  // The picture is named /Im0, the name that drawImage paints.
  resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im0", picture}}));
  return resources;
}

std::string drawImage(const std::string& label) {
  // Paints /Im0 as a 200 by 200 square at (100, 300), then the label at (72, 700). The label goes
  // into a literal string without escaping, so labels must not contain parentheses or backslashes.
  return "q 200 0 0 200 100 300 cm /Im0 Do Q BT /F1 24 Tf 72 700 Td (" + label + ") Tj ET";
}

// --- Object metadata ---------------------------------------------------------------------------

TEST(StripObjectMetadata, ObjectsLoseTheirMetadataWhileTheDocumentKeepsItsOwn) {
  // expectedRemoved is the count the pass must return. Markers in kept must still appear in the
  // output bytes, and markers in gone must not.
  struct Case {
    std::string name;
    Builder build;
    size_t expectedRemoved;
    std::vector<std::string> kept, gone;
  };
  const std::vector<Case> cases{
      {"the catalog's stays, an image's and a font's go",
       [](QPDF& qpdf) {
         // Three /Metadata entries exist here, but only the image's and the font descriptor's
         // count as removed.
         qpdf.getRoot().replaceKey("/Metadata", xmp(qpdf, "catalog-xmp"));
         QPDFObjectHandle picture = image(qpdf, 8);
         picture.getDict().replaceKey("/Metadata", xmp(qpdf, "image-xmp"));
         QPDFObjectHandle resources = imageResources(picture);
         QPDFObjectHandle font = embeddedFont(qpdf);
         font.getKey("/FontDescriptor").replaceKey("/Metadata", xmp(qpdf, "font-xmp"));
         resources.getKey("/Font").replaceKey("/F2", font);
         testing::addPage(qpdf, drawImage("Kept") + " BT /F2 20 Tf 72 650 Td (Font) Tj ET", resources);
       },
       2,
       {"catalog-xmp"},
       {"image-xmp", "font-xmp"}},
      {"a stream the catalog also names survives the page's entry",
       [](QPDF& qpdf) {
         QPDFObjectHandle shared = xmp(qpdf, "shared-xmp");
         qpdf.getRoot().replaceKey("/Metadata", shared);
         // The page's entry is removed and counted once, but the stream stays because the catalog
         // still names it.
         testing::addPage(qpdf, "BT /F1 24 Tf 72 700 Td (Shared) Tj ET", helveticaResources()).replaceKey("/Metadata", shared);
       },
       1,
       {"shared-xmp"},
       {}},
      {"a stream two objects name goes with both entries",
       [](QPDF& qpdf) {
         QPDFObjectHandle twice = xmp(qpdf, "twice-xmp");
         QPDFObjectHandle picture = image(qpdf, 8);
         picture.getDict().replaceKey("/Metadata", twice);
         // Both entries go, so the count is 2, and with nothing left naming the stream it is not
         // written.
         testing::addPage(qpdf, drawImage("Twice"), imageResources(picture)).replaceKey("/Metadata", twice);
       },
       2,
       {},
       {"twice-xmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> input = buildWith(c.build);
    size_t removed = 0;
    std::vector<uint8_t> output = runPass(input, stripObjectMetadata, &removed);
    EXPECT_EQ(removed, c.expectedRemoved);
    for (const std::string& marker : c.kept) EXPECT_TRUE(holds(output, marker)) << marker;
    for (const std::string& marker : c.gone) EXPECT_FALSE(holds(output, marker)) << marker;

    pdf::PdfDocument written = pdf::loadPdfDocument(output);
    // Only top-level objects and stream dictionaries are checked. Any of them that is not the
    // catalog must have lost /Metadata.
    for (QPDFObjectHandle object : written.qpdf->getAllObjects()) {
      QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
      if (dict.isDictionary() && !dict.getKey("/Type").isNameAndEquals("/Catalog")) {
        EXPECT_FALSE(dict.hasKey("/Metadata"));
      }
    }
    // In every case the kept marker is the catalog's, so the catalog keeps a metadata stream
    // exactly when kept is non-empty.
    EXPECT_EQ(written.qpdf->getRoot().getKey("/Metadata").isStream(), !c.kept.empty());
    expectSameRendering(input, output);
  }
}

// --- Contents arrays ---------------------------------------------------------------------------

// A part of a page drawing: its label and a row of squares, long enough for Flate to pay off.
std::string contentPart(const std::string& label, int y) {
  // For y = 700 the label sits at 700, and squares start at x = 72, 96, ... 528, which gives 20
  // squares of 16 by 16 at y = 660.
  std::string part = "BT /F1 18 Tf 72 " + std::to_string(y) + " Td (" + label + ") Tj ET\n0.2 0.4 0.8 rg\n";
  for (int x = 72; x < 540; x += 24) part += std::to_string(x) + " " + std::to_string(y - 40) + " 16 16 re f\n";
  return part;
}

TEST(MergePageContentsArrays, OnlyArraysWhoseStreamsBelongToOnePageAlone) {
  struct Case {
    std::string name;
    Builder build;
    size_t expectedMerged;
  };
  // Three new streams are made on each call, so cases never share entries unless a case passes
  // them on itself.
  auto threeParts = [](QPDF& qpdf) {
    return std::vector<QPDFObjectHandle>{qpdf.newStream(contentPart("Alpha", 700)), qpdf.newStream(contentPart("Beta", 600)),
                                         qpdf.newStream(contentPart("Gamma", 500))};
  };
  auto pageWith = [](QPDF& qpdf, std::vector<QPDFObjectHandle> entries) {
    // The page is created with empty content, and its /Contents is then replaced by a direct array
    // of the given streams.
    testing::addPage(qpdf, "", helveticaResources()).replaceKey("/Contents", QPDFObjectHandle::newArray(entries));
  };
  const std::vector<Case> cases{
      {"three plain streams of one page become one", [&](QPDF& qpdf) { pageWith(qpdf, threeParts(qpdf)); }, 1},
      {"an array the page holds by reference merges too",
       [&](QPDF& qpdf) {
         testing::addPage(qpdf, "", helveticaResources())
             .replaceKey("/Contents", qpdf.makeIndirectObject(QPDFObjectHandle::newArray(threeParts(qpdf))));
       },
       1},
      {"a stream another page also draws keeps both pages apart",
       [&](QPDF& qpdf) {
         std::vector<QPDFObjectHandle> parts = threeParts(qpdf);
         pageWith(qpdf, parts);
         // parts[1] appears on both pages, so neither page is merged and the count is 0.
         pageWith(qpdf, {parts[1], qpdf.newStream(contentPart("Delta", 400))});
       },
       0},
      {"a stream listed twice in one array keeps it",
       [&](QPDF& qpdf) {
         std::vector<QPDFObjectHandle> parts = threeParts(qpdf);
         pageWith(qpdf, {parts[0], parts[1], parts[0]});
       },
       0},
      {"an entry with a key beyond its encoding keeps the array",
       [&](QPDF& qpdf) {
         std::vector<QPDFObjectHandle> parts = threeParts(qpdf);
         // An extra key the pass does not recognise on one entry is enough to leave the whole
         // array alone.
         parts[2].getDict().replaceKey("/Producer", QPDFObjectHandle::newName("/Somebody"));
         pageWith(qpdf, parts);
       },
       0},
      {"only the page whose streams are its own merges",
       [&](QPDF& qpdf) {
         std::vector<QPDFObjectHandle> shared = threeParts(qpdf);
         pageWith(qpdf, shared);
         // The first two pages share shared[2], so only the third page, whose streams are its own,
         // is merged.
         pageWith(qpdf, {shared[2], qpdf.newStream(contentPart("Delta", 400))});
         pageWith(qpdf, {qpdf.newStream(contentPart("Epsilon", 700)), qpdf.newStream(contentPart("Zeta", 600))});
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> input = buildWith(c.build);
    size_t merged = 0;
    std::vector<uint8_t> output = runPass(
        input, [](QPDF& qpdf) { return mergePageContentsArrays(qpdf, OptimizationLevel::Low); }, &merged);
    EXPECT_EQ(merged, c.expectedMerged);
    pdf::PdfDocument written = pdf::loadPdfDocument(output);
    std::vector<QPDFObjectHandle> pages = written.qpdf->getAllPages();
    size_t singleStreams = 0;
    for (size_t page = 0; page < pages.size(); ++page) {
      EXPECT_EQ(testing::pageText(output, static_cast<int>(page) + 1), testing::pageText(input, static_cast<int>(page) + 1));
      // A page whose /Contents is now a single stream is counted as merged. This tally must equal
      // the pass's own count.
      if (pages[page].getKey("/Contents").isStream()) ++singleStreams;
    }
    EXPECT_EQ(singleStreams, c.expectedMerged);
    // The entries a merged page no longer draws are not written.
    std::set<QPDFObjGen> drawn;
    for (QPDFObjectHandle page : pages) {
      QPDFObjectHandle contents = page.getKey("/Contents");
      for (QPDFObjectHandle entry : contents.isArray() ? contents.getArrayAsVector() : std::vector{contents})
        drawn.insert(entry.getObjGen());
    }
    size_t streams = 0;
    for (QPDFObjectHandle object : written.qpdf->getAllObjects()) streams += object.isStream() ? 1 : 0;
    EXPECT_EQ(streams, drawn.size());
    expectSameRendering(input, output);
  }
}

TEST(MergePageContentsArrays, AnEntryThatCannotBeDecodedLeavesThePageAlone) {
  std::vector<uint8_t> input = buildWith([](QPDF& qpdf) {
    std::vector<QPDFObjectHandle> parts{qpdf.newStream(contentPart("Alpha", 700)),
                                        streamWith(qpdf, "this is not deflate data", "<< /Filter /FlateDecode >>")};
    testing::addPage(qpdf, "", helveticaResources()).replaceKey("/Contents", QPDFObjectHandle::newArray(parts));
  });
  // The damaged entry fails qpdf --check in the input already, so the output is only read back.
  pdf::PdfDocument document = pdf::loadPdfDocument(input);
  // Even at the Max level the pass returns 0, leaving both entries and the undecodable bytes
  // exactly as they were.
  EXPECT_EQ(mergePageContentsArrays(*document.qpdf, OptimizationLevel::Max), 0U);
  std::vector<uint8_t> output = pdf::saveZidOrozDocument(document, {.useObjectStreams = false});
  pdf::PdfDocument written = pdf::loadPdfDocument(output);
  QPDFObjectHandle page = written.qpdf->getAllPages().front();
  EXPECT_EQ(page.getKey("/Contents").getArrayNItems(), 2);
  EXPECT_TRUE(holds(output, "this is not deflate data"));
}

// --- Identical streams -------------------------------------------------------------------------

struct StreamCounts {
  // images and forms count stream objects by /Subtype. fontPrograms and iccProfiles count distinct
  // objects that other objects refer to.
  size_t images = 0, forms = 0, fontPrograms = 0, iccProfiles = 0;
  bool operator==(const StreamCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StreamCounts& counts) {
  return out << "images " << counts.images << ", forms " << counts.forms << ", font programs " << counts.fontPrograms << ", ICC profiles "
             << counts.iccProfiles;
}

// What a reader finds in the written file: image and form streams, and the distinct streams named
// as font programs and ICC profiles.
StreamCounts countStreams(std::span<const uint8_t> pdf) {
  pdf::PdfDocument document = pdf::loadPdfDocument(pdf);
  StreamCounts counts;
  std::set<QPDFObjGen> fontPrograms, iccProfiles;
  // walk descends only into direct children. Indirect objects are visited by the outer loop, so
  // each object is walked once and reference cycles cannot recurse forever.
  std::function<void(QPDFObjectHandle)> walk = [&](QPDFObjectHandle value) {
    if (value.isDictionary()) {
      for (auto [key, child] : value.ditems()) {
        // Matches /FontFile, /FontFile2 and /FontFile3 alike, as long as the value is a stream.
        if (key.starts_with("/FontFile") && child.isStream()) fontPrograms.insert(child.getObjGen());
        if (!child.isIndirect()) walk(child);
      }
    } else if (value.isArray()) {
      // A two-item array beginning with /ICCBased names its profile stream in the second item.
      if (value.getArrayNItems() == 2 && value.getArrayItem(0).isNameAndEquals("/ICCBased"))
        iccProfiles.insert(value.getArrayItem(1).getObjGen());
      for (QPDFObjectHandle item : value.aitems()) {
        if (!item.isIndirect()) walk(item);
      }
    }
  };
  for (QPDFObjectHandle object : document.qpdf->getAllObjects()) {
    if (object.isStream()) {
      QPDFObjectHandle subtype = object.getDict().getKey("/Subtype");
      if (subtype.isNameAndEquals("/Image")) ++counts.images;
      if (subtype.isNameAndEquals("/Form")) ++counts.forms;
    }
    walk(object.isStream() ? object.getDict() : object);
  }
  counts.fontPrograms = fontPrograms.size();
  counts.iccProfiles = iccProfiles.size();
  return counts;
}

QPDFObjectHandle formDrawing(QPDF& qpdf, QPDFObjectHandle picture) {
  // The form paints /Im0 as a 100 by 100 square. Its resources are indirect, so two forms only
  // become identical once their images are the same object.
  QPDFObjectHandle form = streamWith(qpdf, "q 100 0 0 100 0 0 cm /Im0 Do Q", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>");
  form.getDict().replaceKey("/Resources", qpdf.makeIndirectObject(imageResources(picture)));
  return form;
}

QPDFObjectHandle signatureWidget(QPDF& qpdf, QPDFObjectHandle page, const std::string& name) {
  QPDFObjectHandle appearance =
      streamWith(qpdf, "0 0 1 rg 0 0 100 30 re f", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 30] /Resources << >> >>");
  QPDFObjectHandle widget = qpdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + name + ") /Rect [72 100 172 130] /F 4 /AP << >> >>"));
  widget.getKey("/AP").replaceKey("/N", appearance);
  widget.replaceKey("/P", page);
  // The /Annots array is created on the first widget, and later widgets are appended to it.
  if (!page.hasKey("/Annots")) page.replaceKey("/Annots", QPDFObjectHandle::newArray());
  page.getKey("/Annots").appendItem(widget);
  return widget;
}

TEST(MergeIdenticalStreams, CopiesOfTheMergedKindsBecomeOneObject) {
  struct Case {
    std::string name;
    Builder build;
    size_t expectedMerged;
    StreamCounts expectedLeft;
  };
  const std::vector<Case> cases{
      {"forms drawing copies of one image merge once their images have",
       [](QPDF& qpdf) {
         for (const char* label : {"One", "Two"}) {
           QPDFObjectHandle resources = helveticaResources();
           resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm0", formDrawing(qpdf, image(qpdf, 16))}}));
           testing::addPage(qpdf, std::string("q 2 0 0 2 100 300 cm /Fm0 Do Q BT /F1 24 Tf 72 700 Td (") + label + ") Tj ET", resources);
         }
       },
       2,
       {.images = 1, .forms = 1}},
      {"images whose soft masks are copies merge after their masks",
       [](QPDF& qpdf) {
         for (const char* label : {"One", "Two"}) {
           QPDFObjectHandle mask = streamWith(qpdf, std::string(16 * 16, '\x80'),
                                              "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray"
                                              " /BitsPerComponent 8 >>");
           QPDFObjectHandle picture = image(qpdf, 16);
           picture.getDict().replaceKey("/SMask", mask);
           testing::addPage(qpdf, drawImage(label), imageResources(picture));
         }
       },
       2,
       {.images = 2}},
      {"identical ICC profiles become one",
       [](QPDF& qpdf) {
         for (const char* label : {"One", "Two"}) {
           QPDFObjectHandle resources = helveticaResources();
           QPDFObjectHandle profile = streamWith(qpdf, "profile bytes of one RGB space", "<< /N 3 /Alternate /DeviceRGB >>");
           resources.replaceKey(
               "/ColorSpace",
               QPDFObjectHandle::newDictionary({{"/CS0", QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/ICCBased"), profile})}}));
           testing::addPage(qpdf, std::string("BT /F1 24 Tf 72 700 Td (") + label + ") Tj ET", resources);
         }
       },
       1,
       {.iccProfiles = 1}},
      {"equal samples under a different Decode stay two images",
       [](QPDF& qpdf) {
         testing::addPage(qpdf, drawImage("Plain"), imageResources(image(qpdf, 16)));
         // The samples are equal but the dictionaries differ in /Decode, so the two images are not
         // merged.
         testing::addPage(qpdf, drawImage("Inverted"), imageResources(image(qpdf, 16, "/Decode [1 0 1 0 1 0]")));
       },
       0,
       {.images = 2}},
      {"page content streams written as forms stay each page's own",
       [](QPDF& qpdf) {
         QPDFObjectHandle picture = image(qpdf, 16);
         for (int page = 0; page < 2; ++page) {
           testing::addPage(qpdf, drawImage("Same"), imageResources(picture))
               .replaceKey("/Contents", streamWith(qpdf, drawImage("Same"), "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>"));
         }
       },
       0,
       {.images = 1, .forms = 2}},
      {"identical metadata streams are not merged",
       [](QPDF& qpdf) {
         for (int size : {8, 16}) {
           QPDFObjectHandle picture = image(qpdf, size);
           // The images differ in size (8 and 16), so only the equal XMP streams could merge, and
           // they must not.
           picture.getDict().replaceKey("/Metadata", xmp(qpdf, "same-xmp"));
           testing::addPage(qpdf, drawImage("Own"), imageResources(picture));
         }
       },
       0,
       {.images = 2}},
      {"signature appearances stay apart",
       [](QPDF& qpdf) {
         QPDFObjectHandle page = testing::addPage(qpdf, "BT /F1 24 Tf 72 700 Td (Signed) Tj ET", helveticaResources());
         QPDFObjectHandle fields =
             QPDFObjectHandle::newArray({signatureWidget(qpdf, page, "First"), signatureWidget(qpdf, page, "Second")});
         qpdf.getRoot().replaceKey("/AcroForm", QPDFObjectHandle::newDictionary({{"/Fields", fields}}));
       },
       0,
       {.forms = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> input = buildWith(c.build);
    size_t merged = 0;
    std::vector<uint8_t> output = runPass(input, mergeIdenticalStreams, &merged);
    EXPECT_EQ(merged, c.expectedMerged);
    EXPECT_EQ(countStreams(output), c.expectedLeft);
    pdf::PdfDocument written = pdf::loadPdfDocument(output);
    std::set<QPDFObjGen> contents;
    for (QPDFObjectHandle page : written.qpdf->getAllPages()) contents.insert(page.getKey("/Contents").getObjGen());
    // Every page's /Contents must be a different object after the pass.
    EXPECT_EQ(contents.size(), written.qpdf->getAllPages().size()) << "every page keeps its own content stream";
    expectSameRendering(input, output);
  }
}

TEST(MergeIdenticalStreams, AMergedDocumentKeepsOneCopyOfItsLogoAndFont) {
  // Five documents put together: each page brings its own copy of a 200 KB logo and of the font.
  std::vector<uint8_t> input = buildWith([](QPDF& qpdf) {
    for (int page = 1; page <= 5; ++page) {
      // Each 260 by 260 RGB image holds 260*260*3 = 202,800 sample bytes, and each page also gets
      // its own descriptor and font program.
      QPDFObjectHandle resources = imageResources(image(qpdf, 260));
      resources.getKey("/Font").replaceKey("/F2", embeddedFont(qpdf));
      testing::addPage(qpdf, drawImage("Page " + std::to_string(page)) + " BT /F2 20 Tf 72 650 Td (Embedded text) Tj ET", resources);
    }
  });
  EXPECT_EQ(countStreams(input), (StreamCounts{.images = 5, .fontPrograms = 5}));
  size_t merged = 0;
  std::vector<uint8_t> output = runPass(input, mergeIdenticalStreams, &merged);
  // 8 matches the four surplus images plus the four surplus font programs, since both counts drop
  // from 5 to 1.
  EXPECT_EQ(merged, 8U);
  EXPECT_EQ(countStreams(output), (StreamCounts{.images = 1, .fontPrograms = 1}));
  // The output must be less than a quarter of the input's size.
  EXPECT_LT(output.size() * 4, input.size());
  for (int page = 1; page <= 5; ++page) {
    std::string text = testing::pageText(output, page);
    EXPECT_EQ(text, testing::pageText(input, page));
    // The embedded font must still supply its text on every page after the merge.
    EXPECT_NE(text.find("Embedded text"), std::string::npos) << text;
  }
  expectSameRendering(input, output);
}

}  // namespace
}  // namespace corvex::engine::optimize
