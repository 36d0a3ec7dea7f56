// tokenizer.json as downloaded with a model: the reader of the whole file and, when it reads, the
// tokenizer it builds, encoding a few texts.
#include "ai/tokenizer.h"
#include "fuzz/fuzz_target.h"
#include "support/temp_dir.h"

namespace pebblenook::fuzz {

std::vector<std::string> seeds() {
  return {
      testing::read_file(std::string(PEBBLENOOK_FIXTURES_DIR) + "/ai/tiny_tokenizer.json"),
      R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "▁": 3, "▁a": 4}, "merges": ["a b", "▁ a"],
          "unk_token": null}, "normalizer": {"type": "Sequence", "normalizers": [{"type": "Prepend", "prepend": "▁"},
          {"type": "Replace", "pattern": {"String": " "}, "content": "▁"}]},
          "pre_tokenizer": {"type": "Split", "pattern": {"Regex": "\\p{L}+|\\p{N}+|'s"}, "behavior": "Isolated",
          "invert": false}, "added_tokens": [{"id": 5, "content": "<s>", "special": true}],
          "post_processor": {"type": "TemplateProcessing", "single": [{"SpecialToken": {"id": "<s>", "type_id": 0}},
          {"Sequence": {"id": "A", "type_id": 0}}], "special_tokens": {"<s>": {"id": "<s>", "ids": [5]}}}})",
  };
}

}  // namespace pebblenook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pebblenook;
  auto tokenizer = ai::Tokenizer::from_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tokenizer) return 0;
  (*tokenizer)->set_max_length(64);
  for (std::string_view text : {"", "ab ab a", "it's 42 éa <s> b\xff\xfe", "    \t\n"}) {
    auto ids = (*tokenizer)->encode(text);
    // A pattern that gives up on the text is an error of the text, never a crash.
    if (!ids) continue;
    fuzz::require(ids->size() <= 64, "the length limit holds");
  }
  return 0;
}
