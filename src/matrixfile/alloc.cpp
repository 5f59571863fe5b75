// The library's single allocation routine and its typed forms.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "alloc_internal.h"

namespace matrixfile::internal {

void* allocate_zeroed(std::size_t count, std::size_t size) {
  if (count == 0) count = 1;  // an empty table is still a table: present, with no entries
  void* block = std::calloc(count, size);
  if (block == nullptr) errno = ENOMEM;
  return block;
}

Table new_table(std::size_t entries) {
  return Table(static_cast<float*>(allocate_zeroed(entries, sizeof(float))));
}

Text new_text(std::size_t max_chars) {
  if (max_chars == SIZE_MAX) return nullptr;
  return Text(static_cast<char*>(allocate_zeroed(max_chars + 1, 1)));
}

Text copy_text(const char* text) {
  std::size_t length = std::strlen(text);
  Text copy = new_text(length);
  if (copy) std::memcpy(copy.get(), text, length);
  return copy;
}

CodonTable new_codon_table() {
  return CodonTable(static_cast<std::uint8_t*>(allocate_zeroed(kCodonCount, 1)));
}

}  // namespace matrixfile::internal
