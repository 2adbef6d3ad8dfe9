#pragma once

// What every element drawing of one output page works from: the page's canvas, where the
// display frame lands in its user space, which original page it shows and where it stands in the
// output. Each kind's drawing is a free function over this context and the page's records
// (draw_*.h); each element fails alone (drawAlone) with its failure going to `warnings`.

#include <string>
#include <vector>

#include "core/export/export_request.h"
#include "core/export/export_resources.h"
#include "core/export/page_canvas.h"
#include "core/export/page_geometry.h"

namespace corvex::exporting {

class DocumentFonts;

struct PageDrawing {
  PageCanvas& canvas;
  const ExportRequest& request;
  PageMapping mapping{};
  int originalPage = 0;
  int outputNumber = 0;  // 1-based position among the output pages
  int outputCount = 0;
  std::vector<std::string>& warnings;
  ExportResources& resources;
  DocumentFonts& fonts;  // the export's embedded fonts (embedded_fonts.h)
};

// The records of one kind for the page's original page, or an empty list.
template <typename Record>
const std::vector<Record>& recordsOf(const PageRecords<Record>& map, int originalPage) {
  static const std::vector<Record> none;
  const auto found = map.find(originalPage);
  return found == map.end() ? none : found->second;
}

}  // namespace corvex::exporting
