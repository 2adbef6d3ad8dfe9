// The images a page draws: the page runs through a device that only notes its image drawings;
// which of them are image XObjects (and their object numbers) is found afterwards in the
// rendering library's image cache, keyed on each XObject's reference; the others are inline.

#include "core/render/page_images.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/render/render_state.h"

namespace corvex::render {

namespace {

struct Drawing {
  fz_image* image = nullptr;  // kept
  fz_matrix ctm = fz_identity;
};

// The drawings of one run; the images are kept until the collection ends.
struct Drawings {
  fz_context* ctx = nullptr;
  std::vector<Drawing> list;
  bool outOfMemory = false;

  explicit Drawings(fz_context* context) : ctx(context) {}
  Drawings(const Drawings&) = delete;
  Drawings& operator=(const Drawings&) = delete;
  ~Drawings() {
    for (const Drawing& drawing : list) fz_drop_image(ctx, drawing.image);
  }
};

struct ImageDevice {
  fz_device base;
  Drawings* drawings;
};

// Called from inside MuPDF: nothing may throw out of it.
void noteImage(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, float, fz_color_params) {
  Drawings& drawings = *reinterpret_cast<ImageDevice*>(device)->drawings;
  try {
    drawings.list.push_back(Drawing{image, ctm});
  } catch (...) {
    drawings.outOfMemory = true;
    return;
  }
  fz_keep_image(ctx, image);
}

void runPage(fz_context* ctx, fz_page* page, fz_matrix toUser, Drawings& drawings) {
  fz_device* device = nullptr;
  bool failed = false;
  fz_var(device);
  fz_var(failed);
  fz_try(ctx) {
    ImageDevice* imageDevice = fz_new_derived_device(ctx, ImageDevice);
    imageDevice->drawings = &drawings;
    imageDevice->base.fill_image = noteImage;
    device = &imageDevice->base;
    fz_run_page(ctx, page, device, toUser, nullptr);
    fz_close_device(ctx, device);
  }
  fz_always(ctx) { fz_drop_device(ctx, device); }
  fz_catch(ctx) { failed = true; }
  if (failed) throwCaught(ctx);
  if (drawings.outOfMemory) throw Error("Out of memory while reading the page's images.");
}

// ---- Object numbers of image XObjects -------------------------------------------------------

// What the walk needs to know of one object, read inside one fz_try.
struct ObjectFacts {
  int number = 0;              // object number when the object is a reference
  bool image = false;          // an image XObject
  fz_image* cached = nullptr;  // its decoded form in the image cache (kept), when loaded
  bool array = false;
  int children = 0;  // entries of a dictionary or array worth following
};

// Keys that lead out of a page's drawing resources (to other pages, the document's structure or
// actions), never to an image the page draws.
bool leadsAway(fz_context* ctx, pdf_obj* key) {
  pdf_obj* const away[] = {PDF_NAME(Parent), PDF_NAME(P),     PDF_NAME(Dest), PDF_NAME(A),     PDF_NAME(Next),
                           PDF_NAME(Prev),   PDF_NAME(First), PDF_NAME(Last), PDF_NAME(Annots)};
  for (pdf_obj* name : away)
    if (pdf_name_eq(ctx, key, name)) return true;
  return false;
}

bool readFacts(fz_context* ctx, pdf_obj* object, ObjectFacts& facts) {
  bool failed = false;
  fz_var(failed);
  fz_try(ctx) {
    facts.number = pdf_is_indirect(ctx, object) ? pdf_to_num(ctx, object) : 0;
    if (pdf_is_dict(ctx, object)) {
      pdf_obj* type = pdf_dict_get(ctx, object, PDF_NAME(Type));
      if (pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages))) {
        facts.children = 0;
      } else if (pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Subtype)), PDF_NAME(Image))) {
        facts.image = true;
        if (facts.number) facts.cached = static_cast<fz_image*>(pdf_find_item(ctx, fz_drop_image_imp, object));
      } else {
        facts.children = pdf_dict_len(ctx, object);
      }
    } else if (pdf_is_array(ctx, object)) {
      facts.array = true;
      facts.children = pdf_array_len(ctx, object);
    }
  }
  fz_catch(ctx) { failed = true; }
  return !failed;
}

