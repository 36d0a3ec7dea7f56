/*
 * Counts items by the colours in their palettes and condenses the library's palettes into a few
 * swatches. Both queries load all palettes from the database first and then work in memory. Counts
 * compare each asked colour with each palette; swatches group similar colours into clusters, count
 * the items near each cluster's mean, keep the commonest that differ enough, and sort those by
 * hue. An item counts once per colour, however many of its own colours are near.
 */
#include "search/color_search.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "colors/color_near.h"
#include "library/library.h"

namespace pebblenook {
namespace {

constexpr float kClusterDistance = 90.0f;
constexpr float kGreyClusterDistance = 150.0f;
// Only this many leading colours of a palette form clusters; later ones still take part when near
// items are counted.
constexpr size_t kClusterPositions = 5;

// Words that do not parse as a colour are skipped and leave no gap: a bad word between two good
// ones still puts those at positions 0 and 1.
std::vector<Rgb> palette_colors(std::string_view palette) {
  std::vector<Rgb> colors;
  size_t i = 0;
  while (i < palette.size()) {
    while (i < palette.size() && std::isspace(static_cast<unsigned char>(palette[i]))) ++i;
    size_t start = i;
    while (i < palette.size() && !std::isspace(static_cast<unsigned char>(palette[i]))) ++i;
    if (auto c = parse_hex_color(palette.substr(start, i - start))) colors.push_back(*c);
  }
  return colors;
}

// The palette of every item that has one, in the order of the items table (row id), the order a
// plain scan of the table gives. The rows are read from the palettes' own index, which is far
// smaller than the table, and put back in row order here.
Result<std::vector<std::vector<Rgb>>> all_palettes(const Library& library) {
  auto stmt = library.db.prepare("SELECT rid, colors FROM items WHERE colors != ''");
  if (!stmt) return make_error(stmt.error());
  std::vector<std::pair<int64_t, std::vector<Rgb>>> found;
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    found.emplace_back(stmt->column_int(0), palette_colors(stmt->column_text(1)));
  }
  // Clustering depends on the order in which palettes arrive, so a fixed order keeps the swatches
  // the same from one call to the next.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::vector<Rgb>> rows;
  rows.reserve(found.size());
  for (auto& [rid, palette] : found) rows.push_back(std::move(palette));
  return rows;
}

bool has_near(const std::vector<Rgb>& palette, Rgb target) {
  return std::any_of(palette.begin(), palette.end(),
                     [&](Rgb c) { return redmean_distance(c, target) < NEAR_COLOR_DISTANCE; });
}

uint64_t count_near(const std::vector<std::vector<Rgb>>& rows, Rgb target) {
  return static_cast<uint64_t>(
      std::count_if(rows.begin(), rows.end(), [&](const auto& p) { return has_near(p, target); }));
}

// The wider limit needs both colours to be greyish, so greys merge more readily with each other
// while a grey and a clear colour keep the normal limit.
float grouping_distance(Rgb a, Rgb b) {
  return is_greyish(a) && is_greyish(b) ? kGreyClusterDistance : kClusterDistance;
}

// Holds channel sums and the number of colours added, so the mean moves as colours join: reds 10
// and 21 give 31 / 2 = 15.5, rounded to 16. The weight must be above zero before mean is called;
// clusters start at 1.
struct Cluster {
  float r = 0, g = 0, b = 0, weight = 0;
  Rgb mean() const {
    auto channel = [&](float sum) { return static_cast<uint8_t>(std::clamp(std::round(sum / weight), 0.0f, 255.0f)); };
    return {channel(r), channel(g), channel(b)};
  }
};

}  // namespace

bool is_greyish(Rgb color) {
  float r = color.r / 255.0f, g = color.g / 255.0f, b = color.b / 255.0f;
  float max = std::max({r, g, b}), min = std::min({r, g, b});
  float chroma = max - min;
  float lightness = (max + min) * 0.5f;
  // The divisor is zero only for black and white, whose chroma is zero too, so the earlier tests
  // answer before the division. The last test catches dull mid tones: (100, 124, 124) has chroma
  // 0.094, past the second test, but a saturation of about 0.107.
  return chroma == 0.0f || chroma < 0.08f || chroma / (1.0f - std::fabs(2.0f * lightness - 1.0f)) < 0.15f;
}

