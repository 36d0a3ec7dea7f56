#pragma once
// ONNX Runtime, opened with dlopen. Only the entries of its C API (version 22) that the embedder
// calls are declared, after the runtime's published API reference; the runtime's own header is not
// used. Every call that can fail returns the runtime's error text.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace pebblenook::ai::ort {

// Opaque handles of the runtime.
struct Env;
struct SessionOptions;
struct Session;
struct Value;
struct MemoryInfo;

enum class ElementType : int { float32 = 1, int64 = 7 };

// The runtime's process-wide entry points, resolved once. The environment (error-level logging:
// the runtime's default log is coloured and several lines long) is created at the first load
// and kept for the life of the process.
class Runtime {
 public:
  // Opens the library at `path`; once it opened, later calls answer the same runtime.
  static Result<Runtime*> open(const std::string& path);
  // Beside the running program.
  static std::string default_library_path();

  // A session of the model file with 2 intra-operator threads; its output names.
  Result<Session*> create_session(const std::string& model_path, int intra_op_threads);
  Result<std::vector<std::string>> output_names(Session* session);
  void release(Session* session);

  // Runs the session on int64 inputs of shape [1, n] and returns the named output as floats with
  // its shape.
  struct FloatTensor {
    std::vector<int64_t> shape;
    std::vector<float> values;
  };
  Result<FloatTensor> run(Session* session, const std::vector<const char*>& input_names,
                          const std::vector<std::vector<int64_t>*>& inputs, const char* output_name);

  std::string version() const;

  struct Table;  // the entries used, taken from the runtime's table

 private:
  Runtime() = default;
  const Table* api_ = nullptr;
  const void* base_ = nullptr;
  Env* env_ = nullptr;
  MemoryInfo* cpu_ = nullptr;
};

}  // namespace pebblenook::ai::ort
