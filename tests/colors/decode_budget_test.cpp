// What decoding costs in memory: files that declare huge pictures and deliver a few bytes cost
// those bytes, and decodes at the same time share one budget, waiting for their turn or refused.
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <fstream>
#include <future>
#include <latch>
#include <thread>
#include <tuple>
#include <vector>

#include "colors/decode_budget.h"
#include "colors/palette.h"
#include "colors/picture.h"
#include "support/pictures.h"

namespace pebblenook {
namespace {

using namespace std::chrono_literals;
using testing::Rgba;

// The largest resident size since the last reset, in bytes (the kernel keeps the mark).
uint64_t resident_peak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string big_endian16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }

// A small picture whose header is made to declare 8192 x 8192 pixels.
std::string declaring_8192(const std::string& format) {
  using namespace testing;
  Picture small = solid_picture(16, 16, Rgba{200, 100, 50});
  if (format == "jpeg") {
    std::string jpeg = jpeg_bytes(small);
    size_t sof = jpeg.find("\xff\xc0");
    jpeg.replace(sof + 5, 4, big_endian16(8192) + big_endian16(8192));
    return jpeg;
  }
  if (format == "png") {
    std::string png = png_bytes(small);
    std::string ihdr = png.substr(16, 13);
    ihdr.replace(0, 8, std::string("\0\0\x20\0\0\0\x20\0", 8));
    return png.substr(0, 8) + png_chunk("IHDR", ihdr) + png.substr(8 + 25);
  }
  // GIF: a screen and a frame of 8192 x 8192, two colours, then a few codes and the end.
  std::string gif = "GIF89a";
  put_u16(gif, 8192);
  put_u16(gif, 8192);
  gif += std::string("\x80\0\0\xc8\x64\x32\0\0\0,\0\0\0\0", 14);
  put_u16(gif, 8192);
  put_u16(gif, 8192);
  gif += std::string("\0\x02\x02\x44\x01\0;", 7);
  return gif;
}

TEST(DecodeMemory, HugeDeclaredPicturesCostWhatTheyDeliver) {
  for (const char* format : {"gif", "jpeg", "png"}) {
    SCOPED_TRACE(format);
    const std::string bytes = declaring_8192(format);
    ASSERT_LT(bytes.size(), 1200u);
    reset_resident_peak();
    const uint64_t before = resident_peak();
    auto palette = image_palette(bytes);
    // A whole 8192 x 8192 picture is 256 MiB; a JPEG comes out at 1/8 of it (4 MiB), the rows
    // never delivered of the others are never touched.
    EXPECT_LT(resident_peak() - before, 48ull << 20);
    if (std::string(format) == "jpeg") {
      EXPECT_FALSE(palette.empty());
    }
    EXPECT_EQ(decode_budget().in_use(), 0u);
  }
}

// Sets the program's budget for one test and puts it back.
struct BudgetOf {
  BudgetOf(uint64_t capacity, std::chrono::milliseconds wait) { decode_budget().set_limits(capacity, wait); }
  ~BudgetOf() { decode_budget().set_limits(512ull << 20, 1min); }
};

TEST(DecodeMemory, ConcurrentDecodesTakeTurnsWithinTheBudget) {
  const std::string png = testing::solid_png(512, 512, Rgba{10, 20, 30});  // 1 MiB decoded
  BudgetOf budget(3ull << 20, 10min);
  decode_budget().take_peak();
  std::vector<std::thread> threads;
  std::atomic<int> decoded{0};
  std::latch start(16);
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int n = 0; n < 4; ++n) {
        auto picture = decode_image(png);
        if (picture && picture->rgba[0] == 10) ++decoded;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(decoded.load(), 64);
  EXPECT_LE(decode_budget().take_peak(), 3ull << 20);
  EXPECT_EQ(decode_budget().in_use(), 0u);
}

TEST(DecodeMemory, ADecodeWaitsForItsTurnAndIsRefusedPastItsPatience) {
  const std::string png = testing::solid_png(512, 512, Rgba{10, 20, 30});
  {
    // Patience longer than the hang guard below: only the wake-up ends the wait in time.
    BudgetOf budget(2ull << 20, 10min);
    auto held = decode_budget().reserve(2ull << 20);
    ASSERT_TRUE(held);
    auto waiter = std::async(std::launch::async, [&] { return decode_image(png).ok(); });
    while (decode_budget().waiting() == 0) std::this_thread::yield();  // it waits for its turn now
    // The turn comes once the budget is given back.
    held->reset();
    const bool woken = waiter.wait_for(1min) == std::future_status::ready;
    EXPECT_TRUE(woken) << "the waiting decode was not woken when the budget was given back";
    if (!woken) decode_budget().set_limits(2ull << 20, 10min);  // wakes it, to end the test
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(decode_budget().waiting(), 0u);
  }
  {
    BudgetOf budget(2ull << 20, 50ms);
    auto held = decode_budget().reserve(2ull << 20);
    auto refused = decode_image(png);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "too many pictures are being decoded at once; try again in a moment");
  }
  {
    BudgetOf budget(512ull << 10, 10min);
    auto refused = decode_image(png);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("the picture needs 1.0 MB to decode, more than the 512 KB"))
        << refused.error();
    EXPECT_TRUE(image_palette(png).empty());
  }
  // Sizes said so that the need reads larger than the budget.
  const std::vector<std::tuple<uint64_t, uint64_t, std::string>> sizes = {
      {(1ull << 20) + 1, 512ull << 10, "needs 1.0 MB to decode, more than the 512 KB"},
      {1'090'000, 1'060'000, "needs 1.04 MB to decode, more than the 1.01 MB"},
      {300ull << 20, 256ull << 20, "needs 300 MB to decode, more than the 256 MB"},
      {(256ull << 20) + 1, 256ull << 20, "needs 268435457 bytes to decode, more than the 268435456 bytes"},
      {200'000, 100'000, "needs 195 KB to decode, more than the 98 KB"},
  };
  for (const auto& [needed, capacity, text] : sizes) {
    BudgetOf budget(capacity, 10min);
    auto refused = decode_budget().reserve(needed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the picture " + text + " pictures may use");
  }
  EXPECT_EQ(decode_budget().in_use(), 0u);
}

