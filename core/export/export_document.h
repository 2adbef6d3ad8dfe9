#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/engine/optimize/compression_run.h"
#include "core/engine/optimize/optimize_control.h"
#include "core/export/embedded_fonts.h"
#include "core/export/export_request.h"

namespace corvex::exporting {

// Size of a blank page whose size the request does not give (A4, the editor's new-page size).
inline constexpr PageSize DEFAULT_BLANK_PAGE_SIZE{.width = 595.276, .height = 841.89};
inline constexpr std::size_t MAX_EXPORT_WARNINGS = 100;

// What an export reads besides the working bytes and the request.
struct ExportInputs {
  // Binary inputs that pictures and signatures name with {"$blob": i}.
  std::span<const std::span<const uint8_t>> blobs{};
  // Where the font list's files are read from.
  FontFileReader fontFiles{};
  // Progress and cancellation of the compression step.
  engine::optimize::OptimizeControl compression{};
};

struct ExportResult {
  std::vector<uint8_t> pdf;
  // Recoverable damage met while reading or writing (capped at MAX_EXPORT_WARNINGS).
  std::vector<std::string> warnings;
  // The reports of the engine runs the export made (redaction, compression), in run order.
  std::vector<nlohmann::json> reports;
  // With a compression level: the outcome the editor tells the user about, or the sentence of a
  // failed compression (the uncompressed bytes were kept).
  std::optional<engine::optimize::CompressionSummary> compression;
  std::optional<std::string> compressionError;
  // Flattening was asked for a document with an XFA form: `pdf` is the saved output, neither
  // flattened nor compressed; the editor renders its pages and the core assembles them
  // (xfa_raster_flatten.h).
  bool xfaRasterFlatten = false;
};

// Writes an export's document: without object streams, at least at `minimumVersion` (the fonts'
// needs, "" for none).
std::vector<uint8_t> saveExportDocument(QPDF& pdf, const std::string& minimumVersion);

// A page's final rotation: own + user degrees reduced into 0, 90, 180 or 270. An own rotation that
// is not a multiple of 90 counts as 0, as the page views show it.
int finalRotation(int ownRotation, int userRotation);

// Composes the output document from the working bytes (as saved with the typed form values) and
// the request: pages in display order (pages left out are dropped, numbers above the page count
// become blank pages), each page's final rotation, the document information; written without
// object streams. The edit records are rewritten first (text_edit_step.h), then redaction boxes
// are redacted (redaction_step.h), both on the original pages; a refusal of either throws
// corvex::ReportedError with the run's report. `inputs` gives the binary inputs that pictures and signatures name with
// {"$blob": i} and the font files text boxes and table cells embed (programs give their embedded
// content store). With a compression level, the output (or, for an unedited source, the working
// bytes themselves) is compressed and the smaller of the two kept. With a password, the final bytes
// are encrypted last (core/protect/password_protection.h), except an XFA output still to be
// raster-flattened, which the caller protects once it is assembled. Throws corvex::Error when the
// bytes cannot be read as a PDF, and "The operation was cancelled." when compression is cancelled.
ExportResult exportDocument(std::span<const uint8_t> pdf, const ExportRequest& request, const ExportInputs& inputs = {});

}  // namespace corvex::exporting
