/*
 * Replaces one very large vector-drawing stretch of a text-bearing page content stream with a JPEG
 * of that stretch, while the text stays vector content. For each stream, nonTextSegments splits
 * the decoded operations at BT…ET, largestSegment picks the biggest part, and fixed thresholds
 * gate it. The rewritten stream is built first; the segment is then rendered from a one-page copy
 * made by segmentDocument, and chooseJpeg encodes it within a byte budget. The page's XObjects and
 * content entry change only at the end, once every check has passed.
 */
#include "core/engine/optimize/segment_rasterization.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/content_stream/content_stream.h"
#include "core/engine/optimize/content_optimization.h"
#include "core/engine/optimize/image_fidelity.h"
#include "core/engine/optimize/page_content_inventory.h"
#include "core/engine/optimize/page_xobjects.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_number.h"
#include "core/pdf/pdf_stream.h"
#include "core/render/render_document.h"
#include "core/util/error.h"

namespace corvex::engine::optimize {

namespace {

// These are the gates: decoded stream size, segment byte span, path operation count, the segment's
// share of the stream, and the minimum bytes saved (65536).
constexpr size_t MIN_DECODED_BYTES = 800000;
constexpr size_t MIN_SEGMENT_BYTES = 800000;
constexpr size_t MIN_PATH_OPERATIONS = 40000;
constexpr double MIN_SEGMENT_SHARE = 0.75;
constexpr long long MIN_SAVING = 65536;
// The prefix is followed by the first free number, for example "Im__zidOrozRaster1".
constexpr std::string_view IMAGE_PREFIX = "Im__zidOrozRaster";

// How hard a level rasterizes: rendering scale, JPEG qualities tried, the difference preferred.
struct RasterProfile {
  double scale = 1;
  std::array<int, 5> qualities{};
  double preferredDifference = 0;
};

// Max renders at scale 1 and accepts a difference up to 4. Every other level renders at 1.5 with a
// limit of 3. All five qualities are always encoded.
RasterProfile rasterProfileFor(OptimizationLevel level) {
  if (level == OptimizationLevel::Max) return {1, {54, 48, 42, 36, 32}, 4};
  return {1.5, {52, 48, 44, 40, 36}, 3};
}

template <size_t N>
bool isOneOf(std::string_view op, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), op) != words.end();
}

// This list only decides whether the stream has text at all; segment splitting looks at BT and ET
// alone.
constexpr std::array<std::string_view, 9> TEXT_OPERATORS = {"BT", "ET", "Tf", "Tj", "TJ", "Td", "TD", "Tm", "T*"};
constexpr std::array<std::string_view, 19> PATH_OPERATORS = {"m", "l", "c", "v",  "y", "h",  "re", "W",  "W*", "S",
                                                             "s", "f", "F", "f*", "B", "B*", "b",  "b*", "n"};
// Visible operators bound the part that is drawn by the image. Operations before the first or
// after the last visible one in the segment stay as content.
constexpr std::array<std::string_view, 5> OTHER_VISIBLE_OPERATORS = {"Do", "BI", "ID", "EI", "sh"};

bool isPathOperator(std::string_view op) { return isOneOf(op, PATH_OPERATORS); }
bool isVisibleOperator(std::string_view op) { return isPathOperator(op) || isOneOf(op, OTHER_VISIBLE_OPERATORS); }

// A stretch outside BT … ET: bytes [start, end) and operations [firstOperation, endOperation).
struct NonTextSegment {
  size_t start = 0;
  size_t end = 0;
  size_t firstOperation = 0;
  size_t endOperation = 0;
  size_t pathOperations = 0;
  size_t operations() const { return endOperation - firstOperation; }
  size_t span() const { return end - start; }
};

// A segment opens at the first operation's start (or 0) and after each ET, and closes at the next
// BT or at the end of the source. Zero-byte segments are dropped. Bytes before the first operation
// are left out, and a stream ending inside an unclosed BT adds no final segment. Example: "path BT
// … ET path" gives two segments, one before BT and one after ET. pathOperations counts only
// operations outside text.
std::vector<NonTextSegment> nonTextSegments(std::string_view source, std::span<const ContentStreamOperation> operations) {
  std::vector<NonTextSegment> segments;
  auto close = [&](NonTextSegment segment, size_t end, size_t endOperation) {
    segment.end = end;
    segment.endOperation = endOperation;
    if (segment.end > segment.start) segments.push_back(segment);
  };
  NonTextSegment current{.start = operations.empty() ? 0 : operations.front().start};
  bool inText = false;
  for (size_t i = 0; i < operations.size(); ++i) {
    const auto op = operations[i].operatorWord;
    if (!inText && op == "BT") {
      close(current, operations[i].start, i);
      inText = true;
    } else if (inText && op == "ET") {
      inText = false;
      current = {.start = operations[i].end, .firstOperation = i + 1};
    } else if (!inText && isPathOperator(op)) {
      ++current.pathOperations;
    }
  }
  if (!inText) close(current, source.size(), operations.size());
  return segments;
}

