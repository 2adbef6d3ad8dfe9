#pragma once

// The form operations of the core service, over the editor's working bytes (as PDF.js saved them
// with the values typed into the form layer) and the values it imported earlier (`formFields`,
// applied first so that they show):
//   forms-inspect {pdf, formFields?} → {inspection}
//   forms-values  {pdf, formFields?} → {values}
//   forms-schema  {pdf, formFields?} → {schema}
//   forms-import  {pdf, values, formFields?} → {updated, skipped: [{name, reason}],
//                 records: {name: {actualFieldName, value, type}}}
//   xfa-flatten   {pdf, pages: [{width, height, image: {"$blob": i}}], compressionLevel?}
//                 → {pdf, warnings, reports, compression? | compressionError?}: the pictures of an
//                 XFA form's pages (rendered by the editor) assembled into the flattened output,
//                 then compressed at the download menu's level.

#include <nlohmann/json.hpp>

#include <string>

#include "service/operations.h"

namespace corvex::service {

struct FormsArgs {
  std::string op;
  nlohmann::json pdf;
  nlohmann::json values;   // forms-import only
  nlohmann::json earlier;  // the earlier imports as a values object
};
struct FormsInspectArgs : FormsArgs {};
struct FormsValuesArgs : FormsArgs {};
struct FormsSchemaArgs : FormsArgs {};
struct FormsImportArgs : FormsArgs {};
void from_json(const nlohmann::json& json, FormsInspectArgs& args);
void from_json(const nlohmann::json& json, FormsValuesArgs& args);
void from_json(const nlohmann::json& json, FormsSchemaArgs& args);
void from_json(const nlohmann::json& json, FormsImportArgs& args);
Envelope runFormsInspect(const FormsInspectArgs& args, const EnvelopeView& request, JobControl& job);
Envelope runFormsValues(const FormsValuesArgs& args, const EnvelopeView& request, JobControl& job);
Envelope runFormsSchema(const FormsSchemaArgs& args, const EnvelopeView& request, JobControl& job);
Envelope runFormsImport(const FormsImportArgs& args, const EnvelopeView& request, JobControl& job);

struct XfaFlattenPage {
  double width = 0;
  double height = 0;
  nlohmann::json image;
};
struct XfaFlattenArgs {
  nlohmann::json pdf;
  std::vector<XfaFlattenPage> pages;
  std::string compressionLevel = "none";
};
void from_json(const nlohmann::json& json, XfaFlattenArgs& args);
Envelope runXfaFlatten(const XfaFlattenArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
