#include "core/export/export_document.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/export/draw_annotations.h"
#include "core/export/draw_decorations.h"
#include "core/export/draw_drawings.h"
#include "core/export/draw_form_fields.h"
#include "core/export/draw_images.h"
#include "core/export/draw_markups.h"
#include "core/export/draw_recognised_text.h"
#include "core/export/draw_shapes.h"
#include "core/export/draw_text.h"
#include "core/export/embedded_fonts.h"
#include "core/export/export_resources.h"
#include "core/export/field_fonts.h"
#include "core/export/form_steps.h"
#include "core/export/page_canvas.h"
#include "core/export/page_drawing.h"
#include "core/export/page_geometry.h"
#include "core/export/redaction_step.h"
#include "core/export/text_edit_step.h"
#include "core/protect/password_protection.h"
#include "core/util/error.h"

namespace corvex::exporting {
namespace {

std::string readFailed(const std::exception& e) { return std::string("The document could not be read for export: ") + e.what() + "."; }

void addWarning(ExportResult& result, std::string warning) {
  if (result.warnings.size() < MAX_EXPORT_WARNINGS) result.warnings.push_back(std::move(warning));
}

void collectWarnings(QPDF& pdf, ExportResult& result) {
  for (const auto& warning : pdf.getWarnings()) addWarning(result, warning.what());
}

QPDFPageObjectHelper makeBlankPage(QPDF& pdf, PageSize size) {
  auto page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle({0, 0, size.width, size.height}));
  page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, ""));
  return QPDFPageObjectHelper(pdf.makeIndirectObject(page));
}

// Removes every page and adds back, in display order, the loaded page each original number names.
void arrangePages(QPDF& pdf, const ExportRequest& request) {
  QPDFPageDocumentHelper pages(pdf);
  // Own rotations (and boxes, resources) inherited from the page tree move onto the pages, so that
  // neither the new order nor a page's new parent changes what it inherits.
  pages.pushInheritedAttributesToPage();
  auto loaded = pages.getAllPages();
  for (auto& page : loaded) pages.removePage(page);
  for (const int original : request.pageOrder) {
    const auto userRotation = request.pageRotations.contains(original) ? request.pageRotations.at(original) : 0;
    if (original <= static_cast<int>(loaded.size())) {
      auto& page = loaded[static_cast<std::size_t>(original - 1)];
      pages.addPage(page, false);
      page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(finalRotation(ownRotationOf(page), userRotation)));
    } else {
      const auto size = request.blankPageSizes.contains(original) ? request.blankPageSizes.at(original) : DEFAULT_BLANK_PAGE_SIZE;
      auto page = makeBlankPage(pdf, size);
      page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(finalRotation(0, userRotation)));
      pages.addPage(page, false);
    }
  }
}

void writeDocumentInformation(QPDF& pdf, const DocumentInformation& information) {
  auto trailer = pdf.getTrailer();
  auto info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  const auto set = [&info](const char* key, const std::string& value) {
    if (!value.empty()) info.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
  };
  set("/Title", information.title);
  set("/Author", information.author);
  set("/Subject", information.subject);
  if (!information.keywords.empty()) {
    const auto joined = std::accumulate(std::next(information.keywords.begin()), information.keywords.end(), information.keywords.front(),
                                        [](std::string all, const std::string& keyword) { return all + " " + keyword; });
    set("/Keywords", joined);
  }
}

