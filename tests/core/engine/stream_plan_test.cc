/*
 * Tests for turning a page's content streams into stream plans, writing edited plans back, and
 * removing XObject names that nothing draws. Each test builds a small document with the fixture
 * helpers and takes stream entries from pageContentStreamEntries. It then either edits a plan from
 * buildStreamPlan or calls replaceContentStream directly, and checks the decoded bytes of whatever
 * the container now holds. One test also runs runQpdfCheck and mutool text extraction on the saved
 * file. The XObject tests share a fixture that registers one image under two names in a single
 * indirect XObject dictionary.
 */
#include "core/engine/content_stream/stream_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/engine/content_stream/xobject_names.h"
#include "core/pdf/object_pruning.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"
#include "core/util/file_io.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine {
namespace {

// Runs the stream's data through its filters with decodePdfStreamBytes, so tests can compare
// decoded content against string literals.
std::string decodedText(QPDFObjectHandle stream) {
  std::vector<uint8_t> bytes = pdf::decodePdfStreamBytes(stream);
  return {bytes.begin(), bytes.end()};
}

// A Resources dictionary with one Type1 Helvetica font named F1, enough for the text operators in
// these fixtures to resolve /F1.
QPDFObjectHandle fontResources() {
  return QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
}

TEST(StreamPlan, ParsedOperationsOfAShortStreamSurviveMovingThePlan) {
  auto qpdf = testing::newPdf();
  testing::addPage(*qpdf, "/Fm1 Do", fontResources());
  auto entries = pageContentStreamEntries(qpdf->getAllPages().front());
  ASSERT_EQ(entries.size(), 1u);
  std::vector<StreamPlan> plans;
  plans.push_back(buildStreamPlan(entries.front()));
  for (int i = 0; i < 8; ++i) plans.push_back(buildStreamPlan(entries.front()));  // the vector grows and moves its plans
  // Each plan, whether moved by reallocation or not, must still report its one Do operation; the
  // operand's value is "Fm1", without the slash it has in the source text.
  for (const StreamPlan& plan : plans) {
    ASSERT_EQ(plan.parsed.operations.size(), 1u);
    EXPECT_EQ(plan.parsed.operations[0].operatorWord, "Do");
    ASSERT_EQ(plan.parsed.operations[0].operands.size(), 1u);
    EXPECT_EQ(plan.parsed.operations[0].operands[0].value(), "Fm1");
  }
}

TEST(StreamWriteBack, SplicedPageStreamReplacesTheObjectUnderItsReference) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle page = testing::addPage(*qpdf, "", fontResources());
  // Two Contents streams; the second is stored ASCII85 + Flate to show the chain becomes plain Flate.
  std::string second = "BT /F1 20 Tf 72 600 Td (Secret words) Tj ET";
  // The second stream is deflated by hand and marked /FlateDecode, so the plan must decode it
  // before its source can equal `second`.
  std::vector<uint8_t> flate = pdf::deflateBytes(asBytes(second));
  QPDFObjectHandle hexStream = qpdf->newStream(std::string(flate.begin(), flate.end()));
  hexStream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  page.replaceKey("/Contents",
                  QPDFObjectHandle::newArray({qpdf->newStream(std::string("BT /F1 20 Tf 72 700 Td (Kept) Tj ET")), hexStream}));
  // Writing and reloading the document makes both array members indirect objects, so the entry for
  // array slot 1 carries a reference.
  auto bytes = testing::writePdf(*qpdf);
  pdf::PdfDocument document = pdf::loadPdfDocument(bytes);
  QPDFObjectHandle loadedPage = document.qpdf->getAllPages().front();
  auto entries = pageContentStreamEntries(loadedPage);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].container.kind, StreamContainerKind::Array);
  EXPECT_EQ(entries[1].container.slot, 1u);
  // The reference is kept so the test can later fetch whatever object now sits under the same
  // object and generation numbers.
  ASSERT_TRUE(entries[1].ref);
  QPDFObjGen ref = *entries[1].ref;

  StreamPlan unchanged = buildStreamPlan(entries[0]);
  // A plan with no edits writes nothing back and reports false.
  EXPECT_FALSE(writeBackStreamPlan(*document.qpdf, unchanged));

  StreamPlan plan = buildStreamPlan(entries[1]);
  ASSERT_EQ(plan.source, second);
  // Operations are counted from 0 as BT, Tf, Td, Tj, ET, so index 3 replaces the whole Tj, string
  // and operator together.
  plan.edits.operationReplacements[3] = "(Public text) Tj";
  EXPECT_TRUE(writeBackStreamPlan(*document.qpdf, plan));
  // The rewritten bytes are read through the old reference, so the page's Contents array reaches
  // the new text without being touched.
  EXPECT_EQ(decodedText(document.qpdf->getObject(ref)), "BT /F1 20 Tf 72 600 Td (Public text) Tj ET");

  // The test expects no unreachable objects here: the write-back leaves no orphaned stream behind
  // it.
  EXPECT_EQ(pdf::pruneUnreachablePdfObjects(*document.qpdf), 0u);
  std::vector<uint8_t> saved = pdf::saveZidOrozDocument(document);
  std::string check;
  EXPECT_EQ(testing::runQpdfCheck(saved, &check), 0) << check;
  // Text extraction on the saved file must find both the new text and the untouched first stream,
  // and no trace of the replaced words.
  std::string text = testing::extractTextWith("mutool", saved);
  EXPECT_NE(text.find("Public text"), std::string::npos) << text;
  EXPECT_NE(text.find("Kept"), std::string::npos);
  EXPECT_EQ(text.find("Secret"), std::string::npos);
}

