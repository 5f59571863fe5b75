// Every heap block of the library is taken here, so that one place decides how (and, in tests,
// whether) memory is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matrixfile.h"

namespace matrixfile::internal {

// A zeroed block of `count` elements of `size` bytes, never null for a count of 0. Returns
// null, with errno set to ENOMEM, when memory runs out or the product overflows.
//
// In a fuzzing build (MATRIXFILE_FUZZ_ALLOC_LIMIT defined as a number of bytes) a request for
// more than that limit prints one line on standard error and aborts: every size the library
// asks for is bounded by the file it reads, so a larger one is a bug, not a lack of memory.
void* allocate_zeroed(std::size_t count, std::size_t size);

// Typed forms; each returns null when allocate_zeroed() does.
Table new_table(std::size_t entries);
Text new_text(std::size_t max_chars);  // room for max_chars and a NUL, all zero
Text copy_text(const char* text);
CodonTable new_codon_table();

// For tests of the failure paths: from this call on, allocations are counted from 1, and the
// `nth` one fails as if memory had run out; 0 lets every allocation succeed. The cost outside
// tests is one relaxed counter increment and compare per allocation.
void fail_allocation(std::uint64_t nth);
// Allocations asked for since the last fail_allocation() (or since the start), failed ones
// included.
std::uint64_t allocation_count();

}  // namespace matrixfile::internal
