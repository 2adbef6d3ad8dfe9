/*
 * Reads the PDF blob and two combining flags, runs table extraction over the whole document with
 * its progress forwarded to the job, and answers with the CSV text, the number of tables and the
 * page count.
 */
#include "service/tables_operation.h"

#include "core/convert/tables/table_extraction.h"
#include "service/argument_fields.h"
#include "service/conversion_progress.h"

namespace corvex::service {

void from_json(const nlohmann::json& json, ExtractTablesArgs& args) {
  const std::string op = "extract-tables";
  requireObject(json, op);
  args.pdf = blobField(json, op, "pdf");
  // When a flag is absent, it falls back to the same defaults as the struct: true for headers,
  // false for columns.
  args.combineByHeaders = flagField(json, op, "combineByHeaders", true);
  args.combineByColumns = flagField(json, op, "combineByColumns", false);
}

Envelope runExtractTables(const ExtractTablesArgs& args, const EnvelopeView& request, JobControl& job) {
  job.report(0, "Analyzing PDF content and identifying tables...");
  convert::tables::TableExtractOptions options;
  options.combineByHeaders = args.combineByHeaders;
  options.combineByColumns = args.combineByColumns;
  const auto result = convert::tables::extractPDFTables(request.blob(args.pdf), options, conversionProgress(job));
  Envelope reply;
  reply.header["csvData"] = result.csvData;
  reply.header["tablesFound"] = result.tablesFound;
  // totalPages is read from the raw data with at(), so a result without that key throws rather
  // than answering without it.
  reply.header["totalPages"] = result.rawData.at("totalPages");
  return reply;
}

}  // namespace corvex::service
