/*
 * Embeds TrueType and CFF-flavoured OpenType fonts into a QPDF document as Type0 composite fonts
 * with Identity-H encoding, where each shown two-byte code is an original glyph id. EmbeddedFont
 * opens the bytes with HarfBuzz, shapes runs into positioned glyphs and cluster-to-text pairs, and
 * record() marks those glyphs as used and learns the Unicode text of each. object() hands out the
 * Type0 dictionary early so page content can refer to it, and writeSubset() later fills it with a
 * subset program, descriptor, widths and a ToUnicode CMap. DocumentFonts caches fonts by path,
 * remembers paths that could not be read, and finish() must run after all text is recorded so that
 * each subset holds every shown glyph.
 */
#include "core/export/embedded_fonts.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/engine/font_codecs/to_unicode_cmap.h"
#include "core/util/error.h"
#include "core/util/utf8.h"

namespace corvex::exporting {
namespace {

// Lets one unique_ptr type release each kind of HarfBuzz object with its matching destroy call.
struct HbDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
template <typename T>
using HbPtr = std::unique_ptr<T, HbDeleter>;

// The UTF-8 encoder takes a vector, so the view's characters are copied into one first.
std::string utf8Of(std::u32string_view text) { return util::encodeUtf8(std::vector<char32_t>(text.begin(), text.end())); }

// The array reference accepts only a literal of exactly four characters plus its terminator, such
// as "CFF " with its trailing space.
uint32_t tag(const char (&name)[5]) { return HB_TAG(name[0], name[1], name[2], name[3]); }

// Reads a big-endian signed 16-bit value and gives 0 past the end, so a short or empty head table
// yields a zero bounding box.
int16_t readInt16(const std::vector<uint8_t>& table, std::size_t at) {
  if (at + 2 > table.size()) return 0;
  return static_cast<int16_t>((table[at] << 8) | table[at + 1]);
}

// A table the font lacks comes back as an empty vector, which is how the constructor tells CFF
// fonts apart.
std::vector<uint8_t> tableBytes(hb_face_t* face, hb_tag_t tableTag) {
  const HbPtr<hb_blob_t> blob(hb_face_reference_table(face, tableTag));
  unsigned int length = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob.get(), &length));
  return {data, data + length};
}

// A PostScript name usable as a PDF name.
std::string postScriptName(hb_face_t* face) {
  // The buffer size goes in as the capacity and comes back as the name's length, so the loop sees
  // only the bytes that were written.
  char name[128];
  unsigned int size = sizeof name;
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
  std::string clean;
  for (unsigned int i = 0; i < size; ++i) {
    const char c = name[i];
    // Only letters, digits, hyphen and underscore survive, so the result can follow a slash as a
    // PDF name; if none remain, "Font" is used.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') clean.push_back(c);
  }
  return clean.empty() ? "Font" : clean;
}

// Lists the glyph ids marked in `used` in ascending order; the widths array, the ToUnicode map and
// the subset tag are all built from this list.
std::vector<uint32_t> usedGlyphs(const std::vector<bool>& used) {
  std::vector<uint32_t> glyphs;
  for (uint32_t glyph = 0; glyph < used.size(); ++glyph)
    if (used[glyph]) glyphs.push_back(glyph);
  return glyphs;
}

// Reads a CFF INDEX at `at`; returns the offset after it and the first element's bounds.
struct IndexSpan {
  // Byte bounds of element 0, the only one the caller reads.
  std::size_t firstStart = 0;
  std::size_t firstEnd = 0;
  // Offset just after the whole INDEX, where the next structure begins.
  std::size_t end = 0;
};
// An INDEX is a two-byte count, a one-byte offSize and count + 1 offsets, each 1-based from the
// byte before the data; an empty one is just its count.
std::optional<IndexSpan> readIndex(const std::vector<uint8_t>& cff, std::size_t at) {
  if (at + 2 > cff.size()) return std::nullopt;
  const std::size_t count = (cff[at] << 8) | cff[at + 1];
  if (count == 0) return IndexSpan{.firstStart = at + 2, .firstEnd = at + 2, .end = at + 2};
  if (at + 3 > cff.size()) return std::nullopt;
  const std::size_t offSize = cff[at + 2];
  if (offSize < 1 || offSize > 4 || at + 3 + (count + 1) * offSize > cff.size()) return std::nullopt;
  const auto offset = [&](std::size_t i) {
    std::size_t value = 0;
    for (std::size_t k = 0; k < offSize; ++k) value = (value << 8) | cff[at + 3 + i * offSize + k];
    return value;
  };
  // Example: at = 4, count 1, offSize 1 gives base 8, so offsets 1 and 6 make element 0 bytes
  // 9..13 and end 14.
  const std::size_t base = at + 3 + (count + 1) * offSize - 1;
  const IndexSpan span{.firstStart = base + offset(0), .firstEnd = base + offset(1), .end = base + offset(count)};
  if (span.end > cff.size() || span.firstEnd > span.end) return std::nullopt;
  return span;
}

