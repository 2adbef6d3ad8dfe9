/*
 * Builds a .docx package in memory and zips it. The package holds one document part made from the
 * paragraph list, fixed styles, numbering, settings and property parts, and one media part per
 * picture. Each paragraph is appended straight to the body string as WordprocessingML, and text
 * goes through escaping that drops characters XML 1.0 forbids. Pictures are numbered in the order
 * they appear. That number ties together a picture's relationship id, its media file name and its
 * entry in the document relationships. The numbering part defines the two list ids that text
 * paragraphs refer to.
 */
#include "core/convert/docx/ooxml_writer.h"

#include <string>
#include <string_view>

#include "core/archive/zip_archive.h"
#include "core/util/build_config.h"
#include "core/util/utf8.h"

namespace corvex::convert::docx {
namespace {

constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Every prefix the body uses (w, r, wp, a, pic) is declared once on the root element.
constexpr std::string_view WORD_NAMESPACES =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// Letter paper with one-inch margins, in twentieths of a point.
constexpr std::string_view SECTION_PROPERTIES =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\" w:orient=\"portrait\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
    "<w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr>";

// numId 1: bullets; numId 2: "default-numbering", decimal "%1.".
constexpr int BULLET_NUMBERING = 1;
// These ids must match the w:num entries numbering() writes, so changing one means changing both.
constexpr int DECIMAL_NUMBERING = 2;

bool allowedInXml(char32_t c) {
  // The XML 1.0 character range: tab, line feed and carriage return are the only control
  // characters kept, and surrogates, U+FFFE and U+FFFF are excluded.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void appendEscaped(std::string& out, std::u32string_view text) {
  for (char32_t c : text) {
    switch (c) {
      // The same escaping serves element text and double-quoted attribute values, which is why the
      // double quote is escaped and the apostrophe is not.
      case U'&':
        out += "&amp;";
        break;
      case U'<':
        out += "&lt;";
        break;
      case U'>':
        out += "&gt;";
        break;
      case U'"':
        out += "&quot;";
        break;
      default:
        // A character outside the XML range is dropped silently rather than replaced.
        if (allowedInXml(c)) util::appendUtf8(out, c);
    }
  }
}

void appendEscaped(std::string& out, std::string_view utf8) {
  std::u32string text;
  // Malformed UTF-8 is dropped here, and every character that decodes is escaped like any other
  // text.
  for (char32_t c : util::decodeUtf8(utf8))
    if (c != util::INVALID_CODE_POINT) text.push_back(c);
  appendEscaped(out, text);
}

void appendSpacing(std::string& out, const ParagraphSpacing& spacing) {
  out += "<w:spacing w:before=\"" + std::to_string(spacing.before) + "\" w:after=\"" + std::to_string(spacing.after) + "\" w:line=\"" +
         std::to_string(spacing.line) + "\" w:lineRule=\"auto\"/>";
}

// Run properties in the order the schema fixes for them.
void appendRunProperties(std::string& out, const Run& run) {
  // The same family goes into all four script slots, so Latin, East Asian and complex-script text
  // all use it.
  out += "<w:rPr><w:rFonts w:ascii=\"";
  appendEscaped(out, run.font);
  out += "\" w:hAnsi=\"";
  appendEscaped(out, run.font);
  out += "\" w:eastAsia=\"";
  appendEscaped(out, run.font);
  out += "\" w:cs=\"";
  appendEscaped(out, run.font);
  out += "\"/>";
  if (run.bold) out += "<w:b/><w:bCs/>";
  if (run.italic) out += "<w:i/><w:iCs/>";
  if (run.strike) out += "<w:strike/>";
  out += "<w:color w:val=\"";
  appendEscaped(out, run.color);
  out += "\"/>";
  // Size is in half-points, so 24 is a 12-point run; it is written for both normal and complex
  // scripts.
  const std::string size = std::to_string(run.halfPoints);
  out += "<w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/>";
  // No highlight element is written for an empty name, which leaves the run unhighlighted.
  if (!run.highlight.empty()) {
    out += "<w:highlight w:val=\"";
    appendEscaped(out, run.highlight);
    out += "\"/>";
  }
  if (run.underline) out += "<w:u w:val=\"single\"/>";
  out += "</w:rPr>";
}

void appendTextParagraph(std::string& out, const TextParagraph& paragraph) {
  out += "<w:p><w:pPr>";
  // List items use level 0 of one of the two numbering ids; numbering() supplies the marker,
  // indent and count.
  if (paragraph.list != ListKind::none) {
    const int numbering = paragraph.list == ListKind::bullet ? BULLET_NUMBERING : DECIMAL_NUMBERING;
    out += "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(numbering) + "\"/></w:numPr>";
  }
  // Written after numPr because paragraph properties must follow the schema's order.
  appendSpacing(out, paragraph.spacing);
  out += "</w:pPr>";
  for (const Run& run : paragraph.runs) {
    out += "<w:r>";
    appendRunProperties(out, run);
    // Preserve keeps leading and trailing spaces that would otherwise be dropped.
    out += "<w:t xml:space=\"preserve\">";
    appendEscaped(out, run.text);
    out += "</w:t></w:r>";
  }
  out += "</w:p>";
}

struct MediaFile {
  std::string name;  // in word/media/
  std::string relationshipId;
};

void appendPictureParagraph(std::string& out, const PictureParagraph& picture, const MediaFile& media, int drawingId) {
  // Extents are in EMU, so 100 pixels become 952500, which is 100/96 of an inch.
  const std::string cx = std::to_string(static_cast<long long>(picture.widthPixels) * EMU_PER_PIXEL);
  const std::string cy = std::to_string(static_cast<long long>(picture.heightPixels) * EMU_PER_PIXEL);
  const std::string id = std::to_string(drawingId);
  out += "<w:p><w:pPr>";
  appendSpacing(out, picture.spacing);
  // Alignment follows spacing in schema order and centres the lone picture.
  out += "<w:jc w:val=\"center\"/></w:pPr><w:r><w:drawing>";
  out += "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>";
  // docPr and cNvPr share one id taken from the 1-based picture counter, so ids are distinct
  // within the document.
  out += "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"" + id + "\" name=\"Picture " + id + "\"/>";
  out += "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>";
  out += "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>";
  out += "<pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"" + media.name + "\"/><pic:cNvPicPr/></pic:nvPicPr>";
  // r:embed names the relationship that documentRelationships() writes for this media file.
  out += "<pic:blipFill><a:blip r:embed=\"" + media.relationshipId + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>";
  out += "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/></a:xfrm>";
  out += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>";
  out += "</w:drawing></w:r></w:p>";
}

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

std::string contentTypes() {
  std::string xml(XML_DECLARATION);
  // Images are typed by extension, which is why media names end in .png or .jpeg; each XML part
  // beyond the defaults gets its own override.
  xml +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "<Override PartName=\"/word/numbering.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
      "<Override PartName=\"/word/settings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
      "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
      "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
      "</Types>";
  return xml;
}

std::string packageRelationships() {
  std::string xml(XML_DECLARATION);
  // Points the package at the main document and the two property parts; these ids belong to the
  // package's relationship file, apart from the document's own.
  xml +=
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
      "Target=\"docProps/core.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
      "Target=\"docProps/app.xml\"/>"
      "</Relationships>";
  return xml;
}

std::string documentRelationships(const std::vector<MediaFile>& media) {
  std::string xml(XML_DECLARATION);
  // rId1 to rId3 are fixed here; image ids start with rIdImage, so they never collide with these.
  xml +=
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" "
      "Target=\"numbering.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
      "Target=\"settings.xml\"/>";
  for (const MediaFile& file : media)
    xml += "<Relationship Id=\"" + file.relationshipId +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/" + file.name + "\"/>";
  xml += "</Relationships>";
  return xml;
}

std::string styles() {
  std::string xml(XML_DECLARATION);
  // Sets the document defaults to Calibri at 22 half-points (11 pt) and defines the default Normal
  // paragraph style.
  xml +=
      "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:docDefaults><w:rPrDefault><w:rPr>"
      "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/>"
      "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/>"
      "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr/></w:pPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
      "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name w:val=\"Default Paragraph Font\"/>"
      "<w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
      "</w:styles>";
  return xml;
}

std::string numberingLevel(std::string_view format, std::string_view text, std::string_view runFont) {
  std::string xml = "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"";
  xml += format;
  xml += "\"/><w:lvlText w:val=\"";
  xml += text;
  // The marker hangs 360 twips (a quarter inch) into a 720-twip (half inch) left indent.
  xml += "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>";
  // The font is set only when one is given, so the decimal level's marker has no font of its own.
  if (!runFont.empty()) {
    xml += "<w:rPr><w:rFonts w:ascii=\"";
    xml += runFont;
    xml += "\" w:hAnsi=\"";
    xml += runFont;
    xml += "\" w:hint=\"default\"/></w:rPr>";
  }
  xml += "</w:lvl>";
  return xml;
}

std::string numbering() {
  std::string xml(XML_DECLARATION);
  xml += "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  xml += "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"singleLevel\"/>";
  // Abstract 0 is the bullet list and abstract 1 the decimal list; the w:num entries below map
  // numIds 1 and 2 onto them.
  xml += numberingLevel("bullet", "\xE2\x80\xA2", "Calibri");
  xml += "</w:abstractNum>";
  xml += "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"singleLevel\"/><w:name w:val=\"default-numbering\"/>";
  xml += numberingLevel("decimal", "%1.", "");
  xml += "</w:abstractNum>";
  xml += "<w:num w:numId=\"" + std::to_string(BULLET_NUMBERING) + "\"><w:abstractNumId w:val=\"0\"/></w:num>";
  xml += "<w:num w:numId=\"" + std::to_string(DECIMAL_NUMBERING) + "\"><w:abstractNumId w:val=\"1\"/></w:num>";
  xml += "</w:numbering>";
  return xml;
}

std::string settings() {
  std::string xml(XML_DECLARATION);
  // Declares the compatibility mode the document is laid out in, and a half-inch default tab stop.
  xml +=
      "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:defaultTabStop w:val=\"720\"/><w:characterSpacingControl w:val=\"doNotCompress\"/>"
      "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/></w:compat>"
      "</w:settings>";
  return xml;
}

std::string coreProperties() {
  std::string xml(XML_DECLARATION);
  xml +=
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>";
  // The product name is escaped because it is text inside an element.
  appendEscaped(xml, std::string_view(build::PRODUCT_NAME));
  xml += "</dc:creator></cp:coreProperties>";
  return xml;
}

std::string appProperties() {
  std::string xml(XML_DECLARATION);
  xml += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"><Application>";
  appendEscaped(xml, std::string_view(build::PRODUCT_NAME));
  xml += "</Application></Properties>";
  return xml;
}

}  // namespace

// Takes the paragraphs by value, so each picture's bytes can be moved into its archive entry
// instead of copied.
std::vector<uint8_t> writeDocxPackage(std::vector<DocxParagraph> paragraphs) {
  std::vector<archive::ArchiveEntry> media;
  std::vector<MediaFile> mediaFiles;
  std::string body(XML_DECLARATION);
  body += "<w:document";
  body += WORD_NAMESPACES;
  body += "><w:body>";
  for (DocxParagraph& paragraph : paragraphs) {
    if (const auto* text = std::get_if<TextParagraph>(&paragraph)) {
      appendTextParagraph(body, *text);
    } else if (auto* picture = std::get_if<PictureParagraph>(&paragraph)) {
      // Numbers start at 1 and grow with each picture, so the first picture becomes image1 with id
      // rIdImage1 and drawing id 1.
      const std::string number = std::to_string(mediaFiles.size() + 1);
      MediaFile file{.name = "image" + number + (picture->format == ImageFormat::jpeg ? ".jpeg" : ".png"),
                     .relationshipId = "rIdImage" + number};
      appendPictureParagraph(body, *picture, file, static_cast<int>(mediaFiles.size()) + 1);
      // Pictures are already compressed: stored as they are.
      media.push_back(
          {.name = "word/media/" + file.name, .bytes = std::move(picture->blob), .compression = archive::ZipCompression::store});
      mediaFiles.push_back(std::move(file));
    } else {
      // The remaining alternative is PageBreakParagraph, written as a paragraph that holds only a
      // page break.
      body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
  }
  // Section properties close the body as its last child.
  body += SECTION_PROPERTIES;
  body += "</w:body></w:document>";

  std::vector<archive::ArchiveEntry> entries;
  // Nine fixed parts plus one entry per picture.
  entries.reserve(9 + media.size());
  // [Content_Types].xml is pushed first, so it leads the archive.
  entries.push_back({.name = "[Content_Types].xml", .bytes = bytesOf(contentTypes())});
  entries.push_back({.name = "_rels/.rels", .bytes = bytesOf(packageRelationships())});
  entries.push_back({.name = "word/document.xml", .bytes = bytesOf(body)});
  entries.push_back({.name = "word/_rels/document.xml.rels", .bytes = bytesOf(documentRelationships(mediaFiles))});
  entries.push_back({.name = "word/styles.xml", .bytes = bytesOf(styles())});
  entries.push_back({.name = "word/numbering.xml", .bytes = bytesOf(numbering())});
  entries.push_back({.name = "word/settings.xml", .bytes = bytesOf(settings())});
  entries.push_back({.name = "docProps/core.xml", .bytes = bytesOf(coreProperties())});
  entries.push_back({.name = "docProps/app.xml", .bytes = bytesOf(appProperties())});
  // Media entries come after all the XML parts, in picture order.
  for (auto& entry : media) entries.push_back(std::move(entry));
  return archive::zipArchive(entries);
}

}  // namespace corvex::convert::docx
