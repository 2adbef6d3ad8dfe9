#pragma once

// Three independent readers judge a redacted file: pdftotext, MuPDF's text output, and a raw
// search of the file's objects written uncompressed (qpdf --qdf) for the secret spelled as a
// literal string, as hex and as UTF-16BE. Text outside the boxes must survive.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvex::testing {

struct ReaderTexts {
  std::string pdftotext;
  std::string mutool;
  std::string qdf;  // the whole file, objects uncompressed
};

ReaderTexts readWithAllOracles(std::span<const uint8_t> pdf);

// Where a secret was still found; empty when it is gone from all three.
std::vector<std::string> secretFoundBy(const ReaderTexts& texts, const std::string& secret);

// GoogleTest checks: the file passes qpdf --check, every secret is gone from all three readers and
// every kept word is still extracted by both text readers.
void expectRedacted(std::span<const uint8_t> pdf, const std::vector<std::string>& secrets, const std::vector<std::string>& kept);

}  // namespace corvex::testing
