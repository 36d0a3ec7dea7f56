// The tokenizer.json reader: golden ids written by hand for the tiny fixture, each pipeline stage
// on its own, and the refusal of what it does not read.
#include <gtest/gtest.h>

#include "ai/onig_regex.h"
#include "ai/tokenizer.h"
#include "support/temp_dir.h"

namespace pebblenook::ai {
namespace {

using Ids = std::vector<uint32_t>;

std::unique_ptr<Tokenizer> tiny(size_t max_length = 256) {
  auto t = Tokenizer::from_json(testing::read_file(std::string(PEBBLENOOK_FIXTURES_DIR) + "/ai/tiny_tokenizer.json"));
  EXPECT_TRUE(t) << (t ? "" : t.error());
  if (!t) return nullptr;
  (*t)->set_max_length(max_length);
  return std::move(*t);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TokenizerGolden, AsciiNonAsciiAddedAndUnknown) {
  auto t = tiny();
  ASSERT_TRUE(t);
  struct Row {
    std::string text;
    Ids ids;
  };
  const Row rows[] = {
      // hello -> he l l o -> he ll o -> hell o -> hello; " world" -> ▁w or l d -> ▁wor l d
      {"hello world", {2, 21, 25, 10, 14, 1}},
      // c a -> ca; é and ! fall back to their bytes
      {"café!", {2, 26, 17, 4, 5, 6, 1}},
      // ü has no byte tokens: one unknown token for the run of two
      {"hello üü", {2, 21, 7, 3, 1}},
      // an added token in the text is one id; "i" is unknown
      {"hi<eos>", {2, 8, 3, 1, 1}},
      {"", {2, 1}},
      // ill-formed UTF-8 reads as U+FFFD, unknown here
      {std::string("a\xff"), {2, 16, 3, 1}},
  };
  for (const auto& r : rows) EXPECT_EQ(t->encode(r.text).value(), r.ids) << r.text;
}

TEST(TokenizerGolden, LongTextIsCutToTheLimitWithItsSpecialTokens) {
  auto t = tiny(256);
  ASSERT_TRUE(t);
  Ids expected{2, 21};
  expected.insert(expected.end(), 253, 22);  // "▁hello"
  expected.push_back(1);
  EXPECT_EQ(t->encode(repeat("hello ", 300)).value(), expected);
  t->set_max_length(2);
  EXPECT_EQ(t->encode("hello").value(), (Ids{2, 1}));
}

Result<std::unique_ptr<Tokenizer>> with(const std::string& parts) {
  return Tokenizer::from_json(R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "▁": 3, "▁a": 4,
      "<x>": 5, "c": 6, "-": 7}, "merges": ["a b", "▁ a"]})" +
                              parts + "}");
}

std::vector<std::string> words(const std::string& pre_tokenizer, const std::string& text, bool at_start = true) {
  auto p = read_pre_tokenizer(nlohmann::json::parse(pre_tokenizer));
  EXPECT_TRUE(p) << (p ? "" : p.error());
  std::vector<std::string> out;
  if (!p) return out;
  for (auto& piece : (*p)->split(Piece{text, at_start})) out.push_back(piece.text);
  return out;
}

TEST(TokenizerStages, SplitBehaviours) {
  using W = std::vector<std::string>;
  auto split = [](const char* behavior, bool invert = false) {
    return std::string(R"({"type": "Split", "pattern": {"String": "-"}, "behavior": ")") + behavior +
           R"(", "invert": )" + (invert ? "true" : "false") + "}";
  };
  EXPECT_EQ(words(split("Removed"), "a-b--c"), (W{"a", "b", "c"}));
  EXPECT_EQ(words(split("Isolated"), "a-b--c"), (W{"a", "-", "b", "-", "-", "c"}));
  EXPECT_EQ(words(split("MergedWithPrevious"), "a-b--c"), (W{"a-", "b-", "-", "c"}));
  EXPECT_EQ(words(split("MergedWithNext"), "a-b--c"), (W{"a", "-b", "-", "-c"}));
  EXPECT_EQ(words(split("Contiguous"), "a-b--c"), (W{"a", "-", "b", "--", "c"}));
  EXPECT_EQ(words(split("Removed", true), "a-b--c"), (W{"-", "-", "-"}));
  // Oniguruma patterns, with \p classes and a contraction-style alternation
  EXPECT_EQ(
      words(R"({"type": "Split", "pattern": {"Regex": "\\p{L}+|\\p{N}+|'s"}, "behavior": "Isolated"})", "it's 42éa"),
      (W{"it", "'s", " ", "42", "éa"}));
}

