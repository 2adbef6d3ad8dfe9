/*
 * Turns language requests and locale settings into the recognition engine's language codes.
 * recognitionDataFolder chooses the data folder, and installedCodes lists the data files found
 * there. engineLanguagesFor accepts either a '+'-joined list of installed codes or a language tag.
 * It checks a tag's shape with isLanguageTag and resolves it through codesForTag against the
 * installed codes. Blank requests fall to defaultLanguages, which walks the locale variables and
 * finally answers "eng". installedLanguages pairs each installed code with its tag and name from
 * KNOWN_LANGUAGES, or with the code itself when the code is unknown.
 */
#include "core/ocr/languages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/util/error.h"

namespace corvex::ocr {
namespace {

namespace fs = std::filesystem;

// defaultLanguages returns this last, without checking that its data is installed.
const std::string DEFAULT_LANGUAGE = "eng";
// Used only when TESSDATA_PREFIX is unset or empty.
const fs::path DEBIAN_DATA_FOLDER = "/usr/share/tesseract-ocr/5/tessdata";
constexpr std::string_view DATA_SUFFIX = ".traineddata";

struct KnownLanguage {
  std::string_view code;
  std::string_view tag;
  std::string_view name;
};

// The engine's codes for the languages Debian packages data for. When several codes share a
// primary language subtag, the first installed one answers a tag that names only that subtag.
constexpr std::array KNOWN_LANGUAGES = {
    KnownLanguage{"afr", "af", "Afrikaans"},
    KnownLanguage{"amh", "am", "Amharic"},
    KnownLanguage{"ara", "ar", "Arabic"},
    KnownLanguage{"aze", "az", "Azerbaijani"},
    KnownLanguage{"bel", "be", "Belarusian"},
    KnownLanguage{"ben", "bn", "Bengali"},
    KnownLanguage{"bos", "bs", "Bosnian"},
    KnownLanguage{"bul", "bg", "Bulgarian"},
    KnownLanguage{"cat", "ca", "Catalan"},
    KnownLanguage{"ces", "cs", "Czech"},
    KnownLanguage{"chi_sim", "zh-Hans", "Chinese (Simplified)"},
    KnownLanguage{"chi_tra", "zh-Hant", "Chinese (Traditional)"},
    KnownLanguage{"chi_sim_vert", "zh-Hans", "Chinese (Simplified, vertical)"},
    KnownLanguage{"chi_tra_vert", "zh-Hant", "Chinese (Traditional, vertical)"},
    KnownLanguage{"cym", "cy", "Welsh"},
    KnownLanguage{"dan", "da", "Danish"},
    KnownLanguage{"deu", "de", "German"},
    KnownLanguage{"ell", "el", "Greek"},
    KnownLanguage{"eng", "en", "English"},
    KnownLanguage{"epo", "eo", "Esperanto"},
    KnownLanguage{"est", "et", "Estonian"},
    KnownLanguage{"eus", "eu", "Basque"},
    KnownLanguage{"fas", "fa", "Persian"},
    KnownLanguage{"fin", "fi", "Finnish"},
    KnownLanguage{"fra", "fr", "French"},
    KnownLanguage{"gle", "ga", "Irish"},
    KnownLanguage{"glg", "gl", "Galician"},
    KnownLanguage{"grc", "grc", "Ancient Greek"},
    KnownLanguage{"heb", "he", "Hebrew"},
    KnownLanguage{"hin", "hi", "Hindi"},
    KnownLanguage{"hrv", "hr", "Croatian"},
    KnownLanguage{"hun", "hu", "Hungarian"},
    KnownLanguage{"hye", "hy", "Armenian"},
    KnownLanguage{"ind", "id", "Indonesian"},
    KnownLanguage{"isl", "is", "Icelandic"},
    KnownLanguage{"ita", "it", "Italian"},
    KnownLanguage{"jpn", "ja", "Japanese"},
    KnownLanguage{"jpn_vert", "ja", "Japanese (vertical)"},
    KnownLanguage{"kat", "ka", "Georgian"},
    KnownLanguage{"kaz", "kk", "Kazakh"},
    KnownLanguage{"kor", "ko", "Korean"},
    KnownLanguage{"kor_vert", "ko", "Korean (vertical)"},
    KnownLanguage{"lat", "la", "Latin"},
    KnownLanguage{"lav", "lv", "Latvian"},
    KnownLanguage{"lit", "lt", "Lithuanian"},
    KnownLanguage{"mkd", "mk", "Macedonian"},
    KnownLanguage{"msa", "ms", "Malay"},
    KnownLanguage{"nld", "nl", "Dutch"},
    KnownLanguage{"nor", "no", "Norwegian"},
    KnownLanguage{"pol", "pl", "Polish"},
    KnownLanguage{"por", "pt", "Portuguese"},
    KnownLanguage{"ron", "ro", "Romanian"},
    KnownLanguage{"rus", "ru", "Russian"},
    KnownLanguage{"slk", "sk", "Slovak"},
    KnownLanguage{"slv", "sl", "Slovenian"},
    KnownLanguage{"spa", "es", "Spanish"},
    KnownLanguage{"sqi", "sq", "Albanian"},
    KnownLanguage{"srp", "sr", "Serbian"},
    KnownLanguage{"srp_latn", "sr-Latn", "Serbian (Latin)"},
    KnownLanguage{"swe", "sv", "Swedish"},
    KnownLanguage{"tam", "ta", "Tamil"},
    KnownLanguage{"tha", "th", "Thai"},
    KnownLanguage{"tur", "tr", "Turkish"},
    KnownLanguage{"ukr", "uk", "Ukrainian"},
    KnownLanguage{"urd", "ur", "Urdu"},
    KnownLanguage{"vie", "vi", "Vietnamese"},
};

// Each char passes through unsigned char, so tolower gets a valid argument for bytes above 127.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Keeps empty parts: "a++b" gives {"a", "", "b"} and "" gives {""}. So there is always at least
// one part, which codesForTag's front() needs, and isCodeList can reject empty codes.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool allOf(std::string_view text, int (*test)(int)) {
  return std::ranges::all_of(text, [test](unsigned char c) { return test(c) != 0; });
}

// Both bounds are inclusive.
bool hasLength(std::string_view text, std::size_t low, std::size_t high) { return text.size() >= low && text.size() <= high; }
bool isAlpha(std::string_view s, std::size_t low, std::size_t high) { return hasLength(s, low, high) && allOf(s, std::isalpha); }
bool isDigits(std::string_view s, std::size_t count) { return s.size() == count && allOf(s, std::isdigit); }
bool isAlnum(std::string_view s, std::size_t low, std::size_t high) { return hasLength(s, low, high) && allOf(s, std::isalnum); }

// An unreadable or missing folder is swallowed through the error_code and gives an empty list. The
// sort makes installedLanguages list codes alphabetically.
std::vector<std::string> installedCodes() {
  std::vector<std::string> codes;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(recognitionDataFolder(), error)) {
    const auto name = entry.path().filename().string();
    if (!name.ends_with(DATA_SUFFIX)) continue;
    auto code = name.substr(0, name.size() - DATA_SUFFIX.size());
    // "osd" and "equ" data are not offered as languages.
    if (code.empty() || code == "osd" || code == "equ") continue;
    codes.push_back(std::move(code));
  }
  std::ranges::sort(codes);
  return codes;
}

