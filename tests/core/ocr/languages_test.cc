/*
 * Tests how OCR language requests become engine codes for installed recognition data. Tags and
 * +-joined code lists are resolved against the data folder, tag syntax is judged on its own, the
 * default follows the locale variables, and the installed list comes from TESSDATA_PREFIX.
 * ScopedEnvironment sets variables for one test and restores them afterwards. DataFolder supplies
 * a fixed set of data files, so the answers do not depend on the machine, except in the last test,
 * which reads the real installation.
 */
#include "core/ocr/languages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::ocr {
namespace {

// Sets environment variables for one scope (nullopt unsets) and puts the old values back.
class ScopedEnvironment {
 public:
  // Each name's old value is saved before it is changed. The argument is a map, so no name is
  // saved twice, which would lose its original value.
  explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      apply(name, value);
    }
  }
  // Restores every saved value and unsets those that were unset before.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) apply(name, value);
  }
  // Copying is disabled so that only one object restores the environment.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // POSIX setenv with overwrite 1 replaces an existing value; unsetenv removes the variable.
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// A data folder holding (empty) files for the given codes, so the answers do not depend on what
// this machine has installed.
struct DataFolder {
  testing::TempFolder folder;
  // create_directories makes sub below the temporary folder. With an empty sub, the files lie in
  // the folder itself.
  explicit DataFolder(const std::vector<std::string>& codes, const std::string& sub = "") {
    std::filesystem::create_directories(folder.path() / sub);
    for (const auto& code : codes) std::ofstream(folder.path() / sub / (code + ".traineddata")).put('\0');
  }
};

