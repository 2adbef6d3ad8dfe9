// The width model: text widths from the document's own fonts (or the editor's font files, or
// average widths), with the text state's spacing and scale and a calibration against the widths
// the rendering library measured.

#include <algorithm>
#include <cmath>

#include "core/engine/font_codecs/show_text_rewrite.h"
#include "core/engine/text_rewrite/text_rewrite_internal.h"

namespace corvex::engine::text_rewrite {

MeasureContext::MeasureContext(const fonts::FontFileReader& fontFiles) {
  if (fontFiles) families_.emplace(fontFiles);
}

std::optional<double> MeasureContext::measure(FontCodec* codec, double fontSize, const std::string& family, const Text& text) {
  if (text.empty()) return std::nullopt;
  if (auto width = measureInDocumentFont(codec, fontSize, text)) return width;
  if (!families_ || family.empty()) return std::nullopt;
  const auto width = families_->measure(family, std::max(fontSize, 1.0), toUtf8(text));
  return width && *width > 0 ? width : std::nullopt;
}

std::optional<double> MeasureContext::measureInDocumentFont(FontCodec* codec, double fontSize, const Text& text) {
  if (!codec) return std::nullopt;
  auto key = std::make_tuple(codec, fontSize, text);
  if (auto found = cache_.find(key); found != cache_.end()) return found->second;
  const std::string utf8 = toUtf8(text);
  if (codec->explainEncodingFailure(utf8)) return std::nullopt;
  auto bytes = codec->encodeText(utf8);
  if (!bytes) return std::nullopt;
  double thousandths = 0;
  for (const CodeSegment& segment : codec->segmentBytes(*bytes)) {
    if (!segment.advanceWidth) return std::nullopt;
    thousandths += *segment.advanceWidth;
  }
  const double width = thousandths / 1000 * std::max(fontSize, 1.0);
  if (!(width > 0)) return std::nullopt;
  cache_.emplace(std::move(key), width);
  return width;
}

// A glyph width with the text state's spacing and horizontal scale applied.
double spacedWidth(double glyphs, const MeasurementProfile& profile, const Text& text) {
  const double spaces = static_cast<double>(std::count(text.begin(), text.end(), U' '));
  double width = glyphs + std::max(0.0, static_cast<double>(text.size()) - 1) * profile.charSpacing + spaces * profile.wordSpacing;
  const double scale = std::isfinite(profile.horizontalScale) ? profile.horizontalScale / 100 : 1;
  return std::max(0.0, width * scale);
}

double uncalibratedWidth(MeasureContext& context, const WidthFont& font, const MeasurementProfile& profile, const Text& text,
                         double fallbackAverage) {
  if (text.empty()) return 0;
  const double glyphs =
      context.measure(font.codec, font.fontSize, font.family, text).value_or(fallbackAverage * static_cast<double>(text.size()));
  return spacedWidth(glyphs, profile, text);
}

double calibratedWidth(MeasureContext& context, const WidthFont& font, const MeasurementProfile& profile, const Text& text,
                       double fallbackAverage) {
  return std::max(0.0, uncalibratedWidth(context, font, profile, text, fallbackAverage) * profile.calibration);
}

WidthFont fontOf(const AlignedGroup& group, const PageCollection& collection) {
  return {
      .codec = collection.shows[group.showOperations.front()].fontCodec, .fontSize = group.geometry.fontSize, .family = group.fontFamily};
}

namespace {

// The advance of the codes that draw [start, end) of a group's text, in thousandths of an em,
// with the TJ numbers between those codes when `withNumbers` (a TJ's word spaces and kerning);
// nothing unless every code has a known width in the group's font. Existing text is measured by
// its own codes, so measuring it never asks a codec to extend its font.
std::optional<double> shownThousandths(const PageRun& page, const AlignedGroup& group, size_t start, size_t end, bool withNumbers) {
  if (group.rightToLeft) return std::nullopt;
  FontCodec* codec = page.collection.shows[group.showOperations.front()].fontCodec;
  if (!codec) return std::nullopt;
  double thousandths = 0;
  size_t offset = 0;
  for (size_t show : group.showOperations) {
    const ShowOperation& operation = page.collection.shows[show];
    const size_t from = offset;
    offset += operation.text.size();
    if (offset <= start || from >= end) continue;
    if (operation.fontCodec != codec) return std::nullopt;
    const ContentStreamOperation& parsed =
        page.collection.streams[operation.streamPlanIndex].plan.parsed.operations[operation.operationIndex];
    auto codes = shownCodes(parsed, codec, operation.text);
    if (!codes) return std::nullopt;
    size_t next = 0;
    for (size_t t = 0; t < parsed.operands.size(); ++t) {
      const Token& token = parsed.operands[t];
      if (withNumbers && token.kind == TokenKind::Number && parsed.operatorWord == "TJ" && next > 0 && next < codes->size()) {
        const size_t at = from + (*codes)[next].first;  // between two codes
        if (at > start && at < end) thousandths -= token.number();
      }
      for (; next < codes->size() && (*codes)[next].operand == t; ++next) {
        const ShownCode& code = (*codes)[next];
        if (from + code.last <= start || from + code.first >= end) continue;
        if (!code.segment.advanceWidth) return std::nullopt;
        thousandths += *code.segment.advanceWidth;
      }
    }
  }
  return thousandths;
}

// The width of a group's own text from its codes' advance widths and TJ numbers.
std::optional<double> shownGlyphWidth(const PageRun& page, const AlignedGroup& group) {
  const auto thousandths = shownThousandths(page, group, 0, group.text.size(), true);
  if (!thousandths) return std::nullopt;
  const double width = *thousandths / 1000 * std::max(group.geometry.fontSize, 1.0);
  if (!(width > 0)) return std::nullopt;
  return width;
}

}  // namespace

// The group's text state, uncalibrated.
MeasurementProfile stateOf(const AlignedGroup& group) {
  return {.horizontalScale = group.horizontalScale, .charSpacing = group.charSpacing, .wordSpacing = group.wordSpacing, .calibration = 1};
}

MeasurementProfile profileOf(const PageRun& page, const AlignedGroup& group, MeasureContext& context) {
  MeasurementProfile profile = stateOf(group);
  if (!group.calibration) {
    double calibration = 1;
    if (!group.text.empty()) {
      const auto shown = shownGlyphWidth(page, group);
      const double modelled = shown ? spacedWidth(*shown, profile, group.text)
                                    : uncalibratedWidth(context, fontOf(group, page.collection), profile, group.text,
                                                        group.width / static_cast<double>(group.text.size()));
      if (group.width > 0 && modelled > 0) calibration = group.width / modelled;
    }
    group.calibration = calibration;
  }
  profile.calibration = *group.calibration;
  return profile;
}

// The width of [start, end) of a group's text. Drawn by codes of known widths it is their width
// in the group's text state, without the kerning between them: the replacement is set without
// it, so a replacement by the same letters changes nothing. Otherwise it is the text's share
// of the group's width.
double coveredWidthOf(const PageRun& page, const AlignedGroup& group, size_t start, size_t end, MeasureContext& context) {
  const size_t coveredLength = end - start;
  if (coveredLength > 0) {
    if (auto thousandths = shownThousandths(page, group, start, end, false)) {
      const MeasurementProfile profile = profileOf(page, group, context);
      const double glyphs = *thousandths / 1000 * std::max(group.geometry.fontSize, 1.0);
      return std::max(0.0, spacedWidth(glyphs, profile, group.text.substr(start, coveredLength)) * profile.calibration);
    }
  }
  double width = group.text.empty() ? 0 : group.width * static_cast<double>(coveredLength) / static_cast<double>(group.text.size());
  if (!(width > 0)) width = std::max(group.geometry.fontSize, 1.0) * std::max<double>(static_cast<double>(coveredLength), 1) * 0.5;
  return width;
}

double groupTextWidth(const PageRun& page, const AlignedGroup& group, const Text& text, double fallbackAverage, MeasureContext& context) {
  // Empty text has no width whatever the profile, and working the profile out costs a measurement.
  if (text.empty()) return 0;
  return calibratedWidth(context, fontOf(group, page.collection), profileOf(page, group, context), text, fallbackAverage);
}

}  // namespace corvex::engine::text_rewrite
