#pragma once
// Small ONNX embedding models built once per test program by tests/ai/make_fixture_models.py
// (Debian's python3-onnx), each folder with the tiny tokenizer beside it.
#include <filesystem>
#include <string>

namespace pebblenook::testing {

struct FixtureModels {
  std::filesystem::path model;      // output "sentence_embedding"
  std::filesystem::path no_output;  // no such output
  std::filesystem::path zeros;      // every vector zero
};

const FixtureModels& fixture_models();

// The ONNX Runtime library the build placed beside the programs.
inline std::string onnxruntime_library() { return PEBBLENOOK_ONNXRUNTIME_LIBRARY; }

}  // namespace pebblenook::testing
