/*
 * Decides, before the optimizer runs, whether every page content stream can be read, decoded and
 * tokenized, and gathers warnings for features that only limit or constrain the result.
 * analyzeZidOrozOptimizationSupport walks each page's Contents and builds one PageStreamSupport
 * per stream through analyzeStream. Each failed record becomes a readable reason, and the analysis
 * is supported only when no reason was gathered. requireOptimizationSupport and supportJson both
 * read the finished struct and never rerun the analysis: the first turns the reasons into an
 * Error, the second serializes the struct.
 */
#include "core/engine/optimize/optimization_support.h"

#include "core/engine/content_stream/content_stream.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

#include <qpdf/QPDFXRefEntry.hh>

#include <array>
#include <exception>

namespace corvex::engine::optimize {
namespace {

// Both warnings are informational: they are added to warnings only and never make the document
// unsupported.
constexpr std::string_view XFA_WARNING =
    "Input PDF contains XFA/hybrid form packets; zid-oroz structural optimization will preserve them while rewriting supported page "
    "and image streams.";
constexpr std::string_view OBJECT_STREAM_WARNING =
    "Input PDF already contains object streams; zid-oroz structural optimization may produce limited size improvement.";

// Each operation is counted at most once, because the loop breaks at the first match. The list
// includes the quote operators ' and ".
constexpr std::array<std::string_view, 17> TEXT_OPERATORS = {"BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf", "Tr", "Ts",
                                                             "Td", "TD", "Tm", "T*", "Tj", "TJ", "'",  "\""};

// A missing AcroForm comes back as a non-dictionary, so the result is true only when the catalog's
// AcroForm is a dictionary that holds an XFA key.
bool hasXfaForm(QPDF& qpdf) {
  QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
  return form.isDictionary() && form.hasKey("/XFA");
}

// Cross-reference entries of type 2 are objects stored inside object streams. The first such entry
// is enough to return true.
bool hasObjectStreams(QPDF& qpdf) {
  for (const auto& [objGen, entry] : qpdf.getXRefTable())
    if (entry.getType() == 2) return true;
  return false;
}

size_t countTextOperators(const ParsedContentStream& parsed) {
  size_t count = 0;
  for (const ContentStreamOperation& operation : parsed.operations)
    for (std::string_view text : TEXT_OPERATORS)
      if (operation.operatorWord == text) {
        ++count;
        break;
      }
  return count;
}

// page and index are 1-based numbers used in messages. Fields filled before a throw keep their
// values, so a stream whose decoding fails still reports its filters and encodedSize.
PageStreamSupport analyzeStream(QPDFObjectHandle stream, size_t page, size_t index) {
  PageStreamSupport record;
  record.page = page;
  record.stream = index;
  // unparse with a space separator gives the generation form, so object 12 generation 0 reads "12
  // 0 R".
  record.ref = stream.isIndirect() ? stream.getObjGen().unparse(' ') + " R" : "direct";
  try {
    record.filters = pdf::extractPdfStreamFilterNames(stream);
    record.encodedSize = pdf::getPdfStreamEncodedBytes(stream).size();
    const std::vector<uint8_t> decoded = pdf::decodePdfStreamBytes(stream);
    record.decodedSize = decoded.size();
    const ParsedContentStream parsed = parseContentStreamOperations(asDecodedSource(decoded));
    record.tokenCount = parsed.tokens.size();
    record.operationCount = parsed.operations.size();
    record.textOperatorCount = countTextOperators(parsed);
  } catch (const std::exception& error) {
    record.supported = false;
    record.error = error.what();
  } catch (...) {
    // A non-std exception leaves error empty. The caller then substitutes "unknown stream parsing
    // error".
    record.supported = false;
  }
  return record;
}

}  // namespace

OptimizationSupport analyzeZidOrozOptimizationSupport(pdf::PdfDocument& document) {
  QPDF& qpdf = *document.qpdf;
  OptimizationSupport support;
  support.hasXfa = hasXfaForm(qpdf);
  support.hasObjectStreams = hasObjectStreams(qpdf);
  if (support.hasXfa) support.warnings.emplace_back(XFA_WARNING);
  if (support.hasObjectStreams) support.warnings.emplace_back(OBJECT_STREAM_WARNING);
  // pageCount counts every page, including pages whose Contents yields no stream.
  const std::vector<QPDFObjectHandle>& pages = qpdf.getAllPages();
  support.pageCount = pages.size();
  for (size_t pageIndex = 0; pageIndex < pages.size(); ++pageIndex) {
    QPDFObjectHandle page = pages[pageIndex];
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    // A Contents value that is neither an array nor a stream, such as a missing key, adds no
    // record. Array items that are not streams are skipped below, but i still counts them, so a
    // null in slot 1 numbers the next stream 2.
    if (contents.isArray()) {
      for (int i = 0; i < contents.getArrayNItems(); ++i) streams.push_back(contents.getArrayItem(i));
    } else if (contents.isStream()) {
      streams.push_back(contents);
    }
    for (size_t i = 0; i < streams.size(); ++i) {
      if (!streams[i].isStream()) continue;
      PageStreamSupport record = analyzeStream(streams[i], pageIndex + 1, i + 1);
      if (!record.supported) {
        const std::string error = record.error.empty() ? "unknown stream parsing error" : record.error;
        support.reasons.push_back("Page " + std::to_string(record.page) + " stream " + std::to_string(record.stream) +
                                  " is unsupported: " + error);
      }
      support.streams.push_back(std::move(record));
    }
  }
  support.streamCount = support.streams.size();
  // supported mirrors an empty reason list; warnings have no effect on it.
  support.supported = support.reasons.empty();
  return support;
}

// Only the reason list is tested, not the supported flag.
void requireOptimizationSupport(const OptimizationSupport& support) {
  if (support.reasons.empty()) return;
  std::string joined;
  // The separator goes only between reasons, so the reasons "A" and "B" join to "A | B".
  for (const std::string& reason : support.reasons) joined += (joined.empty() ? "" : " | ") + reason;
  throw Error("zid-oroz structural optimizer does not support this PDF yet: " + joined);
}

nlohmann::json supportJson(const OptimizationSupport& support) {
  nlohmann::json streams = nlohmann::json::array();
  for (const PageStreamSupport& record : support.streams) {
    nlohmann::json item = {{"page", record.page},
                           {"stream", record.stream},
                           {"ref", record.ref},
                           {"filters", record.filters},
                           {"encodedSize", record.encodedSize},
                           {"decodedSize", record.decodedSize},
                           {"tokenCount", record.tokenCount},
                           {"operationCount", record.operationCount},
                           {"textOperatorCount", record.textOperatorCount},
                           {"supported", record.supported}};
    // The error key is written only for unsupported records, and its value may be an empty string.
    if (!record.supported) item["error"] = record.error;
    streams.push_back(std::move(item));
  }
  return {{"supported", support.supported},
          {"reasons", support.reasons},
          {"warnings", support.warnings},
          {"pageCount", support.pageCount},
          {"streamCount", support.streamCount},
          {"hasXfa", support.hasXfa},
          {"hasObjectStreams", support.hasObjectStreams},
          {"streams", std::move(streams)}};
}

}  // namespace corvex::engine::optimize
