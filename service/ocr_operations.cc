/*
 * Reads and runs the OCR operations: an availability report, recognition of a single encoded
 * image, and recognition across a PDF's pages. The language is optional, and engineLanguagesFor
 * maps it to the engine's languages. The document run spreads the work over the machine's threads
 * and reports progress per finished page.
 */
#include "service/ocr_operations.h"

#include <thread>

#include "core/ocr/document_recognition.h"
#include "core/ocr/languages.h"
#include "core/ocr/recognition.h"
#include "service/argument_fields.h"

namespace corvex::service {
namespace {

std::optional<std::string> optionalLanguage(const nlohmann::json& json, const std::string& op) {
  std::string language = textField(json, op, "language", false);
  // Missing and empty language both become nullopt.
  if (language.empty()) return std::nullopt;
  return language;
}

}  // namespace

void from_json(const nlohmann::json& json, OcrAvailabilityArgs&) { requireObject(json, "ocr-availability"); }

Envelope runOcrAvailability(const OcrAvailabilityArgs&, const EnvelopeView&, JobControl&) {
  Envelope reply;
  reply.header = ocr::ocrAvailability();
  return reply;
}

void from_json(const nlohmann::json& json, OcrPageArgs& args) {
  const std::string op = "ocr-page";
  requireObject(json, op);
  args.image = blobField(json, op, "image");
  args.language = optionalLanguage(json, op);
}

Envelope runOcrPage(const OcrPageArgs& args, const EnvelopeView& request, JobControl& job) {
  job.report(0, "Recognising text...");
  ocr::Recognizer recognizer(ocr::engineLanguagesFor(args.language));
  const auto result = recognizer.recognizeEncoded(request.blob(args.image));
  Envelope reply;
  reply.header = ocr::recognitionResultJson(result);
  return reply;
}

void from_json(const nlohmann::json& json, OcrDocumentArgs& args) {
  const std::string op = "ocr-document";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  // An empty pages string is passed through unchanged as the page list.
  args.pages = textField(json, op, "pages", false);
  args.language = optionalLanguage(json, op);
  args.force = flagField(json, op, "force", false);
}

Envelope runOcrDocument(const OcrDocumentArgs& args, const EnvelopeView& request, JobControl& job) {
  const auto pdf = request.blob(args.pdf);
  ocr::DocumentOcrOptions options{.engineLanguages = ocr::engineLanguagesFor(args.language),
                                  .pageList = args.pages,
                                  .threads = std::max(1u, std::thread::hardware_concurrency()),
                                  .force = args.force};
  job.report(0, "Recognising text...");
  auto result = ocr::recognizeDocument(
      pdf, options,
      {.pageDone =
           [&job](std::size_t done, std::size_t total) {
             // A cancelled job skips reporting. The text names the next page, capped at total: 2
             // of 5 done reads "Recognising page 3 of 5...", and 5 of 5 reads "page 5 of 5".
             if (!job.cancelled())
               job.report(static_cast<double>(done) / static_cast<double>(total),
                          "Recognising page " + std::to_string(std::min(done + 1, total)) + " of " + std::to_string(total) + "...");
           },
       .cancelled = [&job] { return job.cancelled(); }});
  Envelope reply;
  reply.header["pdf"] = reply.addBlob(std::move(result.pdf));
  reply.header["pages"] = ocr::pageOutcomesJson(result.pages);
  reply.header["warnings"] = std::move(result.warnings);
  return reply;
}

}  // namespace corvex::service
