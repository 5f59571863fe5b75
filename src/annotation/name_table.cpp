// Interned names: linear probing over a table at most half full.
#include "name_table.h"

#include <functional>

namespace annotation {

// Needs a table that is not empty and has a free slot: the free slot ends the search for a name
// that is not there. The mask wraps the probe round because the size is a power of two.
std::size_t NameTable::slot_of(std::string_view name, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = slots_[slot];
    if (entry == 0 || (*this)[entry - 1] == name) return slot;
  }
}

std::uint32_t NameTable::find(std::string_view name) const {
  if (slots_.empty()) return kNone;
  const std::uint32_t entry = slots_[slot_of(name, std::hash<std::string_view>{}(name))];
  return entry == 0 ? kNone : entry - 1;
}

std::uint32_t NameTable::intern(std::string_view name) {
  // Growing comes first because it moves entries, and a slot found earlier would be stale. With
  // 512 names held, the next call doubles the first 1024 slots.
  if (2 * (size() + 1) > slots_.size()) grow();
  const std::size_t slot = slot_of(name, std::hash<std::string_view>{}(name));
  if (slots_[slot] != 0) return slots_[slot] - 1;
  if (size() >= kMaxNames) return kNone;
  const auto number = static_cast<std::uint32_t>(size());
  text_.append(name);
  starts_.push_back(text_.size());
  slots_[slot] = number + 1;
  return number;
}

void NameTable::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t entry : old) {
    if (entry == 0) continue;
    // Hashes are not stored, so each is computed again from the text. The names are distinct, so
    // the first empty slot will do.
    std::size_t slot = std::hash<std::string_view>{}((*this)[entry - 1]) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

}  // namespace annotation