pdf_obj* childOf(fz_context* ctx, pdf_obj* object, const ObjectFacts& facts, int index) {
  pdf_obj* child = nullptr;
  fz_var(child);
  fz_try(ctx) {
    if (facts.array) {
      child = pdf_array_get(ctx, object, index);
    } else if (!leadsAway(ctx, pdf_dict_get_key(ctx, object, index))) {
      child = pdf_dict_get_val(ctx, object, index);
    }
    if (child && !pdf_is_indirect(ctx, child) && !pdf_is_dict(ctx, child) && !pdf_is_array(ctx, child)) child = nullptr;
  }
  fz_catch(ctx) { child = nullptr; }
  return child;
}

struct Roots {
  pdf_obj* resources = nullptr;
  std::vector<pdf_obj*> appearances;
};

pdf_obj* appearanceOf(fz_context* ctx, pdf_obj* annots, int index) {
  pdf_obj* appearance = nullptr;
  fz_var(appearance);
  fz_try(ctx) { appearance = pdf_dict_get(ctx, pdf_array_get(ctx, annots, index), PDF_NAME(AP)); }
  fz_catch(ctx) { appearance = nullptr; }
  return appearance;
}

Roots drawingRoots(fz_context* ctx, pdf_page* page) {
  Roots roots;
  pdf_obj* resources = nullptr;
  pdf_obj* annots = nullptr;
  int annotCount = 0;
  fz_var(resources);
  fz_var(annots);
  fz_var(annotCount);
  fz_try(ctx) {
    resources = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
    annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    annotCount = pdf_array_len(ctx, annots);
  }
  fz_catch(ctx) { annotCount = 0; }
  roots.resources = resources;
  for (int i = 0; i < annotCount; ++i)
    if (pdf_obj* appearance = appearanceOf(ctx, annots, i)) roots.appearances.push_back(appearance);
  return roots;
}

// The object number of every drawn image that is an image XObject reachable from the page's
// resources or its annotations' appearances (inside forms, patterns, Type 3 fonts and soft
// masks too). The running page loaded each of them through the cache, and the drawings keep
// them there.
std::unordered_map<fz_image*, int> xobjectNumbers(fz_context* ctx, pdf_page* page, const Drawings& drawings) {
  std::unordered_map<fz_image*, int> numbers;
  std::unordered_set<fz_image*> wanted;
  for (const Drawing& drawing : drawings.list) wanted.insert(drawing.image);
  if (wanted.empty()) return numbers;

  Roots roots = drawingRoots(ctx, page);
  std::vector<pdf_obj*> pending(roots.appearances.rbegin(), roots.appearances.rend());
  if (roots.resources) pending.push_back(roots.resources);
  std::unordered_set<int> visited;
  while (!pending.empty() && numbers.size() < wanted.size()) {
    pdf_obj* object = pending.back();
    pending.pop_back();
    ObjectFacts facts;
    if (!readFacts(ctx, object, facts)) continue;
    if (facts.number && !visited.insert(facts.number).second) {
      fz_drop_image(ctx, facts.cached);
      continue;
    }
    if (facts.image) {
      if (facts.cached && wanted.count(facts.cached)) numbers.emplace(facts.cached, facts.number);
      fz_drop_image(ctx, facts.cached);
      continue;
    }
    for (int i = facts.children - 1; i >= 0; --i)
      if (pdf_obj* child = childOf(ctx, object, facts, i)) pending.push_back(child);
  }
  return numbers;
}

// ---- Decoding --------------------------------------------------------------------------------

struct PixmapHold {
  fz_context* ctx;
  fz_pixmap* pixmap;
  PixmapHold(fz_context* context, fz_pixmap* held) : ctx(context), pixmap(held) {}
  PixmapHold(const PixmapHold&) = delete;
  PixmapHold& operator=(const PixmapHold&) = delete;
  ~PixmapHold() { fz_drop_pixmap(ctx, pixmap); }
};

