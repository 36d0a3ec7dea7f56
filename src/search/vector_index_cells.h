#pragma once
// The vector index's slots by row id: open addressing with linear probing, each cell a slot
// number (the row id is the slot's own), kept at most half full. Four bytes a cell where a
// node-based map took about fifty bytes a row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace pebblenook {

class SlotsByRowid {
 public:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  // The slot holding the row id, or kNone. slot_rowid gives each slot's row id.
  uint32_t find(int64_t rowid, const std::vector<int64_t>& slot_rowid) const {
    const size_t cell = find_cell(rowid, slot_rowid);
    return cell == kNoCell ? kNone : cells_[cell];
  }

  // Adds a slot whose row id (slot_rowid[slot]) is not held yet.
  void insert(uint32_t slot, const std::vector<int64_t>& slot_rowid) {
    if ((held_ + 1) * 2 > cells_.size()) {
      std::vector<uint32_t> old(std::max<size_t>(16, cells_.size() * 2), kNone);
      old.swap(cells_);
      for (uint32_t s : old)
        if (s != kNone) place(s, slot_rowid);
    }
    place(slot, slot_rowid);
    ++held_;
  }

  // Takes out the row id's slot and returns it, or kNone when it is not held. The slots still
  // held must keep their row ids in slot_rowid meanwhile.
  uint32_t erase(int64_t rowid, const std::vector<int64_t>& slot_rowid) {
    size_t i = find_cell(rowid, slot_rowid);
    if (i == kNoCell) return kNone;
    const uint32_t slot = cells_[i];
    // Moves back the cells after it that probing would no longer reach.
    const size_t mask = cells_.size() - 1;
    for (size_t j = (i + 1) & mask; cells_[j] != kNone; j = (j + 1) & mask) {
      const size_t k = home(slot_rowid[cells_[j]], mask);
      // The cell at j stays when its home lies in (i, j], cyclically.
      const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (stays) continue;
      cells_[i] = cells_[j];
      i = j;
    }
    cells_[i] = kNone;
    --held_;
    return slot;
  }

  size_t size() const { return held_; }
  size_t bytes() const { return cells_.capacity() * sizeof(uint32_t); }

 private:
  static constexpr size_t kNoCell = std::numeric_limits<size_t>::max();

  static size_t home(int64_t rowid, size_t mask) {
    uint64_t z = static_cast<uint64_t>(rowid) + 0x9e3779b97f4a7c15ull;  // splitmix64's finish
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<size_t>(z ^ (z >> 31)) & mask;
  }

  size_t find_cell(int64_t rowid, const std::vector<int64_t>& slot_rowid) const {
    if (cells_.empty()) return kNoCell;
    const size_t mask = cells_.size() - 1;
    for (size_t i = home(rowid, mask);; i = (i + 1) & mask) {
      if (cells_[i] == kNone) return kNoCell;
      if (slot_rowid[cells_[i]] == rowid) return i;
    }
  }

  void place(uint32_t slot, const std::vector<int64_t>& slot_rowid) {
    const size_t mask = cells_.size() - 1;
    size_t i = home(slot_rowid[slot], mask);
    while (cells_[i] != kNone) i = (i + 1) & mask;
    cells_[i] = slot;
  }

  std::vector<uint32_t> cells_;
  size_t held_ = 0;
};

}  // namespace pebblenook
