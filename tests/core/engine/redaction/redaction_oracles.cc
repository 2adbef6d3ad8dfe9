/*
 * Implements the redaction oracles. readWithAllOracles gathers text from pdftotext and mutool,
 * plus a qpdf --qdf rewrite that is read back with cat. secretFoundBy searches those texts for a
 * secret, and expectRedacted wraps both, along with a qpdf --check, in GoogleTest expectations.
 * The text readers are searched with whitespace squeezed out, while the raw file is searched for
 * the secret's literal, hex and UTF-16BE spellings.
 */
#include "tests/core/engine/redaction/redaction_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/core/support/pdf_fixtures.h"

namespace corvex::testing {
namespace {

std::string lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string hexOf(const std::string& bytes, bool upper) {
  std::string hex;
  for (unsigned char c : bytes) {
    char pair[3];
    // Each byte becomes two hex digits; pair holds those two digits plus the terminating null.
    std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", c);
    hex += pair;
  }
  return hex;
}

// Puts a zero byte before each byte, so "Ab" becomes 00 41 00 62; only ASCII input is spelled
// correctly this way.
std::string utf16be(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back('\0');
    out.push_back(c);
  }
  return out;
}

bool contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// Readers may break a line anywhere a space was; the secret counts when its letters appear in order
// with only spaces between them.
bool containsIgnoringSpaces(const std::string& text, const std::string& secret) {
  std::string squeezed;
  // Spaces, tabs and line breaks are removed from the text, but only spaces are removed from the
  // secret, so the secret "Jo hn" matches extracted text that reads "Jo", a newline, then "hn".
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') squeezed.push_back(c);
  std::string needle;
  for (char c : secret)
    if (c != ' ') needle.push_back(c);
  return contains(squeezed, needle);
}

}  // namespace

ReaderTexts readWithAllOracles(std::span<const uint8_t> pdf) {
  ReaderTexts texts;
  texts.pdftotext = extractTextWith("pdftotext", pdf);
  texts.mutool = extractTextWith("mutool", pdf);
  TempFile input(pdf);
  // An empty temporary file gives qpdf a path to write to, and cat then returns its contents as
  // text.
  TempFile output(std::span<const uint8_t>{});
  runProgram({"qpdf", "--qdf", "--object-streams=disable", input.path(), output.path()});
  texts.qdf = runProgram({"cat", output.path()});
  return texts;
}

std::vector<std::string> secretFoundBy(const ReaderTexts& texts, const std::string& secret) {
  std::vector<std::string> found;
  if (containsIgnoringSpaces(texts.pdftotext, secret)) found.push_back("pdftotext");
  if (containsIgnoringSpaces(texts.mutool, secret)) found.push_back("mutool");
  const std::string raw = lower(texts.qdf);
  if (contains(texts.qdf, secret)) found.push_back("raw literal");
  // Hex is compared after lowering the whole file, so digits written in either case are found.
  if (contains(raw, lower(hexOf(secret, false)))) found.push_back("raw hex");
  if (contains(texts.qdf, utf16be(secret))) found.push_back("raw UTF-16BE");
  if (contains(raw, lower(hexOf(utf16be(secret), false)))) found.push_back("raw UTF-16BE hex");
  return found;
}

void expectRedacted(std::span<const uint8_t> pdf, const std::vector<std::string>& secrets, const std::vector<std::string>& kept) {
  std::string check;
  EXPECT_EQ(runQpdfCheck(pdf, &check), 0) << check;
  const ReaderTexts texts = readWithAllOracles(pdf);
  for (const std::string& secret : secrets) {
    const auto found = secretFoundBy(texts, secret);
    // Only the first reader that still finds the secret is named, followed by the full pdftotext
    // output.
    EXPECT_TRUE(found.empty()) << "\"" << secret << "\" still found by " << (found.empty() ? "" : found.front()) << "\npdftotext:\n"
                               << texts.pdftotext;
  }
  for (const std::string& word : kept) {
    EXPECT_TRUE(containsIgnoringSpaces(texts.pdftotext, word)) << "pdftotext lost \"" << word << "\":\n" << texts.pdftotext;
    EXPECT_TRUE(containsIgnoringSpaces(texts.mutool, word)) << "mutool lost \"" << word << "\":\n" << texts.mutool;
  }
}

}  // namespace corvex::testing