// How a CFF font selects glyphs by CID: a CID-keyed font (its Top DICT begins with ROS) maps CIDs
// through its charset, which the subsetter keeps; a name-keyed one takes CIDs as glyph ids.
enum class CffKeying { ByName, ByIdentityCid, ByOtherCid };

// Header byte 2 is the header size, so the Name INDEX starts there and the Top DICT INDEX follows
// it; only the first font's Top DICT is read.
CffKeying cffKeying(const std::vector<uint8_t>& cff, unsigned int glyphCount) {
  if (cff.size() < 4) return CffKeying::ByName;
  const auto names = readIndex(cff, cff[2]);
  const auto tops = names ? readIndex(cff, names->end) : std::nullopt;
  if (!tops) return CffKeying::ByName;
  // Operands, then operators: ROS (12 30) must come first in a CID font; charset is operator 15.
  bool cidKeyed = false;
  std::optional<std::size_t> charset;
  std::vector<long> operands;
  for (std::size_t i = tops->firstStart; i < tops->firstEnd;) {
    const uint8_t b0 = cff[i];
    // Bytes 0..21 are operators; escape 12 joins the next byte as 1200 + b1, so ROS (12 30)
    // becomes 1230.
    if (b0 <= 21) {
      const int op = b0 == 12 && i + 1 < tops->firstEnd ? 1200 + cff[i + 1] : b0;
      i += b0 == 12 ? 2 : 1;
      if (op == 1230) cidKeyed = true;
      // The charset operand is its offset from the start of the CFF table.
      if (op == 15 && !operands.empty()) charset = static_cast<std::size_t>(operands.back());
      operands.clear();
    } else if (b0 == 28 && i + 2 < tops->firstEnd) {
      operands.push_back(static_cast<int16_t>((cff[i + 1] << 8) | cff[i + 2]));
      i += 3;
    } else if (b0 == 29 && i + 4 < tops->firstEnd) {
      operands.push_back(
          static_cast<int32_t>((uint32_t{cff[i + 1]} << 24) | (uint32_t{cff[i + 2]} << 16) | (uint32_t{cff[i + 3]} << 8) | cff[i + 4]));
      i += 5;
    } else if (b0 == 30) {
      for (++i; i < tops->firstEnd && (cff[i] & 0x0F) != 0x0F && (cff[i] >> 4) != 0x0F; ++i) {
      }
      ++i;
      operands.push_back(0);
    } else if (b0 >= 32 && b0 <= 246) {
      operands.push_back(b0 - 139);
      ++i;
    } else if (b0 >= 247 && b0 <= 250 && i + 1 < tops->firstEnd) {
      operands.push_back((b0 - 247) * 256 + cff[i + 1] + 108);
      i += 2;
    } else if (b0 >= 251 && b0 <= 254 && i + 1 < tops->firstEnd) {
      operands.push_back(-(b0 - 251) * 256 - cff[i + 1] - 108);
      i += 2;
    } else {
      break;
    }
  }
  if (!cidKeyed) return CffKeying::ByName;
  // Identity: glyph g has CID g (format 0 listing 1, 2, …; or ranges continuing from 1).
  if (!charset || *charset >= cff.size()) return CffKeying::ByOtherCid;
  std::size_t at = *charset;
  const uint8_t format = cff[at++];
  // Glyph 0 is not in the charset, so the listing starts at glyph 1, which must have CID 1.
  unsigned int expected = 1;
  while (expected < glyphCount) {
    if (format == 0) {
      if (at + 2 > cff.size() || ((cff[at] << 8) | cff[at + 1]) != static_cast<int>(expected)) return CffKeying::ByOtherCid;
      at += 2;
      ++expected;
    } else if (format == 1 || format == 2) {
      const std::size_t width = format == 1 ? 3 : 4;
      if (at + width > cff.size() || ((cff[at] << 8) | cff[at + 1]) != static_cast<int>(expected)) return CffKeying::ByOtherCid;
      const unsigned int left = format == 1 ? cff[at + 2] : (cff[at + 2] << 8) | cff[at + 3];
      // Example: a format 1 range with first 1 and nLeft 9 covers glyphs 1..10, so the next range
      // must begin at CID 11.
      expected += left + 1;
      at += width;
    } else {
      return CffKeying::ByOtherCid;
    }
  }
  return CffKeying::ByIdentityCid;
}

}  // namespace