// Draws the overlay elements and the page decorations onto each output page, in drawing order:
// text boxes, form fields (written as real fields), signatures, pictures, markups, freehand drawings, shapes, tables, the
// watermark, then page numbers and the recognised-text layer; links and comments become
// annotations of the page.
void drawPages(QPDF& pdf, const ExportRequest& request, ExportResources& resources, DocumentFonts& fonts, FieldWriting& fields,
               std::vector<std::string>& warnings) {
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  const auto count = static_cast<int>(pages.size());
  for (int index = 0; index < count; ++index) {
    auto& page = pages[static_cast<std::size_t>(index)];
    const int original = request.pageOrder[static_cast<std::size_t>(index)];
    const auto view = request.pageViews.contains(original) ? request.pageViews.at(original) : PageViewSize{};
    PageCanvas canvas(pdf, page);
    PageDrawing drawing{.canvas = canvas,
                        .request = request,
                        .mapping = pageMapping(shownBoxOf(page), ownRotationOf(page), view),
                        .originalPage = original,
                        .outputNumber = index + 1,
                        .outputCount = count,
                        .warnings = warnings,
                        .resources = resources,
                        .fonts = fonts};
    drawTextBoxes(drawing);
    writeFormFields(drawing, fields);
    drawSignatures(drawing);
    drawPictures(drawing);
    drawMarkups(drawing);
    drawDrawings(drawing);
    drawShapes(drawing);
    drawTables(drawing);
    drawWatermark(drawing);
    drawPageNumber(drawing);
    addLinks(drawing);
    addComments(drawing);
    drawRecognisedText(drawing);
    canvas.finish();
  }
}

// Sets the crop box of every output page whose original page has crop margins, after its final
// rotation is set: the margins are as seen on the displayed page.
void applyCrops(QPDF& pdf, const ExportRequest& request, std::vector<std::string>& warnings) {
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (std::size_t index = 0; index < pages.size(); ++index) {
    const int original = request.pageOrder[index];
    const auto found = request.cropSettings.find(original);
    if (found == request.cropSettings.end()) continue;
    const auto& margins = found->second;
    if (margins.top == 0 && margins.right == 0 && margins.bottom == 0 && margins.left == 0) continue;
    try {
      auto& page = pages[index];
      const auto media = mediaBoxOf(page);
      const int rotation = normalizeRotation(ownRotationOf(page));
      const bool quarterTurned = rotation == 90 || rotation == 270;
      const auto view = request.pageViews.contains(original) ? request.pageViews.at(original) : PageViewSize{};
      const auto points =
          cropMarginsInPoints(margins, quarterTurned ? media.height : media.width, quarterTurned ? media.width : media.height, view);
      const auto crop = cropBoxForVisualMargins(media, rotation, points);
      page.getObjectHandle().replaceKey("/CropBox",
                                        QPDFObjectHandle::newFromRectangle({crop.x, crop.y, crop.x + crop.width, crop.y + crop.height}));
    } catch (const std::exception& e) {
      warnings.push_back("Error applying crop to page: " + std::to_string(index + 1) + " " + e.what());
    }
  }
}

}  // namespace

std::vector<uint8_t> saveExportDocument(QPDF& pdf, const std::string& minimumVersion) {
  // qpdf writes /Size only into a trailer that has one; a repaired file may have lost it.
  pdf.getTrailer().replaceKey("/Size", QPDFObjectHandle::newInteger(0));
  QPDFWriter writer(pdf);
  if (!minimumVersion.empty()) writer.setMinimumPDFVersion(minimumVersion);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  const auto* data = buffer->getBuffer();
  return {data, data + buffer->getSize()};
}

int finalRotation(int ownRotation, int userRotation) {
  // An own rotation that is not a quarter turn is shown as none.
  return normalizeRotation((ownRotation % 90 == 0 ? ownRotation : 0) + userRotation);
}