// min_element with a "greater than" comparator picks the maximum: the longest span, then the most
// path operations, then the most operations, and on a full tie the earliest start.
std::optional<NonTextSegment> largestSegment(const std::vector<NonTextSegment>& segments) {
  if (segments.empty()) return std::nullopt;
  return *std::min_element(segments.begin(), segments.end(), [](const NonTextSegment& a, const NonTextSegment& b) {
    if (a.span() != b.span()) return a.span() > b.span();
    if (a.pathOperations != b.pathOperations) return a.pathOperations > b.pathOperations;
    if (a.operations() != b.operations()) return a.operations() > b.operations();
    return a.start < b.start;
  });
}

// The segment text followed by what closes the marked content and graphics states it leaves open.
std::string closedSegmentText(std::string_view source, const NonTextSegment& segment, std::span<const ContentStreamOperation> operations) {
  // Only opens left unmatched inside the segment are counted. A close whose open came before the
  // segment leaves the counters at zero instead of going negative. Example: "q q … Q" leaves
  // states at 1, so one "\nQ" is appended.
  size_t markedContent = 0, states = 0;
  for (size_t i = segment.firstOperation; i < segment.endOperation; ++i) {
    const auto op = operations[i].operatorWord;
    if (op == "BMC" || op == "BDC") ++markedContent;
    if (op == "EMC" && markedContent > 0) --markedContent;
    if (op == "q") ++states;
    if (op == "Q" && states > 0) --states;
  }
  std::string text(source.substr(segment.start, segment.span()));
  for (size_t i = 0; i < markedContent; ++i) text += "\nEMC";
  for (size_t i = 0; i < states; ++i) text += "\nQ";
  return text;
}

// A one-page document drawing only `content` over the page's media box, upright, with the page's
// resources; written without object streams.
std::vector<uint8_t> segmentDocument(QPDF& qpdf, QPDFObjectHandle page, const std::string& content) {
  // getAttribute with false finds inherited Resources without copying them onto the page. Group is
  // carried so that transparency blending renders the same way.
  QPDFPageObjectHelper helper(page);
  auto holder = QPDFObjectHandle::newDictionary();
  auto resources = helper.getAttribute("/Resources", false);
  if (resources.isDictionary()) holder.replaceKey("/Resources", resources);
  if (page.getKey("/Group").isDictionary()) holder.replaceKey("/Group", page.getKey("/Group"));
  // copyForeignObject takes indirect objects only; the holder is dropped again right after.
  auto temporary = qpdf.makeIndirectObject(holder);
  auto target = QPDF::create();
  target->emptyPDF();
  QPDFObjectHandle copied;
  try {
    copied = target->copyForeignObject(temporary);
  } catch (...) {
    // The temporary holder is set to null on both paths, so the source document keeps no live
    // copy. Its object number remains, now holding null.
    qpdf.replaceObject(temporary.getObjGen(), QPDFObjectHandle::newNull());
    throw;
  }
  qpdf.replaceObject(temporary.getObjGen(), QPDFObjectHandle::newNull());
  // The media box is used as both MediaBox and CropBox, and Rotate is not copied. The render
  // therefore covers exactly the upright area that the cm below maps the image onto.
  const auto box = helper.getMediaBox(false).getArrayAsRectangle();
  copied.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  copied.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(box));
  copied.replaceKey("/CropBox", QPDFObjectHandle::newFromRectangle(box));
  copied.replaceKey("/Contents", target->newStream(content));
  QPDFPageDocumentHelper(*target).addPage(QPDFPageObjectHelper(copied), false);
  pdf::PdfDocument document{nullptr, target};
  return pdf::saveZidOrozDocument(document, {.useObjectStreams = false});
}

