// Strings numbered in the order they are first seen, for readers that meet the same names on
// millions of lines: the texts lie end to end in one buffer and are found again through an
// open-addressing table, a few bytes a name instead of a node of a hash map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace annotation {

class NameTable {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;  // never the number of a name
  static constexpr std::size_t kMaxNames = 0xFFFFFFF0;

  // The number of `name`, which is added when it is new; kNone when the table already holds
  // kMaxNames names and `name` is not among them.
  std::uint32_t intern(std::string_view name);
  // The number of `name`, or kNone when the table does not hold it.
  std::uint32_t find(std::string_view name) const;
  // The text of name `number` (below size()); valid until the next intern().
  std::string_view operator[](std::uint32_t number) const {
    return std::string_view(text_).substr(starts_[number], starts_[number + 1] - starts_[number]);
  }
  std::size_t size() const { return starts_.size() - 1; }

 private:
  std::size_t slot_of(std::string_view name, std::size_t hash) const;
  void grow();

  std::string text_;                      // every name, end to end
  std::vector<std::uint64_t> starts_{0};  // name i is text_[starts_[i], starts_[i + 1])
  std::vector<std::uint32_t> slots_;      // number + 1 of the name there, 0 when empty; a
                                          // power of two in size, at most half full
};

}  // namespace annotation
