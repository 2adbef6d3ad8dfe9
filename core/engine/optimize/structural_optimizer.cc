/*
 * Runs the whole structural optimization of one PDF: it loads the document, checks that it is
 * supported, then runs passes over the QPDF document in a fixed order. The passes are metadata
 * stripping (when the level asks for it), identical-stream merging and image recompression, then,
 * unless the document has XFA, Contents merging, the vector passes, and form and page content
 * recompression, and last lossless recompression of the remaining streams. Each pass adds to one
 * RunCounts, which changeWarnings turns into one warning per nonzero count. Progress goes through
 * OptimizeControl as fractions in fixed bands of 0 to 1, and every report first checks for
 * cancellation, which throws. If the saved output is larger than the input and that is not
 * allowed, the input bytes are returned and the change warnings are dropped.
 */
#include "core/engine/optimize/structural_optimizer.h"

#include "core/engine/content_stream/content_stream.h"
#include "core/engine/optimize/content_optimization.h"
#include "core/engine/optimize/contents_merge.h"
#include "core/engine/optimize/identical_streams.h"
#include "core/engine/optimize/image_recompression.h"
#include "core/engine/optimize/lossless_streams.h"
#include "core/engine/optimize/object_metadata.h"
#include "core/engine/optimize/page_content_inventory.h"
#include "core/engine/optimize/segment_rasterization.h"
#include "core/engine/optimize/vector_motifs.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

