// The embedding model on ONNX Runtime with fixture models built by python3-onnx.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/embedding_model.h"
#include "support/fixture_models.h"
#include "support/temp_dir.h"

namespace pebblenook::ai {
namespace {

using testing::fixture_models;
using testing::onnxruntime_library;
namespace fs = std::filesystem;

// Checks the vectors EmbeddingModel gives for short, overlong and empty texts, and the error texts
// when a model or its files are unusable. The load helper records a failed load without stopping
// the test and returns null, so its callers assert the pointer before using it. Tests that expect
// loading itself to fail call EmbeddingModel::load directly and read its error.
std::unique_ptr<EmbeddingModel> load(const fs::path& folder) {
  auto m = EmbeddingModel::load(folder, onnxruntime_library());
  EXPECT_TRUE(m) << (m ? "" : m.error());
  return m ? std::move(*m) : nullptr;
}

// Adds up the squares in double and narrows only at the end, so rounding in the sum stays far
// below the 1e-5 the tests allow. For {3, 4} it gives 5.
float length(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += double{x} * x;
  return static_cast<float>(std::sqrt(sum));
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(EmbeddingModel, VectorsHaveUnitLengthAndFollowTheText) {
  auto model = load(fixture_models().model);
  ASSERT_TRUE(model);
  auto hello = model->embed("hello");
  auto world = model->embed("hello world");
  ASSERT_TRUE(hello) << hello.error();
  ASSERT_TRUE(world) << world.error();
  EXPECT_EQ(hello->size(), 16u);
  EXPECT_NEAR(length(*hello), 1.0f, 1e-5);
  EXPECT_NEAR(length(*world), 1.0f, 1e-5);
  EXPECT_NE(*hello, *world);
  EXPECT_EQ(*model->embed("hello"), *hello);  // the model stays loaded and answers the same
}

TEST(EmbeddingModel, OnlyTheFirst256TokensCount) {
  auto model = load(fixture_models().model);
  ASSERT_TRUE(model);
  // "hello " x 300 is <bos>, hello, 253 x ▁hello, <eos> after truncation: more text changes nothing.
  auto long_text = model->embed(repeat("hello ", 300));
  auto longer = model->embed(repeat("hello ", 300) + "café wor");
  // The counterpart: 200 repetitions stay below the limit, so the added words are still read and
  // the vector has to differ.
  auto shorter = model->embed(repeat("hello ", 200) + "café wor");
  ASSERT_TRUE(long_text && longer && shorter);
  EXPECT_EQ(*long_text, *longer);
  EXPECT_NE(*long_text, *shorter);
}

TEST(EmbeddingModel, FailuresOfOneTextOrOfLoading) {
  // This model loads without trouble; the failure belongs to the single embed call.
  auto zeros = load(fixture_models().zeros);
  ASSERT_TRUE(zeros);
  auto none = zeros->embed("hello");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the model returned no vector");

  auto no_output = load(fixture_models().no_output);
  ASSERT_TRUE(no_output);
  auto missing = no_output->embed("hello");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the model has no sentence_embedding output");

  testing::TempDir dir;
  // The tokenizer is put in place first, so the model file is the one thing left for the load to
  // miss.
  fs::copy_file(fixture_models().model / "tokenizer.json", dir / "tokenizer.json");
  auto no_file = EmbeddingModel::load(dir.path(), onnxruntime_library());
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error(), "File at `" + (dir / "model_q4.onnx").string() + "` does not exist");

  // Weights missing beside the model: the runtime's own text.
  fs::copy_file(fixture_models().model / "model_q4.onnx", dir / "model_q4.onnx");
  auto no_weights = EmbeddingModel::load(dir.path(), onnxruntime_library());
  ASSERT_FALSE(no_weights);
  // Only the file name is searched for, since the sentence around it is ONNX Runtime's and not
  // this program's.
  EXPECT_NE(no_weights.error().find("model_q4.onnx_data"), std::string::npos) << no_weights.error();
}

TEST(EmbeddingModel, ATextWithoutTokensHasNothingToRead) {
  testing::TempDir dir;
  for (const char* f : {"model_q4.onnx", "model_q4.onnx_data"}) fs::copy_file(fixture_models().model / f, dir / f);
  // The tokenizer without its template: an empty text has no ids at all.
  auto json = nlohmann::json::parse(testing::read_file(fixture_models().model / "tokenizer.json"));
  // The template is what adds <bos> and <eos>. With it, even an empty text would reach the model
  // with those ids, and this error couldn't be provoked.
  json["post_processor"] = nullptr;
  testing::write_file(dir / "tokenizer.json", json.dump());
  auto model = load(dir.path());
  ASSERT_TRUE(model);
  auto empty = model->embed("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "nothing to read");
}

}  // namespace
}  // namespace pebblenook::ai
