#pragma once

// Filling and flattening a whole document's form outside the editor (the command line's
// `corvex forms fill` and `corvex forms flatten`): values imported as the editor imports them,
// appearances written with the export's fonts (every script, password fields masked), and
// optionally the fields flattened into the pages.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fonts/font_manifest.h"
#include "core/forms/field_values.h"

namespace corvex::exporting {

inline constexpr std::string_view XFA_FLATTEN_REFUSED =
    "This document's form is an XFA form, which only the editor can flatten (it renders the XFA pages); nothing was written.";

struct FormFillResult {
  std::vector<uint8_t> pdf{};
  forms::ImportOutcome imported{};
  std::vector<std::string> warnings{};
  nlohmann::json flattenReport{};  // null unless flattened
};

// `values` null fills nothing; its keys are applied in their order. Throws corvex::Error with the reason when the document cannot be
// read, the values are not an object, the form cannot be listed or flattened, and
// XFA_FLATTEN_REFUSED for flattening an XFA form.
FormFillResult fillFormDocument(std::span<const uint8_t> bytes, const nlohmann::ordered_json& values, bool flatten,
                                fonts::FontFileReader fontFiles);

}  // namespace corvex::exporting