bool isInstalled(const std::vector<std::string>& installed, std::string_view code) {
  return std::ranges::find(installed, code) != installed.end();
}

// The engine codes a tag names, in order of preference.
std::vector<std::string> codesForTag(std::string_view tag) {
  // The tag is lowercased, so "ZH-tw" and "zh-TW" resolve alike.
  const auto subtags = split(lowered(tag), '-');
  const auto& primary = subtags.front();
  std::vector<std::string> codes;
  if (primary == "zh") {
    // An explicit script decides; otherwise the regions that write traditional characters.
    const auto has = [&](std::string_view s) { return std::ranges::find(subtags, s) != subtags.end(); };
    // "zh-TW" gives traditional. "zh-Hans-TW" gives simplified, because an explicit script wins. A
    // bare "zh" gives simplified.
    const bool traditional = has("hant") || (!has("hans") && (has("tw") || has("hk") || has("mo")));
    return traditional ? std::vector<std::string>{"chi_tra", "chi_tra_vert"} : std::vector<std::string>{"chi_sim", "chi_sim_vert"};
  }
  // "sr-Latn-RS" tries srp_latn first, then srp from the loop below.
  if (primary == "sr" && subtags.size() > 1 && subtags[1] == "latn") codes.emplace_back("srp_latn");
  // Both Norwegian written forms resolve to the table's "no" entry, that is "nor".
  const std::string_view wanted = primary == "nb" || primary == "nn" ? "no" : std::string_view(primary);
  for (const auto& known : KNOWN_LANGUAGES) {
    const auto knownPrimary = known.tag.substr(0, known.tag.find('-'));
    // Either a tag's primary subtag or a code matches, in table order: "ja" gives jpn and then
    // jpn_vert, and "deu" gives deu.
    if (knownPrimary == wanted || known.code == wanted) codes.emplace_back(known.code);
  }
  // With nothing matched, "xyz" is tried as a code itself.
  if (codes.empty()) codes.emplace_back(primary);  // a three-letter subtag may be the engine's own code
  return codes;
}

