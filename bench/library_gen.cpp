/*
 * Builds libraries of made-up item files that depend only on a count and a seed. A fixed weighted
 * vocabulary supplies single words, which are joined into titles and bodies; these fill an item,
 * whose time and title give the id that names its file. One random generator passes by reference
 * through that whole chain, so adding, removing or reordering a draw changes everything generated
 * after it. A finished library can be found again through a saved list of its ids, and a share of
 * its files can be lengthened to look edited.
 */
#include "library_gen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/files.h"
#include "library/item_id.h"

namespace pebblenook::bench {
namespace {

// Common English words first, so the most frequent terms are ones a user would type.
constexpr const char* COMMON_WORDS[] = {
    "the",     "of",       "and",      "to",      "in",       "is",       "that",    "for",      "it",      "as",
    "with",    "was",      "on",       "be",      "by",       "this",     "are",     "from",     "at",      "or",
    "an",      "have",     "not",      "they",    "which",    "one",      "you",     "were",     "all",     "we",
    "can",     "there",    "their",    "more",    "when",     "will",     "would",   "about",    "how",     "time",
    "people",  "design",   "water",    "system",  "light",    "garden",   "house",   "music",    "travel",  "coffee",
    "recipe",  "running",  "devices",  "library", "window",   "mountain", "river",   "language", "history", "camera",
    "summer",  "winter",   "letter",   "paper",   "color",    "story",    "market",  "photo",    "kitchen", "bread",
    "engine",  "network",  "server",   "browser", "picture",  "painting", "museum",  "forest",   "ocean",   "island",
    "bicycle", "journey",  "city",     "street",  "building", "bridge",   "station", "planet",   "science", "research",
    "method",  "question", "answer",   "problem", "solution", "idea",     "project", "review",   "guide",   "tutorial",
    "article", "notes",    "thoughts", "list",    "tools",    "simple",   "quick",   "better",   "small",   "large",
    "early",   "late",     "modern",   "classic", "quiet",    "bright",   "dark",    "warm",     "cold",    "fresh",
    "old",     "new",      "good",     "great",   "little",   "long",     "short",   "open",     "free",    "learn",
    "build",   "write",    "read",     "make",    "find",     "keep",     "start",   "change",   "move",    "play",
    "cook",    "grow",     "paint",    "walk",    "watch",    "listen",   "think",   "remember", "plan",    "share",
};

// Joined two to four at a time to invent the rarer words of the vocabulary.
constexpr const char* SYLLABLES[] = {"ka",  "lo",  "mi",  "ne",  "ru",  "sa",  "te",  "vo",  "zi",  "bor",
                                     "cal", "den", "fer", "gul", "han", "jor", "kel", "lim", "mar", "nor",
                                     "pel", "qua", "ris", "sol", "tur", "ven", "wil", "xan", "yor", "zel"};

// The order matters: generate_item favours the front of this list, and generated_tags hands it out
// in the same order.
constexpr const char* TAGS[] = {
    "design",  "reading",     "recipes", "travel",     "music",    "programming",  "photography", "science",
    "history", "inspiration", "tools",   "work",       "ideas",    "architecture", "gardening",   "art",
    "video",   "health",      "finance", "learning",   "writing",  "games",        "movies",      "books",
    "fitness", "coffee",      "nature",  "typography", "startups", "productivity", "cooking",     "maps",
    "space",   "language",    "ui",      "web",        "linux",    "fonts",        "color",       "data",
};

constexpr const char* DOMAINS[] = {
    "example.com",         "www.example.org",    "blog.example.net",     "news.example.com", "docs.example.dev",
    "www.recipes.example", "photos.example.com", "shop.example.co.uk",   "video.example.tv", "wiki.example.org",
    "journal.example.io",  "www.design.example", "research.example.edu",
};

// Added after the 150 common words, which makes 6150 entries in all.
constexpr size_t INVENTED_WORDS = 6000;

// The two vectors run in parallel: cumulative[r] is the weight of words[0] to words[r] together,
// so it rises strictly and its last entry is the total.
struct Vocabulary {
  std::vector<std::string> words;
  std::vector<double> cumulative;  // running sum of the weights
};

// Built once, on the first call, with a generator of its own seeded with 7, so the words are the
// same whatever seed a library uses.
const Vocabulary& vocabulary() {
  static const Vocabulary v = [] {
    Vocabulary out;
    for (const char* w : COMMON_WORDS) out.words.emplace_back(w);
    std::mt19937_64 rng(7);
    const size_t syllables = std::size(SYLLABLES);
    while (out.words.size() < std::size(COMMON_WORDS) + INVENTED_WORDS) {
      std::string word;
      for (size_t n = 2 + rng() % 3; n > 0; --n) word += SYLLABLES[rng() % syllables];
      out.words.push_back(std::move(word));  // a repeat only makes that word more frequent
    }
    // Zipf-like: the r-th word is drawn in proportion to 1 / (r + 1).
    double sum = 0;
    for (size_t r = 0; r < out.words.size(); ++r) out.cumulative.push_back(sum += 1.0 / static_cast<double>(r + 1));
    return out;
  }();
  return v;
}

// Draws a point between 0 and the total weight and takes the first word whose running sum lies
// above it. The sums begin 1, 1.5, 1.83, so a point at 1.2 gives index 1, "of", and "the" is drawn
// twice as often as "of".
std::string word(std::mt19937_64& rng) {
  auto& v = vocabulary();
  const double at = std::uniform_real_distribution<double>(0, v.cumulative.back())(rng);
  const size_t r =
      static_cast<size_t>(std::upper_bound(v.cumulative.begin(), v.cumulative.end(), at) - v.cumulative.begin());
  // Rounding can put the point on the total itself, where upper_bound answers the end; the last
  // word is taken then.
  return v.words[std::min(r, v.words.size() - 1)];
}

std::string capitalised(std::string w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// Only the first word is capitalised, as in a sentence. A count of 0 gives an empty string and
// draws nothing from rng.
std::string words(std::mt19937_64& rng, long long count) {
  std::string out;
  for (long long i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += i == 0 ? capitalised(word(rng)) : word(rng);
  }
  return out;
}

// Paragraphs of sentences, now and then a heading or a list, exactly `count` words of text.
std::string body(std::mt19937_64& rng, long long count) {
  std::string out;
  // Each branch takes at least one word off left and never more than remain, so the loop ends with
  // exactly count words. Heading and list marks are not counted.
  long long left = count;
  while (left > 0) {
    const int shape = static_cast<int>(rng() % 10);
    // One shape in ten is a heading and one in ten a list, provided enough words are left;
    // otherwise comes a paragraph of two to six sentences, each of 5 to 18 words until the words
    // run out.
    if (shape == 0 && left > 3) {
      long long n = std::min<long long>(left, 2 + static_cast<long long>(rng() % 4));
      out += "## " + words(rng, n) + "\n\n";
      left -= n;
    } else if (shape == 1 && left > 6) {
      for (int item = 0; item < 3 && left > 0; ++item) {
        long long n = std::min<long long>(left, 2 + static_cast<long long>(rng() % 6));
        out += "- " + words(rng, n) + "\n";
        left -= n;
      }
      out += "\n";
    } else {
      for (int sentence = 0, sentences = 2 + static_cast<int>(rng() % 5); sentence < sentences && left > 0;
           ++sentence) {
        long long n = std::min<long long>(left, 5 + static_cast<long long>(rng() % 14));
        if (sentence) out += ' ';
        out += words(rng, n) + ".";
        left -= n;
      }
      out += "\n\n";
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Ends the process on failure, so callers have no result to check.
void write_or_exit(const std::string& path, const std::string& text) {
  if (auto st = replace_file(path, text, Durability::unsynced); !st) {
    std::fprintf(stderr, "writing %s failed: %s\n", path.c_str(), st.error().c_str());
    std::exit(1);
  }
}

}  // namespace

// An invented word may stand in this list more than once, since repeats are kept.
const std::vector<std::string>& generated_words() { return vocabulary().words; }

const std::vector<std::string>& generated_tags() {
  static const std::vector<std::string> tags(std::begin(TAGS), std::end(TAGS));
  return tags;
}

// index goes into the address, the picture name and the creation time; the rest comes from rng
// alone.
ItemFile generate_item(std::mt19937_64& rng, long long index) {
  ItemFile item;
  const int kind = static_cast<int>(rng() % 20);
  // Of 20 equal chances, 14 give a bookmark, 3 a note, 2 a quote and 1 an image.
  item.kind = kind < 14 ? "bookmark" : kind < 17 ? "note" : kind < 19 ? "quote" : "image";
  item.title = words(rng, 3 + static_cast<long long>(rng() % 7));
  if (item.kind != "note") {
    const std::string domain = DOMAINS[rng() % std::size(DOMAINS)];
    // The index at the end keeps addresses distinct even when domain and words repeat.
    item.url = "https://" + domain + "/" + word(rng) + "/" + word(rng) + "-" + std::to_string(index);
  }
  if (item.kind == "bookmark") item.description = words(rng, static_cast<long long>(rng() % 40)) + ".";
  item.content = body(rng, 50 + static_cast<long long>(rng() % 1451));
  std::string tags;
  // One to four draws. Multiplying two positions and dividing by the pool size of 40 pulls the
  // result to the front: 10 and 20 give 5.
  for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
    // Early tags much more often than late ones.
    const size_t t = static_cast<size_t>(rng() % std::size(TAGS)) * (rng() % std::size(TAGS)) / std::size(TAGS);
    tags += std::string(" ") + TAGS[t];
  }
  item.tags = normalize_tags(tags);
  // Images always get a picture name, and skip the one-in-four draw that decides it for other
  // kinds. Only the name is set; no picture file is written.
  if (item.kind == "image" || rng() % 4 == 0) {
    item.image_file = "pic-" + std::to_string(index) + (rng() % 2 ? ".jpg" : ".png");
    item.colors = {"#1f2a44", "#c8b79e", "#e94f37"};
  }
  if (rng() % 10 == 0) item.favorite = true;
  if (item.kind == "bookmark" && rng() % 5 == 0) item.status = rng() % 2 ? "unread" : "read";
  // One five-minute slot per item from 2021-01-01: distinct seconds, so distinct ids.
  item.created_at = 1609459200000LL + index * 300000LL + static_cast<long long>(rng() % 299) * 1000LL;
  return item;
}

// The first eight digits of the timestamp are the date and the next six the time. Item 1 with no
// extra seconds was created at 00:05:00 on 2021-01-01, so its id begins 20210101-000500.
std::string generated_item_id(const ItemFile& item) {
  std::string digits;
  for (char c : format_utc_timestamp(item.created_at))
    if (c >= '0' && c <= '9') digits += c;
  std::string slug = slugify(item.title);
  // Keeps the id from ending in a bare hyphen when the title yields no slug.
  if (slug.empty()) slug = item.kind;
  return digits.substr(0, 8) + "-" + digits.substr(8, 6) + "-" + slug;
}

std::vector<std::string> write_generated_library(const std::string& root, long long count, uint64_t seed) {
  namespace fs = std::filesystem;
  for (const char* sub : {"items", "assets", "trash"}) fs::create_directories(fs::path(root) / sub);
  // One generator serves all items, so a smaller library equals the first items of a larger one
  // with the same seed.
  std::mt19937_64 rng(seed);
  std::vector<std::string> ids;
  ids.reserve(static_cast<size_t>(count));
  for (long long i = 0; i < count; ++i) {
    ItemFile item = generate_item(rng, i);
    std::string id = generated_item_id(item);
    write_or_exit(root + "/items/" + id + ".md", render_item_markdown(item));
    ids.push_back(std::move(id));
  }
  return ids;
}

std::vector<std::string> reuse_generated_library(const std::string& root, long long count, uint64_t seed) {
  // Count and seed are part of the name, as in generated-1000-42.txt, so a library of another size
  // or seed is not taken for this one.
  const std::string list = root + "/generated-" + std::to_string(count) + "-" + std::to_string(seed) + ".txt";
  if (auto text = read_file_text(list)) {
    std::vector<std::string> ids;
    size_t start = 0;
    // Only lines closed by a newline count as ids.
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
      ids.push_back(text->substr(start, end - start));
    if (static_cast<long long>(ids.size()) == count) return ids;
  }
  // Empties root completely, so that items of another count or seed don't mix with the new ones.
  remove_folder(root);
  auto ids = write_generated_library(root, count, seed);
  std::string text;
  for (const auto& id : ids) text += id + "\n";
  write_or_exit(list, text);  // last, so a run cut short generates again
  return ids;
}

// With step 100 and offset 3 the files of ids 3, 103, 203 and so on are rewritten. step must be
// above 0 for the loop to advance.
long long rewrite_generated_items(const std::string& root, const std::vector<std::string>& ids, long long step,
                                  long long offset) {
  // Seeded from the offset, so the same offset draws the same added text.
  std::mt19937_64 rng(static_cast<uint64_t>(offset) * 7919 + 1);
  long long rewritten = 0;
  for (size_t i = static_cast<size_t>(offset); i < ids.size(); i += static_cast<size_t>(step)) {
    const std::string path = root + "/items/" + ids[i] + ".md";
    auto text = read_file_text(path);
    if (!text) {
      std::fprintf(stderr, "reading %s failed: %s\n", path.c_str(), text.error().c_str());
      std::exit(1);
    }
    ItemFile item = parse_item_markdown(*text, 0);
    // Adds 20 to 59 words after what is there. The file keeps its name, as the path comes from ids
    // and not from the item.
    item.content += "\n\n" + body(rng, 20 + static_cast<long long>(rng() % 40));
    write_or_exit(path, render_item_markdown(item));
    ++rewritten;
  }
  return rewritten;
}

// mkdtemp replaces the six X in place, so pattern holds the real path afterwards.
std::string make_temp_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

// The error code overload does not throw on a file system error, and a path that doesn't exist is
// no error, which reuse_generated_library needs on a first run.
void remove_folder(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace pebblenook::bench
