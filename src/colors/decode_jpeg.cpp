#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <fmt/format.h>

#include "colors/jpeg_errors.h"

#include "colors/codecs.h"

namespace pebblenook::codecs {

namespace {

using jpeg::ErrorManager;
using jpeg::on_error;

void on_message(j_common_ptr, int) {}  // warnings of damaged but readable files stay quiet

// Room for libjpeg's whole-picture buffers beyond the coefficients (none for the files it reads
// here; a margin so the limit never refuses a file that fits).
constexpr uint64_t kLibjpegOwnBytes = 64ull << 20;

// One block of 64 two-byte coefficients per 8 x 8 pixels of each component, counted as libjpeg
// pads them (to whole blocks and whole sampling units).
uint64_t coefficient_bytes(const jpeg_decompress_struct& info) {
  uint64_t total = 0;
  for (int i = 0; i < info.num_components; ++i) {
    const jpeg_component_info& c = info.comp_info[i];
    total += (static_cast<uint64_t>(c.width_in_blocks) + c.h_samp_factor) *
             (static_cast<uint64_t>(c.height_in_blocks) + c.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
  }
  return total;
}

// Everything that lives across setjmp is kept outside the function that calls it, so no
// destructor is skipped by the jump.
struct Decoder {
  jpeg_decompress_struct info{};
  ErrorManager err{};
  Picture picture;
  std::vector<uint8_t> row;
  std::string failure;

  // With a wanted size, the picture is decoded at 1/2, 1/4 or 1/8 of its size (libjpeg scales in
  // the DCT, which averages), the smallest that still covers min_width x min_height.
  bool run(std::string_view bytes, uint32_t min_width, uint32_t min_height) {
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = on_error;
    err.base.emit_message = on_message;
    if (setjmp(err.jump)) {
      failure = fmt::format("JPEG: {}", err.message);
      return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    {
      // Scoped so nothing with a destructor is alive when libjpeg may jump back to setjmp. The
      // limit is the declared size's, whatever size the pixels are decoded at.
      if (Status size = check_picture_size(info.image_width, info.image_height); !size) {
        failure = size.error();
        return false;
      }
      for (unsigned denom : {8u, 4u, 2u}) {
        if (min_width == 0 || min_height == 0) break;
        if ((info.image_width + denom - 1) / denom >= min_width &&
            (info.image_height + denom - 1) / denom >= min_height) {
          info.scale_num = 1;
          info.scale_denom = denom;
          break;
        }
      }
      jpeg_calc_output_dimensions(&info);
      // A progressive file is read into coefficients of the whole picture, at its full size
      // whatever the scale, before any row comes out; libjpeg is held to that too.
      const uint64_t working = info.progressive_mode || info.buffered_image ? coefficient_bytes(info) : 0;
      info.mem->max_memory_to_use = static_cast<long>(working + kLibjpegOwnBytes);
      auto made = make_decoded_picture(info.output_width, info.output_height, working);
      if (!made) {
        failure = made.error();
        return false;
      }
      picture = std::move(*made);
    }
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (cmyk) row.resize(static_cast<size_t>(picture.width) * 4);
    while (info.output_scanline < info.output_height) {
      uint8_t* out = picture.pixel(0, info.output_scanline);
      JSAMPROW target = cmyk ? row.data() : out;
      jpeg_read_scanlines(&info, &target, 1);
      if (cmyk) {
        // Adobe writes inverted CMYK; both kinds turn into RGB by multiplying with the key.
        bool inverted = info.saw_Adobe_marker;
        for (uint32_t x = 0; x < picture.width; ++x) {
          uint8_t* s = &row[x * 4];
          int c = inverted ? s[0] : 255 - s[0], m = inverted ? s[1] : 255 - s[1];
          int y = inverted ? s[2] : 255 - s[2], k = inverted ? s[3] : 255 - s[3];
          out[x * 4] = static_cast<uint8_t>(c * k / 255);
          out[x * 4 + 1] = static_cast<uint8_t>(m * k / 255);
          out[x * 4 + 2] = static_cast<uint8_t>(y * k / 255);
          out[x * 4 + 3] = 255;
        }
      }
    }
    jpeg_finish_decompress(&info);
    end_decoding(picture);
    return true;
  }
};

}  // namespace

Result<Picture> decode_jpeg(std::string_view bytes, uint32_t min_width, uint32_t min_height) {
  Decoder decoder;
  bool ok = decoder.run(bytes, min_width, min_height);
  jpeg_destroy_decompress(&decoder.info);
  if (!ok) return make_error(decoder.failure);
  return std::move(decoder.picture);
}

}  // namespace pebblenook::codecs