std::optional<std::string> installedCodeForTag(std::string_view tag, const std::vector<std::string>& installed) {
  for (const auto& code : codesForTag(tag))
    if (isInstalled(installed, code)) return code;
  return std::nullopt;
}

// Non-empty parts of lowercase letters, digits and '_' joined by '+': "eng+chi_sim" passes, while
// "Eng" and "eng+" do not.
bool isCodeList(std::string_view text) {
  if (text.empty()) return false;
  for (const auto& code : split(text, '+')) {
    if (code.empty() || !std::ranges::all_of(code, [](unsigned char c) { return std::islower(c) || std::isdigit(c) || c == '_'; }))
      return false;
  }
  return true;
}

// "de_DE.UTF-8@euro" → "de-DE"; the C locale names no language.
std::optional<std::string> tagOfLocale(std::string_view locale) {
  // With neither '.' nor '@', npos keeps the whole name.
  const auto end = locale.find_first_of(".@");
  std::string tag(locale.substr(0, end));
  if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
  std::ranges::replace(tag, '_', '-');
  if (!isLanguageTag(tag)) return std::nullopt;
  return tag;
}

}  // namespace

// A prefix folder that directly holds data files is used as is. Otherwise its tessdata subfolder
// is used: "/opt/ocr" with no data files gives "/opt/ocr/tessdata". An unreadable prefix also ends
// at the subfolder.
std::string recognitionDataFolder() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  if (!prefix || !*prefix) return DEBIAN_DATA_FOLDER.string();
  const fs::path base(prefix);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(base, error))
    if (entry.path().extension() == DATA_SUFFIX) return base.string();
  return (base / "tessdata").string();
}

std::vector<OcrLanguage> installedLanguages() {
  std::vector<OcrLanguage> languages;
  for (const auto& code : installedCodes()) {
    // Codes missing from the table use the code as both tag and name.
    const auto known = std::ranges::find(KNOWN_LANGUAGES, std::string_view(code), &KnownLanguage::code);
    if (known == KNOWN_LANGUAGES.end())
      languages.push_back({.code = code, .tag = code, .name = code});
    else
      languages.push_back({.code = code, .tag = std::string(known->tag), .name = std::string(known->name)});
  }
  return languages;
}

