#include "ai/semantic_index_job.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <utility>

#include "ai/semantic_index.h"

namespace pebblenook::ai {
namespace {

constexpr size_t kProgressFrom = 10;  // passes with fewer items report only their end
constexpr size_t kProgressEvery = 4;
constexpr size_t kBatchItems = 64;
constexpr auto kBatchAge = std::chrono::seconds(1);

struct Outcome {
  std::optional<int64_t> count;
  std::string error;
};

Outcome counted(Library& library) {
  auto n = count_embedded_items(library.db);
  if (!n) return Outcome{std::nullopt, n.error()};
  return Outcome{*n, ""};
}

}  // namespace

void semantic_index_job(SemanticSearch& ai, Shell& shell, const WithLibrary& with_library) {
  auto finish = [&](const Outcome& o) {
    if (o.count)
      ai.status.emit(shell, ai_status_of("ready", static_cast<uint64_t>(*o.count), static_cast<uint64_t>(*o.count)));
    else if (!ai.cancel.load())
      ai.status.emit(shell, ai_status_of("error", 0, 0, o.error));
    // Cancelled: ai_disable has already reported "off".
  };

  // Is there work at all? When not, the model is not even loaded.
  std::optional<Outcome> early;
  with_library([&](Library& library) {
    auto stale = select_items_to_embed(library.db);
    if (!stale)
      early = Outcome{std::nullopt, stale.error()};
    else if (stale->empty())
      early = counted(library);
  });
  if (early) return finish(*early);
  if (auto warm = ai.slot.warm_up(); !warm) return finish(Outcome{std::nullopt, warm.error()});

  // (id, text hash) tried in this run: a failure is not retried until the next run, but an item
  // whose text changes during the run is embedded again.
  std::set<std::pair<std::string, int64_t>> attempted;
  for (;;) {
    std::string root;
    Result<std::vector<ItemToEmbed>> selected = std::vector<ItemToEmbed>{};
    with_library([&](Library& library) {
      root = library.root;
      selected = select_items_to_embed(library.db);
    });
    if (!selected) return finish(Outcome{std::nullopt, selected.error()});
    std::vector<ItemToEmbed> todo;
    for (auto& item : *selected)
      if (!attempted.count({item.id, item.hash})) todo.push_back(std::move(item));
    if (todo.empty()) {
      Outcome o;
      with_library([&](Library& library) { o = counted(library); });
      return finish(o);
    }

    // Vectors are stored a batch at a time, in one transaction: stored one by one, each would be a
    // commit of its own and its disk syncs, which cost more than embedding with a small model.
    // A batch is at most a second old, so search finds new vectors as soon as before.
    std::vector<std::pair<const ItemToEmbed*, std::vector<float>>> pending;
    auto batch_started = std::chrono::steady_clock::now();
    bool switched = false;
    auto flush = [&] {
      if (pending.empty()) return;
      with_library([&](Library& library) {
        if (library.root != root) {
          switched = true;  // another library was opened: its items start afresh
          return;
        }
        auto tx = Transaction::begin(library.db);
        for (const auto& [item, vector] : pending)
          if (auto stored = store_vector(library.db, *item, vector); !stored)
            std::fprintf(stderr, "vector not stored for %s: %s\n", item->id.c_str(), stored.error().c_str());
        Status committed = tx ? tx->commit() : Status{};  // without a transaction each store committed itself
        if (!committed)
          for (const auto& [item, vector] : pending)
            std::fprintf(stderr, "vector not stored for %s: %s\n", item->id.c_str(), committed.error().c_str());
      });
      pending.clear();
    };
    const size_t n = todo.size();
    for (size_t i = 0; i < n && !switched; ++i) {
      const ItemToEmbed& item = todo[i];
      if (ai.cancel.load()) {
        flush();
        return finish(Outcome{std::nullopt, "cancelled"});
      }
      // A turn-off after the look above has reported "off": no "indexing" may follow it.
      if (n >= kProgressFrom && i % kProgressEvery == 0)
        ai.status.emit_unless(shell, ai_status_of("indexing", i, n), ai.cancel);
      attempted.insert({item.id, item.hash});
      auto vector = ai.slot.embed(item.text);
      if (!vector) {
        std::fprintf(stderr, "not understood: %s: %s\n", item.id.c_str(), vector.error().c_str());
        continue;
      }
      if (pending.empty()) batch_started = std::chrono::steady_clock::now();
      pending.emplace_back(&item, std::move(*vector));
      if (pending.size() >= kBatchItems || std::chrono::steady_clock::now() - batch_started >= kBatchAge) flush();
    }
    flush();
    if (switched) attempted.clear();
  }
}

}  // namespace pebblenook::ai
