#pragma once

// Rebuilding a damaged PDF with the rendering library, whose reader recovers files the object
// model cannot (a lost cross-reference table and trailer, broken object offsets).

#include <cstdint>
#include <span>
#include <vector>

namespace corvex::render {

// The document MuPDF reads from the bytes, written anew (fresh cross-reference table, unused
// objects dropped). Throws corvex::Error with MuPDF's message when it cannot read them either.
std::vector<uint8_t> repairPdfBytes(std::span<const uint8_t> bytes);

}  // namespace corvex::render