// Checks only the shape of a language tag, case-insensitively. Subtags are not looked up in any
// registry, and an empty subtag, as in "en--US", fails.
bool isLanguageTag(std::string_view text) {
  if (text.empty()) return false;
  const auto subtags = split(lowered(text), '-');
  std::size_t i = 0;
  const auto more = [&] { return i < subtags.size(); };
  // Consumes subtags up to the end, so nothing may follow a private-use part.
  const auto privateUse = [&] {
    // "x" followed by at least one subtag of 1 to 8 letters or digits, to the end.
    if (!more() || subtags[i] != "x") return false;
    ++i;
    if (!more()) return false;
    for (; more(); ++i)
      if (!isAlnum(subtags[i], 1, 8)) return false;
    return true;
  };
  // A tag may be private use only, such as "x-internal".
  if (subtags[0] == "x") return privateUse();

  const auto& language = subtags[i];
  // The primary subtag has 2–3 or 5–8 letters; four letters are rejected.
  if (!isAlpha(language, 2, 3) && !isAlpha(language, 5, 8)) return false;
  ++i;
  // Up to three 3-letter extended subtags may follow a short primary, as in "zh-yue-HK".
  if (language.size() <= 3)
    for (int extlangs = 0; extlangs < 3 && more() && isAlpha(subtags[i], 3, 3); ++extlangs) ++i;
  // Four letters, such as "Latn".
  if (more() && isAlpha(subtags[i], 4, 4)) ++i;                               // script
  // Two letters such as "US", or three digits such as "419".
  if (more() && (isAlpha(subtags[i], 2, 2) || isDigits(subtags[i], 3))) ++i;  // region
  // Variants have 5–8 letters or digits, or 4 characters starting with a digit, such as "1996".
  while (more() && (isAlnum(subtags[i], 5, 8) ||
                    (subtags[i].size() == 4 && std::isdigit(static_cast<unsigned char>(subtags[i][0])) && isAlnum(subtags[i], 4, 4))))
    ++i;  // variants
  // A singleton other than "x" opens an extension, as in "u-ca-gregory". A singleton with nothing
  // after it, as in "en-a", fails.
  while (more() && subtags[i].size() == 1 && subtags[i] != "x" && isAlnum(subtags[i], 1, 1)) {
    ++i;  // an extension: a singleton and one or more subtags of 2 to 8
    if (!more() || !isAlnum(subtags[i], 2, 8)) return false;
    while (more() && isAlnum(subtags[i], 2, 8)) ++i;
  }
  if (more() && subtags[i] == "x") return privateUse();
  // Anything left over fails the tag.
  return !more();
}

// Order matters. A code list whose every code is installed comes back unchanged. A tag resolves to
// its first installed code. Text that is neither a tag nor a code list is invalid. Anything else
// lacks data. For example, "de" with no de data file resolves through the tag path to "deu".
// "eng+xyz" without xyz data is a code list but not a tag, so it throws the missing-data error.
std::string engineLanguagesFor(const std::optional<std::string>& request) {
  if (!request || request->find_first_not_of(" \t\r\n") == std::string::npos) return defaultLanguages();
  const auto& text = *request;
  const auto installed = installedCodes();
  // A code list is tried before a tag, so a file named for the exact text wins over tag
  // resolution.
  if (isCodeList(text)) {
    const auto codes = split(text, '+');
    if (std::ranges::all_of(codes, [&](const auto& code) { return isInstalled(installed, code); })) return text;
  }
  if (isLanguageTag(text)) {
    if (auto code = installedCodeForTag(text, installed)) return *code;
  } else if (!isCodeList(text)) {
    throw Error("Invalid language: " + text);
  }
  throw Error("Failed to create OCR engine: no recognition data is installed for " + text);
}

// LANGUAGE's colon-separated entries come first, then LC_ALL, LC_MESSAGES and LANG. The first
// locale whose tag has an installed code wins: with only LANG=fr_FR.UTF-8 set and fra installed,
// the answer is "fra".
std::string defaultLanguages() {
  const auto installed = installedCodes();
  std::vector<std::string> locales;
  if (const char* list = std::getenv("LANGUAGE"); list && *list)
    for (auto& entry : split(list, ':')) locales.push_back(std::move(entry));
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value) locales.emplace_back(value);
  for (const auto& locale : locales) {
    const auto tag = tagOfLocale(locale);
    if (!tag) continue;
    if (auto code = installedCodeForTag(*tag, installed)) return *code;
  }
  return DEFAULT_LANGUAGE;
}

}  // namespace corvex::ocr