namespace corvex::engine::optimize {
namespace {

// Thrown by every cancellation check, so a cancelled run always ends with this message whichever
// pass it was in.
constexpr std::string_view CANCELLED = "The operation was cancelled.";
// Passed as pathOperationThreshold and decimalPlaces only when Form XObjects are rebuilt; page
// content streams are rebuilt without these options.
constexpr size_t FORM_PATH_OPERATION_THRESHOLD = 10000;
constexpr int FORM_DECIMAL_PLACES = 1;

// One tally per pass, filled in as the passes run and read only by changeWarnings once the output
// is known to be kept.
struct RunCounts {
  ImageRecompressionCounts images;
  size_t metadataStripped = 0;
  size_t pageStreams = 0, pageStreamsCanonical = 0, pageStreamsRounded = 0;
  size_t mergedContents = 0;
  size_t rasterizedSegments = 0;
  MotifPromotionCounts motifs;
  size_t formStreams = 0, formStreamsCanonical = 0, formStreamsRounded = 0;
  size_t identicalStreams = 0;
  size_t otherStreams = 0;
};

// Progress bands of the run: images, then the pages' vector work, then content recompression.
struct Band {
  double from = 0;
  double to = 1;
};
// Analysis reports 0, images fill 0.02 to 0.5, rasterization 0.5 to 0.75, page content 0.75 to
// 0.95, and writing reports 0.96; motif promotion and form recompression report no progress.
constexpr Band IMAGES_BAND{0.02, 0.5};
constexpr Band RASTER_BAND{0.5, 0.75};
constexpr Band CONTENT_BAND{0.75, 0.95};

// A control without a cancelled callback is never cancelled.
void throwIfCancelled(const OptimizeControl& control) {
  if (control.cancelled && control.cancelled()) throw Error(std::string(CANCELLED));
}

// Cancellation is checked before the progress callback, so each progress point is also a
// cancellation point even when no progress callback is set.
void report(const OptimizeControl& control, double fraction, const std::string& text) {
  throwIfCancelled(control);
  if (control.progress) control.progress(fraction, text);
}

// The callback holds `control` by reference, so it must not be called after `control` is gone.
// Example in IMAGES_BAND with done 3 of total 10: share 0.3, fraction 0.02 + 0.48 × 0.3 = 0.164,
// text "Compressing image 4 of 10...". With total 0 the share is 1, so the fraction is band.to and
// the text counts 0 of 0.
StepCallback stepReporter(const OptimizeControl& control, Band band, std::string noun) {
  return [&control, band, noun = std::move(noun)](size_t done, size_t total) {
    const double share = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    report(control, band.from + (band.to - band.from) * share,
           "Compressing " + noun + " " + std::to_string(std::min(done + 1, total)) + " of " + std::to_string(total) + "...");
  };
}

// Only an unfiltered stream or one with the single filter /FlateDecode passes; any other filter or
// chain leaves the stream untouched by the content passes.
bool hasFlateOrNoFilter(QPDFObjectHandle stream) {
  const std::vector<std::string> filters = pdf::extractPdfStreamFilterNames(stream);
  return filters.empty() || (filters.size() == 1 && filters[0] == "/FlateDecode");
}

// Accepts a stream whose Subtype is /Form, whatever object refers to it.
bool isFormXObject(QPDFObjectHandle object) {
  if (!object.isStream()) return false;
  QPDFObjectHandle dictionary = object.getDict();
  QPDFObjectHandle type = dictionary.getKey("/Type");
  QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
  // Type is optional on a form; when present it must say XObject.
  const bool typeFits = type.isNull() || (type.isName() && type.getName() == "/XObject");
  return typeFits && subtype.isName() && subtype.getName() == "/Form";
}

void recompressPageContentStreams(QPDF& qpdf, OptimizationLevel level, RunCounts& counts, const OptimizeControl& control) {
  const std::vector<PageContentEntry> entries = inventoryPageContentStreams(qpdf);
  const size_t pageCount = qpdf.getAllPages().size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const PageContentEntry& entry = entries[i];
    // Relies on each inventory entry listing at least one page.
    const size_t page = entry.pages.front();
    report(control,
           CONTENT_BAND.from + (CONTENT_BAND.to - CONTENT_BAND.from) * static_cast<double>(i) / static_cast<double>(entries.size()),
           "Compressing page " + std::to_string(page + 1) + " of " + std::to_string(pageCount) + "...");
    // Image streams and streams with other filters are skipped, but they still advance the
    // progress fraction.
    if (isImageStream(entry.stream) || !hasFlateOrNoFilter(entry.stream)) continue;
    const std::vector<uint8_t> decoded = pdf::decodePdfStreamBytes(entry.stream);
    // The encoded size is handed to the builder with the decoded bytes. When the builder returns
    // nothing, the entry keeps its current stream.
    const size_t stored = pdf::getPdfStreamEncodedBytes(entry.stream).size();
    auto optimized =
        buildOptimizedPageContentStream(qpdf, asDecodedSource(decoded), stored, level, dictionaryWithoutEncoding(entry.stream));
    if (!optimized) continue;
    replacePageContentEntry(qpdf, entry, optimized->stream);
    ++counts.pageStreams;
    if (optimized->canonical) ++counts.pageStreamsCanonical;
    if (optimized->rounded) ++counts.pageStreamsRounded;
  }
}

// Scans every object in the file, not only forms reached from pages. Forms made by motif
// promotion, which runs earlier, are in the file by this point.
void recompressFormXObjects(QPDF& qpdf, OptimizationLevel level, RunCounts& counts, const OptimizeControl& control) {
  const ContentOptimizationOptions options{
      .allowCanonical = true, .pathOperationThreshold = FORM_PATH_OPERATION_THRESHOLD, .decimalPlaces = FORM_DECIMAL_PLACES};
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (!isFormXObject(object) || !hasFlateOrNoFilter(object)) continue;
    throwIfCancelled(control);
    const std::vector<uint8_t> decoded = pdf::decodePdfStreamBytes(object);
    const size_t stored = pdf::getPdfStreamEncodedBytes(object).size();
    auto optimized =
        buildOptimizedPageContentStream(qpdf, asDecodedSource(decoded), stored, level, dictionaryWithoutEncoding(object), options);
    if (!optimized) continue;
    // Keeps the form's own object and dictionary, so every reference to it still holds. Only the
    // data changes, declared as FlateDecode with the DecodeParms set to null.
    object.replaceStreamData(optimized->stream.getRawStreamData(), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    ++counts.formStreams;
    if (optimized->canonical) ++counts.formStreamsCanonical;
    if (optimized->rounded) ++counts.formStreamsRounded;
  }
}

std::string plural(size_t count) { return count == 1 ? "" : "s"; }

// Lines come in a fixed order and a zero count adds none. For example, images.recompressed = 1
// gives the prefix plus "recompressed 1 image XObject to JPEG."
std::vector<std::string> changeWarnings(const RunCounts& c) {
  const std::string prefix = "zid-oroz structural optimizer ";
  std::vector<std::string> warnings;
  auto add = [&](size_t count, const std::string& text) {
    if (count > 0) warnings.push_back(prefix + text);
  };
  const auto n = [](size_t count) { return std::to_string(count); };
  add(c.images.recompressed, "recompressed " + n(c.images.recompressed) + " image XObject" + plural(c.images.recompressed) + " to JPEG.");
  add(c.images.downsampled,
      "downsampled " + n(c.images.downsampled) + " image XObject" + plural(c.images.downsampled) + " before JPEG recompression.");
  add(c.images.skippedMasked,
      "skipped " + n(c.images.skippedMasked) + " masked/alpha image XObject" + plural(c.images.skippedMasked) + ".");
  add(c.images.preservedSoftMasks, "preserved " + n(c.images.preservedSoftMasks) + " soft mask" + plural(c.images.preservedSoftMasks) +
                                       " while recompressing base image XObject" + plural(c.images.preservedSoftMasks) + ".");
  add(c.metadataStripped, "stripped " + n(c.metadataStripped) + " non-document Metadata reference" + plural(c.metadataStripped) + ".");
  add(c.pageStreams, "recompressed " + n(c.pageStreams) + " page content stream" + plural(c.pageStreams) + " with Flate.");
  add(c.pageStreamsCanonical, "canonicalized " + n(c.pageStreamsCanonical) + " page content stream" + plural(c.pageStreamsCanonical) +
                                  " before Flate recompression.");
  add(c.pageStreamsRounded, "reduced path-coordinate numeric precision on " + n(c.pageStreamsRounded) + " page content stream" +
                                plural(c.pageStreamsRounded) + " before Flate recompression.");
  add(c.mergedContents,
      "merged " + n(c.mergedContents) + " multi-stream page Contents array" + plural(c.mergedContents) + " before recompression.");
  add(c.rasterizedSegments, "rasterized " + n(c.rasterizedSegments) + " giant non-text page segment" + plural(c.rasterizedSegments) +
                                " while preserving original text objects.");
  add(c.motifs.motifs, "promoted " + n(c.motifs.motifs) + " repeated vector path motif" + plural(c.motifs.motifs) +
                           " into Form XObject reuse across " + n(c.motifs.occurrences) + " occurrence" + plural(c.motifs.occurrences) +
                           ".");
  add(c.formStreams, "recompressed " + n(c.formStreams) + " Form XObject stream" + plural(c.formStreams) + " with Flate.");
  add(c.formStreamsCanonical, "canonicalized " + n(c.formStreamsCanonical) + " Form XObject stream" + plural(c.formStreamsCanonical) +
                                  " before Flate recompression.");
  add(c.formStreamsRounded, "reduced path-coordinate numeric precision on " + n(c.formStreamsRounded) + " Form XObject stream" +
                                plural(c.formStreamsRounded) + " before Flate recompression.");
  add(c.otherStreams, "recompressed " + n(c.otherStreams) + " other stream" + plural(c.otherStreams) + " losslessly with Flate.");
  add(c.identicalStreams, "merged " + n(c.identicalStreams) + " identical stream" + plural(c.identicalStreams) + " into shared objects.");
  return warnings;
}

}  // namespace