// The stored JPEG data when they show the image as it is.
std::span<const uint8_t> plainJpeg(fz_context* ctx, fz_image* image) {
  fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
  if (!compressed || !compressed->buffer || compressed->params.type != FZ_IMAGE_JPEG) return {};
  if (image->mask || image->use_decode || image->use_colorkey || image->imagemask || image->bpc != 8) return {};
  if (!image->colorspace) return {};
  const bool grey = fz_colorspace_is_gray(ctx, image->colorspace);
  const bool rgb = fz_colorspace_is_rgb(ctx, image->colorspace);
  if (!grey && !rgb) return {};
  // An explicit colour transform the JPEG markers might not repeat: decode instead.
  const int transform = compressed->params.u.jpeg.color_transform;
  if (rgb && transform != -1 && transform != 1) return {};
  unsigned char* data = nullptr;
  const size_t length = fz_buffer_storage(ctx, compressed->buffer, &data);
  if (length < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
  return {data, length};
}

// Pixels in sRGB (alpha kept, premultiplied as MuPDF keeps it) and the mask's pixels, or the
// rendering library's message.
struct DecodedPixmaps {
  fz_pixmap* rgb = nullptr;
  fz_pixmap* mask = nullptr;
  std::span<const uint8_t> jpeg;
};

bool decodePixmaps(fz_context* ctx, fz_image* image, DecodedPixmaps& out) {
  fz_pixmap* decoded = nullptr;
  fz_pixmap* rgb = nullptr;
  fz_pixmap* mask = nullptr;
  bool failed = false;
  fz_var(decoded);
  fz_var(rgb);
  fz_var(mask);
  fz_var(failed);
  fz_try(ctx) {
    decoded = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    fz_colorspace* colorspace = fz_pixmap_colorspace(ctx, decoded);
    if (!colorspace) fz_throw(ctx, FZ_ERROR_GENERIC, "The image has no colours.");
    if (colorspace == fz_device_rgb(ctx))
      rgb = fz_keep_pixmap(ctx, decoded);
    else
      rgb = fz_convert_pixmap(ctx, decoded, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
    if (image->mask) mask = fz_get_pixmap_from_image(ctx, image->mask, nullptr, nullptr, nullptr, nullptr);
  }
  fz_always(ctx) { fz_drop_pixmap(ctx, decoded); }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, rgb);
    fz_drop_pixmap(ctx, mask);
    rgb = nullptr;
    mask = nullptr;
    failed = true;
  }
  out.rgb = rgb;
  out.mask = mask;
  if (!failed) out.jpeg = plainJpeg(ctx, image);
  return !failed;
}

// The pixmap's colours as straight RGBA, the mask (nearest sample when its size differs)
// multiplied into the alpha.
void fillRgba(fz_context* ctx, fz_pixmap* rgb, fz_pixmap* mask, PageImage& image) {
  const int width = fz_pixmap_width(ctx, rgb);
  const int height = fz_pixmap_height(ctx, rgb);
  const int components = fz_pixmap_components(ctx, rgb);
  const bool hasAlpha = fz_pixmap_alpha(ctx, rgb) != 0;
  const ptrdiff_t stride = fz_pixmap_stride(ctx, rgb);
  const unsigned char* samples = fz_pixmap_samples(ctx, rgb);
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  uint8_t* out = image.rgba.data();
  for (int y = 0; y < height; ++y) {
    const unsigned char* pixel = samples + y * stride;
    for (int x = 0; x < width; ++x, pixel += components, out += 4) {
      const unsigned alpha = hasAlpha ? pixel[components - 1] : 255;
      for (int c = 0; c < 3; ++c)
        out[c] = alpha == 255 || alpha == 0 ? pixel[c] : static_cast<uint8_t>(std::min(255u, (pixel[c] * 255u + alpha / 2) / alpha));
      out[3] = static_cast<uint8_t>(alpha);
    }
  }
  if (!mask) return;
  const int maskWidth = fz_pixmap_width(ctx, mask);
  const int maskHeight = fz_pixmap_height(ctx, mask);
  const int maskComponents = fz_pixmap_components(ctx, mask);
  const ptrdiff_t maskStride = fz_pixmap_stride(ctx, mask);
  const unsigned char* maskSamples = fz_pixmap_samples(ctx, mask);
  if (maskWidth <= 0 || maskHeight <= 0 || maskComponents <= 0) return;
  out = image.rgba.data();
  for (int y = 0; y < height; ++y) {
    const int maskY = static_cast<int>(static_cast<int64_t>(y) * maskHeight / height);
    const unsigned char* maskRow = maskSamples + maskY * maskStride;
    for (int x = 0; x < width; ++x, out += 4) {
      const int maskX = static_cast<int>(static_cast<int64_t>(x) * maskWidth / width);
      const unsigned coverage = maskRow[maskX * maskComponents];
      out[3] = static_cast<uint8_t>((out[3] * coverage + 127) / 255);
    }
  }
}

