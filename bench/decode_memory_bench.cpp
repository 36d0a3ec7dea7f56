// What saving pictures that declare 8192 x 8192 pixels costs in memory: 32 saves at once (as many
// extension requests), each storing one such picture as a save stores its picture (the file
// written, its palette counted). The pictures are those a hostile page can serve: a GIF of a few
// dozen bytes, a JPEG of a few hundred, a lossless WebP and a PNG of one colour, and an icon
// holding that PNG. Prints the resident memory before the saves and its peak while they ran (the
// kernel's high-water mark, reset after the pictures were made), in MiB.
// pebblenook-bench decode-memory [--saves N]
#include <unistd.h>
#include <webp/encode.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "colors/jpeg_encode.h"
#include "colors/png_encode.h"
#include "library/assets.h"

namespace pebblenook::bench {
namespace {

namespace fs = std::filesystem;

double status_mb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  return 0;
}

void put_u16(std::string& out, uint32_t v) { out += {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
void put_u32(std::string& out, uint32_t v) {
  put_u16(out, v & 0xffff);
  put_u16(out, v >> 16);
}

Picture solid(uint32_t width, uint32_t height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    p.rgba[i] = 200, p.rgba[i + 1] = 100, p.rgba[i + 2] = 50, p.rgba[i + 3] = 255;
  return p;
}

std::vector<std::string> hostile_pictures() {
  std::vector<std::string> out;
  std::string gif = "GIF89a";
  put_u16(gif, 8192);
  put_u16(gif, 8192);
  gif += std::string("\x80\0\0\xc8\x64\x32\0\0\0,\0\0\0\0", 14);
  put_u16(gif, 8192);
  put_u16(gif, 8192);
  gif += std::string("\0\x02\x02\x44\x01\0;", 7);
  out.push_back(gif);

  std::string jpeg = encode_jpeg(solid(16, 16), 90).value();
  size_t sof = jpeg.find("\xff\xc0");
  jpeg.replace(sof + 5, 4, std::string("\x20\0\x20\0", 4));
  out.push_back(jpeg);

  Picture big = solid(8192, 8192);
  std::string png = encode_png(big, true).value();
  uint8_t* webp_data = nullptr;
  size_t webp_size = WebPEncodeLosslessRGBA(big.rgba.data(), 8192, 8192, 8192 * 4, &webp_data);
  out.emplace_back(reinterpret_cast<const char*>(webp_data), webp_size);
  WebPFree(webp_data);
  out.push_back(png);

  std::string ico("\0\0\1\0\1\0\0\0\0\0", 10);
  put_u16(ico, 1);
  put_u16(ico, 32);
  put_u32(ico, static_cast<uint32_t>(png.size()));
  put_u32(ico, 22);
  out.push_back(ico + png);
  return out;
}

int decode_memory_bench(const std::vector<std::string>& args) {
  const long long saves = option_int(args, "--saves", 32);
  const std::vector<std::string> pictures = hostile_pictures();
  const fs::path folder = fs::temp_directory_path() / ("pebblenook-decode-memory-" + std::to_string(::getpid()));
  fs::create_directories(folder / "assets");

  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = status_mb("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> coloured{0}, failed{0};
  std::vector<std::thread> threads;
  for (long long i = 0; i < saves; ++i)
    threads.emplace_back([&, i] {
      auto stored = store_image_asset(folder.string(), pictures[static_cast<size_t>(i) % pictures.size()], "");
      if (!stored)
        ++failed;
      else if (!stored->colors.empty())
        ++coloured;
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak = status_mb("VmHWM:");
  fs::remove_all(folder);

  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  std::string sizes_json;
  for (const auto& p : pictures) sizes_json += (sizes_json.empty() ? "" : ",") + std::to_string(p.size());
  std::printf(
      "{\"bench\":\"decode-memory\",\"saves\":%lld,\"picture_bytes\":[%s],\"rss_before_mb\":%.0f,"
      "\"peak_rss_mb\":%.0f,\"with_colours\":%d,\"failed\":%d,\"seconds\":%.2f,\"load\":%.1f}\n",
      saves, sizes_json.c_str(), before, peak, coloured.load(), failed.load(), seconds, load);
  return 0;
}

const Registration registered("decode-memory", decode_memory_bench);

}  // namespace
}  // namespace pebblenook::bench
