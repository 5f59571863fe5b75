// Every heap block of the library is taken here, so that one place decides how (and, in tests,
// whether) memory is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matrixfile.h"

namespace matrixfile::internal {

// A zeroed block of `count` elements of `size` bytes, never null for a count of 0. Returns
// null, with errno set to ENOMEM, when memory runs out or the product overflows.
void* allocate_zeroed(std::size_t count, std::size_t size);

// Typed forms; each returns null when allocate_zeroed() does.
Table new_table(std::size_t entries);
Text new_text(std::size_t max_chars);  // room for max_chars and a NUL, all zero
Text copy_text(const char* text);
CodonTable new_codon_table();

}  // namespace matrixfile::internal
