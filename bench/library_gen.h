#pragma once
// Generated libraries for benchmarks: the same item files for the same seed every time, with
// text that reads like prose to the tokenizer (a fixed vocabulary drawn with a skewed frequency),
// 50 to 1,500 words a body, a few tags each and a picture name on about a quarter of them.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "markdown/item_file.h"

namespace pebblenook::bench {

// The vocabulary the bodies are drawn from, most frequent first. Searches can pick words from
// the front (found in many items) or the back (found in few).
const std::vector<std::string>& generated_words();
// The tag pool, most frequent first.
const std::vector<std::string>& generated_tags();

// The index-th item of a generated library. rng carries the sequence from one item to the next.
ItemFile generate_item(std::mt19937_64& rng, long long index);
// "YYYYMMDD-HHMMSS-slug" of the item's creation time and title; distinct for distinct indexes.
std::string generated_item_id(const ItemFile& item);

// Creates root/items (and assets/, trash/) and writes count generated item files into items/.
// Answers the ids in order. Exits the process on a write failure: a benchmark cannot go on.
std::vector<std::string> write_generated_library(const std::string& root, long long count, uint64_t seed = 42);
// The same library kept from an earlier run in root (its ids listed beside items/), or written
// anew when root holds no complete one of that count and seed.
std::vector<std::string> reuse_generated_library(const std::string& root, long long count, uint64_t seed = 42);
// Rewrites every step-th of the ids' files (starting at offset) with a longer body, so both stamp
// and text change. Answers how many were rewritten.
long long rewrite_generated_items(const std::string& root, const std::vector<std::string>& ids, long long step,
                                  long long offset);

// A new empty folder under the temporary folder; removed by remove_folder.
std::string make_temp_folder(const std::string& prefix);
void remove_folder(const std::string& path);

}  // namespace pebblenook::bench
