/*
 * Loads ONNX Runtime at run time and wraps the few C API calls needed to run a model on integer
 * inputs and get floats back. Runtime::open fills one static table of typed function pointers from
 * the library's own table, then creates the environment and the CPU memory description that later
 * calls use. After that a caller creates a session, may ask for its output names, runs it, and
 * gives it back through release. Calls that can fail go through ORT_TRY, which turns a non-null
 * status into an error return, so guard objects release what was acquired before it.
 */
#include "ai/onnx_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include <fmt/format.h>

namespace pebblenook::ai::ort {

namespace {

struct CallStatus;
struct Allocator;
struct RunOptions;
struct TensorTypeAndShapeInfo;

// GetApi is asked for exactly this version, and open fails when the library does not offer it.
constexpr uint32_t kApiVersion = 22;
constexpr int kLoggingLevelError = 3;
constexpr int kArenaAllocator = 1;
constexpr int kMemTypeDefault = 0;

// OrtApiBase: the two entries the library's one exported function answers.
struct ApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

// Positions of the entries used in OrtApi, a table of function pointers that only ever grows at
// its end, so a position stays valid in every later version.
enum Entry : size_t {
  // Positions count from zero, and the gaps are entries that are not used. The compiler cannot
  // check these numbers: a wrong one would fetch a different function and call it with the wrong
  // arguments.
  kGetErrorMessage = 2,
  kCreateEnv = 3,
  kCreateSession = 7,
  kRun = 9,
  kCreateSessionOptions = 10,
  kSetIntraOpNumThreads = 24,
  kSessionGetOutputCount = 31,
  kSessionGetOutputName = 37,
  kCreateTensorWithDataAsOrtValue = 49,
  kGetTensorMutableData = 51,
  kGetTensorElementType = 60,
  kGetDimensionsCount = 61,
  kGetDimensions = 62,
  kGetTensorTypeAndShape = 65,
  kCreateCpuMemoryInfo = 69,
  kAllocatorFree = 76,
  kGetAllocatorWithDefaultOptions = 78,
  kReleaseStatus = 93,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseTensorTypeAndShapeInfo = 99,
  kReleaseSessionOptions = 100,
};

}  // namespace

// The signatures are written by hand and reached through a cast, so each must agree with the C API
// entry at its position. A null CallStatus means success; a non-null one belongs to the caller,
// who must release it.
struct Runtime::Table {
  const char* (*GetErrorMessage)(const CallStatus*);
  CallStatus* (*CreateEnv)(int level, const char* log_id, Env** out);
  CallStatus* (*CreateSession)(const Env*, const char* model_path, const SessionOptions*, Session** out);
  CallStatus* (*Run)(Session*, const RunOptions*, const char* const* input_names, const Value* const* inputs,
                     size_t input_count, const char* const* output_names, size_t output_count, Value** outputs);
  CallStatus* (*CreateSessionOptions)(SessionOptions** out);
  CallStatus* (*SetIntraOpNumThreads)(SessionOptions*, int threads);
  CallStatus* (*SessionGetOutputCount)(const Session*, size_t* out);
  CallStatus* (*SessionGetOutputName)(const Session*, size_t index, Allocator*, char** out);
  CallStatus* (*CreateTensorWithDataAsOrtValue)(const MemoryInfo*, void* data, size_t data_bytes, const int64_t* shape,
                                                size_t shape_length, int element_type, Value** out);
  CallStatus* (*GetTensorMutableData)(Value*, void** out);
  CallStatus* (*GetTensorElementType)(const TensorTypeAndShapeInfo*, int* out);
  CallStatus* (*GetDimensionsCount)(const TensorTypeAndShapeInfo*, size_t* out);
  CallStatus* (*GetDimensions)(const TensorTypeAndShapeInfo*, int64_t* values, size_t length);
  CallStatus* (*GetTensorTypeAndShape)(const Value*, TensorTypeAndShapeInfo** out);
  CallStatus* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, MemoryInfo** out);
  CallStatus* (*AllocatorFree)(Allocator*, void* p);
  CallStatus* (*GetAllocatorWithDefaultOptions)(Allocator** out);
  void (*ReleaseStatus)(CallStatus*);
  void (*ReleaseSession)(Session*);
  void (*ReleaseValue)(Value*);
  void (*ReleaseTensorTypeAndShapeInfo)(TensorTypeAndShapeInfo*);
  void (*ReleaseSessionOptions)(SessionOptions*);
};