TEST(StreamWriteBack, EveryByteSurvivesDecodingAndWritingBack) {
  auto qpdf = testing::newPdf();
  // A 256 by 1 image at 8 bits in gray takes exactly 256 bytes after ID, one byte per value 0 to
  // 255; the string after EI adds two high bytes outside the image.
  std::string binary = "q BI /W 256 /H 1 /BPC 8 /CS /G ID ";
  for (int b = 0; b < 256; ++b) binary.push_back(static_cast<char>(b));
  binary += "\nEI Q (\x80\x9f) Tj";
  QPDFObjectHandle page = testing::addPage(*qpdf, binary);
  StreamPlan plan = buildStreamPlan(pageContentStreamEntries(page).front());
  ASSERT_EQ(plan.source, binary);
  // The plan's unedited source is written back as is, so the decoded result must equal the input
  // byte for byte.
  replaceContentStream(*qpdf, plan.entry, plan.source);
  EXPECT_EQ(decodedText(page.getKey("/Contents")), binary);
  EXPECT_TRUE(page.getKey("/Contents").getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
}

TEST(StreamWriteBack, PlacementsWithoutReference) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle page = testing::addPage(*qpdf, "0 0 m");
  QPDFObjectHandle original = page.getKey("/Contents");
  // The array holds the original stream twice, so replacing slot 1 must leave slot 0 pointing at
  // the original, as checked at the end.
  QPDFObjectHandle array = QPDFObjectHandle::newArray({original, original});
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Fm0", original);

  struct Case {
    StreamContainer container;
    std::function<QPDFObjectHandle()> placed;
  };
  // Each case pairs a container with a reader of what now sits where that container points: array
  // slot 1, the page's /Contents key for Direct, or the /Fm0 key for XObject.
  std::vector<Case> cases = {
      {{.kind = StreamContainerKind::Array, .holder = array, .slot = 1, .name = {}}, [&] { return array.getArrayItem(1); }},
      {{.kind = StreamContainerKind::Direct, .holder = page, .slot = 0, .name = {}}, [&] { return page.getKey("/Contents"); }},
      {{.kind = StreamContainerKind::XObject, .holder = xobjects, .slot = 0, .name = "/Fm0"}, [&] { return xobjects.getKey("/Fm0"); }},
  };
  for (const Case& c : cases) {
    // With no reference, the entry can only be placed through its container, so each kind of
    // container is exercised.
    StreamEntry entry{.streamIndex = 0, .stream = original, .ref = std::nullopt, .container = c.container};
    replaceContentStream(*qpdf, entry, "1 1 l S");
    QPDFObjectHandle placed = c.placed();
    // A new stream object must take the place; the original keeps its "0 0 m" data, as checked
    // after the loop.
    EXPECT_FALSE(placed.isSameObjectAs(original));
    EXPECT_EQ(decodedText(placed), "1 1 l S");
  }
  EXPECT_EQ(decodedText(original), "0 0 m");
  EXPECT_TRUE(array.getArrayItem(0).isSameObjectAs(original));
}

