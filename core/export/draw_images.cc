/*
 * Draws the original page's placed images and signatures as image XObjects. Each one is moved to
 * its display box's bottom-left corner, turned upright with the page's content rotation,
 * optionally turned about its centre, then scaled to its box. Each record goes through drawAlone
 * with its own failure prefix.
 */
#include "core/export/draw_images.h"

#include "core/export/drawing_operators.h"

namespace corvex::exporting {
namespace {

void drawImage(PageDrawing& drawing, const PlacedImage& record, ImageFormat format) {
  const auto bytes = drawing.resources.imageBytes(record.data);
  const auto name = drawing.canvas.imageName(drawing.resources.image(bytes, format));
  const auto& scales = drawing.mapping.scales;
  // The box's size in points, from view units through the page's scales.
  const double width = record.box.width * scales.kx;
  const double height = record.box.height * scales.ky;
  // The display box's bottom-left corner, where the upright image has its lower-left corner.
  const auto anchor = displayToUser(drawing.mapping, {.x = record.box.x, .y = record.box.y + record.box.height});
  const int contentRotation = displayAxes(drawing.mapping.rotation).contentRotation;
  std::string operators = "q\n" + concatenate(translation(anchor.x, anchor.y)) + "\n" + concatenate(rotation(contentRotation)) + "\n";
  if (record.rotation != 0) {
    // Turned about its centre, clockwise as seen on the displayed page.
    operators += concatenate(translation(width / 2, height / 2)) + "\n" + concatenate(rotation(-record.rotation)) + "\n" +
                 concatenate(translation(-width / 2, -height / 2)) + "\n";
  }
  // An image XObject fills the unit square, so scaling by width × height stretches it over the
  // box.
  operators += concatenate({.a = width, .d = height}) + "\n" + name + " Do\nQ";
  drawing.canvas.append(operators);
}

void drawImages(PageDrawing& drawing, const std::vector<PlacedImage>& records, const char* failure, bool signatures) {
  for (const auto& record : records) {
    // Signature records are always loaded as PNG, whatever format they carry.
    const auto format = signatures ? ImageFormat::Png : record.format;
    drawAlone(drawing.canvas, drawing.warnings, failure, [&] { drawImage(drawing, record, format); });
  }
}

}  // namespace

void drawSignatures(PageDrawing& drawing) {
  drawImages(drawing, recordsOf(drawing.request.elements.signatures, drawing.originalPage), "Error embedding signature:", true);
}

void drawPictures(PageDrawing& drawing) {
  drawImages(drawing, recordsOf(drawing.request.elements.images, drawing.originalPage), "Error embedding image:", false);
}

}  // namespace corvex::exporting
