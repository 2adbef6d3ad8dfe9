#pragma once

// The Word export operation of the core service.

#include <nlohmann/json.hpp>

#include "service/operations.h"

namespace corvex::service {

// `convert-docx`: {pdf: {"$blob": i}} → {docx: {"$blob": 0}, paragraphs, images, pageCount,
// warnings}. Progress "Processing page n of total..." after each page; cancellable between pages.
struct ConvertDocxArgs {
  nlohmann::json pdf;
};
void from_json(const nlohmann::json& json, ConvertDocxArgs& args);
Envelope runConvertDocx(const ConvertDocxArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