float color_hue_sort_key(std::string_view color_text) {
  Rgb color = parse_hex_color(color_text).value_or(Rgb{0, 0, 0});
  float r = color.r / 255.0f, g = color.g / 255.0f, b = color.b / 255.0f;
  float max = std::max({r, g, b}), min = std::min({r, g, b});
  float chroma = max - min;
  // Greys leave here, which also keeps a zero chroma out of the divisions below.
  if (is_greyish(color)) return (1.0f - (max + min) * 0.5f) * 100.0f + 1000.0f;
  float h;
  if (r == max) {
    // fmod keeps the sign, so reds leaning to blue come out negative and are lifted by 6. For
    // (255, 0, 43) that is -0.17, then 5.83, about 350 degrees, and a final key near 5, just ahead
    // of pure red at 15.
    h = std::fmod((g - b) / chroma, 6.0f);
    if (h < 0) h += 6.0f;
  } else if (g == max) {
    h = (b - r) / chroma + 2.0f;
  } else {
    h = (r - g) / chroma + 4.0f;
  }
  return std::fmod(h * 60.0f + 15.0f, 360.0f);
}

Result<std::vector<uint64_t>> color_counts_query(const Library& library, const std::vector<std::string>& colors) {
  if (colors.size() > kMaxColorCounts) return make_error("too many colors");
  auto rows = all_palettes(library);
  if (!rows) return make_error(rows.error());
  std::vector<uint64_t> counts;
  counts.reserve(colors.size());
  for (const auto& text : colors) {
    auto target = parse_hex_color(text);
    // An unreadable text still gets its 0, so the counts line up with the colours asked for.
    counts.push_back(target ? count_near(*rows, *target) : 0);
  }
  return counts;
}

Result<std::vector<ColorSwatch>> color_swatches_query(const Library& library) {
  auto rows = all_palettes(library);
  if (!rows) return make_error(rows.error());

  // Dominant colours of every item first, then the second colours, and so on.
  std::vector<Cluster> clusters;
  for (size_t position = 0; position < kClusterPositions; ++position) {
    for (const auto& palette : *rows) {
      if (palette.size() <= position) continue;
      Rgb candidate = palette[position];
      // This points into clusters, so nothing may be added to the vector while it is in use;
      // push_back happens only in the branch where it is null.
      Cluster* best = nullptr;
      float best_distance = 0;
      for (auto& cluster : clusters) {
        Rgb mean = cluster.mean();
        float d = redmean_distance(candidate, mean);
        // Of the clusters within the limit the nearest wins, and the strict comparison gives a tie
        // to the older one.
        if (d < grouping_distance(candidate, mean) && (!best || d < best_distance)) {
          best = &cluster;
          best_distance = d;
        }
      }
      if (best) {
        best->r += candidate.r;
        best->g += candidate.g;
        best->b += candidate.b;
        best->weight += 1;
      } else {
        clusters.push_back(
            {static_cast<float>(candidate.r), static_cast<float>(candidate.g), static_cast<float>(candidate.b), 1.0f});
      }
    }
  }

  struct Counted {
    Rgb color;
    uint64_t count;
  };
  std::vector<Counted> counted;
  for (const auto& cluster : clusters) {
    Rgb color = cluster.mean();
    // A cluster's weight counts colours, not items, so the items are counted afresh against the
    // final mean. A mean that has drifted away from all palettes gets 0 and is dropped.
    uint64_t count = count_near(*rows, color);
    if (count > 0) counted.push_back({color, count});
  }
  std::stable_sort(counted.begin(), counted.end(),
                   [](const Counted& a, const Counted& b) { return a.count > b.count; });

  std::vector<Counted> chosen;
  // Going from the commonest down, a colour too close to one already chosen is passed over, so of
  // two similar means the one near more items stays.
  for (const auto& swatch : counted) {
    if (chosen.size() == kMaxSwatches) break;
    bool too_close = std::any_of(chosen.begin(), chosen.end(), [&](const Counted& c) {
      return redmean_distance(swatch.color, c.color) < grouping_distance(swatch.color, c.color);
    });
    if (!too_close) chosen.push_back(swatch);
  }

  std::vector<ColorSwatch> swatches;
  for (const auto& c : chosen) swatches.push_back({format_hex_color(c.color), c.count});
  // Hue order is applied last, since the choice above relies on the order by count.
  std::stable_sort(swatches.begin(), swatches.end(), [](const ColorSwatch& a, const ColorSwatch& b) {
    return color_hue_sort_key(a.hex) < color_hue_sort_key(b.hex);
  });
  return swatches;
}

}  // namespace pebblenook