namespace {

// Fn is deduced from the slot, so the cast takes on the field's own type: take(t.Run, e, kRun)
// reads entries[9] as a Run pointer.
template <typename Fn>
void take(Fn& slot, void* const* entries, Entry at) {
  slot = reinterpret_cast<Fn>(entries[at]);
}

// A new field needs three things: its position in Entry, its signature in Table and a line here.
// Without that line the pointer stays null from the value initialization.
Runtime::Table make_table(void* const* e) {
  Runtime::Table t{};
  take(t.GetErrorMessage, e, kGetErrorMessage);
  take(t.CreateEnv, e, kCreateEnv);
  take(t.CreateSession, e, kCreateSession);
  take(t.Run, e, kRun);
  take(t.CreateSessionOptions, e, kCreateSessionOptions);
  take(t.SetIntraOpNumThreads, e, kSetIntraOpNumThreads);
  take(t.SessionGetOutputCount, e, kSessionGetOutputCount);
  take(t.SessionGetOutputName, e, kSessionGetOutputName);
  take(t.CreateTensorWithDataAsOrtValue, e, kCreateTensorWithDataAsOrtValue);
  take(t.GetTensorMutableData, e, kGetTensorMutableData);
  take(t.GetTensorElementType, e, kGetTensorElementType);
  take(t.GetDimensionsCount, e, kGetDimensionsCount);
  take(t.GetDimensions, e, kGetDimensions);
  take(t.GetTensorTypeAndShape, e, kGetTensorTypeAndShape);
  take(t.CreateCpuMemoryInfo, e, kCreateCpuMemoryInfo);
  take(t.AllocatorFree, e, kAllocatorFree);
  take(t.GetAllocatorWithDefaultOptions, e, kGetAllocatorWithDefaultOptions);
  take(t.ReleaseStatus, e, kReleaseStatus);
  take(t.ReleaseSession, e, kReleaseSession);
  take(t.ReleaseValue, e, kReleaseValue);
  take(t.ReleaseTensorTypeAndShapeInfo, e, kReleaseTensorTypeAndShapeInfo);
  take(t.ReleaseSessionOptions, e, kReleaseSessionOptions);
  return t;
}

}  // namespace

// The runtime's error text of a failed call, the status released.
#define ORT_TRY(call)                                     \
  do {                                                    \
    if (CallStatus* failed_ = (call)) {                   \
      std::string text_ = api_->GetErrorMessage(failed_); \
      api_->ReleaseStatus(failed_);                       \
      return make_error(std::move(text_));                \
    }                                                     \
  } while (0)

std::string Runtime::default_library_path() {
  char self[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length. If the
  // link cannot be read, the bare file name leaves the search to the dynamic loader.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libonnxruntime.so.1";
  std::string path(self, static_cast<size_t>(n));
  // Keeps the directory with its slash: /opt/app/tool gives /opt/app/libonnxruntime.so.1.
  return path.substr(0, path.rfind('/') + 1) + "libonnxruntime.so.1";
}

Result<Runtime*> Runtime::open(const std::string& path) {
  static std::mutex mu;
  static Runtime* opened = nullptr;
  static Table table;
  // Held for the whole start, so two first callers cannot both load the library; the second waits
  // and then gets the runtime the first one opened, whatever path it passed.
  std::lock_guard lock(mu);
  if (opened) return opened;
  // A failure is not kept: the next use tries again.
  auto fail = [&](std::string message) -> Result<Runtime*> { return make_error(std::move(message)); };
  // Never closed: sessions and the environment live as long as the process.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return fail(fmt::format("ONNX Runtime could not be loaded: {error}", fmt::arg("error", ::dlerror())));
  auto get_base = reinterpret_cast<const ApiBase* (*)()>(::dlsym(library, "OrtGetApiBase"));
  if (!get_base)
    return fail(fmt::format("ONNX Runtime could not be loaded: {path} has no OrtGetApiBase", fmt::arg("path", path)));
  const ApiBase* base = get_base();
  // GetApi answers null for a version it does not support. Otherwise the result is read as a plain
  // array of pointers, indexed by Entry.
  auto* entries = static_cast<void* const*>(const_cast<void*>(base->GetApi(kApiVersion)));
  if (!entries)
    return fail(fmt::format("ONNX Runtime {version} does not offer C API version {api}",
                            fmt::arg("version", base->GetVersionString()), fmt::arg("api", kApiVersion)));
  // The table is static because the runtime keeps a pointer to it after this function returns.
  table = make_table(entries);
  auto* runtime = new Runtime();  // lives as long as the process (a failed start leaks one)
  runtime->api_ = &table;
  runtime->base_ = base;
  // ORT_TRY refers to the name api_, which a static member function cannot take from an object, so
  // a local of that name stands in.
  const Table* api_ = &table;
  // Inside this lambda the return in ORT_TRY leaves only the lambda, which lets the code below put
  // its own words before the runtime's error text.
  auto made = [&]() -> Status {
    ORT_TRY(api_->CreateEnv(kLoggingLevelError, "pebblenook", &runtime->env_));
    ORT_TRY(api_->CreateCpuMemoryInfo(kArenaAllocator, kMemTypeDefault, &runtime->cpu_));
    return {};
  }();
  if (!made) return fail(fmt::format("ONNX Runtime could not start: {error}", fmt::arg("error", made.error())));
  // Set only after the environment and the memory description both exist, so no caller receives a
  // half-started runtime.
  opened = runtime;
  return opened;
}

// base_ is an untyped pointer in the class because ApiBase is known only inside this source file.
std::string Runtime::version() const { return static_cast<const ApiBase*>(base_)->GetVersionString(); }

// The returned session belongs to the caller, who ends it with release().
Result<Session*> Runtime::create_session(const std::string& model_path, int intra_op_threads) {
  SessionOptions* options = nullptr;
  ORT_TRY(api_->CreateSessionOptions(&options));
  // Releases the options on success as well as on an early return from ORT_TRY; the session does
  // not need them once it is created.
  struct OptionsGuard {
    const Table* api;
    SessionOptions* o;
    ~OptionsGuard() { api->ReleaseSessionOptions(o); }
  } guard{api_, options};
  ORT_TRY(api_->SetIntraOpNumThreads(options, intra_op_threads));
  Session* session = nullptr;
  ORT_TRY(api_->CreateSession(env_, model_path.c_str(), options, &session));
  return session;
}

Result<std::vector<std::string>> Runtime::output_names(Session* session) {
  size_t count = 0;
  ORT_TRY(api_->SessionGetOutputCount(session, &count));
  Allocator* allocator = nullptr;
  ORT_TRY(api_->GetAllocatorWithDefaultOptions(&allocator));
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    ORT_TRY(api_->SessionGetOutputName(session, i, allocator, &name));
    // The name is copied before its memory goes back to the allocator that provided it.
    names.emplace_back(name);
    ORT_TRY(api_->AllocatorFree(allocator, name));
  }
  return names;
}

