#pragma once

// The text recognition operations of the core service: what the editor's recognition dialog and
// workflow step call when no desktop host answers them (browser mode), and the document-level run.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "service/operations.h"

namespace corvex::service {

// `ocr-availability`: {} → {available, platform, engine, languages: [{code, tag, name}], default_language}.
struct OcrAvailabilityArgs {};
void from_json(const nlohmann::json& json, OcrAvailabilityArgs& args);
Envelope runOcrAvailability(const OcrAvailabilityArgs& args, const EnvelopeView& request, JobControl& job);

// `ocr-page`: {image: {"$blob": i} (an encoded image), language?: tag or engine codes} → the
// recognition result {success, text_blocks, full_text, error}; failures carry the recognition's
// messages ("Failed to create decoder: …", "Invalid language: …").
struct OcrPageArgs {
  nlohmann::json image;
  std::optional<std::string> language;
};
void from_json(const nlohmann::json& json, OcrPageArgs& args);
Envelope runOcrPage(const OcrPageArgs& args, const EnvelopeView& request, JobControl& job);

// `ocr-document`: {pdf: {"$blob": i}, pages?: "all" | "1-3, 5", language?, force?} → {pdf: {"$blob": 0},
// pages: [{page, status: "recognised" | "has-text" | "failed", blocks, words, error?}], warnings};
// progress "Recognising page n of N...".
struct OcrDocumentArgs {
  nlohmann::json pdf;
  std::string pages;
  std::optional<std::string> language;
  bool force = false;
};
void from_json(const nlohmann::json& json, OcrDocumentArgs& args);
Envelope runOcrDocument(const OcrDocumentArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