// Writes the code as four uppercase hex digits of the id's low 16 bits, e.g. glyph 300 gives
// "012C", the form used for ToUnicode entries.
std::string glyphCode(uint32_t glyph) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", glyph & 0xFFFF);
  return text;
}

struct EmbeddedFont::State {
  QPDF* pdf = nullptr;
  std::string path{};
  // The blob is a read-only view over these bytes; declaring them before `blob` destroys them
  // after it.
  std::vector<uint8_t> bytes{};
  HbPtr<hb_blob_t> blob{};
  HbPtr<hb_face_t> face{};
  HbPtr<hb_font_t> font{};
  double unitsPerEm = 1000;
  double ascender = 0;
  // Stored as a positive depth below the baseline, the negation of the font's value.
  double descender = 0;
  bool cff = false;
  // CID-keyed CFF: the subset renumbers glyphs and its charset maps the CIDs shown (= the
  // original glyph ids) to them; otherwise glyph ids are kept so that shown codes stay valid.
  bool cidKeyed = false;
  std::vector<bool> used{};                 // by glyph id
  std::vector<std::u32string> toUnicode{};  // by glyph id; empty when not shown yet
  // Left uninitialized until object() is called; writeSubset() writes nothing for a font that
  // never got its dictionary.
  QPDFObjectHandle type0{};
};

