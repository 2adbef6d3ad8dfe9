#pragma once

// PDFs drawn the way producers draw text (TJ arrays with word spaces as offsets, pair kerning,
// subset font names, ASCII85 + Flate content) for the Word export's tests, and the Word document
// read back by python-docx.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvex::testing {

// Page 1: a bold heading, a two-line paragraph whose first line ends "co-" and whose second begins
// "operate", list lines ("1. First item", "2. Second item", "- Loose end", "I) Roman item",
// "• Dotted item"), and the words "Highlighted", "Underlined" and "Struck" under a yellow
// Highlight, an Underline and a StrikeOut annotation, each followed by "after".
// Page 2 (900 × 600): "Figure above" at the top, an 800 × 400 pt RGB picture, "Figure below",
// and a 100 × 50 pt JPEG picture at the bottom.
std::vector<uint8_t> reportPdf();

// One page per text, each drawn as one TJ line of words 12-point Helvetica near the top.
std::vector<uint8_t> linesPdf(const std::vector<std::string>& pageTexts);

// One page per content stream (Letter, fonts F1 = Helvetica and F2 = Helvetica-Bold).
std::vector<uint8_t> contentPagesPdf(const std::vector<std::string>& contents);

// A 100-page document of paragraphs and lists, for timing.
std::vector<uint8_t> longReportPdf(int pages);

// What python-docx reads (docx_reader.py): {paragraphs: [{text, runs: [{text, font, halfPoints,
// bold, italic, underline, strike, highlight, color}], numbering: {numId, level, definition:
// {format, text}} | null, pageBreak, pictures: [{cx, cy}], centred, spacing: [before, after]}],
// page: [width, height, left margin], media: [part names]}. Throws when python-docx fails.
nlohmann::json readWordDocument(std::span<const uint8_t> docx);

// The texts of the paragraphs that are not page breaks.
std::vector<std::string> paragraphTexts(const nlohmann::json& document);

}  // namespace corvex::testing
