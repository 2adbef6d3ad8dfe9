// Text items for the conversions (Word export, table extraction): cut like a reader's text layer,
// so that table cells and columns drawn on one baseline stay separate pieces.

#include <cmath>
#include <string>

#include "core/render/render_state.h"

namespace corvex::render {

namespace {

// A gap wider than this many font sizes separates pieces; a narrower one of at least
// SPACE_IN_FLOW_MIN stands for a space the text does not spell out.
constexpr double SPACE_IN_FLOW_MAX = 0.6;
constexpr double SPACE_IN_FLOW_MIN = 0.102;

void appendUtf8(std::string& text, int c) {
  char buffer[8];
  const int length = fz_runetochar(buffer, c);
  text.append(buffer, static_cast<size_t>(length));
}

bool isSpace(int c) { return c == ' ' || c == 0xA0 || c == '\t'; }

struct LineFrame {
  fz_matrix toUser;
  double dx = 1;
  double dy = 0;
  double along(fz_point point) const {
    const fz_point user = fz_transform_point(point, toUser);
    return user.x * dx + user.y * dy;
  }
};

fz_point endOf(const fz_stext_char* c) { return fz_make_point((c->quad.lr.x + c->quad.ur.x) / 2, (c->quad.lr.y + c->quad.ur.y) / 2); }

std::string familyOf(fz_context* ctx, fz_font* font) {
  if (fz_font_is_monospaced(ctx, font)) return "monospace";
  if (fz_font_is_serif(ctx, font)) return "serif";
  return "sans-serif";
}

// Builds the items of one line into `content`.
void readLine(fz_context* ctx, const fz_stext_line* line, const LineFrame& frame, PageTextContent& content) {
  const size_t firstItem = content.items.size();
  TextItem item;
  const fz_stext_char* start = nullptr;
  double originAlong = 0;
  const fz_stext_char* previous = nullptr;
  auto finish = [&](const fz_stext_char* last) {
    if (!start) return;
    item.width = std::max(0.0, frame.along(endOf(last)) - originAlong);
    item.characterOffsets.push_back(item.width);
    content.items.push_back(std::move(item));
    item = TextItem{};
    start = nullptr;
  };
  for (const fz_stext_char* c = line->first_char; c; c = c->next) {
    if (start) {
      const double gap = frame.along(c->origin) - frame.along(endOf(previous));
      const double size = start->size;
      const bool sameStyle = c->font == start->font && c->size == start->size;
      if (!sameStyle || gap > SPACE_IN_FLOW_MAX * size) {
        finish(previous);
      } else if (gap >= SPACE_IN_FLOW_MIN * size && !isSpace(c->c) && !isSpace(previous->c)) {
        item.characterOffsets.push_back(frame.along(endOf(previous)) - originAlong);
        item.str += ' ';
      }
    }
    if (!start) {
      start = c;
      const fz_point origin = fz_transform_point(c->origin, frame.toUser);
      originAlong = origin.x * frame.dx + origin.y * frame.dy;
      const double size = c->size;
      item.transform = {size * frame.dx, size * frame.dy, -size * frame.dy, size * frame.dx, origin.x, origin.y};
      item.height = size;
      item.fontName = fz_font_name(ctx, c->font);
      content.styles.try_emplace(item.fontName, TextStyle{familyOf(ctx, c->font)});
    }
    item.characterOffsets.push_back(frame.along(c->origin) - originAlong);
    appendUtf8(item.str, c->c);
    previous = c;
  }
  finish(previous);
  if (content.items.size() > firstItem) content.items.back().hasEOL = true;
}

}  // namespace

PageTextContent RenderDocument::readingTextContent(size_t pageIndex) {
  fz_context* ctx = state_->ctx;
  fz_page* page = loadPage(*state_, pageIndex);
  fz_stext_page* text = nullptr;
  fz_matrix toUser = fz_identity;
  bool failed = false;
  fz_var(text);
  fz_var(failed);
  try {
    toUser = pageToUser(ctx, page);
  } catch (...) {
    fz_drop_page(ctx, page);
    throw;
  }
  fz_try(ctx) {
    fz_stext_options options = {};
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES;
    text = fz_new_stext_page_from_page(ctx, page, &options);
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { failed = true; }
  if (failed) throwCaught(ctx);

  PageTextContent content;
  for (fz_stext_block* block = text->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      const fz_point dir = fz_transform_vector(line->dir, toUser);
      const double length = std::hypot(dir.x, dir.y);
      if (length == 0) continue;
      readLine(ctx, line, LineFrame{toUser, dir.x / length, dir.y / length}, content);
    }
  }
  fz_drop_stext_page(ctx, text);
  return content;
}

}  // namespace corvex::render