void Runtime::release(Session* session) {
  if (session) api_->ReleaseSession(session);
}

// Names and inputs pair up by position, and the input count is taken from inputs, so input_names
// needs at least as many entries. The input tensors refer to the callers' vectors without copying
// them, so these must stay alive and unresized until the call returns.
Result<Runtime::FloatTensor> Runtime::run(Session* session, const std::vector<const char*>& input_names,
                                          const std::vector<std::vector<int64_t>*>& inputs, const char* output_name) {
  // Releases the tensors on each way out. out starts with one null slot, which is skipped here if
  // Run failed before filling it.
  struct Values {
    const Table* api;
    std::vector<Value*> v;
    ~Values() {
      for (Value* x : v)
        if (x) api->ReleaseValue(x);
    }
  } in{api_, {}}, out{api_, {nullptr}};
  for (auto* data : inputs) {
    // Five values give the shape {1, 5} and a buffer of 40 bytes.
    const int64_t shape[2] = {1, static_cast<int64_t>(data->size())};
    Value* value = nullptr;
    ORT_TRY(api_->CreateTensorWithDataAsOrtValue(cpu_, data->data(), data->size() * sizeof(int64_t), shape, 2,
                                                 static_cast<int>(ElementType::int64), &value));
    // Stored as soon as it exists, so a failure on a later input still releases this one.
    in.v.push_back(value);
  }
  // Null run options mean the defaults, and the null output slot asks the runtime to allocate the
  // output itself.
  ORT_TRY(api_->Run(session, nullptr, input_names.data(), in.v.data(), in.v.size(), &output_name, 1, out.v.data()));

  TensorTypeAndShapeInfo* info = nullptr;
  ORT_TRY(api_->GetTensorTypeAndShape(out.v[0], &info));
  struct InfoGuard {
    const Table* api;
    TensorTypeAndShapeInfo* i;
    ~InfoGuard() { api->ReleaseTensorTypeAndShapeInfo(i); }
  } info_guard{api_, info};
  int type = 0;
  ORT_TRY(api_->GetTensorElementType(info, &type));
  // Checked before the data is read as float, since the data pointer arrives untyped.
  if (type != static_cast<int>(ElementType::float32))
    return make_error(std::string("the model's ") + output_name + " is not a tensor of 32-bit floats");
  size_t rank = 0;
  ORT_TRY(api_->GetDimensionsCount(info, &rank));
  FloatTensor tensor;
  tensor.shape.resize(rank);
  ORT_TRY(api_->GetDimensions(info, tensor.shape.data(), rank));
  size_t count = 1;
  // A shape of {1, 5, 384} gives 1920 values, and rank 0 leaves 1, the single value of a scalar. A
  // negative or zero dimension makes the count 0, and further factors keep it there.
  for (int64_t d : tensor.shape) count = d < 0 ? 0 : count * static_cast<size_t>(d);
  if (count > 0) {
    void* data = nullptr;
    ORT_TRY(api_->GetTensorMutableData(out.v[0], &data));
    auto* floats = static_cast<const float*>(data);
    // Copied, because the tensor that owns the floats is released when this function returns.
    tensor.values.assign(floats, floats + count);
  }
  return tensor;
}

}  // namespace pebblenook::ai::ort