namespace {

ExportResult composeDocument(std::span<const uint8_t> bytes, const ExportRequest& request, const ExportInputs& inputs) {
  ExportResult result;
  for (const auto& skipped : request.skipped) addWarning(result, skipped);
  // The rewritten and redacted bytes back the document from here on, so they outlive it.
  std::vector<uint8_t> rewritten, redacted;
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  try {
    // Edited text and redactions work on original page numbers, so they run before the pages are
    // arranged; the text goes first, as the redaction boxes may cover the new text's place.
    if (auto run = rewriteEditedText(bytes, request, inputs.fontFiles)) {
      rewritten = std::move(run->bytes);
      bytes = rewritten;
      for (auto& warning : run->warnings) addWarning(result, std::move(warning));
      result.reports.push_back(std::move(run->report));
    }
    if (auto run = redactBlackBoxes(bytes, request)) {
      redacted = std::move(run->result.bytes);
      bytes = redacted;
      for (auto& warning : run->result.warnings) addWarning(result, std::move(warning));
      result.reports.push_back(std::move(run->report));
    }
    pdf.processMemoryFile("working document", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::string> drawingWarnings;
    FormState form = formPreflight(pdf, drawingWarnings);
    if (request.storedMetadata) writeDocumentInformation(pdf, *request.storedMetadata);
    applyFormValues(request, form, drawingWarnings);
    arrangePages(pdf, request);
    pruneFieldsOfDroppedPages(pdf);
    FieldWriting fields = fieldWritingAfterReorder(pdf, drawingWarnings);
    ExportResources resources(pdf, inputs.blobs);
    DocumentFonts fonts(pdf, inputs.fontFiles, drawingWarnings);
    drawPages(pdf, request, resources, fonts, fields, drawingWarnings);
    applyCrops(pdf, request, drawingWarnings);
    const auto appearanceFonts = exportAppearanceFonts(pdf, fonts);
    std::optional<FlattenRun> flattened;
    if (request.flatten) flattened = flattenForms(pdf, *appearanceFonts, form, drawingWarnings);
    if (!flattened || flattened->rasterNeeded) writeAppearancesAtSave(pdf, *appearanceFonts, form, fields, drawingWarnings);
    // One subset per font file, holding the glyphs of every page and field appearance.
    fonts.finish();
    for (auto& warning : drawingWarnings) addWarning(result, std::move(warning));
    result.pdf = saveExportDocument(pdf, fonts.minimumPdfVersion());
    if (flattened && flattened->rasterNeeded) {
      result.xfaRasterFlatten = true;
    } else if (flattened) {
      flattened->report["outputBytes"] = result.pdf.size();
      flattened->report["pageCount"] = request.pageOrder.size();
      result.reports.push_back(std::move(flattened->report));
    }
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    // qpdf repairs what it can; what remains is damage it cannot write around.
    throw Error(readFailed(e));
  }
  collectWarnings(pdf, result);
  return result;
}

// The smaller of the bytes and their compressed copy; a failed compression keeps the bytes and is
// reported, a cancelled one ends the export.
void compressOutput(ExportResult& result, const std::string& level, const engine::optimize::OptimizeControl& control) {
  engine::optimize::BaselineCompression outcome = engine::optimize::compressBaseline(std::move(result.pdf), level, control);
  result.pdf = std::move(outcome.bytes);
  result.compression = std::move(outcome.summary);
  result.compressionError = std::move(outcome.error);
  for (auto& warning : outcome.warnings) addWarning(result, std::move(warning));
  if (!outcome.report.is_null()) result.reports.push_back(nlohmann::json::parse(outcome.report.dump()));
}

}  // namespace

ExportResult exportDocument(std::span<const uint8_t> bytes, const ExportRequest& request, const ExportInputs& inputs) {
  const bool compress = request.compressionLevel != "none";
  ExportResult result;
  // Bytes that still have text to change are not unedited, whatever the editor thought.
  if (compress && request.uneditedSource && request.editRecords.empty()) {
    // Re-saving an unchanged document often makes it larger: its own bytes are the baseline.
    result.pdf.assign(bytes.begin(), bytes.end());
  } else {
    result = composeDocument(bytes, request, inputs);
  }
  // An XFA form still to be flattened is compressed once the editor's page pictures are assembled,
  // and protected after that.
  if (compress && !result.xfaRasterFlatten) compressOutput(result, request.compressionLevel, inputs.compression);
  // Encryption is always the last change: compression has to see the plain document.
  if (!request.password.empty() && !result.xfaRasterFlatten)
    result.pdf = protect::applyPasswordProtectionToBytes(result.pdf, request.password, {.debugLabel = "export"});
  return result;
}

}  // namespace corvex::exporting