TEST(TokenizerStages, MetaspacePrependSchemes) {
  using W = std::vector<std::string>;
  auto meta = [](const char* scheme, bool split = true) {
    return std::string(R"({"type": "Metaspace", "replacement": "▁", "prepend_scheme": ")") + scheme +
           R"(", "split": )" + (split ? "true" : "false") + "}";
  };
  EXPECT_EQ(words(meta("always"), "hi you"), (W{"▁hi", "▁you"}));
  EXPECT_EQ(words(meta("never"), "hi you"), (W{"hi", "▁you"}));
  EXPECT_EQ(words(meta("first"), "hi you", true), (W{"▁hi", "▁you"}));
  EXPECT_EQ(words(meta("first"), "hi you", false), (W{"hi", "▁you"}));
  EXPECT_EQ(words(meta("always", false), "hi you"), (W{"▁hi▁you"}));
  EXPECT_EQ(words(meta("always"), " hi"), (W{"▁hi"}));  // already starts with the replacement
  EXPECT_EQ(words(R"({"type": "Metaspace", "replacement": "▁", "add_prefix_space": false})", "hi"), (W{"hi"}));
}

TEST(TokenizerStages, Normalizers) {
  auto apply = [](const std::string& j, const std::string& text) {
    auto n = read_normalizer(nlohmann::json::parse(j));
    EXPECT_TRUE(n) << (n ? "" : n.error());
    return n ? (*n)->apply(text) : std::string();
  };
  EXPECT_EQ(apply(R"({"type": "Sequence", "normalizers": [{"type": "Prepend", "prepend": "▁"},
                     {"type": "Replace", "pattern": {"String": " "}, "content": "▁"}]})",
                  "a b"),
            "▁a▁b");
  EXPECT_EQ(apply(R"({"type": "Prepend", "prepend": "▁"})", ""), "");  // nothing to prepend to
  EXPECT_EQ(apply(R"({"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "})", "a   b  c"), "a b c");
  EXPECT_EQ(apply(R"({"type": "NFKC"})", "ﬁ①Ａ"), "fi1A");
}

TEST(TokenizerStages, AddedTokenStrippingAndWholeWords) {
  auto t = with(R"(, "added_tokens": [{"id": 5, "content": "<x>", "lstrip": true, "rstrip": true, "normalized": false},
                  {"id": 6, "content": "c", "single_word": true, "normalized": true}])");
  ASSERT_TRUE(t) << t.error();
  // the spaces around <x> go with it; "c" counts only as a word of its own
  EXPECT_EQ((*t)->encode("ab <x> ab").value(), (Ids{2, 5, 2}));
  EXPECT_EQ((*t)->encode("c ab").value(), (Ids{6, 2}));  // the space is unknown and there is no unknown token
  EXPECT_EQ((*t)->encode("abc").value(), (Ids{2, 6}));   // "c" inside a word still reaches the model as "c"
}

// A pattern that backtracks without end on a text is an error of that text, never "no more
// matches" (which would drop the rest of the text and give the item a wrong vector).
TEST(TokenizerStages, APatternThatGivesUpIsAnErrorNotTheEndOfTheText) {
  const std::string runaway = std::string(5000, 'x') + " hello world";
  auto regex = OnigRegex::compile(R"((x+x+)+y|\S+)");
  ASSERT_TRUE(regex) << regex.error();
  EXPECT_THROW((*regex)->find_all(runaway), RegexSearchError);
  // The same pattern on a text it can handle.
  EXPECT_EQ((*regex)->find_all("xx hello").size(), 2u);

  auto t = with(R"(, "pre_tokenizer": {"type": "Split", "pattern": {"Regex": "(x+x+)+y|."}, "behavior": "Isolated"})");
  ASSERT_TRUE(t) << t.error();
  auto ids = (*t)->encode(std::string(2300, 'x'));
  ASSERT_FALSE(ids);
  EXPECT_TRUE(ids.error().starts_with("a pattern of tokenizer.json gave up on this text")) << ids.error();
  EXPECT_EQ((*t)->encode("ab").value(), (Ids{0, 1}));

  // Runs of x short enough that no single search passes its bound, over 360 KB (about a minute
  // of searching): the searches of the text together give up.
  std::string runs;
  while (runs.size() < 360'000) runs += std::string(14, 'x') + " ";
  auto dot = OnigRegex::compile(R"((x+x+)+y|.)");
  ASSERT_TRUE(dot) << dot.error();
  EXPECT_EQ((*dot)->find_all(std::string(14, 'x') + " ").size(), 15u);
  EXPECT_THROW((*dot)->find_all(runs), RegexSearchError);
}

// Ill-formed UTF-8 reaches the model as U+FFFD, one for each maximal ill-formed subpart, never as
// the character an overlong form spells or as raw byte tokens.
TEST(TokenizerStages, IllFormedUtf8IsMadeWellFormedFirst) {
  auto t = Tokenizer::from_json(R"({"model": {"type": "BPE", "byte_fallback": true, "unk_token": "<unk>",
      "vocab": {"<unk>": 0, "/": 1, "<0xC0>": 2, "<0xAF>": 3, "<0xED>": 4, "<0xA0>": 5, "<0x80>": 6, "<0xEF>": 7,
      "<0xBF>": 8, "<0xBD>": 9, "a": 10}, "merges": []}})");
  ASSERT_TRUE(t) << t.error();
  const Ids fffd{7, 8, 9};
  auto times = [&](int n) {
    Ids out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), fffd.begin(), fffd.end());
    return out;
  };
  EXPECT_EQ((*t)->encode("\xC0\xAF").value(), times(2));      // not "/"
  EXPECT_EQ((*t)->encode("\xED\xA0\x80").value(), times(3));  // a surrogate, not its bytes
  Ids cut = times(1);
  cut.push_back(10);
  EXPECT_EQ((*t)->encode("\xE2\x82"
                         "a")
                .value(),
            cut);  // one for a cut-off sequence
}