EmbeddedFont::EmbeddedFont(QPDF& pdf, std::string path, std::vector<uint8_t> bytes) : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.pdf = &pdf;
  s.path = std::move(path);
  s.bytes = std::move(bytes);
  s.blob.reset(hb_blob_create(reinterpret_cast<const char*>(s.bytes.data()), static_cast<unsigned int>(s.bytes.size()),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  s.face.reset(hb_face_create(s.blob.get(), 0));
  // HarfBuzz gives an empty face for bytes it cannot read, so a zero glyph count is the test for a
  // usable font.
  if (hb_face_get_glyph_count(s.face.get()) == 0) throw Error("not a font file: " + s.path);
  const unsigned int upem = hb_face_get_upem(s.face.get());
  s.unitsPerEm = upem;
  s.font.reset(hb_font_create(s.face.get()));
  s.used.resize(hb_face_get_glyph_count(s.face.get()));
  s.toUnicode.resize(s.used.size());
  // Scaling to units per em makes every advance and offset HarfBuzz returns come out in font
  // units.
  hb_font_set_scale(s.font.get(), static_cast<int>(upem), static_cast<int>(upem));
  hb_position_t ascender = 0;
  hb_position_t descender = 0;
  hb_ot_metrics_get_position_with_fallback(s.font.get(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
  hb_ot_metrics_get_position_with_fallback(s.font.get(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
  s.ascender = ascender;
  s.descender = -static_cast<double>(descender);
  const auto cff = tableBytes(s.face.get(), tag("CFF "));
  s.cff = !cff.empty();
  if (s.cff) {
    const auto keying = cffKeying(cff, hb_face_get_glyph_count(s.face.get()));
    // Shown codes are original glyph ids, so a font whose charset maps them to other CIDs could
    // not show the right glyphs.
    if (keying == CffKeying::ByOtherCid) throw Error("the font's CIDs are not its glyph ids: " + s.path);
    s.cidKeyed = keying == CffKeying::ByIdentityCid;
  }
  if (!s.cff && hb_blob_get_length(HbPtr<hb_blob_t>(hb_face_reference_table(s.face.get(), tag("glyf"))).get()) == 0) {
    throw Error("the font has neither TrueType nor CFF outlines: " + s.path);
  }
}

EmbeddedFont::~EmbeddedFont() = default;

const std::string& EmbeddedFont::path() const { return state_->path; }
double EmbeddedFont::unitsPerEm() const { return state_->unitsPerEm; }
double EmbeddedFont::ascender() const { return state_->ascender; }
double EmbeddedFont::descender() const { return state_->descender; }
// Uses only the ascender; e.g. ascender 800, 1000 units per em and size 12 give 9.6.
double EmbeddedFont::heightAtSize(double size) const { return state_->ascender * size / state_->unitsPerEm; }

// A plain cmap lookup without shaping, so a character that only forms part of a sequence may still
// report as not covered.
bool EmbeddedFont::covers(char32_t c) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(state_->font.get(), c, &glyph) != 0;
}

int32_t EmbeddedFont::naturalAdvance(uint32_t glyph) const { return hb_font_get_glyph_h_advance(state_->font.get(), glyph); }

// The whole line goes into the buffer with only [start, end) shaped, so neighbouring text serves
// as shaping context and cluster values are indices into `line`.
ShapedRun EmbeddedFont::shapeRun(std::u32string_view line, std::size_t start, std::size_t end, TextDirection direction,
                                 uint32_t script) const {
  ShapedRun run;
  if (start >= end) return run;
  const HbPtr<hb_buffer_t> buffer(hb_buffer_create());
  hb_buffer_add_utf32(buffer.get(), reinterpret_cast<const uint32_t*>(line.data()), static_cast<int>(line.size()),
                      static_cast<unsigned int>(start), static_cast<int>(end - start));
  const bool rtl = direction == TextDirection::RightToLeft;
  hb_buffer_set_direction(buffer.get(), rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer.get(), static_cast<hb_script_t>(script));
  hb_buffer_set_language(buffer.get(), hb_language_get_default());
  hb_shape(state_->font.get(), buffer.get(), nullptr, 0);
  unsigned int count = 0;
  const auto* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const auto* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  // Clusters are monotonic (ascending in a left-to-right run, descending in a right-to-left
  // one), so a cluster's glyphs are adjacent and its characters end where the next cluster in
  // reading order begins.
  for (unsigned int i = 0; i < count;) {
    unsigned int j = i;
    while (j < count && infos[j].cluster == infos[i].cluster) ++j;
    const std::size_t cluster = infos[i].cluster;
    // Example: left-to-right clusters 0, 0, 2 with end 4 give the first cluster characters 0..1
    // and the last 2..3; right-to-left takes the previous glyph's larger cluster instead.
    const std::size_t clusterEnd = rtl ? (i > 0 ? infos[i - 1].cluster : end) : (j < count ? infos[j].cluster : end);
    // `plain` turns false as soon as any cluster holds more than one glyph.
    if (j - i != 1) run.plain = false;
    std::u32string characters(line.substr(cluster, clusterEnd - cluster));
    // Readers put right-to-left glyphs, written in visual order, back into reading order by
    // reversing them with their characters; a ligature's characters are stored reversed so
    // that they come out in reading order too.
    if (rtl) std::ranges::reverse(characters);
    // The glyph first in reading order stands for the cluster: the rightmost one in a
    // right-to-left run.
    run.clusters.emplace_back(infos[rtl ? j - 1 : i].codepoint, std::move(characters));
    i = j;
  }
  for (unsigned int i = 0; i < count; ++i) {
    // Characters the font lacks have no glyph in the output.
    if (infos[i].codepoint == 0) continue;
    run.glyphs.push_back({.glyph = infos[i].codepoint,
                          .advance = positions[i].x_advance,
                          .xOffset = positions[i].x_offset,
                          .yOffset = positions[i].y_offset});
    // Width sums the advances of kept glyphs only, in font units.
    run.width += positions[i].x_advance;
  }
  return run;
}

// The first text seen for a glyph is kept; a later different text, e.g. the same glyph reached
// from "fi" and from "ﬁ", makes the result false without replacing it.
bool EmbeddedFont::record(const ShapedRun& run) {
  auto& s = *state_;
  bool consistent = true;
  for (const auto& glyph : run.glyphs) {
    if (glyph.glyph < s.used.size()) s.used[glyph.glyph] = true;
  }
  for (const auto& [glyph, characters] : run.clusters) {
    if (glyph == 0 || glyph >= s.toUnicode.size()) continue;
    auto& known = s.toUnicode[glyph];
    if (known.empty()) {
      known = characters;
    } else if (known != characters) {
      consistent = false;
    }
  }
  return consistent;
}

QPDFObjectHandle EmbeddedFont::object() {
  auto& s = *state_;
  // Created once as an indirect object with only its fixed keys; writeSubset() adds BaseFont,
  // DescendantFonts and ToUnicode.
  if (s.type0.isInitialized()) return s.type0;
  auto font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type0"));
  font.replaceKey("/Encoding", QPDFObjectHandle::newName("/Identity-H"));
  s.type0 = s.pdf->makeIndirectObject(font);
  return s.type0;
}

bool EmbeddedFont::writeSubset() {
  auto& s = *state_;
  if (!s.type0.isInitialized()) return true;
  auto& pdf = *s.pdf;
  // A shown code is the original glyph id: TrueType and name-keyed CFF subsets keep glyph ids
  // (CIDToGIDMap Identity; such CFF fonts take CIDs as glyph ids), a CID-keyed CFF subset maps
  // the CIDs through its charset.
  const HbPtr<hb_subset_input_t> input(hb_subset_input_create_or_fail());
  if (!input) throw Error("font subsetting is unavailable");
  auto* glyphs = hb_subset_input_glyph_set(input.get());
  // Glyph 0 is always kept as the font's fallback glyph.
  hb_set_add(glyphs, 0);
  const auto shown = usedGlyphs(s.used);
  for (const auto glyph : shown) hb_set_add(glyphs, glyph);
  // Glyph ids are kept unless the font is CID-keyed, whose charset maps the shown CIDs to the
  // renumbered glyphs.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING | (s.cidKeyed ? 0U : unsigned{HB_SUBSET_FLAGS_RETAIN_GIDS}));
  auto* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  // Shaping is already applied to the shown positions, so layout, kerning and vertical tables are
  // left out of the subset.
  for (const auto* name : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "vhea", "vmtx", "VORG", "DSIG"}) {
    hb_set_add(dropped, HB_TAG(name[0], name[1], name[2], name[3]));
  }
  // A font the subsetter refuses is embedded whole: the shown codes are its glyph ids all the same.
  const HbPtr<hb_face_t> subset(hb_subset_or_fail(s.face.get(), input.get()));
  std::string program(s.bytes.begin(), s.bytes.end());
  if (subset) {
    const HbPtr<hb_blob_t> subsetBlob(hb_face_reference_blob(subset.get()));
    unsigned int length = 0;
    const char* data = hb_blob_get_data(subsetBlob.get(), &length);
    program.assign(data, length);
  }

  // A subset tag from the glyphs it holds.
  uint64_t hash = 1469598103934665603ULL;
  for (const auto glyph : shown) hash = (hash ^ glyph) * 1099511628211ULL;
  for (const char c : s.path) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  std::string baseName;
  for (int i = 0; subset && i < 6; ++i, hash /= 26) baseName.push_back(static_cast<char>('A' + hash % 26));
  baseName += (subset ? "+" : "") + postScriptName(s.face.get());

  // PDF glyph space has 1000 units per em; e.g. a 2048-unit font scales by about 0.488.
  const double scale = 1000.0 / s.unitsPerEm;
  const auto head = tableBytes(s.face.get(), tag("head"));
  auto fontFile = QPDFObjectHandle::newStream(&pdf, program);
  // A CFF program is embedded as OpenType under FontFile3; a TrueType one goes under FontFile2
  // with its uncompressed length in Length1.
  if (s.cff) {
    fontFile.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/OpenType"));
  } else {
    fontFile.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(program.size())));
  }
  auto descriptor = QPDFObjectHandle::newDictionary();
  descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
  descriptor.replaceKey("/FontName", QPDFObjectHandle::newName("/" + baseName));
  // Flag value 4 marks the font as symbolic.
  descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(4));
  // Offsets 36..42 of head hold xMin, yMin, xMax and yMax.
  descriptor.replaceKey("/FontBBox", QPDFObjectHandle::newFromRectangle({readInt16(head, 36) * scale, readInt16(head, 38) * scale,
                                                                         readInt16(head, 40) * scale, readInt16(head, 42) * scale}));
  descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(0));
  descriptor.replaceKey("/Ascent", QPDFObjectHandle::newReal(s.ascender * scale, 1));
  descriptor.replaceKey("/Descent", QPDFObjectHandle::newReal(-s.descender * scale, 1));
  descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newReal(s.ascender * scale, 1));
  descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
  descriptor.replaceKey(s.cff ? "/FontFile3" : "/FontFile2", fontFile);

  // One "glyph [width]" pair per shown glyph; with DW 0, any glyph not listed has zero width.
  auto widths = QPDFObjectHandle::newArray();
  for (const auto glyph : shown) {
    auto one = QPDFObjectHandle::newArray();
    one.appendItem(QPDFObjectHandle::newReal(hb_font_get_glyph_h_advance(s.font.get(), glyph) * scale, 2));
    widths.appendItem(QPDFObjectHandle::newInteger(glyph));
    widths.appendItem(one);
  }
  auto systemInfo = QPDFObjectHandle::newDictionary();
  systemInfo.replaceKey("/Registry", QPDFObjectHandle::newString("Adobe"));
  systemInfo.replaceKey("/Ordering", QPDFObjectHandle::newString("Identity"));
  systemInfo.replaceKey("/Supplement", QPDFObjectHandle::newInteger(0));
  auto cidFont = QPDFObjectHandle::newDictionary();
  cidFont.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  cidFont.replaceKey("/Subtype", QPDFObjectHandle::newName(s.cff ? "/CIDFontType0" : "/CIDFontType2"));
  cidFont.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + baseName));
  cidFont.replaceKey("/CIDSystemInfo", systemInfo);
  cidFont.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
  cidFont.replaceKey("/DW", QPDFObjectHandle::newInteger(0));
  cidFont.replaceKey("/W", widths);
  // TrueType CIDs equal glyph ids in the retained-id subset; CFF fonts resolve CIDs themselves.
  if (!s.cff) cidFont.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));

  // Two-byte codes map only glyphs whose text record() learned; the others get no entry.
  engine::ParsedToUnicodeMap map;
  map.recordCodeLength(2);
  for (const auto glyph : shown) {
    if (!s.toUnicode[glyph].empty()) map.addMapping(glyphCode(glyph), utf8Of(s.toUnicode[glyph]));
  }
  s.type0.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + baseName));
  auto descendants = QPDFObjectHandle::newArray();
  descendants.appendItem(pdf.makeIndirectObject(cidFont));
  s.type0.replaceKey("/DescendantFonts", descendants);
  s.type0.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, engine::writeToUnicodeCMap(map)));
  // False means the subsetter refused and the whole font was embedded.
  return subset != nullptr;
}

