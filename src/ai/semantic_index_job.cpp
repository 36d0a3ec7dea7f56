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

// The items to embed, the vectors table tidied first, read a page per hold of the library: the
// job never holds it for the whole library. A page read from another library than the pages before
// it (the user switched meanwhile) starts the reading over there. Answers the library's folder.
Result<std::vector<ItemToEmbed>> collect(const WithLibrary& with_library, std::string& root) {
  std::vector<ItemToEmbed> items;
  bool tidying = true;
  std::string after;
  root.clear();
  for (bool first = true;; first = false) {
    Status read;
    bool last_page = false;
    with_library([&](Library& library) {
      if (!first && library.root != root) {
        tidying = true;
        after.clear();
        items.clear();
      }
      root = library.root;
      if (tidying) {
        auto page = vectors_page(library.db, after, true);
        if (!page) {
          read = Error{page.error()};
          return;
        }
        after = page->last;
        if (page->last_page) {
          tidying = false;
          after.clear();
        }
        return;
      }
      auto page = page_to_embed(library.db, after);
      if (!page) {
        read = Error{page.error()};
        return;
      }
      for (auto& item : page->items) items.push_back(std::move(item));
      after = page->last;
      last_page = page->last_page;
    });
    if (!read) return Error{read.error()};
    if (last_page) return items;
  }
}

// This model's vectors, counted a page per hold (over again when the library changes meanwhile).
Outcome counted(const WithLibrary& with_library) {
  int64_t count = 0;
  std::string root;
  std::string after;
  for (bool first = true;; first = false) {
    Result<VectorsPage> page = VectorsPage{};
    with_library([&](Library& library) {
      if (!first && library.root != root) {
        count = 0;
        after.clear();
      }
      root = library.root;
      page = vectors_page(library.db, after, false);
    });
    if (!page) return Outcome{std::nullopt, page.error()};
    count += page->kept;
    if (page->last_page) return Outcome{count, ""};
    after = page->last;
  }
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
  {
    std::string root;
    auto stale = collect(with_library, root);
    if (!stale) return finish(Outcome{std::nullopt, stale.error()});
    if (stale->empty()) return finish(counted(with_library));
  }
  if (auto warm = ai.slot.warm_up(); !warm) return finish(Outcome{std::nullopt, warm.error()});

  // (id, text hash) tried in this run: a failure is not retried until the next run, but an item
  // whose text changes during the run is embedded again.
  std::set<std::pair<std::string, int64_t>> attempted;
  for (;;) {
    std::string root;
    auto selected = collect(with_library, root);
    if (!selected) return finish(Outcome{std::nullopt, selected.error()});
    std::vector<ItemToEmbed> todo;
    for (auto& item : *selected)
      if (!attempted.count({item.id, item.hash})) todo.push_back(std::move(item));
    if (todo.empty()) return finish(counted(with_library));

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