// Ten files: osd and equ are left out of the installed list, and xyz has no known tag or name.
const std::vector<std::string> FOLDER_CODES = {"eng", "deu", "chi_sim", "chi_tra", "srp", "srp_latn", "nor", "osd", "equ", "xyz"};
const std::map<std::string, std::optional<std::string>> NO_LOCALE = {
    {"LANGUAGE", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", std::nullopt}};

// Turns a thrown Error into text so results and errors compare in one table.
std::string outcomeOf(const std::optional<std::string>& request) {
  try {
    return engineLanguagesFor(request);
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(OcrLanguages, TagsAndCodeListsNameTheInstalledEngineLanguages) {
  DataFolder data(FOLDER_CODES);
  // LANG is German, so an absent or empty request falls back to deu.
  ScopedEnvironment environment({{"TESSDATA_PREFIX", data.folder.path().string()}, {"LANG", "de_DE.UTF-8"}});
  // Script decides before region: zh-Hans-HK gives Simplified although HK alone gives Traditional,
  // and sr-Latn gives srp_latn. Malformed input is invalid, and well-formed requests without data,
  // osd included, fail naming the whole request.
  const struct {
    std::optional<std::string> request;
    std::string expected;
  } cases[] = {
      {"en", "eng"},
      {"en-US", "eng"},
      {"EN-gb", "eng"},
      {"de-CH", "deu"},
      {"deu", "deu"},
      {"eng+deu", "eng+deu"},
      {"chi_tra+eng", "chi_tra+eng"},
      {"zh", "chi_sim"},
      {"zh-CN", "chi_sim"},
      {"zh-Hans-HK", "chi_sim"},
      {"zh-Hant", "chi_tra"},
      {"zh-TW", "chi_tra"},
      {"zh-HK", "chi_tra"},
      {"zh-MO", "chi_tra"},
      {"sr", "srp"},
      {"sr-Latn-RS", "srp_latn"},
      {"nb", "nor"},
      {"no-NO", "nor"},
      {std::nullopt, "deu"},
      {"", "deu"},
      {"not a tag!", "error: Invalid language: not a tag!"},
      {"de_DE", "error: Invalid language: de_DE"},
      {"eng+", "error: Invalid language: eng+"},
      {"fr", "error: Failed to create OCR engine: no recognition data is installed for fr"},
      {"tlh", "error: Failed to create OCR engine: no recognition data is installed for tlh"},
      {"sw", "error: Failed to create OCR engine: no recognition data is installed for sw"},
      {"eng+fra", "error: Failed to create OCR engine: no recognition data is installed for eng+fra"},
      {"osd", "error: Failed to create OCR engine: no recognition data is installed for osd"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcomeOf(c.request), c.expected) << c.request.value_or("(none)");
}

TEST(OcrLanguages, WellFormedTagsAreRecognisedBySyntaxAlone) {
  // Syntax only: tlh and abcdefgh pass without being known languages. Fails include a 4-letter or
  // 9-letter primary subtag, u or x with nothing after it, a private subtag over 8 characters, two
  // scripts and a +-joined code list.
  const struct {
    const char* text;
    bool wellFormed;
  } cases[] = {
      {"en", true},
      {"tlh", true},
      {"EN-us", true},
      {"zh-Hant-TW", true},
      {"zh-yue-HK", true},
      {"es-419", true},
      {"sl-rozaj-biske", true},
      {"de-CH-1901", true},
      {"de-DE-u-co-phonebk", true},
      {"en-x-private", true},
      {"x-whatever", true},
      {"sr-Latn-RS", true},
      {"abcdefgh", true},
      {"", false},
      {"e", false},
      {"abcd", false},
      {"abcdefghi", false},
      {"de_DE", false},
      {"not a tag!", false},
      {"en-", false},
      {"-en", false},
      {"en--US", false},
      {"de-u", false},
      {"en-x", false},
      {"en-US-x-abcdefghi", false},
      {"123", false},
      {"en-123456789", false},
      {"eng+deu", false},
      {"zh-Hant-Hans", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLanguageTag(c.text), c.wellFormed) << '"' << c.text << '"';
}

TEST(OcrLanguages, DefaultFollowsTheFirstLocaleWhoseLanguageIsInstalled) {
  DataFolder data(FOLDER_CODES);
  // LANGUAGE is tried first, entry by entry (fr:de gives deu), then LC_ALL, LC_MESSAGES and LANG.
  // C and POSIX name no language, uninstalled languages are passed over, sr_RS@latin still gives
  // srp, and eng is the last fallback.
  const struct {
    std::map<std::string, std::optional<std::string>> locale;
    std::string expected;
  } cases[] = {
      {{}, "eng"},
      {{{"LANG", "de_DE.UTF-8"}}, "deu"},
      {{{"LANG", "zh_TW.UTF-8"}}, "chi_tra"},
      {{{"LANG", "sr_RS@latin"}}, "srp"},
      {{{"LANG", "C.UTF-8"}}, "eng"},
      {{{"LANG", "POSIX"}}, "eng"},
      {{{"LANG", "fr_FR.UTF-8"}}, "eng"},
      {{{"LANGUAGE", "fr:de"}, {"LANG", "en_US.UTF-8"}}, "deu"},
      {{{"LANGUAGE", "fr"}, {"LANG", "zh_CN.UTF-8"}}, "chi_sim"},
      {{{"LC_ALL", "C"}, {"LC_MESSAGES", "de_AT.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, "deu"},
      {{{"LC_ALL", "nb_NO.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "nor"},
  };
  for (const auto& c : cases) {
    // Each case starts with all four locale variables unset, so the machine's own locale cannot
    // leak in, then sets only its own values.
    auto values = NO_LOCALE;
    for (const auto& [name, value] : c.locale) values[name] = value;
    values["TESSDATA_PREFIX"] = data.folder.path().string();
    ScopedEnvironment environment(values);
    EXPECT_EQ(defaultLanguages(), c.expected) << ::testing::PrintToString(c.locale);
  }
}

TEST(OcrLanguages, InstalledListReadsTheDataFolderWithoutScriptAndOrientationData) {
  // The files must be found both directly in the prefix and in its tessdata subfolder.
  const struct {
    const char* name;
    std::string sub;  // where the files lie below TESSDATA_PREFIX
  } layouts[] = {{"the prefix itself", ""}, {"its tessdata folder", "tessdata"}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    DataFolder data(FOLDER_CODES, layout.sub);
    ScopedEnvironment environment({{"TESSDATA_PREFIX", data.folder.path().string()}});
    std::map<std::string, OcrLanguage> byCode;
    for (const auto& language : installedLanguages()) byCode[language.code] = language;
    // Eight of the ten codes, because osd and equ are left out.
    EXPECT_EQ(byCode.size(), FOLDER_CODES.size() - 2);
    EXPECT_FALSE(byCode.contains("osd"));
    EXPECT_FALSE(byCode.contains("equ"));
    EXPECT_EQ(byCode["eng"].tag, "en");
    EXPECT_EQ(byCode["eng"].name, "English");
    EXPECT_EQ(byCode["chi_tra"].tag, "zh-Hant");
    EXPECT_EQ(byCode["chi_tra"].name, "Chinese (Traditional)");
    // Without a known tag or name, both fall back to the code itself.
    EXPECT_EQ(byCode["xyz"].tag, "xyz");
    EXPECT_EQ(byCode["xyz"].name, "xyz");
    // Resolution reads the same folder as the installed list.
    EXPECT_EQ(outcomeOf("zh-TW"), "chi_tra");
  }
}

TEST(OcrLanguages, ThisMachineHasEnglishInstalled) {
  // With TESSDATA_PREFIX unset, the lookup reads the machine's own installation, so this test
  // depends on eng being installed.
  ScopedEnvironment environment({{"TESSDATA_PREFIX", std::nullopt}});
  const auto installed = installedLanguages();
  const auto english = std::ranges::find(installed, std::string("eng"), &OcrLanguage::code);
  ASSERT_NE(english, installed.end());
  EXPECT_EQ(english->tag, "en");
  EXPECT_EQ(english->name, "English");
  EXPECT_FALSE(std::ranges::any_of(installed, [](const auto& l) { return l.code == "osd"; }));
}

}  // namespace
}  // namespace corvex::ocr
