#pragma once

// The text rewrite engine: replaces chosen occurrences of text inside page content streams, in
// the operations that drew them, in the same font, and moves the text that follows on the line
// by the change in width. An empty replacement deletes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/fonts/font_manifest.h"
#include "core/render/text_items.h"

namespace corvex::engine {

// Where the editor saw the text: its page (1-based) and the index of the text item among the
// items it supplied for that page (empty items counted). Only meaningful with supplied items.
struct TextMatchTarget {
  int page = 0;
  size_t itemIndex = 0;
};

struct TextMatchRequest {
  std::string text;                 // UTF-8, non-empty; matched literally, letter case ignored
  std::string replacement;          // UTF-8; empty deletes
  std::optional<int> occurrence{};  // 1-based over the whole document; absent: every match
  // Changes exactly the match drawn at that item (the occurrence is then not used), so an edited
  // span deletes what the user clicked even when the same words occur elsewhere.
  std::optional<TextMatchTarget> target{};
};

struct TextRewriteResult {
  std::vector<uint8_t> bytes;
  std::string requestedMode = "next";
  std::string engineUsed = "zid-oroz-text-rewrite";
  std::vector<std::string> warnings;
};

// The most a single content stream (of a page or a form it draws) may decode to. A larger one is
// refused as soon as decoding passes this size, so a compression bomb costs no more memory than it.
inline constexpr size_t MAX_DECODED_CONTENT_STREAM_BYTES = size_t{256} << 20;

struct TextRewriteEnvironment {
  // The text items to align with the content streams; nullptr reads them with the rendering
  // library (MuPDF) from the input bytes, only for the pages that can hold a requested text or
  // whose text MuPDF may read otherwise than the fonts' codecs do.
  render::TextItemSource* textItems = nullptr;
  // Items the editor supplied for single pages (0-based page index), used for those pages instead
  // of either source above: the pages whose matches name a target item.
  std::map<size_t, render::PageTextContent> pageTextItems{};
  // The editor's font files: text in a font without widths is measured in the file of the family
  // its text style reports. Without them such text is measured by average widths.
  fonts::FontFileReader fontFiles{};
  // A content stream that decodes to more is refused: "Page 3 content stream 1 decodes to more
  // than 256 MB; the text rewrite refuses it." (the stream counted among the page's streams and
  // the forms they draw, in the order they are met).
  size_t maxDecodedStreamBytes = MAX_DECODED_CONTENT_STREAM_BYTES;
};

// Rewrites the document or throws corvex::Error with the first reason it met; never returns a
// partly rewritten document. A run that changes nothing returns the input bytes unchanged.
TextRewriteResult rewritePdfTextStructurallyWithEnvironment(std::span<const uint8_t> input, const std::vector<TextMatchRequest>& requests,
                                                            const TextRewriteEnvironment& environment = {});

}  // namespace corvex::engine