// Support is analysed and enforced before the level is looked at, so an unsupported document
// throws even at level None. At level None the input is copied back unchanged, carrying only the
// support warnings.
OptimizeResult optimizePdfStructurally(std::span<const uint8_t> input, const OptimizeOptions& options, const OptimizeControl& control) {
  pdf::PdfDocument document = pdf::loadPdfDocument(input);
  OptimizeResult result;
  result.support = analyzeZidOrozOptimizationSupport(document);
  requireOptimizationSupport(result.support);
  result.warnings = result.support.warnings;
  if (options.level == OptimizationLevel::None) {
    result.bytes.assign(input.begin(), input.end());
    return result;
  }
  QPDF& qpdf = *document.qpdf;
  const OptimizationLevel level = options.level;
  RunCounts counts;
  report(control, 0, "Analysing the document...");
  // Whether metadata is stripped depends on the level; when it is not, metadataStripped stays 0
  // and adds no warning.
  if (stripsMetadata(level)) counts.metadataStripped = stripObjectMetadata(qpdf);
  // Copies merged first, so each image and form is recompressed once.
  counts.identicalStreams = mergeIdenticalStreams(qpdf);
  counts.images = recompressImageStreams(qpdf, level, stepReporter(control, IMAGES_BAND, "image"));
  // With XFA present the Contents, vector, form and page content passes are all skipped; only
  // metadata, identical streams, images and the other-stream pass run.
  if (!result.support.hasXfa) {
    // Contents arrays are merged before the vector and recompression passes, which then see the
    // merged streams.
    counts.mergedContents = mergePageContentsArrays(qpdf, level);
    if (worksOnVectors(level)) {
      counts.rasterizedSegments = rasterizeLargeNonTextSegments(qpdf, level, stepReporter(control, RASTER_BAND, "drawing"));
      counts.motifs = promoteRepeatedPathChunksToForms(qpdf, level);
    }
    recompressFormXObjects(qpdf, level, counts, control);
    recompressPageContentStreams(qpdf, level, counts, control);
  }
  // The step callback here only checks for cancellation; this pass reports no progress fraction.
  counts.otherStreams = recompressOtherStreamsLosslessly(qpdf, [&control](size_t, size_t) { throwIfCancelled(control); });
  report(control, 0.96, "Writing the compressed PDF...");
  // Whether object streams are written depends on the level.
  std::vector<uint8_t> output = pdf::saveZidOrozDocument(document, {.useObjectStreams = writesObjectStreams(level)});
  // Output exactly as large as the input is still kept. Example: input 1000 bytes and output 1200
  // bytes gives back the input with the warning "... was 200 bytes larger.", and no change
  // warnings are added.
  if (output.size() > input.size() && !options.allowLargerOutput) {
    result.bytes.assign(input.begin(), input.end());
    result.warnings.push_back("zid-oroz structural optimizer kept the original PDF because the optimized output was " +
                              std::to_string(output.size() - input.size()) + " bytes larger.");
    return result;
  }
  for (std::string& warning : changeWarnings(counts)) result.warnings.push_back(std::move(warning));
  result.bytes = std::move(output);
  return result;
}

}  // namespace corvex::engine::optimize