TEST(TokenizerLoad, MergesMayComeBeforeTheVocabulary) {
  auto t = Tokenizer::from_json(R"({"model": {"merges": [["a", "b"]], "vocab": {"a": 0, "b": 1, "ab": 2}}})");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ((*t)->encode("abab").value(), (Ids{2, 2}));
}

TEST(TokenizerLoad, RefusesWhatItDoesNotReadByName) {
  struct Row {
    std::string json;
    std::string error;
  };
  const std::string vocab = R"("vocab": {"a": 0}, "merges": [])";
  const Row rows[] = {
      {R"({"normalizer": {"type": "Lowercase"}, "model": {)" + vocab + "}}",
       "tokenizer.json: the normalizer 'Lowercase' is not supported"},
      {R"({"normalizer": {"type": "Sequence", "normalizers": [{"type": "NFD"}]}, "model": {)" + vocab + "}}",
       "tokenizer.json: the normalizer 'NFD' is not supported"},
      {R"({"pre_tokenizer": {"type": "ByteLevel"}, "model": {)" + vocab + "}}",
       "tokenizer.json: the pre-tokenizer 'ByteLevel' is not supported"},
      {R"({"post_processor": {"type": "BertProcessing"}, "model": {)" + vocab + "}}",
       "tokenizer.json: the post-processor 'BertProcessing' is not supported"},
      {R"({"model": {"type": "Unigram", "vocab": [["a", 0.0]]}})",
       "tokenizer.json: the model 'Unigram' is not supported"},
      {R"({"model": {"dropout": 0.1, )" + vocab + "}}", "tokenizer.json: BPE dropout is not supported"},
      {R"({"model": {"vocab": {"a": 0}, "merges": ["a b"]}})",
       "tokenizer.json: the merge 'a b' names a token the vocabulary lacks"},
      {R"({"model": {"unk_token": "<unk>", )" + vocab + "}}",
       "tokenizer.json: the unknown token '<unk>' is not in the vocabulary"},
      {R"({"pre_tokenizer": {"type": "Split", "pattern": {"Regex": "(["}, "behavior": "Isolated"}, "model": {)" +
           vocab + "}}",
       "tokenizer.json: the Split pre-tokenizer: invalid regular expression '(['"},
      {R"({"model": {)", "tokenizer.json is not valid JSON"},
      // Nesting that no tokenizer has, as deep as a stack overflow needs, is refused while reading.
      {R"({"normalizer": )" + std::string(100'000, '[') + std::string(100'000, ']') + R"(, "model": {)" + vocab + "}}",
       "tokenizer.json is nested too deeply"},
      {R"({"normalizer": )" + repeat(R"({"a": )", 100'000) + "1" + std::string(100'000, '}') + R"(, "model": {)" +
           vocab + "}}",
       "tokenizer.json is nested too deeply"},
      {R"({"added_tokens": [{"id": 5, "content": "x", "lstrip": "yes"}], "model": {)" + vocab + "}}",
       "tokenizer.json: a value is not of the kind the format has."},
  };
  for (const auto& r : rows) {
    auto t = Tokenizer::from_json(r.json);
    ASSERT_FALSE(t) << r.json;
    EXPECT_EQ(t.error().substr(0, r.error.size()), r.error) << t.error();
  }
}

}  // namespace
}  // namespace pebblenook::ai
