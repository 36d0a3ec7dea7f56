// What the searches of the library grid and the side panel cost on a generated library in which
// every item has a stored vector.
// pebblenook-bench search [--items N] [--runs R] [--dims D] [--mmap-mb M] [--rogue-dims K] [--keep] [--dir D]
//                         [--only NAME]
// --dir keeps the generated library, its index and its vectors in D for the next run with the same
// item count (100,000 items take minutes to generate and index).
// --mmap-mb maps up to M MiB of the index into memory (SQLite's mmap_size), to show what reading
// pages without a system call each would change.
// --rogue-dims gives K dimensions of every vector a value of one sign 6 to 9 times the others'
// typical size, as the sentence embeddings of real models have (give such a library its own --dir).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench.h"
#include "library/db.h"
#include "library/index_sync.h"
#include "library/item.h"
#include "library/library.h"
#include "library_gen.h"
#include "search/fts_rank.h"
#include "search/list_query.h"
#include "search/related.h"
#include "search/semantic.h"
#include "search/tag_list.h"
#include "search/tag_suggestions.h"

namespace pebblenook::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

class FixedClock : public Clock {
 public:
  int64_t now_ms() const override { return 1'767'225'600'000; }  // 2026-01-01
};

template <typename T>
T or_exit(Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

void or_exit(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s failed: %s\n", what, s.error().c_str());
    std::exit(1);
  }
}

std::vector<float> normalized(std::vector<float> v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * x;
  const float norm = static_cast<float>(std::sqrt(sum));
  for (float& x : v) x /= norm;
  return v;
}

// Items fall into topics: each vector is its topic's centre plus noise of varying strength, so a
// topic's centre has a few thousand neighbours at 0.6 to 0.8, as a real query would. Rogue
// dimensions carry a large value of one sign in every vector, centres and members alike.
struct Topics {
  static constexpr int COUNT = 32;
  std::vector<std::vector<float>> centres;
  std::vector<std::pair<size_t, float>> rogue;  // dimension, value before normalising
  Topics(size_t dims, size_t rogue_dims, std::mt19937_64& rng) {
    for (size_t k = 0; k < std::min(rogue_dims, dims); ++k) {
      const float size =
          (8.0f + 4.0f * static_cast<float>(k) / static_cast<float>(std::max<size_t>(1, rogue_dims - 1))) /
          std::sqrt(static_cast<float>(dims));
      rogue.emplace_back((k * dims) / rogue_dims + 3 < dims ? (k * dims) / rogue_dims + 3 : k, k % 2 ? -size : size);
    }
    std::normal_distribution<float> normal;
    for (int t = 0; t < COUNT; ++t) {
      std::vector<float> c(dims);
      for (float& x : c) x = normal(rng);
      c = normalized(std::move(c));
      if (!rogue.empty()) {
        for (const auto& [dim, value] : rogue) c[dim] = value;
        c = normalized(std::move(c));
      }
      centres.push_back(std::move(c));
    }
  }
  std::vector<float> member(int topic, std::mt19937_64& rng) const {
    const size_t dims = centres[0].size();
    std::normal_distribution<float> normal;
    const float sigma = std::uniform_real_distribution<float>(0.5f, 1.5f)(rng) / std::sqrt(static_cast<float>(dims));
    std::vector<float> v = centres[static_cast<size_t>(topic)];
    for (float& x : v) x += sigma * normal(rng);
    for (const auto& [dim, value] : rogue) v[dim] += 0.25f * value * normal(rng);
    return normalized(std::move(v));
  }
};

void store_vectors(const Library& library, const std::vector<std::string>& ids, const Topics& topics,
                   std::mt19937_64& rng) {
  or_exit(library.db.exec("BEGIN"), "begin");
  auto stmt = or_exit(library.db.prepare("INSERT OR REPLACE INTO vectors (id, model, hash, mtime, size, v) "
                                         "VALUES (?1, ?2, 0, 0, 0, ?3)"),
                      "prepare");
  for (size_t i = 0; i < ids.size(); ++i) {
    auto v = topics.member(static_cast<int>(i % Topics::COUNT), rng);
    stmt.bind(1, ids[i]).bind(2, EMBEDDING_MODEL).bind_blob(3, v.data(), v.size() * sizeof(float));
    or_exit(stmt.run(), "insert vector");
    or_exit(stmt.reset(), "reset");
  }
  or_exit(library.db.exec("COMMIT"), "commit");
}

std::vector<float> stored_vector(const Library& library, const std::string& id) {
  auto stmt = or_exit(library.db.prepare("SELECT v FROM vectors WHERE id = ?1"), "prepare");
  stmt.bind(1, id);
  if (!or_exit(stmt.step(), "read vector")) {
    std::fprintf(stderr, "no vector for %s\n", id.c_str());
    std::exit(1);
  }
  std::string blob = stmt.column_blob(0);
  std::vector<float> v(blob.size() / sizeof(float));
  std::memcpy(v.data(), blob.data(), blob.size());
  return v;
}

