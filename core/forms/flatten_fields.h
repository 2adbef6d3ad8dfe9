#pragma once

// Flattening: every form field's appearance becomes page content and the field is removed, so
// the values stay as readers showed them but can no longer be changed. Annotations that are not
// widgets (comments, links, markups) are left as they are.

#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

#include "core/forms/field_appearances.h"

namespace corvex::forms {

inline constexpr std::string_view NO_USABLE_FIELDS_MESSAGE =
    "Flatten requested but no usable AcroForm fields were available after widget repair.";
inline constexpr std::string_view NOTHING_TO_FLATTEN_WARNING =
    "Flatten requested but no AcroForm fields or widget annotations were present.";

struct FlattenSummary {
  int flattenedFieldCount = 0;
  int widgetCount = 0;
  std::vector<std::string> warnings{};  // "Recovered N top-level AcroForm field entries …", nothing to flatten
  std::vector<std::string> log{};       // repair log lines
};

// Lists the fields (repairing from widgets with the label "flatten preflight" when there are none
// but widgets exist), regenerates every field's appearance with `fonts`, then draws each widget's
// appearance (its /AS state for buttons) into its page's content where the widget was, removes
// the widgets from the pages' /Annots and the fields from the form (the AcroForm dictionary goes
// when no field is left). Throws corvex::Error NO_USABLE_FIELDS_MESSAGE when widgets exist but no
// field can be found, and the reason of any other failure.
FlattenSummary flattenFormFields(QPDF& pdf, AppearanceFonts& fonts);

}  // namespace corvex::forms
