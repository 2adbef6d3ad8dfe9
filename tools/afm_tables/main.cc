// Writes the C++ tables of the 14 standard fonts' metrics from AFM files: each glyph's advance
// width by name, the font's built-in encoding, and its ascender and descender. Used at build time
// with the metric-compatible URW base35 fonts, so no hand-copied numbers live in the sources.
//
//   corvex-afm-tables OUTPUT.cc Helvetica=/path/NimbusSans-Regular.afm …
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct AfmGlyph {
  int code = -1;
  std::string width;  // as written, so the tables keep the file's numbers exactly
  std::string name;
  std::optional<double> bottom, top;
};

struct AfmFont {
  std::string standardName;
  std::vector<AfmGlyph> glyphs;
  double ascender = 0, descender = 0;
  double bboxBottom = 0, bboxTop = 0;
};

std::vector<std::string> splitWords(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// "C 65 ; WX 667 ; N A ; B 17 0 653 729 ;"
AfmGlyph parseCharMetrics(const std::string& line) {
  AfmGlyph glyph;
  std::istringstream fields(line);
  for (std::string field; std::getline(fields, field, ';');) {
    std::vector<std::string> words = splitWords(field);
    if (words.empty()) continue;
    if (words[0] == "C" && words.size() >= 2) glyph.code = std::stoi(words[1]);
    if (words[0] == "WX" && words.size() >= 2) glyph.width = words[1];
    if (words[0] == "N" && words.size() >= 2) glyph.name = words[1];
    if (words[0] == "B" && words.size() >= 5) {
      glyph.bottom = std::stod(words[2]);
      glyph.top = std::stod(words[4]);
    }
  }
  return glyph;
}

AfmFont readAfm(const std::string& standardName, const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  AfmFont font;
  font.standardName = standardName;
  bool inMetrics = false;
  for (std::string line; std::getline(file, line);) {
    std::vector<std::string> words = splitWords(line);
    if (words.empty()) continue;
    if (words[0] == "StartCharMetrics")
      inMetrics = true;
    else if (words[0] == "EndCharMetrics")
      inMetrics = false;
    else if (inMetrics && words[0] == "C") {
      AfmGlyph glyph = parseCharMetrics(line);
      if (!glyph.name.empty() && !glyph.width.empty()) font.glyphs.push_back(glyph);
    } else if (words[0] == "Ascender" && words.size() >= 2)
      font.ascender = std::stod(words[1]);
    else if (words[0] == "Descender" && words.size() >= 2)
      font.descender = std::stod(words[1]);
    else if (words[0] == "FontBBox" && words.size() >= 5) {
      font.bboxBottom = std::stod(words[2]);
      font.bboxTop = std::stod(words[4]);
    }
  }
  if (font.glyphs.empty()) throw std::runtime_error("no glyph metrics in " + path);
  return font;
}

const AfmGlyph* glyphNamed(const AfmFont& font, const std::string& name) {
  auto found = std::find_if(font.glyphs.begin(), font.glyphs.end(), [&](const AfmGlyph& g) { return g.name == name; });
  return found == font.glyphs.end() ? nullptr : &*found;
}

// Some AFM files leave Ascender and Descender at 0; the format defines them as the top of "d" and
// the bottom of "p", and fonts without those letters fall back to their bounding box.
double ascenderOf(const AfmFont& font) {
  if (font.ascender != 0) return font.ascender;
  const AfmGlyph* d = glyphNamed(font, "d");
  return d && d->top ? *d->top : font.bboxTop;
}

double descenderOf(const AfmFont& font) {
  if (font.descender != 0) return font.descender;
  const AfmGlyph* p = glyphNamed(font, "p");
  return p && p->bottom ? *p->bottom : font.bboxBottom;
}

std::string identifierFor(const std::string& standardName) {
  std::string id;
  for (char c : standardName) id += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
  return id;
}

void writeFontTables(std::ostream& out, const AfmFont& font) {
  std::string id = identifierFor(font.standardName);
  std::map<std::string, std::string> widthByName;
  std::map<int, std::string> nameByCode;
  for (const AfmGlyph& glyph : font.glyphs) {
    widthByName.emplace(glyph.name, glyph.width);
    if (glyph.code >= 0 && glyph.code <= 255) nameByCode.emplace(glyph.code, glyph.name);
  }
  out << "constexpr StandardGlyphWidth " << id << "_WIDTHS[] = {\n";
  for (const auto& [name, width] : widthByName) out << "    {\"" << name << "\", " << width << "},\n";
  out << "};\n";
  out << "constexpr StandardCodeName " << id << "_ENCODING[] = {\n";
  for (const auto& [code, name] : nameByCode) out << "    {" << code << ", \"" << name << "\"},\n";
  out << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: corvex-afm-tables OUTPUT.cc NAME=FILE.afm ...\n";
    return 2;
  }
  try {
    std::vector<AfmFont> fonts;
    for (int i = 2; i < argc; ++i) {
      std::string argument = argv[i];
      size_t equals = argument.find('=');
      if (equals == std::string::npos) throw std::runtime_error("expected NAME=FILE.afm, got " + argument);
      fonts.push_back(readAfm(argument.substr(0, equals), argument.substr(equals + 1)));
    }
    std::ostringstream out;
    out << "// Generated by corvex-afm-tables from AFM files at build time. Do not edit.\n"
        << "#include \"core/engine/redaction/standard_font_metrics.h\"\n\n"
        << "namespace corvex::engine::redaction::detail {\n\nnamespace {\n\n";
    for (const AfmFont& font : fonts) writeFontTables(out, font);
    out << "}  // namespace\n\n"
        << "const std::array<StandardFontMetrics, " << fonts.size() << "> STANDARD_FONTS = {{\n";
    for (const AfmFont& font : fonts) {
      std::string id = identifierFor(font.standardName);
      out << "    {\"" << font.standardName << "\", " << ascenderOf(font) << ", " << descenderOf(font) << ", " << id << "_WIDTHS, " << id
          << "_ENCODING},\n";
    }
    out << "}};\n\n}  // namespace corvex::engine::redaction::detail\n";
    std::string outputPath = argv[1];
    std::string temporaryPath = outputPath + ".tmp";
    {
      std::ofstream file(temporaryPath, std::ios::binary);
      file << out.str();
      if (!file) throw std::runtime_error("cannot write " + temporaryPath);
    }
    if (std::rename(temporaryPath.c_str(), outputPath.c_str()) != 0) throw std::runtime_error("cannot write " + outputPath);
  } catch (const std::exception& error) {
    std::cerr << "corvex-afm-tables: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
