// Tokenizer, parser, canonical form, rounding and splice on arbitrary bytes: no crash, no
// sanitizer report, and the structural promises hold.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/engine/content_stream/canonical_numbers.h"
#include "core/engine/content_stream/content_stream.h"
#include "core/engine/content_stream/operation_splice.h"

using namespace corvex::engine;

namespace {

// Aborts instead of returning, so the fuzzer records the input as a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  ParsedContentStream parsed = parseContentStreamOperations(source);
  size_t previousEnd = 0;
  // Tokens must lie inside the source, come in order without overlapping, and have raw text equal
  // to the source bytes at their start.
  for (const Token& token : parsed.tokens) {
    require(token.end() <= source.size());
    require(token.start >= previousEnd);
    require(source.compare(token.start, token.raw.size(), token.raw) == 0);
    previousEnd = token.end();
    (void)token.value();
    (void)token.number();
    (void)decodePdfContentStringTokenBytes(token);
  }
  previousEnd = 0;
  OperationEdits edits;
  for (size_t i = 0; i < parsed.operations.size(); ++i) {
    const ContentStreamOperation& operation = parsed.operations[i];
    // Operations must also be in order without overlapping, and each must be a non-empty or empty
    // span within the source.
    require(operation.start >= previousEnd && operation.start <= operation.end && operation.end <= source.size());
    previousEnd = operation.end;
    (void)extractTextShownByOperation(operation);
    // Every third operation is replaced and every fifth removed. Index 0 and every multiple of 15
    // get both, which exercises a removal that is also a replacement.
    if (i % 3 == 0) edits.operationReplacements[i] = "0 g";
    if (i % 5 == 0) edits.operationIndexesToRemove.insert(i);
  }
  // With no edits, rewriting must give back the source byte for byte.
  require(rewriteContentStream(source, parsed.operations, {}) == source);
  (void)rewriteContentStream(source, parsed.operations, edits);
  (void)canonicalizePdfContentStream(source);
  (void)roundPdfContentNumericOperators(source, {"cm", "Td", "re"}, 2, &parsed);
  return 0;
}
