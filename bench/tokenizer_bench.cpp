// What loading the embedding model's tokenizer costs: a tokenizer.json generated with the real
// model's proportions (262,144 tokens, about 514,000 merges, byte fallback, a template), loaded
// several times; time and peak memory of the loads.
// pebblenook-bench tokenizer [--tokens N] [--merges M] [--runs R]
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <algorithm>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "ai/tokenizer.h"
#include "bench.h"

namespace pebblenook::bench {
namespace {

// Builds a whole tokenizer.json text in memory, then parses that same text several times, timing
// each parse and comparing the process's peak resident memory with a baseline taken just before
// the first one. The generator numbers tokens by their position in one list, and the special
// tokens, vocabulary and merges all rely on that numbering. The order in the run matters:
// generate, give freed memory back, restart the peak count, read the baseline, load, read the
// peak. The text stays alive throughout, so it counts in both readings and cancels out of the
// difference.
long vm_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The field is passed with its colon and must start the line; atol then skips the padding and
  // stops at the unit, so "VmRSS:   2048 kB" gives 2048. A field that isn't found gives 0.
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return 0;
}

void append_json_string(std::string& out, const std::string& s) {
  // With the replace handler, bytes that aren't valid UTF-8 become a replacement character instead
  // of making dump throw; valid non-ASCII text is kept as it is, not escaped.
  out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Tokens are the strings of one to six symbols of a 12-symbol alphabet (some symbols of two or
// three bytes, as in real vocabularies), shortest first; merges list every way of splitting a token
// into two tokens, as converted vocabularies do, middle splits first.
std::string generate(size_t token_goal, size_t merge_goal) {
  // The fixed seed gives the same token order on every run with the same standard library, so
  // timings can be compared.
  std::mt19937_64 rng(20260101);
  const std::vector<std::string> alphabet = {"a",
                                             "n",
                                             "\xC3\xA9",
                                             "\xC3\xB1",
                                             "\xE2\x96\x81",
                                             "\xE4\xB8\xAD",
                                             "\xE6\x96\x87",
                                             "\xE5\xAD\x97",
                                             "\xE8\xAA\x9E",
                                             "\xE3\x81\x82",
                                             "\xE3\x82\xA2",
                                             "\xED\x95\x9C"};
  std::vector<std::string> tokens;
  // Runs parallel to tokens: each push to one needs a push to the other. Special and byte tokens
  // have an empty entry, which keeps them out of the merges.
  std::vector<std::vector<uint8_t>> spelled;  // symbol indices of each generated token
  // The order fixes the ids: <eos> is 1 and <bos> is 2, as the template below spells out, and the
  // added_tokens loop takes the first five entries.
  for (const char* s : {"<pad>", "<eos>", "<bos>", "<unk>", "<mask>"}) tokens.push_back(s), spelled.push_back({});
  // Byte tokens take ids 5 to 260, so <0x41> is 5 + 65 = 70. These and the special tokens are
  // added even when the goal is smaller than 261.
  for (int b = 0; b < 256; ++b) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    tokens.push_back(name);
    spelled.push_back({});
  }
  std::vector<std::vector<uint8_t>> level{{}};
  // Each round lengthens every word by one symbol: 12, 144, 1728, 20736, then 248832 words. With
  // the 261 fixed tokens, four rounds make 22881, so the default goal of 262144 is met during the
  // fifth. A goal above 3257697 isn't reached, as words end at six symbols.
  for (size_t len = 1; tokens.size() < token_goal && len <= 6; ++len) {
    std::vector<std::vector<uint8_t>> next;
    for (const auto& prefix : level)
      for (uint8_t c = 0; c < alphabet.size(); ++c) {
        auto w = prefix;
        w.push_back(c);
        next.push_back(std::move(w));
      }
    // The goal usually cuts a round short; shuffling first makes the words kept from it a random
    // pick, not those with the earliest symbols.
    std::shuffle(next.begin(), next.end(), rng);
    for (const auto& w : next) {
      if (tokens.size() >= token_goal) break;
      std::string t;
      for (uint8_t c : w) t += alphabet[c];
      tokens.push_back(std::move(t));
      spelled.push_back(w);
    }
    level = std::move(next);
  }
  std::unordered_map<std::string, uint32_t> id_of;
  for (uint32_t i = 0; i < tokens.size(); ++i) id_of[tokens[i]] = i;
  std::vector<std::pair<uint32_t, uint32_t>> merges;
  // Records a merge as the ids of its two halves. Both halves are shorter than the word, and
  // shorter lengths are used up before longer ones begin, so the lookups succeed for any cut
  // inside the word.
  auto split_at = [&](uint32_t id, size_t cut) {
    const auto& w = spelled[id];
    std::string a, b;
    for (size_t i = 0; i < w.size(); ++i) (i < cut ? a : b) += alphabet[w[i]];
    auto ia = id_of.find(a), ib = id_of.find(b);
    if (ia != id_of.end() && ib != id_of.end()) merges.emplace_back(ia->second, ib->second);
  };
  // One middle split for each word of two or more symbols; five symbols split as 2 + 3. With the
  // default token goal this yields 261871 merges.
  for (uint32_t id = 0; id < tokens.size() && merges.size() < merge_goal; ++id)
    if (spelled[id].size() >= 2) split_at(id, spelled[id].size() / 2);
  // The remaining cuts, leaving out the middle one so that no pair is listed twice. By default the
  // missing 252129 merges all come from cut 1, which could give 259999.
  for (size_t cut = 1; cut < 6 && merges.size() < merge_goal; ++cut)
    for (uint32_t id = 0; id < tokens.size() && merges.size() < merge_goal; ++id)
      if (spelled[id].size() >= 2 && cut < spelled[id].size() && cut != spelled[id].size() / 2) split_at(id, cut);

  std::string out = R"({"version":"1.0","truncation":null,"padding":null,"added_tokens":[)";
  for (uint32_t i = 0; i < 5; ++i) {
    if (i) out += ",";
    out += R"({"id":)" + std::to_string(i) + R"(,"content":)";
    append_json_string(out, tokens[i]);
    out += R"(,"single_word":false,"lstrip":false,"rstrip":false,"normalized":false,"special":true})";
  }
  out += R"(],"normalizer":{"type":"Replace","pattern":{"String":" "},"content":"▁"},)";
  out += R"("pre_tokenizer":{"type":"Split","pattern":{"String":" "},"behavior":"MergedWithPrevious","invert":false},)";
  out +=
      R"("post_processor":{"type":"TemplateProcessing","single":[{"SpecialToken":{"id":"<bos>","type_id":0}},)"
      R"({"Sequence":{"id":"A","type_id":0}},{"SpecialToken":{"id":"<eos>","type_id":0}}],"pair":[],)"
      R"("special_tokens":{"<bos>":{"id":"<bos>","ids":[2],"tokens":["<bos>"]},"<eos>":{"id":"<eos>","ids":[1],"tokens":["<eos>"]}}},)";
  out += R"("decoder":null,"model":{"type":"BPE","dropout":null,"unk_token":"<unk>","continuing_subword_prefix":null,)"
         R"("end_of_word_suffix":null,"fuse_unk":true,"byte_fallback":true,"ignore_merges":false,"vocab":{)";
  for (uint32_t i = 0; i < tokens.size(); ++i) {
    if (i) out += ",";
    append_json_string(out, tokens[i]);
    out += ":" + std::to_string(i);
  }
  out += R"(},"merges":[)";
  // A merge's place in this list is its rank in BPE, so the order built above is part of the
  // generated model.
  for (size_t i = 0; i < merges.size(); ++i) {
    if (i) out += ",";
    out += "[";
    append_json_string(out, tokens[merges[i].first]);
    out += ",";
    append_json_string(out, tokens[merges[i].second]);
    out += "]";
  }
  out += "]}}";
  return out;
}

int run(const std::vector<std::string>& args) {
  const auto token_goal = static_cast<size_t>(option_int(args, "--tokens", 262'144));
  const auto merge_goal = static_cast<size_t>(option_int(args, "--merges", 514'000));
  const int runs = static_cast<int>(option_int(args, "--runs", 5));
  std::string file = generate(token_goal, merge_goal);
  // Hands the heap freed by generating back to the system. Left resident, it would raise the
  // baseline and be reused by the loads, hiding part of their cost.
  malloc_trim(0);
  // The temporary stream is closed at the end of this statement, so the write reaches the kernel
  // before the baseline is read.
  std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak count (VmHWM) here
  const long baseline_kib = vm_kib("VmRSS:");

  std::vector<double> ms;
  size_t vocab = 0, merges = 0;
  // Each tokenizer is destroyed at the end of its round, after the clock has stopped, so its
  // destruction isn't timed and the loaded tokenizers don't pile up in the peak.
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    auto tokenizer = ai::Tokenizer::from_json(file);
    auto stop = std::chrono::steady_clock::now();
    if (!tokenizer) {
      std::fprintf(stderr, "tokenizer failed: %s\n", tokenizer.error().c_str());
      return 1;
    }
    vocab = (*tokenizer)->model().vocab_size();
    merges = (*tokenizer)->model().merge_count();
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  const long peak_kib = vm_kib("VmHWM:");
  std::printf(
      "{\"bench\":\"tokenizer\",\"file_mb\":%.1f,\"tokens\":%zu,\"merges\":%zu,\"runs\":%d,\"load_ms_median\":%.1f,"
      "\"load_peak_mb\":%.1f,\"file_in_memory_mb\":%.1f}\n",
      static_cast<double>(file.size()) / 1048576.0, vocab, merges, runs, median(ms),
      static_cast<double>(peak_kib - baseline_kib) / 1024.0, static_cast<double>(file.size()) / 1048576.0);
  return 0;
}

Registration reg("tokenizer", run);

}  // namespace
}  // namespace pebblenook::bench