// Only fonts actually written count, since an unrequested CFF font produces no FontFile3.
bool EmbeddedFont::embedsOpenType() const { return state_->cff && state_->type0.isInitialized(); }

DocumentFonts::DocumentFonts(QPDF& pdf, FontFileReader reader, std::vector<std::string>& warnings)
    : pdf_(&pdf), reader_(std::move(reader)), warnings_(&warnings) {}

DocumentFonts::~DocumentFonts() = default;

// Unreadable paths are cached as missing, so the reader runs at most once for them; a file that is
// not a usable font throws from the constructor and is cached neither way.
EmbeddedFont* DocumentFonts::load(const std::string& path) {
  if (const auto found = loaded_.find(path); found != loaded_.end()) return found->second.get();
  if (missing_.contains(path) || !reader_) return nullptr;
  auto bytes = reader_(path);
  if (!bytes) {
    missing_.insert(path);
    return nullptr;
  }
  auto font = std::make_unique<EmbeddedFont>(*pdf_, path, std::move(*bytes));
  return loaded_.emplace(path, std::move(font)).first->second.get();
}

void DocumentFonts::warn(std::string warning) { warnings_->push_back(std::move(warning)); }

// Must run after every run has been recorded: fonts are subset from the glyphs marked so far.
void DocumentFonts::finish() {
  for (auto& [path, font] : loaded_) {
    if (!font->writeSubset()) warn("The font " + path + " could not be subset; it is embedded whole.");
  }
}

// An OpenType FontFile3 needs PDF 1.6; an empty string means no minimum is imposed.
std::string DocumentFonts::minimumPdfVersion() const {
  const bool openType = std::ranges::any_of(loaded_, [](const auto& entry) { return entry.second->embedsOpenType(); });
  return openType ? "1.6" : "";
}

}  // namespace corvex::exporting