// A lossy WebP with alpha reserves its alpha plane beside the pixels: libwebp keeps the plane
// whole while it decodes (a byte a pixel, measured at 0.8 beyond the pixels on a 4096 x 4096
// picture), which the pixels alone left out of the budget.
TEST(DecodeMemory, LossyWebpWithAlphaReservesItsAlphaPlane) {
  constexpr int side = 1024;
  Picture picture = testing::paint_picture(side, side, [](uint32_t x, uint32_t y) {
    return Rgba{static_cast<uint8_t>(x * 7 + y * 13), static_cast<uint8_t>(x ^ y), 90,
                static_cast<uint8_t>(x < side / 2 ? 255 : 0)};
  });
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeRGBA(picture.rgba.data(), side, side, side * 4, 80, &encoded);
  ASSERT_GT(size, 0u);
  const std::string webp(reinterpret_cast<const char*>(encoded), size);
  WebPFree(encoded);
  decode_budget().take_peak();
  auto decoded = decode_image(webp);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->pixel(side - 1, 0)[3], 0);
  EXPECT_GE(decode_budget().take_peak(), decoded->rgba.size() + side * side);
}

// A JPEG too large to decode whole for its colours gives the palette of the whole picture.
TEST(DecodeMemory, LargeJpegPaletteAsFromTheWholePicture) {
  Picture stripes = testing::paint_picture(4608, 4608, [](uint32_t x, uint32_t) {
    return x < 3000 ? Rgba{20, 60, 200} : Rgba{240, 200, 30};
  });
  const std::string jpeg = testing::jpeg_bytes(stripes);
  auto whole = decode_image(jpeg);
  ASSERT_TRUE(whole);
  decode_budget().take_peak();
  EXPECT_EQ(image_palette(jpeg), picture_palette(*whole));
  EXPECT_LT(decode_budget().take_peak() - whole->rgba.size(), whole->rgba.size() / 16);
}

}  // namespace
}  // namespace pebblenook
