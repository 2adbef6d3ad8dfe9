#pragma once

// The table extraction operation of the core service: the tables of every page as one CSV text.

#include <nlohmann/json.hpp>

#include "service/operations.h"

namespace corvex::service {

// `extract-tables`: {pdf: {"$blob": i}, combineByHeaders?: bool (default true), combineByColumns?:
// bool (default false)} → {csvData, tablesFound, totalPages}. Bytes that are not a PDF fail with
// "Please provide a valid PDF file.". Progress "Analyzing page n of N...".
struct ExtractTablesArgs {
  nlohmann::json pdf;
  bool combineByHeaders = true;
  bool combineByColumns = false;
};
void from_json(const nlohmann::json& json, ExtractTablesArgs& args);
Envelope runExtractTables(const ExtractTablesArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