// Every fourth byte (alpha) is discarded without compositing. The i + 3 bound ignores an
// incomplete trailing pixel.
image::Raster rgbFromRgba(const render::RgbaRaster& rendering) {
  image::Raster raster{.width = rendering.width, .height = rendering.height, .components = 3, .samples = {}};
  raster.samples.reserve(rendering.rgba.size() / 4 * 3);
  for (size_t i = 0; i + 3 < rendering.rgba.size(); i += 4) {
    raster.samples.insert(raster.samples.end(), rendering.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                          rendering.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return raster;
}

// The smallest JPEG that saves enough, faithful ones first; nothing when none saves enough.
std::optional<JpegCandidate> chooseJpeg(const image::Raster& raster, const RasterProfile& profile, long long budget) {
  // Only candidates strictly below the budget are kept. A budget of zero or less keeps none, so
  // the result is empty.
  std::vector<JpegCandidate> enough;
  for (int quality : profile.qualities) {
    auto candidate = encodeJpegCandidate(raster, quality, true);
    if (candidate && static_cast<long long>(candidate->jpeg.size()) < budget) enough.push_back(std::move(*candidate));
  }
  // When any kept candidate is within preferredDifference, the others are excluded. Otherwise all
  // kept candidates compete on size alone.
  const bool anyFaithful =
      std::any_of(enough.begin(), enough.end(), [&](const JpegCandidate& c) { return c.difference <= profile.preferredDifference; });
  std::optional<JpegCandidate> best;
  for (auto& candidate : enough) {
    if (anyFaithful && candidate.difference > profile.preferredDifference) continue;
    // The smaller JPEG wins. On equal size the lower difference wins, then the higher quality.
    const bool better =
        !best || candidate.jpeg.size() < best->jpeg.size() ||
        (candidate.jpeg.size() == best->jpeg.size() &&
         (candidate.difference < best->difference || (candidate.difference == best->difference && candidate.quality > best->quality)));
    if (better) best = std::move(candidate);
  }
  return best;
}

// The JPEG bytes are stored as they are, under DCTDecode. The image is declared 8-bit DeviceRGB to
// match the three components from rgbFromRgba.
QPDFObjectHandle jpegImage(QPDF& qpdf, const JpegCandidate& jpeg) {
  auto image = qpdf.newStream();
  image.replaceStreamData(std::string(jpeg.jpeg.begin(), jpeg.jpeg.end()), QPDFObjectHandle::newName("/DCTDecode"),
                          QPDFObjectHandle::newNull());
  auto dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(jpeg.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(jpeg.height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  return image;
}

std::string number6(double value) { return pdf::formatPdfNumber(value, 6); }

// Rasterizes the entry's giant segment when every condition holds; true when it did.
bool rasterizeLargeNonTextSegment(QPDF& qpdf, const PageContentEntry& entry, OptimizationLevel level) {
  // Only streams drawn by exactly one page, that are not images and whose filter list is exactly
  // FlateDecode, are considered.
  if (entry.pages.size() != 1 || isImageStream(entry.stream)) return false;
  if (pdf::extractPdfStreamFilterNames(entry.stream) != std::vector<std::string>{"/FlateDecode"}) return false;
  const auto bytes = pdf::decodePdfStreamBytes(entry.stream);
  // The cheap size check runs before any parsing.
  if (bytes.size() < MIN_DECODED_BYTES) return false;
  const std::string_view source = asDecodedSource(bytes);
  const auto parsed = parseContentStreamOperations(source);
  const std::span<const ContentStreamOperation> operations(parsed.operations);
  const bool hasText = std::any_of(operations.begin(), operations.end(),
                                   [](const ContentStreamOperation& op) { return isOneOf(op.operatorWord, TEXT_OPERATORS); });
  // Streams without text are left alone here.
  if (!hasText) return false;
  const auto segment = largestSegment(nonTextSegments(source, operations));
  // Example: a 1,000,000-byte stream needs a segment of at least 800,000 bytes, which also meets
  // the 75% share (750,000), plus at least 40,000 path operations.
  if (!segment || segment->span() < MIN_SEGMENT_BYTES || segment->pathOperations < MIN_PATH_OPERATIONS ||
      static_cast<double>(segment->span()) < MIN_SEGMENT_SHARE * static_cast<double>(bytes.size())) {
    return false;
  }
  // The bytes from the first visible operation's start to the last visible operation's end must
  // also reach MIN_SEGMENT_BYTES. A long segment made mostly of state operators fails here.
  std::optional<size_t> firstVisible, lastVisible;
  for (size_t i = segment->firstOperation; i < segment->endOperation; ++i) {
    if (!isVisibleOperator(operations[i].operatorWord)) continue;
    if (!firstVisible) firstVisible = i;
    lastVisible = i;
  }
  if (!firstVisible || operations[*lastVisible].end - operations[*firstVisible].start < MIN_SEGMENT_BYTES) return false;

  const size_t pageIndex = entry.pages.front();
  QPDFObjectHandle page = qpdf.getAllPages().at(pageIndex);
  // Only this page's XObject names are checked for a clash.
  const auto name = firstFreeXObjectName({page}, IMAGE_PREFIX);
  const auto box = QPDFPageObjectHelper(page).getMediaBox(false).getArrayAsRectangle();
  // Taking the minimum corners handles boxes given with reversed corners. cm maps the unit square
  // onto the box: [0 0 612 792] gives "q 612 0 0 792 0 0 cm /Im__zidOrozRaster1 Do Q".
  const double x = std::min(box.llx, box.urx), y = std::min(box.lly, box.ury);
  std::vector<std::string> parts{"q " + number6(std::abs(box.urx - box.llx)) + " 0 0 " + number6(std::abs(box.ury - box.lly)) + " " +
                                 number6(x) + " " + number6(y) + " cm /" + name + " Do Q"};
  // prefix and suffix are emitted after the image draw. The image is drawn under the state in
  // force at the segment start, while state changes in prefix and suffix still hold for the
  // content after the segment.
  const auto prefix = source.substr(segment->start, operations[*firstVisible].start - segment->start);
  const auto suffix = source.substr(operations[*lastVisible].end, segment->end - operations[*lastVisible].end);
  if (!prefix.empty()) parts.emplace_back(prefix);
  if (!suffix.empty()) parts.emplace_back(suffix);
  // The result is the source before the segment, then the draw, prefix and suffix joined by
  // newlines, then the source after the segment.
  std::string rewritten(source.substr(0, segment->start));
  for (size_t i = 0; i < parts.size(); ++i) rewritten += (i > 0 ? "\n" : "") + parts[i];
  rewritten += source.substr(segment->end);

  // The stored (encoded) size is the base of the savings budget.
  const auto oldStoredSize = pdf::getPdfStreamEncodedBytes(entry.stream).size();
  // When this yields nothing, the function stops before any copying or rendering.
  auto optimized = buildOptimizedPageContentStream(qpdf, rewritten, oldStoredSize, level, dictionaryWithoutEncoding(entry.stream));
  if (!optimized) return false;

  std::vector<uint8_t> document;
  try {
    // The whole segment, prefix and suffix included, is rendered, with the opens it leaves
    // unclosed closed.
    document = segmentDocument(qpdf, page, closedSegmentText(source, *segment, operations));
  } catch (const std::exception&) {
    // Only std::exception is converted. The page number in the message is 1-based.
    throw Error("Unable to copy page " + std::to_string(pageIndex + 1) + " for segment rasterization.");
  }
  const auto profile = rasterProfileFor(level);
  const auto rendering = render::openRenderDocument(document)->renderPage(0, profile.scale);
  // Example: an old size of 1,200,000 and a rewritten stream of 150,000 give 1,200,000 − 65,536 −
  // 150,000 = 984,464. The JPEG must be smaller than that.
  const long long budget = static_cast<long long>(oldStoredSize) - MIN_SAVING - static_cast<long long>(optimized->encodedSize);
  const auto jpeg = chooseJpeg(rgbFromRgba(rendering), profile, budget);
  if (!jpeg) return false;

  // The image is added before the content is replaced, and the page receives its own Resources
  // first when they were inherited.
  pageXObjectsForAdding(page).replaceKey("/" + name, jpegImage(qpdf, *jpeg));
  replacePageContentEntry(qpdf, entry, optimized->stream);
  return true;
}

}  // namespace

// Levels without vector work return 0 before taking any inventory. The inventory is taken once,
// and step runs after every entry, skipped ones included, with the entry count as the total.
// Errors, including one thrown by step, propagate and end the loop.
size_t rasterizeLargeNonTextSegments(QPDF& qpdf, OptimizationLevel level, const StepCallback& step) {
  if (!worksOnVectors(level)) return 0;
  const auto entries = inventoryPageContentStreams(qpdf);
  size_t rasterized = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (rasterizeLargeNonTextSegment(qpdf, entries[i], level)) ++rasterized;
    if (step) step(i + 1, entries.size());
  }
  return rasterized;
}

}  // namespace corvex::engine::optimize
