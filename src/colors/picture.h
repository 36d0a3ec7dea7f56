#pragma once
// Decoded pictures: 8-bit RGBA pixels in memory, and the one entry that decodes PNG, JPEG, WebP,
// GIF, BMP and ICO files from their bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "colors/decode_budget.h"
#include "core/result.h"

namespace pebblenook {

// A file of a few hundred bytes can declare a picture of billions of pixels; every decoder refuses
// anything larger than this before it allocates pixel memory (256 MiB of RGBA at the limit).
inline constexpr uint64_t MAX_PICTURE_PIXELS = 64ull * 1024 * 1024;

// Pixel memory that costs nothing until it is written: a large block comes from calloc as fresh
// zeroed pages, and growing the vector leaves the zeros in place instead of writing them. A file
// that declares a huge picture and breaks off early then costs only the rows it delivered.
template <class T>
struct ZeroedPages {
  using value_type = T;
  ZeroedPages() = default;
  template <class U>
  ZeroedPages(const ZeroedPages<U>&) noexcept {}
  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { std::free(p); }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedPages<U>&) const noexcept {
    return true;
  }
};

using PixelBytes = std::vector<uint8_t, ZeroedPages<uint8_t>>;

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelBytes rgba;  // width * height * 4 bytes, rows from the top, straight alpha
  // The share of the decode budget these pixels hold; empty for pictures not decoded from a file.
  std::shared_ptr<DecodeBudget::Lease> budget_share;

  uint8_t* pixel(uint32_t x, uint32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  const uint8_t* pixel(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

enum class PictureFormat { Unknown, Png, Jpeg, Webp, Gif, Bmp, Ico };

// The format named by the file's first bytes.
PictureFormat detect_picture_format(std::string_view bytes);

// Decodes the first (or only) frame of a picture whose format is found from its content. Fails with
// a readable text for unknown formats, damaged files and pictures over MAX_PICTURE_PIXELS.
Result<Picture> decode_image(std::string_view bytes);
// The same for a picture that is going to be shrunk to min_width x min_height or a little more:
// a JPEG may come out smaller than its own size (by 2, 4 or 8), never below that size; other
// formats come out whole.
Result<Picture> decode_image_at_least(std::string_view bytes, uint32_t min_width, uint32_t min_height);

// A blank (transparent) picture of the given size, or the refusal decode_image gives for it.
Result<Picture> make_picture(uint64_t width, uint64_t height);
// The same for a decoder: the pixels and `working` bytes more (the decoder's own buffers, given
// back once it is done) are first reserved from the decode budget, waiting for a turn.
Result<Picture> make_decoded_picture(uint64_t width, uint64_t height, uint64_t working = 0);
// Gives back the working bytes of a decode.
void end_decoding(Picture& picture);
// The same refusal without the pixels, for parts of a file (frames) that are decoded but not kept.
Status check_picture_size(uint64_t width, uint64_t height);

}  // namespace pebblenook