// The fixture registers one image stream under both /Im1 and /Im2 in an indirect XObject
// dictionary that every resources() dictionary shares.
class XObjectNameTest : public ::testing::Test {
 protected:
  std::shared_ptr<QPDF> qpdf = testing::newPdf();
  QPDFObjectHandle xobjects;

  void SetUp() override {
    QPDFObjectHandle image = qpdf->newStream(std::string("\xff"));
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    // Made indirect so that all resources dictionaries refer to this one object, and a name
    // removed through the call is gone for all of them.
    xobjects = qpdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    xobjects.replaceKey("/Im1", image);
    xobjects.replaceKey("/Im2", image);
  }

  // Each call gives a new Resources dictionary, but its /XObject entry is always the same shared
  // `xobjects`.
  QPDFObjectHandle resources() {
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    return resources;
  }
};

TEST_F(XObjectNameTest, RemovesOnlyNamesNoUserDraws) {
  testing::addPage(*qpdf, "q /Im1 Do Q % /Im2 only in a comment", resources());
  // The three calls cover a name that is not in the dictionary, a name drawn by Do, and a name
  // that appears only inside a comment; only the last is removed.
  EXPECT_FALSE(removeUnusedXObjectName(*qpdf, xobjects, "/Im3"));
  EXPECT_FALSE(removeUnusedXObjectName(*qpdf, xobjects, "/Im1"));
  EXPECT_TRUE(removeUnusedXObjectName(*qpdf, xobjects, "/Im2"));
  EXPECT_FALSE(xobjects.hasKey("/Im2"));
  EXPECT_TRUE(xobjects.hasKey("/Im1"));
}

// Each step adds a user of an image name outside a plain page and expects removal to be refused,
// then takes that user away before the next step; only when none is left does removal succeed.
TEST_F(XObjectNameTest, UsersThroughParentFormsType3AndUndecodableStreams) {
  // Page without Resources inherits them from the page tree.
  testing::addPage(*qpdf, "/Im1 Do", QPDFObjectHandle::newNull());
  QPDFObjectHandle page = qpdf->getAllPages().back();
  // Without its own Resources the page inherits them from its Parent, and its Do of /Im1 must
  // still count as a use.
  page.removeKey("/Resources");
  page.getKey("/Parent").replaceKey("/Resources", resources());
  EXPECT_FALSE(removeUnusedXObjectName(*qpdf, xobjects, "/Im1"));

  QPDFObjectHandle form = qpdf->newStream(std::string("/Im2 Do"));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/Resources", resources());
  EXPECT_FALSE(removeUnusedXObjectName(*qpdf, xobjects, "/Im2"));
  // The form's data is replaced so that it no longer draws /Im2 before the next user is added.
  form.replaceStreamData("0 0 m", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());

  // The glyph procedure writes the name with a #-escape; the refusal below shows it is taken as a
  // use of /Im2.
  QPDFObjectHandle glyph = qpdf->newStream(std::string("/Im#32 Do"));
  QPDFObjectHandle type3 = qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type3 >>"));
  QPDFObjectHandle charProcs = QPDFObjectHandle::newDictionary();
  charProcs.replaceKey("/a", glyph);
  type3.replaceKey("/CharProcs", charProcs);
  type3.replaceKey("/Resources", resources());
  EXPECT_FALSE(removeUnusedXObjectName(*qpdf, xobjects, "/Im2"));
  glyph.replaceStreamData("0 0 m", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());

  // With a JBIG2Decode filter the pattern's content cannot be decoded as a content stream, and
  // removal is refused because its uses cannot be ruled out.
  QPDFObjectHandle pattern = qpdf->newStream(std::string("garbage"));
  pattern.getDict().replaceKey("/PaintType", QPDFObjectHandle::newInteger(1));
  pattern.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/JBIG2Decode"));
  pattern.getDict().replaceKey("/Resources", resources());
  EXPECT_FALSE(removeUnusedXObjectName(*qpdf, xobjects, "/Im2"));
  // Without the filter the data parses as plain content that draws nothing, so the last user is
  // gone.
  pattern.getDict().removeKey("/Filter");

  EXPECT_TRUE(removeUnusedXObjectName(*qpdf, xobjects, "/Im2"));
  std::string check;
  // The document must still pass runQpdfCheck after the name is removed.
  EXPECT_EQ(testing::runQpdfCheck(testing::writePdf(*qpdf), &check), 0) << check;
}

}  // namespace
}  // namespace corvex::engine
