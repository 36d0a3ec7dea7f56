#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>

#include "colors/codecs.h"

namespace pebblenook::codecs {

namespace {

Result<Picture> first_frame_of_animation(std::string_view bytes, Picture picture) {
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return make_error("WebP: the decoder could not start");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return make_error("WebP: the animation cannot be read");
  WebPAnimInfo info;
  uint8_t* frame = nullptr;
  int timestamp = 0;
  bool ok = WebPAnimDecoderGetInfo(decoder, &info) && info.canvas_width == picture.width &&
            info.canvas_height == picture.height && WebPAnimDecoderGetNext(decoder, &frame, &timestamp);
  if (ok) std::memcpy(picture.rgba.data(), frame, picture.rgba.size());
  WebPAnimDecoderDelete(decoder);
  if (!ok) return make_error("WebP: the first frame cannot be decoded");
  return picture;
}

}  // namespace

Result<Picture> decode_webp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
    return make_error("WebP: the header cannot be read");
  // Beside the pixels handed back, a lossless picture is decoded into a buffer of its whole size,
  // and an animation into two canvases of the decoder's own. A lossy picture with alpha keeps its
  // alpha plane whole (a byte a pixel), decoded by the lossless decoder through buffers of its
  // own of up to as much again.
  const uint64_t pixels = static_cast<uint64_t>(std::max(features.width, 0)) * std::max(features.height, 0);
  const uint64_t frame = pixels * 4;
  const uint64_t alpha = features.format == 1 && features.has_alpha ? 2 * pixels : 0;
  const uint64_t working = (features.format == 1 ? alpha : frame) + (features.has_animation ? 2 * frame : 0);
  auto picture =
      make_decoded_picture(static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height), working);
  if (!picture) return picture;
  if (features.has_animation) {
    auto first = first_frame_of_animation(bytes, std::move(*picture));
    if (first) end_decoding(*first);
    return first;
  }
  int stride = static_cast<int>(picture->width) * 4;
  if (!WebPDecodeRGBAInto(data, bytes.size(), picture->rgba.data(), picture->rgba.size(), stride))
    return make_error("WebP: the picture data is damaged");
  end_decoding(*picture);
  return picture;
}

}  // namespace pebblenook::codecs
