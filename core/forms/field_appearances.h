#pragma once

// Appearance streams for form fields, so that every reader shows a field's value as the form
// asks: text fields (single line, multiline with wrapping, comb, alignment /Q, font size 0 =
// auto, password fields masked), choice fields (a dropdown shows its selection, a list box its
// visible options with the selection highlighted), checkboxes and radio buttons (on and off
// states), with the widget's border and background (/MK). Text is set in standard Helvetica
// where it can be encoded and in the font list's font for its script otherwise
// (AppearanceFonts, implemented by the export over its embedded fonts).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms/form_fields.h"

namespace corvex::forms {

// Resource name ("/F1") of a font object in the appearance stream being built.
using FontNamer = std::function<std::string(QPDFObjectHandle font)>;

// One line of text laid out in the fonts that can show it.
class AppearanceText {
 public:
  virtual ~AppearanceText() = default;
  // Advance width at `size`, in points.
  virtual double widthAt(double size) const = 0;
  // Operators BT … ET that show the line at `size` with its baseline starting at (x, y); the
  // fill colour is set by the caller before.
  virtual std::string show(double size, double x, double y, const FontNamer& fontName) const = 0;
};

// The fonts appearances are written with.
class AppearanceFonts {
 public:
  virtual ~AppearanceFonts() = default;
  // Lays out one line (no line feeds). Throws corvex::Error when no font can show it.
  virtual std::unique_ptr<AppearanceText> layOut(std::string_view utf8Line) = 0;
  // Ascent and descent (positive) per point of size, for placing baselines.
  virtual double ascent() const { return 0.718; }
  virtual double descent() const { return 0.207; }
};

struct AppearanceOutcome {
  int generated = 0;                    // widgets given a new normal appearance
  std::vector<std::string> warnings{};  // one per field that could not be given one
  bool complete = true;                 // every field asked for got its appearances
};

// Gives the fields' widgets new normal appearances from their current values and flags.
AppearanceOutcome regenerateFieldAppearances(QPDF& pdf, AppearanceFonts& fonts, const std::vector<FormField>& fields);

// The save-time rule: when the form says NeedAppearances, every field is regenerated and the flag
// is removed once all succeeded (kept otherwise, so readers still build what is missing);
// otherwise only the fields in `changed` and the widgets without a normal appearance are.
AppearanceOutcome generateAppearancesWhereNeeded(QPDF& pdf, AppearanceFonts& fonts, const std::set<QPDFObjGen>& changed);

}  // namespace corvex::forms