// Median milliseconds of runs calls of fn(run).
template <typename Fn>
double timed(long long runs, Fn fn) {
  std::vector<double> samples;
  for (long long r = 0; r < runs; ++r) {
    auto start = SteadyClock::now();
    fn(r);
    samples.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
  }
  return median(samples);
}

int search_bench(const std::vector<std::string>& args) {
  const long long items = std::max(1LL, option_int(args, "--items", 10'000));
  const long long runs = std::max(1LL, option_int(args, "--runs", 9));
  const size_t dims = static_cast<size_t>(std::max(1LL, option_int(args, "--dims", 768)));
  const long long mmap_mb = std::max(0LL, option_int(args, "--mmap-mb", 0));
  const auto rogue_dims = static_cast<size_t>(std::max(0LL, option_int(args, "--rogue-dims", 0)));
  std::string dir;
  if (auto at = std::find(args.begin(), args.end(), "--dir"); at != args.end() && at + 1 != args.end()) dir = at[1];
  const std::string base = dir.empty() ? make_temp_folder("pebblenook-bench-search") : dir;
  const std::string root = base + "/library", data = base + "/data";
  if (!dir.empty() && !std::filesystem::exists(root + "/generated-" + std::to_string(items) + "-42.txt")) {
    std::error_code ec;  // an index kept from another library would only be rescanned
    std::filesystem::remove_all(data, ec);
  }
  const auto ids = dir.empty() ? write_generated_library(root, items) : reuse_generated_library(root, items);
  {
    Library library = or_exit(open_library(root, data), "open");
    if (mmap_mb > 0) or_exit(library.db.exec("PRAGMA mmap_size = " + std::to_string(mmap_mb << 20)), "mmap_size");
    std::mt19937_64 rng(99);
    Topics topics(dims, rogue_dims, rng);
    if (or_exit(library.db.query_int("SELECT count(*) FROM vectors"), "count vectors") != items)
      store_vectors(library, ids, topics, rng);
    const FixedClock clock;
    // The vectors load into memory as when the library opens; the figures below are taken once
    // they are in.
    const auto load_start = SteadyClock::now();
    attach_vector_index(library);
    attach_doc_lengths(library);
    if (library.vectors) library.vectors->wait_loaded();
    if (library.doc_lengths) library.doc_lengths->wait_loaded();
    const double vectors_load_ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - load_start).count();

    // --only NAME times that figure alone (the others print 0), for a profiler.
    std::string only;
    if (auto at = std::find(args.begin(), args.end(), "--only"); at != args.end() && at + 1 != args.end()) only = at[1];
    auto measure = [&](const char* name, auto fn) { return only.empty() || only == name ? timed(runs, fn) : 0.0; };

    // A word found in many items, and the vector of a topic's centre (its members are one in 32).
    const std::string word = "garden";
    const std::vector<float> query_vector = topics.centres[0];
    // A rare word (in about 1% of items) and a second word in about 10%, found by their counts.
    auto word_near_share = [&](double share) {
      const auto& vocabulary = generated_words();
      size_t lo = 0, hi = vocabulary.size() - 1;  // counts fall as the index grows
      while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        Filter f;
        f.query = vocabulary[mid];
        if (or_exit(count_items_query(library, f, clock), "count") >= static_cast<int64_t>(share * items))
          lo = mid;
        else
          hi = mid - 1;
      }
      return vocabulary[lo];
    };
    const std::string rare_word = word_near_share(0.01), second_word = word_near_share(0.10);
    Filter plain, text, rare, two;
    text.query = word;
    rare.query = rare_word;
    two.query = word + " " + second_word;
    size_t fused_rows = 0, fts_rows = 0;
    int64_t matches = 0;

    const double list_ms = measure(
        "list", [&](long long) { or_exit(list_items_page(library, plain, 0, 200, std::nullopt, clock), "list"); });
    const double fts_ms = measure("fts", [&](long long) {
      fts_rows = or_exit(list_items_page(library, text, 0, 200, std::nullopt, clock), "full-text list").size();
    });
    const double fused_ms = measure("fused", [&](long long) {
      fused_rows = or_exit(list_items_page(library, text, 0, 200, query_vector, clock), "fused list").size();
    });
    const double count_ms =
        measure("count", [&](long long) { matches = or_exit(count_items_query(library, text, clock), "count"); });
    int64_t rare_matches = 0, two_matches = 0;
    const double fts_rare_ms = measure("fts_rare", [&](long long) {
      or_exit(list_items_page(library, rare, 0, 200, std::nullopt, clock), "rare word list");
    });
    const double fts_two_ms = measure("fts_two", [&](long long) {
      or_exit(list_items_page(library, two, 0, 200, std::nullopt, clock), "two-word list");
    });
    const double count_rare_ms = measure("count_rare", [&](long long) {
      rare_matches = or_exit(count_items_query(library, rare, clock), "rare count");
    });
    two_matches = or_exit(count_items_query(library, two, clock), "two-word count");

    // The locked part of the side panel's commands for a different item each run: loading the
    // item, then the related items or the suggestions, with the item's vector as a model would give it.
    auto pick = [&](long long r) { return ids[static_cast<size_t>((r * 7919 + 13) % items)]; };
    const double related_ms = measure("related", [&](long long r) {
      const std::string id = pick(r);
      auto item = or_exit(load_item_full(library, id), "load");
      or_exit(related_terms_query(library, id, 6, stored_vector(library, id)), "related");
    });
    const double related_terms_ms = measure("related_terms", [&](long long r) {
      const std::string id = pick(r);
      auto item = or_exit(load_item_full(library, id), "load");
      or_exit(related_terms_query(library, id, 6, std::nullopt), "related by terms");
    });
    auto suggest = [&](long long r, bool with_vector) {
      const std::string id = pick(r);
      Item item = or_exit(load_item_full(library, id), "load");
      std::vector<float> embedding = stored_vector(library, id);
      SuggestionInput in;
      in.id = id;
      in.title = item.title;
      in.description = item.description;
      in.content = item.content;
      in.url = item.url;
      in.tags = item.tags;
      in.ocr = item.ocr;
      in.embedding = with_vector ? &embedding : nullptr;
      or_exit(compute_tag_suggestions(library, in, or_exit(distinct_tags(library), "tag list")), "suggest");
    };
    const double suggest_ms = measure("suggest", [&](long long r) { suggest(r, true); });
    const double vector_scan_ms = measure(
        "vector_scan", [&](long long) { or_exit(nearest_items(library, query_vector, 0.25f, 200), "nearest items"); });
    const size_t rescored = library.vectors ? library.vectors->last_rescored() : 0;
    const double vector_scan_sql_ms = measure("vector_scan_sql", [&](long long) {
      or_exit(nearest_items(library.db, query_vector, 0.25f, 200), "nearest items through SQL");
    });
    // What a focus-gain rescan of the unchanged library costs, as the window's sync makes it: list
    // items/, read the index's stamps and plan the sync from them, which finds nothing to write.
    const double rescan_ms = measure("rescan", [&](long long) {
      auto listing = or_exit(scan_item_files(root + "/items"), "scan");
      auto plan = plan_index_sync(or_exit(read_index_stamps(library), "stamps"), listing);
      if (!plan.changed.empty() || !plan.unlisted.empty()) std::fprintf(stderr, "rescan changed rows\n");
    });
    const double tag_list_ms = measure("tag_list", [&](long long) { or_exit(distinct_tags(library), "tag list"); });
    const double suggest_no_vector_ms = measure("suggest_no_vector", [&](long long r) { suggest(r, false); });

    std::printf(
        "{\"bench\":\"search\",\"items\":%lld,\"runs\":%lld,\"dims\":%zu,\"rogue_dims\":%zu,\"mmap_mb\":%lld,\"word_matches\":%lld,\"fts_rows\":%zu,"
        "\"fused_rows\":%zu,\"list_ms\":%.2f,\"fts_ms\":%.2f,\"fused_ms\":%.2f,\"count_ms\":%.2f,"
        "\"related_ms\":%.2f,\"suggest_ms\":%.2f,\"related_terms_ms\":%.2f,\"suggest_no_vector_ms\":%.2f,"
        "\"vector_scan_ms\":%.2f,\"tag_list_ms\":%.2f,"
        "\"rare_word\":\"%s\",\"rare_matches\":%lld,\"two_words\":\"%s\",\"two_matches\":%lld,"
        "\"fts_rare_ms\":%.2f,\"fts_two_ms\":%.2f,\"count_rare_ms\":%.2f,\"vector_scan_sql_ms\":%.2f,"
        "\"vectors_rescored\":%zu,\"vectors_load_ms\":%.1f,\"vectors_memory_mb\":%.1f,"
        "\"rescan_unchanged_ms\":%.1f,\"peak_rss_mb\":%.1f}\n",
        items, runs, dims, rogue_dims, mmap_mb, static_cast<long long>(matches), fts_rows, fused_rows, list_ms, fts_ms,
        fused_ms, count_ms, related_ms, suggest_ms, related_terms_ms, suggest_no_vector_ms, vector_scan_ms, tag_list_ms,
        rare_word.c_str(), static_cast<long long>(rare_matches), two.query.c_str(), static_cast<long long>(two_matches),
        fts_rare_ms, fts_two_ms, count_rare_ms, vector_scan_sql_ms, rescored, vectors_load_ms,
        library.vectors ? static_cast<double>(library.vectors->memory_bytes()) / (1 << 20) : 0.0, rescan_ms,
        peak_rss_mb());
  }  // the index closes before its folder goes
  if (dir.empty() && std::find(args.begin(), args.end(), "--keep") == args.end())
    remove_folder(base);
  else
    std::fprintf(stderr, "kept %s\n", base.c_str());
  return 0;
}

Registration reg("search", search_bench);

}  // namespace
}  // namespace pebblenook::bench
