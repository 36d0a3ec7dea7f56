/*
 * Loads a tokenizer and an ONNX session from one folder, then turns text into token ids, runs them
 * through the session and scales the result to unit length. Loading stops at the first failure and
 * returns its error, so a caller never gets a partly loaded model.
 */
#include "ai/embedding_model.h"

#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/files.h"

namespace pebblenook::ai {
namespace {

constexpr const char* kOutput = "sentence_embedding";
constexpr int kIntraOpThreads = 2;

}  // namespace

Result<std::unique_ptr<EmbeddingModel>> EmbeddingModel::load(const std::filesystem::path& folder,
                                                             const std::string& runtime_library) {
  // The constructor is private, so std::make_unique cannot be used. An early return destroys the
  // half-built model, and the destructor skips the release while no runtime is set.
  std::unique_ptr<EmbeddingModel> model(new EmbeddingModel());
  auto json = read_file_text((folder / "tokenizer.json").string());
  if (!json) return Error{json.error()};
  auto tokenizer = Tokenizer::from_json(*json);
  if (!tokenizer) return Error{tokenizer.error()};
  model->tokenizer_ = std::move(*tokenizer);
  model->tokenizer_->set_max_length(kEmbeddingMaxTokens);

  auto runtime = ort::Runtime::open(runtime_library);
  if (!runtime) return Error{runtime.error()};
  model->runtime_ = *runtime;
  const auto onnx = folder / "model_q4.onnx";
  std::error_code ec;
  if (!std::filesystem::exists(onnx, ec))
    return make_error(fmt::format("File at `{path}` does not exist", fmt::arg("path", onnx.string())));
  auto session = model->runtime_->create_session(onnx.string(), kIntraOpThreads);
  if (!session) return Error{session.error()};
  model->session_ = *session;
  auto outputs = model->runtime_->output_names(model->session_);
  if (!outputs) return Error{outputs.error()};
  // A missing output does not fail the load; embed reports it instead.
  for (const auto& name : *outputs) model->has_output_ = model->has_output_ || name == kOutput;
  return model;
}

EmbeddingModel::~EmbeddingModel() {
  if (runtime_) runtime_->release(session_);
}

Result<std::vector<float>> EmbeddingModel::embed(std::string_view text) {
  auto encoded = tokenizer_->encode(text);
  if (!encoded) return Error{encoded.error()};
  const std::vector<uint32_t>& ids = *encoded;
  if (ids.empty()) return make_error("nothing to read");
  if (!has_output_) return make_error("the model has no sentence_embedding output");
  std::vector<int64_t> input_ids(ids.begin(), ids.end());
  // One text is run at a time without padding, so every position is marked as real.
  std::vector<int64_t> attention_mask(ids.size(), 1);
  auto output = runtime_->run(session_, {"input_ids", "attention_mask"}, {&input_ids, &attention_mask}, kOutput);
  if (!output) return Error{output.error()};
  bool empty = output->values.empty();
  for (int64_t d : output->shape) empty = empty || d <= 0;
  if (empty) return make_error("the model returned no vector");
  float sum = 0;
  for (float x : output->values) sum += x * x;
  float norm = std::sqrt(sum);
  // Dividing by a zero length, or by one that overflowed or is NaN, would give a useless vector. A
  // valid one such as (3, 4) has length 5 and becomes (0.6, 0.8).
  if (sum == 0 || !std::isfinite(norm)) return make_error("the model returned no vector");
  for (float& x : output->values) x /= norm;
  // Without the move, returning a member of output would copy the vector.
  return std::move(output->values);
}

}  // namespace pebblenook::ai
