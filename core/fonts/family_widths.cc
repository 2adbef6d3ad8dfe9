/*
 * Measures the advance width of UTF-8 text in the editor's font files. measuringFamilyFor maps any
 * family name to a font-list key. faceFor loads that family's regular file once as a HarfBuzz face
 * and font. measure shapes the text with kerning off and sums the glyph advances. Faces and widths
 * are cached for the life of the FamilyWidths, failures included, so a missing file or an
 * unmeasurable text is worked out only once.
 */
#include "core/fonts/family_widths.h"

#include <hb.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace corvex::fonts {
namespace {

// Deleters that let unique_ptr release each HarfBuzz object with its own destroy call.
struct BlobRelease {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct HbFaceRelease {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct FontRelease {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferRelease {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// Keeps ASCII letters and digits, lower-cased, so "Times New Roman PS" becomes "timesnewromanps"
// and can be searched for family keys.
std::string lettersAndDigits(std::string_view name) {
  std::string result;
  for (const char c : name)
    if (std::isalnum(static_cast<unsigned char>(c))) result.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return result;
}

}  // namespace

// Members are declared in order of dependence: bytes, the blob over them, the face over the blob,
// then the font over the face. Destruction runs in reverse, so nothing is freed before what reads
// it.
struct FamilyWidths::Face {
  std::vector<uint8_t> bytes;
  std::unique_ptr<hb_blob_t, BlobRelease> blob;
  std::unique_ptr<hb_face_t, HbFaceRelease> face;
  std::unique_ptr<hb_font_t, FontRelease> font;
  unsigned unitsPerEm = 1000;
};

std::string_view measuringFamilyFor(std::string_view family) {
  // An exact key after familyKey wins: "Lato" gives "lato" and "serif" gives "timesnewroman".
  if (const auto* known = findFontFamily(familyKey(family))) return known->key;
  const auto name = lettersAndDigits(family);
  // Checked before the manifest search: "TimesNewRomanPSMT" becomes "timesnewromanpsmt", which
  // contains "times".
  if (name.find("times") != std::string::npos) return "timesnewroman";
  // Longer keys first, so "dejavusans" is not taken for a name that only contains "arial".
  const FontFamily* best = nullptr;
  for (const auto& candidate : FONT_MANIFEST)
    if (name.find(candidate.key) != std::string::npos && (!best || candidate.key.size() > best->key.size())) best = &candidate;
  return best ? best->key : "helvetica";
}

void FamilyWidths::FaceRelease::operator()(Face* face) const { std::default_delete<Face>()(face); }

FamilyWidths::FamilyWidths(FontFileReader files) : files_(std::move(files)) {}
FamilyWidths::~FamilyWidths() = default;

// A null entry is cached as well. A family with no manifest entry, no reader, no file or a file
// with no glyphs is therefore never read again, and measure gets null for it every time.
FamilyWidths::Face* FamilyWidths::faceFor(std::string_view key) {
  if (const auto found = faces_.find(key); found != faces_.end()) return found->second.get();
  std::unique_ptr<Face, FaceRelease> face;
  const auto* family = findFontFamily(key);
  if (family && files_) {
    if (auto bytes = files_(fontFilePath(family->key, FontVariant::Regular, family->format))) {
      face.reset(std::make_unique<Face>().release());
      face->bytes = std::move(*bytes);
      // In read-only mode the blob points into face->bytes without copying, so the bytes must live
      // in the Face as long as the blob does.
      face->blob.reset(hb_blob_create(reinterpret_cast<const char*>(face->bytes.data()), static_cast<unsigned>(face->bytes.size()),
                                      HB_MEMORY_MODE_READONLY, nullptr, nullptr));
      face->face.reset(hb_face_create(face->blob.get(), 0));
      // At least 1, so the division in measure never divides by zero when the face reports 0 units
      // per em.
      face->unitsPerEm = std::max(1u, hb_face_get_upem(face->face.get()));
      face->font.reset(hb_font_create(face->face.get()));
      // A face with no glyphs, such as one built from bytes HarfBuzz cannot parse, is dropped, so
      // a null entry is what gets cached.
      if (hb_face_get_glyph_count(face->face.get()) == 0) face.reset();
    }
  }
  auto* result = face.get();
  // faces_ compares with std::less<>, which lets find take the string_view key while entries store
  // their own string.
  faces_.emplace(std::string(key), std::move(face));
  return result;
}

std::optional<double> FamilyWidths::measure(std::string_view family, double size, std::string_view utf8) {
  // Empty text is 0 wide and skips the family lookup and the cache.
  if (utf8.empty()) return 0.0;
  const auto key = measuringFamilyFor(family);
  // The key uses the mapped family, so "Arial" and "arial" share cache entries.
  auto cacheKey = std::make_tuple(std::string(key), size, std::string(utf8));
  if (const auto found = widths_.find(cacheKey); found != widths_.end()) return found->second;
  std::optional<double> width;
  if (auto* face = faceFor(key)) {
    std::unique_ptr<hb_buffer_t, BufferRelease> buffer(hb_buffer_create());
    hb_buffer_add_utf8(buffer.get(), utf8.data(), static_cast<int>(utf8.size()), 0, static_cast<int>(utf8.size()));
    // Lets HarfBuzz pick script, direction and language from the text itself.
    hb_buffer_guess_segment_properties(buffer.get());
    // Text in a PDF is placed by advance widths alone: shaped for ligatures and marks, not kerned.
    hb_feature_t noKerning{};
    hb_feature_from_string("-kern", -1, &noKerning);
    hb_shape(face->font.get(), buffer.get(), &noKerning, 1);
    unsigned count = 0;
    const auto* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const auto* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    double units = 0;
    bool complete = true;
    for (unsigned i = 0; i < count; ++i) {
      // Glyph 0 after shaping is .notdef, a character the font lacks. A single such glyph makes
      // the whole width nullopt rather than a partial sum.
      complete = complete && infos[i].codepoint != 0;
      units += positions[i].x_advance;
    }
    // Converts font units to the size's units: 1100 units at 1000 per em and size 12 give 1100 /
    // 1000 × 12 = 13.2.
    if (complete) width = units / face->unitsPerEm * size;
  }
  // A nullopt is cached too, so a failing text is not shaped again.
  widths_.emplace(std::move(cacheKey), width);
  return width;
}

}  // namespace corvex::fonts
