/*
 * Looks native texts up in one process-wide table that is swapped as a whole, so a reader sees
 * either the old table or the new one, never a mix.
 */
#include "core/native_texts.h"

#include <mutex>
#include <shared_mutex>

namespace pebblenook {

namespace {

struct TranslationTable {
  std::shared_mutex mu;  // any number of readers; set_texts excludes them only while it swaps
  std::unordered_map<std::string, std::string> texts;
};

TranslationTable& translation_table() {
  static TranslationTable table;
  return table;
}

}  // namespace

std::string translate(const std::string& text) {
  auto& table = translation_table();
  std::shared_lock lock(table.mu);
  auto found = table.texts.find(text);
  // Returned by value: a reference into the table could dangle once the lock is released and the
  // table replaced.
  return found == table.texts.end() ? text : found->second;
}

void replace_translations(std::unordered_map<std::string, std::string> texts) {
  auto& table = translation_table();
  std::unique_lock lock(table.mu);
  table.texts = std::move(texts);
}

}  // namespace pebblenook