void decodeInto(fz_context* ctx, fz_image* source, PageImage& image) {
  DecodedPixmaps pixmaps;
  if (!decodePixmaps(ctx, source, pixmaps)) {
    image.failure = fz_caught_message(ctx);
    if (image.failure.empty()) image.failure = "The image could not be decoded.";
    return;
  }
  PixmapHold rgb(ctx, pixmaps.rgb);
  PixmapHold mask(ctx, pixmaps.mask);
  if (fz_pixmap_width(ctx, rgb.pixmap) <= 0 || fz_pixmap_height(ctx, rgb.pixmap) <= 0) {
    image.failure = "The rendering library returned no usable image data.";
    return;
  }
  fillRgba(ctx, rgb.pixmap, mask.pixmap, image);
  if (image.width == source->w && image.height == source->h) image.jpeg.assign(pixmaps.jpeg.begin(), pixmaps.jpeg.end());
}

// PDF's convention for the placement: MuPDF flips the unit square so that the first row is at
// y = 0; in PDF the first row is at the top (y = 1) of the square the CTM maps.
std::array<double, 6> pdfPlacement(fz_matrix ctm) {
  const fz_matrix placement = fz_pre_scale(fz_pre_translate(ctm, 0, 1), 1, -1);
  return {placement.a, placement.b, placement.c, placement.d, placement.e, placement.f};
}

}  // namespace

std::vector<PageImage> collectPageImages(RenderDocument& document, std::size_t pageIndex, const PageImageOptions& options) {
  RenderDocument::State& state = document.internals();
  fz_context* ctx = state.ctx;
  fz_page* loaded = loadPage(state, pageIndex);
  struct PageHold {
    fz_context* ctx;
    fz_page* page;
    ~PageHold() { fz_drop_page(ctx, page); }
  } hold{ctx, loaded};

  Drawings drawings(ctx);
  runPage(ctx, loaded, pageToUser(ctx, loaded), drawings);
  pdf_page* pdfPage = pdf_page_from_fz_page(ctx, loaded);
  const std::unordered_map<fz_image*, int> numbers =
      pdfPage ? xobjectNumbers(ctx, pdfPage, drawings) : std::unordered_map<fz_image*, int>{};

  std::vector<PageImage> images;
  images.reserve(drawings.list.size());
  std::unordered_map<fz_image*, size_t> firstDrawing;  // an image drawn again is decoded once
  for (const Drawing& drawing : drawings.list) {
    PageImage image;
    image.occurrence = static_cast<int>(images.size()) + 1;
    const auto number = numbers.find(drawing.image);
    image.source = number == numbers.end() ? "inline" : "xobject";
    image.objectNumber = number == numbers.end() ? 0 : number->second;
    image.transform = pdfPlacement(drawing.ctm);
    const auto earlier = firstDrawing.find(drawing.image);
    if (!options.decode) {
      image.width = drawing.image->w;
      image.height = drawing.image->h;
    } else if (earlier != firstDrawing.end()) {
      const PageImage& first = images[earlier->second];
      image.width = first.width;
      image.height = first.height;
      image.rgba = first.rgba;
      image.jpeg = first.jpeg;
      image.failure = first.failure;
    } else {
      firstDrawing.emplace(drawing.image, images.size());
      decodeInto(ctx, drawing.image, image);
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace corvex::render
