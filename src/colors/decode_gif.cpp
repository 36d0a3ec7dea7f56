#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "colors/codecs.h"

namespace pebblenook::codecs {

namespace {

struct Source {
  std::string_view bytes;
  size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int wanted) noexcept {
  auto* source = static_cast<Source*>(gif->UserData);
  size_t n = std::min<size_t>(static_cast<size_t>(std::max(wanted, 0)), source->bytes.size() - source->at);
  std::memcpy(out, source->bytes.data() + source->at, n);
  source->at += n;
  return static_cast<int>(n);
}

Error gif_error(int code) {
  const char* text = GifErrorString(code);
  return make_error(fmt::format("GIF: {}", text ? text : "the file is damaged"));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

}  // namespace

// Only the first frame: animations are shown by the page, and the palette and the clipboard
// want one still picture.
Result<Picture> decode_gif(std::string_view bytes) {
  Source source{bytes};
  int code = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_bytes, &code));
  if (!gif) return gif_error(code);
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return gif_error(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return make_error("GIF: the file holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int ext_code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &ext_code, &ext) == GIF_ERROR) return gif_error(gif->Error);
      if (ext_code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return gif_error(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_error(gif->Error);
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0) return make_error("GIF: the picture has no pixels");
    // The frame is decompressed whatever part of it the canvas shows, so a frame far larger than
    // its canvas costs as much as a picture of its own size: it meets the same limit.
    if (Status size = check_picture_size(static_cast<uint64_t>(frame.Width), static_cast<uint64_t>(frame.Height));
        !size)
      return make_error(size.error());
    int canvas_w = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
    int canvas_h = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
    auto picture = make_decoded_picture(static_cast<uint64_t>(canvas_w), static_cast<uint64_t>(canvas_h));
    if (!picture) return picture;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map) return make_error("GIF: the picture has no colour table");
    // Rows in the order they are stored; only those on the canvas are wanted, and reading stops
    // once the last of them is in.
    std::vector<int> rows;
    if (frame.Interlace) {
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < frame.Height; y += step[pass]) rows.push_back(y);
    } else {
      for (int y = 0; y < frame.Height; ++y) rows.push_back(y);
    }
    auto on_canvas = [&](int row) { return frame.Top + row < canvas_h && frame.Left < canvas_w; };
    auto last_wanted = std::find_if(rows.rbegin(), rows.rend(), on_canvas);
    rows.erase(last_wanted.base(), rows.end());
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    for (int row : rows) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return gif_error(gif->Error);
      if (!on_canvas(row)) continue;
      int y = frame.Top + row;
      for (int i = 0; i < frame.Width && frame.Left + i < canvas_w; ++i) {
        int x = frame.Left + i;
        if (line[i] == transparent || line[i] >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[line[i]];
        uint8_t* px = picture->pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
        px[3] = 255;
      }
    }
    return picture;
  }
}

}  // namespace pebblenook::codecs
