#pragma once
// Compact hash tables for a tokenizer's vocabulary (a quarter of a million tokens) and merges
// (half a million pairs): open addressing over flat arrays, the token texts in one buffer, so a
// tokenizer loads without an allocation per entry and looks texts up without copying them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook::ai {

class TokenTable {
 public:
  // A text already present gets the new id.
  void assign(std::string_view token, uint32_t id);
  std::optional<uint32_t> find(std::string_view token) const;
  size_t size() const { return count_; }

 private:
  // Everything a probe needs sits in the slot: a hit reads the slot and the text, nothing else.
  struct Slot {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t id = kFree;
    uint32_t hash = 0;
  };
  static constexpr uint32_t kFree = ~uint32_t{0};  // ids stay below it
  static uint32_t hash_of(std::string_view token);
  std::string_view text_of(const Slot& s) const { return std::string_view(bytes_).substr(s.offset, s.length); }
  void grow();

  std::string bytes_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

class MergeTable {
 public:
  struct Merge {
    uint32_t rank;
    uint32_t id;
  };
  // A pair already present gets the new merge.
  void assign(uint32_t left, uint32_t right, Merge merge);
  const Merge* find(uint32_t left, uint32_t right) const;
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t key = kFree;
    Merge merge{};
  };
  static constexpr uint64_t kFree = ~uint64_t{0};
  static uint64_t key_of(uint32_t l, uint32_t r) { return (uint64_t{l} << 32) | r; }
  static size_t hash_of(uint64_t key);
  void grow();

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace pebblenook::ai
