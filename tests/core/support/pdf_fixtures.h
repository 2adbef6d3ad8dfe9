#pragma once

// Small PDFs built with qpdf so each test shows exactly one thing, and the qpdf --check oracle.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvex::testing {

std::shared_ptr<QPDF> newPdf();

// Appends a page whose single Contents stream holds `content` uncompressed.
QPDFObjectHandle addPage(QPDF& qpdf, const std::string& content,
                         QPDFObjectHandle resources = QPDFObjectHandle::newDictionary());

std::vector<uint8_t> writePdf(QPDF& qpdf);

// Runs `qpdf --check` on the bytes; returns its exit status and fills `output`.
int runQpdfCheck(std::span<const uint8_t> pdf, std::string* output = nullptr);

// Runs a program with arguments (no shell) and returns its standard output.
std::string runProgram(const std::vector<std::string>& arguments, int* exitStatus = nullptr);

}  // namespace corvex::testing
