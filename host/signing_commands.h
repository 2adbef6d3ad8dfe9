#pragma once

// The signing commands' work that needs no window: `sign_pdf` runs our signing helper program
// with one JSON command on its standard input and reads its JSON answer; `verify_signature`
// checks the document's signatures with the core.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvex::host {

// Where the helper may be: beside this program's binary, then the build folder's copy fixed at
// build time. Throws corvex::Error "Failed to get resource dir: <reason>" when this program's own
// location cannot be read.
std::vector<std::filesystem::path> signingHelperLocations();

// `sign_pdf` {options: {pdf_data, certificate_data, password, reason?, location?}}: runs the first
// helper of `locations` that exists and returns its answer {success, pdfBase64, error}. Throws
// corvex::Error with the failure texts "Sidecar not found at: <path>", "Failed to serialize
// command: …", "Failed to spawn sidecar: …", "Failed to write to sidecar: …", "Failed to wait for
// sidecar: …", "Sidecar failed: <standard error>" and "Failed to parse sidecar response: <reason>
// - Raw: <standard output>". An answer with success false is a result, not a failure.
nlohmann::json signPdf(const nlohmann::json& args, const std::vector<std::filesystem::path>& locations);

// `verify_signature` {pdfData: Base64} → {valid, signer, signed_at, error, report}: the signature
// report of the core; error is null when every signature is intact, else its first error or warning.
nlohmann::json verifySignature(const nlohmann::json& args);

}  // namespace corvex::host
