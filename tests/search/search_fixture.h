#pragma once
// A small library for the search tests: items written through the item files, stored vectors,
// and an embedder whose vectors the test chooses.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/index_sync.h"
#include "search/fts_rank.h"
#include "search/semantic.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook::testing {

inline constexpr int64_t MARCH_15_2024_NOON = 1'710'504'000'000;  // a Friday, 12:00 UTC
inline constexpr int64_t HOUR_MS = 3'600'000;
inline constexpr int64_t DAY_MS = 86'400'000;

// Answers the vector set for a text (without the query prefix) and counts its calls.
class FakeEmbedder : public Embedder {
 public:
  bool ready() override { return ready_; }
  Result<std::vector<float>> embed(std::string_view text) override {
    ++calls;
    std::lock_guard<std::mutex> lock(mu_);
    last_text = std::string(text);
    constexpr std::string_view prefix = "task: search result | query: ";
    if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
    auto found = vectors_.find(std::string(text));
    if (found == vectors_.end()) return make_error("no vector for this text");
    return found->second;
  }
  void set(const std::string& text, std::vector<float> v) {
    std::lock_guard<std::mutex> lock(mu_);
    vectors_[text] = std::move(v);
  }

  bool ready_ = true;
  std::atomic<int> calls{0};
  std::string last_text;

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<float>> vectors_;
};

// Installs an embedder for the commands for the life of the object.
struct InstalledEmbedder {
  std::shared_ptr<FakeEmbedder> embedder = std::make_shared<FakeEmbedder>();
  InstalledEmbedder() {
    process_query_cache().store("", {});  // no query from an earlier test is remembered
    install_query_embedder(embedder);
  }
  ~InstalledEmbedder() { install_query_embedder(nullptr); }
};

struct SearchLibrary {
  TestApp t;
  SearchLibrary() {
    t.clock.set(MARCH_15_2024_NOON);
    auto locked = t.state.lock();
    attach_vector_index(locked.library());
    attach_doc_lengths(locked.library());
  }

  // Adds an item built by the function from a titled bookmark created at `created_at`.
  template <typename Fill>
  std::string add(const std::string& title, int64_t created_at, Fill fill) {
    ItemFile item;
    item.kind = "bookmark";
    item.title = title;
    item.created_at = created_at;
    fill(item);
    return t.add_item(item);
  }
  std::string add(const std::string& title, int64_t created_at) {
    return add(title, created_at, [](ItemFile&) {});
  }

  // An index row without an item file, for libraries whose files no test reads.
  void index_only(const std::string& id, const ItemFile& item) {
    auto locked = t.state.lock();
    if (auto done = index_item(locked.library(), id, item, FileStamp{1, 1}); !done)
      throw std::runtime_error(done.error());
  }

  const Library& library() {
    auto locked = t.state.lock();
    return locked.library();  // as db() below
  }

  const Db& db() {
    auto locked = t.state.lock();
    return locked->db;  // the connection outlives the lock; tests run one thread at a time
  }

  void put_vector(const std::string& id, const std::vector<float>& v, const std::string& model = EMBEDDING_MODEL) {
    auto locked = t.state.lock();
    auto stmt = locked->db.prepare(
        "INSERT OR REPLACE INTO vectors (id, model, hash, mtime, size, v) VALUES (?1, ?2, 0, 0, 0, ?3)");
    if (!stmt) throw std::runtime_error(stmt.error());
    stmt->bind(1, id).bind(2, model).bind_blob(3, v.data(), v.size() * sizeof(float));
    if (auto done = stmt->run(); !done) throw std::runtime_error(done.error());
  }

  Result<nlohmann::ordered_json> call(const std::string& name, const nlohmann::json& args) {
    return call_command(t.app, name, args);
  }
};

// The "id" (or another key) of every element of a JSON array, in order.
inline std::vector<std::string> keys_of(const nlohmann::ordered_json& list, const char* key = "id") {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e[key].get<std::string>());
  return out;
}

}  // namespace pebblenook::testing
