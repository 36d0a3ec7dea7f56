// What reading a page's metadata costs on an ordinary page and on pages whose tags never close
// (every "<meta" running to the end of the page), which a scan that reads each tag whole turns
// quadratic; and the same for the icon links of a head. pebblenook-bench page-scan [--kib N] [--runs R]
#include <chrono>
#include <cstdio>
#include <string>

#include "bench.h"
#include "web/page_metadata.h"
#include "web/site_icon_worker.h"

namespace pebblenook::bench {
namespace {

double time_ms(const std::string& page, int runs) {
  std::vector<double> samples;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    auto got = web::read_page_metadata(page, "https://example.com/");
    auto end = std::chrono::steady_clock::now();
    if (got.title.empty()) std::fprintf(stderr, "page-scan: no title\n");
    samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  return median(samples);
}

double time_icons_ms(const std::string& head, int runs) {
  std::vector<double> samples;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    auto got = web::icon_candidates(head, "https://example.com/");
    auto end = std::chrono::steady_clock::now();
    if (got.empty()) std::fprintf(stderr, "page-scan: no icon candidates\n");
    samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  return median(samples);
}

std::string fill(std::string page, const std::string& fragment, size_t bytes) {
  while (page.size() < bytes) page += fragment;
  return page;
}

int run(const std::vector<std::string>& args) {
  size_t bytes = static_cast<size_t>(option_int(args, "--kib", 3072)) * 1024;
  int runs = static_cast<int>(option_int(args, "--runs", 5));
  const std::string head = "<head><title>T</title><meta property=og:title content=Title></head>";
  std::string ordinary = fill(head, "<p class=\"x\">Some text of the page <a href=/x>link</a></p>\n", bytes);
  std::string unclosed = fill(head, "<meta property=og:image content=/a.png name=x ", bytes);
  std::string bare = fill(head, "<meta", bytes);
  std::string links = fill("", "<link rel=icon sizes=16x16 href=/i.png ", bytes);
  std::string dense_links = fill("", "<link/rel='icon'href='a'sizes=9x", bytes);
  std::printf(
      "{\"bench\":\"page-scan\",\"bytes\":%zu,\"ordinary_ms\":%.2f,\"unclosed_meta_ms\":%.2f,"
      "\"bare_meta_ms\":%.2f,\"unclosed_link_ms\":%.2f,\"dense_link_ms\":%.2f}\n",
      bytes, time_ms(ordinary, runs), time_ms(unclosed, runs), time_ms(bare, runs), time_icons_ms(links, runs),
      time_icons_ms(dense_links, runs));
  return 0;
}

Registration reg("page-scan", run);

}  // namespace
}  // namespace pebblenook::bench
