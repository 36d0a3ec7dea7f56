/*
 * Renders the leading pages of a PDF in memory to PNG bytes through poppler. pdf_pages opens the
 * document under one process-wide lock and hands its pages in turn to render_page, which derives
 * the scale from the page box, limits the pixel count, draws, and has the buffer converted before
 * encoding. The first failure discards the pages already done.
 */
#include "ocr/pdf_pages.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <cmath>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "colors/picture.h"
#include "colors/png_encode.h"
#include "colors/resample.h"

namespace pebblenook {

namespace {

void quiet(const std::string&, void*) {}  // poppler's own complaints about damaged files

// poppler's font and global state is not documented as safe for concurrent renders.
std::mutex& render_mutex() {
  static std::mutex mu;
  return mu;
}

// poppler hands out premultiplied BGRA; composite it over white into opaque RGBA.
Picture to_picture_on_white(const poppler::image& image) {
  Picture picture;
  picture.width = static_cast<uint32_t>(image.width());
  picture.height = static_cast<uint32_t>(image.height());
  picture.rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  const char* data = image.const_data();
  for (uint32_t y = 0; y < picture.height; ++y) {
    // Rows are found by the image's own stride, which may be larger than four bytes per pixel.
    const auto* row = reinterpret_cast<const uint8_t*>(data + static_cast<size_t>(y) * image.bytes_per_row());
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* s = row + x * 4;
      uint8_t* d = picture.pixel(x, y);
      // Premultiplied colour is already scaled by its alpha, so white only adds what the alpha
      // leaves open: black at alpha 128 becomes 0 + 127 = 127. The cap at 255 keeps a sum from
      // wrapping in the cast to a byte.
      int uncovered = 255 - s[3];
      if (image.format() == poppler::image::format_argb32) {
        d[0] = static_cast<uint8_t>(std::min(255, s[2] + uncovered));
        d[1] = static_cast<uint8_t>(std::min(255, s[1] + uncovered));
        d[2] = static_cast<uint8_t>(std::min(255, s[0] + uncovered));
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
      }
      d[3] = 255;
    }
  }
  return picture;
}

Result<std::string> render_page(const poppler::page& page, uint32_t width) {
  poppler::rectf box = page.page_rect();
  double page_w = box.width(), page_h = box.height();
  auto turned = page.orientation();
  // The page box is given unturned, so a quarter turn swaps its sides. A 600 x 800 page in
  // landscape counts as 800 x 600; at width 1600 the scale is 2 and the height 1200.
  if (turned == poppler::page::landscape || turned == poppler::page::seascape) std::swap(page_w, page_h);
  // Written as negations so that NaN, which fails every comparison, is refused too.
  if (!(page_w > 0) || !(page_h > 0)) return make_error("the PDF page has no size");
  double scale = width / page_w;
  double height = std::max(1.0, std::round(page_h * scale));
  // A page box can be absurdly tall; refuse it as decoding refuses oversized pictures.
  if (height > INT_MAX || static_cast<uint64_t>(height) > MAX_PICTURE_PIXELS / width)
    return make_error(fmt::format("the PDF page is too large to render ({} × {} pixels)", width, height));
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_paper_color(0xffffffff);
  renderer.set_image_format(poppler::image::format_argb32);
  // A PDF point is 1/72 inch, so 72 dpi draws one pixel per point; a scale of 2 needs 144 dpi.
  poppler::image image =
      renderer.render_page(&page, 72.0 * scale, 72.0 * scale, 0, 0, static_cast<int>(width), static_cast<int>(height));
  if (!image.is_valid() || image.width() <= 0 || image.height() <= 0)
    return make_error("the PDF page could not be rendered");
  Picture picture = to_picture_on_white(image);
  // Should poppler return another size, resampling restores the exact width promised to callers.
  if (picture.width != width || picture.height != static_cast<uint32_t>(height))
    picture = resample(picture, width, static_cast<uint32_t>(height), ResampleFilter::Triangle);
  return encode_png(picture, true);
}

}  // namespace

Result<std::vector<std::string>> pdf_pages(std::string_view pdf, int32_t max_pages, uint32_t width) {
  // poppler takes the length as an int, so a longer buffer could not be passed on.
  if (pdf.size() > static_cast<size_t>(INT_MAX)) return make_error("the PDF is too large");
  if (width == 0) return make_error("the page width must be at least 1 pixel");
  // Taken before the first poppler call, as the error function is global too. The document is
  // declared later and so is destroyed before the lock is released.
  std::lock_guard lock(render_mutex());
  poppler::set_debug_error_function(quiet, nullptr);
  // The document reads from the caller's buffer without copying it, so pdf must stay valid until
  // this call returns.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!doc) return make_error("the PDF couldn't be read");
  if (doc->is_locked()) return make_error("the PDF is protected by a password");
  std::vector<std::string> pages;
  // A negative max_pages counts as 0 and gives an empty list.
  int count = std::min(doc->pages(), std::max(max_pages, 0));
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) return make_error(fmt::format("page {} of the PDF couldn't be read", i + 1));
    auto png = render_page(*page, width);
    if (!png) return make_error(png.error());
    pages.push_back(std::move(*png));
  }
  return pages;
}

}  // namespace pebblenook
