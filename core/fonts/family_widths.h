#pragma once

// Widths of text set in the editor's font files by family name, the way the page measures text in
// a CSS family: the family's regular face (generic names mapped as the font list maps them, a
// name that contains a family key in that family, anything else in helvetica), shaped with
// HarfBuzz without kerning (PDF text is placed by advance widths). Used where a document's own
// font gives no widths.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/fonts/font_manifest.h"

namespace corvex::fonts {

// The font list's family for a family name as text styles report it ("sans-serif",
// "TimesNewRomanPSMT", "Lato"); helvetica when nothing matches.
std::string_view measuringFamilyFor(std::string_view family);

class FamilyWidths {
 public:
  explicit FamilyWidths(FontFileReader files);
  ~FamilyWidths();
  FamilyWidths(const FamilyWidths&) = delete;
  FamilyWidths& operator=(const FamilyWidths&) = delete;

  // The advance width of the UTF-8 text at `size` (in the size's units), or nullopt when the
  // family's file cannot be read or shows a character without a glyph. Files are read once per
  // measurer; widths are kept per (family, size, text).
  std::optional<double> measure(std::string_view family, double size, std::string_view utf8);

 private:
  struct Face;
  struct FaceRelease {
    void operator()(Face* face) const;
  };
  Face* faceFor(std::string_view key);

  FontFileReader files_;
  std::map<std::string, std::unique_ptr<Face, FaceRelease>, std::less<>> faces_{};
  std::map<std::tuple<std::string, double, std::string>, std::optional<double>, std::less<>> widths_{};
};

}  // namespace corvex::fonts
