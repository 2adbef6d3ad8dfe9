#pragma once

// The `import` operation of the core service: PDFs and pictures combined into one document, or
// appended after the working document's last page.

#include <nlohmann/json.hpp>

#include "service/operations.h"

namespace corvex::service {

// {base?: {"$blob": i}, files: [{name, type, data: {"$blob": j}}], passwords?: {"<file index>":
// "<password>"}} → {pdf: {"$blob": 0}, pageCount, addedPages: [first, last], repaired, skipped,
// warnings}, or {passwordRequired: {file, name, incorrect}} without a pdf. The record is read by
// the core (pages::importRequestFromJson) once the blobs are at hand.
struct ImportArgs {
  nlohmann::json header;
};
void from_json(const nlohmann::json& json, ImportArgs& args);
Envelope runImport(const ImportArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
