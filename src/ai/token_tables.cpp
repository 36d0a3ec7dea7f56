/*
 * Keeps token texts and token-pair merges in flat slot arrays with linear probing. Storing an
 * entry makes room first, then walks from the slot its hash picks until it meets the same key,
 * whose value it replaces, or a free slot, which it fills. A lookup takes the same walk and gives
 * up at the first free slot.
 */
#include "ai/token_tables.h"

namespace pebblenook::ai {

uint32_t TokenTable::hash_of(std::string_view token) {
  uint64_t h = std::hash<std::string_view>{}(token);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// The size starts at 1024 and doubles, so it stays a power of two and size - 1 serves as a bit
// mask. The stored hashes place the entries again without reading their texts.
void TokenTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.id == kFree) continue;
    size_t at = s.hash & mask;
    while (slots_[at].id != kFree) at = (at + 1) & mask;
    slots_[at] = s;
  }
}

void TokenTable::assign(std::string_view token, uint32_t id) {
  // At least half the slots stay free, so each probe loop ends: with 1024 slots the 512th entry
  // still fits, and the 513th doubles the table first.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const uint32_t hash = hash_of(token);
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  for (; slots_[at].id != kFree; at = (at + 1) & mask) {
    Slot& s = slots_[at];
    if (s.hash == hash && text_of(s) == token) {
      s.id = id;
      return;
    }
  }
  // The offset is the buffer's length before the append, so the slot is filled first.
  slots_[at] = Slot{static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(token.size()), id, hash};
  bytes_.append(token);
  ++count_;
}

std::optional<uint32_t> TokenTable::find(std::string_view token) const {
  if (slots_.empty()) return std::nullopt;
  const uint32_t hash = hash_of(token);
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask; slots_[at].id != kFree; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.hash == hash && text_of(s) == token) return s.id;
  }
  return std::nullopt;
}

size_t MergeTable::hash_of(uint64_t key) {
  // splitmix64's finaliser: ids are small and dense, so their bits need spreading.
  key ^= key >> 30;
  key *= 0xbf58476d1ce4e5b9ULL;
  key ^= key >> 27;
  key *= 0x94d049bb133111ebULL;
  key ^= key >> 31;
  return static_cast<size_t>(key);
}

void MergeTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.key == kFree) continue;
    size_t at = hash_of(s.key) & mask;
    while (slots_[at].key != kFree) at = (at + 1) & mask;
    slots_[at] = s;
  }
}

void MergeTable::assign(uint32_t left, uint32_t right, Merge merge) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const uint64_t key = key_of(left, right);
  const size_t mask = slots_.size() - 1;
  size_t at = hash_of(key) & mask;
  for (; slots_[at].key != kFree; at = (at + 1) & mask)
    if (slots_[at].key == key) {
      slots_[at].merge = merge;
      return;
    }
  slots_[at] = Slot{key, merge};
  ++count_;
}

// The pointer leads into the slot array and stays valid only until an assign grows the table.
const MergeTable::Merge* MergeTable::find(uint32_t left, uint32_t right) const {
  if (slots_.empty()) return nullptr;
  const uint64_t key = key_of(left, right);
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash_of(key) & mask; slots_[at].key != kFree; at = (at + 1) & mask)
    if (slots_[at].key == key) return &slots_[at].merge;
  return nullptr;
}

}  // namespace pebblenook::ai
