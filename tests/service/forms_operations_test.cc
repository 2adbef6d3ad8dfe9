// The form operations the editor calls: inspection, values, schema and import over the working
// bytes (with the values imported earlier applied first), and the assembly of an XFA form's page
// pictures into its flattened output.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/pdf/pdf_document.h"
#include "service/service.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"
#include "tests/core/support/scanned_pages.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;
using testing::FixtureField;
using testing::FormFixture;

// `pdf` stays empty unless the reply is ok and names a "pdf" blob.
struct Answer {
  nlohmann::json header;
  std::vector<uint8_t> pdf;
};

Answer call(const std::string& op, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs) {
  // Each call uses a new service. Anything carried from one call to the next must travel in the
  // request header, as `formFields` does below.
  Service service;
  std::promise<Reply> replied;
  service.handleRequest(
      op, encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}),
      [&replied](Reply reply) { replied.set_value(std::move(reply)); }, [](const Progress&) {});
  auto future = replied.get_future();
  if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("no reply");
  const Reply reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  Answer answer{.header = view.header, .pdf = {}};
  // Only some form operations return a PDF, so the reference is looked up only when present.
  if (view.header.value("ok", false) && view.header.contains("pdf")) {
    const auto blob = view.blob(view.header.at("pdf"));
    answer.pdf.assign(blob.begin(), blob.end());
  }
  return answer;
}

std::vector<uint8_t> form() {
  // Three fields (a required text field holding "typed", a two-option combo with no value, and a
  // checkbox) with XFA data added. This is why the inspection below reports "hybrid" and 3 fields.
  return testing::buildFormPdf(
      FormFixture{.fields = {{.name = "a", .type = "text", .rect = {72, 600, 272, 624}, .value = "typed", .required = true},
                             {.name = "size", .type = "combo", .rect = {72, 560, 272, 584}, .options = {"S", "M"}},
                             {.name = "agree", .type = "checkbox", .rect = {72, 520, 90, 538}}},
                  .xfa = true});
}

// Every request names the form as blob 0.
const nlohmann::json PDF = {{"$blob", 0}};

TEST(FormsOperations, InspectValuesAndSchemaDescribeTheWorkingForm) {
  const auto inspection = call("forms-inspect", {{"pdf", PDF}}, {form()}).header;
  ASSERT_TRUE(inspection.value("ok", false)) << inspection.dump();
  EXPECT_EQ(inspection["inspection"]["technology"], "hybrid");
  EXPECT_EQ(inspection["inspection"]["fieldCount"], 3);
  EXPECT_EQ(inspection["inspection"]["warnings"].size(), 1u);

  const auto values = call("forms-values", {{"pdf", PDF}}, {form()}).header;
  // An unchecked checkbox reads as false and a combo with no value reads as null.
  EXPECT_EQ(values["values"], (nlohmann::json{{"a", "typed"}, {"agree", false}, {"size", nullptr}}));

  const auto schema = call("forms-schema", {{"pdf", PDF}}, {form()}).header["schema"];
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(schema["title"], "CorvexPDF Form Values");
  // Only "a" was built with `required`, so it alone is listed.
  EXPECT_EQ(schema["required"], nlohmann::json::array({"a"}));
  EXPECT_EQ(schema["properties"]["agree"]["type"], "boolean");
  EXPECT_EQ(schema["properties"]["a"]["description"], "acroform text field");
  EXPECT_TRUE(schema["properties"]["size"].contains("oneOf"));
}

TEST(FormsOperations, ImportAnswersTheRecordsTheExportWritesAndEarlierImportsShowInLaterCalls) {
  // "zzz" matches no field and is skipped with a reason. "agree" is given "yes", which later reads
  // as true.
  const auto imported = call("forms-import", {{"pdf", PDF}, {"values", {{"a", "x"}, {"zzz", 1}, {"agree", "yes"}}}}, {form()}).header;
  ASSERT_TRUE(imported.value("ok", false)) << imported.dump();
  EXPECT_EQ(imported["updated"], (nlohmann::json{"a", "agree"}));
  EXPECT_EQ(imported["skipped"], (nlohmann::json{{{"name", "zzz"}, {"reason", "unknown_field"}}}));
  EXPECT_EQ(imported["records"]["a"], (nlohmann::json{{"actualFieldName", "a"}, {"value", "x"}, {"type", "text"}}));

  // The import's records are passed back as `formFields`, so the values it set are applied to the
  // working bytes before they are read.
  const auto later = call("forms-values", {{"pdf", PDF}, {"formFields", imported["records"]}}, {form()}).header;
  EXPECT_EQ(later["values"]["a"], "x");
  EXPECT_EQ(later["values"]["agree"], true);

  // An array is refused because values must be keyed by field name.
  const auto refused = call("forms-import", {{"pdf", PDF}, {"values", {1, 2}}}, {form()}).header;
  EXPECT_FALSE(refused.value("ok", true));
  EXPECT_EQ(refused["error"], "Form values must be a JSON object keyed by field name.");
}

TEST(FormsOperations, XfaFlattenAssemblesOnePicturePerPage) {
  render::RgbaRaster raster;
  raster.width = 40;
  raster.height = 50;
  // 40 × 50 × 4 bytes, each set to 200, give an opaque light grey picture.
  raster.rgba.assign(static_cast<std::size_t>(raster.width * raster.height * 4), 200);
  const auto png = testing::pngOf(raster);
  const auto answer =
      call("xfa-flatten",
           {{"pdf", PDF},
            {"pages",
             {{{"width", 200}, {"height", 250}, {"image", {{"$blob", 1}}}}, {{"width", 300}, {"height", 100}, {"image", {{"$blob", 1}}}}}}},
           {form(), png});
  ASSERT_TRUE(answer.header.value("ok", false)) << answer.header.dump();
  EXPECT_EQ(testing::runQpdfCheck(answer.pdf), 0);
  auto document = pdf::loadPdfDocument(answer.pdf);
  EXPECT_EQ(document.qpdf->getAllPages().size(), 2u);
  // The flattened output has no interactive form left.
  EXPECT_FALSE(document.qpdf->getRoot().hasKey("/AcroForm"));
  EXPECT_EQ(answer.header["reports"][0]["engine"], "editor-xfa-raster-flatten");
}

}  // namespace
}  // namespace corvex::service
