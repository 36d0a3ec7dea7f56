#pragma once
// The sentence-embedding model: the tokenizer of "tokenizer.json" and an ONNX Runtime session of
// "model_q4.onnx" (its weights in "model_q4.onnx_data" beside it), turning one text into one
// vector of unit length.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/onnx_api.h"
#include "ai/tokenizer.h"
#include "core/result.h"

namespace pebblenook::ai {

inline constexpr size_t kEmbeddingMaxTokens = 256;

class EmbeddingModel {
 public:
  // Loads the model in `folder` with the runtime library at `runtime_library`.
  static Result<std::unique_ptr<EmbeddingModel>> load(const std::filesystem::path& folder,
                                                      const std::string& runtime_library);
  ~EmbeddingModel();
  EmbeddingModel(const EmbeddingModel&) = delete;
  EmbeddingModel& operator=(const EmbeddingModel&) = delete;

  // One text (at most 256 tokens with the special ones), one vector of Euclidean length 1.
  Result<std::vector<float>> embed(std::string_view text);

 private:
  EmbeddingModel() = default;
  std::unique_ptr<Tokenizer> tokenizer_;
  ort::Runtime* runtime_ = nullptr;
  ort::Session* session_ = nullptr;
  bool has_output_ = false;
};

}  // namespace pebblenook::ai
