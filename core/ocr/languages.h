#pragma once

// The recognition languages: which are installed, how a language tag (BCP-47, "de-CH") or a list
// of the engine's own codes ("eng+deu") names them, and the default for this user.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::ocr {

struct OcrLanguage {
  std::string code{};  // the engine's code: "eng", "chi_sim"
  std::string tag{};   // BCP-47: "en", "zh-Hans"
  std::string name{};  // in English: "English", "Chinese (Simplified)"
};

// The folder the engine reads its data from: TESSDATA_PREFIX (the folder itself, or its "tessdata"
// folder when only that holds data), else Debian's tessdata folder.
std::string recognitionDataFolder();

// The languages whose data are installed (the script and orientation data left out), by code.
std::vector<OcrLanguage> installedLanguages();

// Whether `text` is well-formed as a BCP-47 language tag (syntax only).
bool isLanguageTag(std::string_view text);

// The engine's language list for a request:
// - nothing → `defaultLanguages()`;
// - a list of installed engine codes joined by "+" ("eng+deu") → itself;
// - a language tag → the installed language it names (the primary subtag, then the script or
//   region for Chinese), e.g. "de-CH" → "deu", "zh-TW" → "chi_tra".
// Throws corvex::Error "Invalid language: <text>" when `text` is neither a tag nor a code list, and
// "Failed to create OCR engine: no recognition data is installed for <text>" when the language
// is not installed.
std::string engineLanguagesFor(const std::optional<std::string>& request);

// The user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) when its data are installed, else "eng".
std::string defaultLanguages();

}  // namespace corvex::ocr
