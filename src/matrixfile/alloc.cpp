// The library's single allocation routine and its typed forms.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc_internal.h"
#include "report_internal.h"

namespace matrixfile::internal {

namespace {

// Relaxed order is enough: fetch_add alone gives concurrent callers distinct numbers, and no other
// data is published through these counters.
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> failing_allocation{0};  // 0: none fails

}  // namespace

void fail_allocation(std::uint64_t nth) {
  // Two separate stores, so call this while no other thread allocates; otherwise a request between
  // them meets the new count with the old target.
  allocations.store(0, std::memory_order_relaxed);
  failing_allocation.store(nth, std::memory_order_relaxed);
}

std::uint64_t allocation_count() { return allocations.load(std::memory_order_relaxed); }

void* allocate_zeroed(std::size_t count, std::size_t size) {
  if (count == 0) count = 1;  // an empty table is still a table: present, with no entries
#ifdef MATRIXFILE_FUZZ_ALLOC_LIMIT
  // Dividing the limit avoids a product that could overflow; the size test guards the division.
  if (size != 0 && count > std::size_t{MATRIXFILE_FUZZ_ALLOC_LIMIT} / size) {
    report(ReportStream::kErr,
           "matrixfile: allocation of %zu x %zu bytes exceeds the fuzzing limit of %zu bytes\n",
           count, size, std::size_t{MATRIXFILE_FUZZ_ALLOC_LIMIT});
    std::abort();
  }
#endif
  // Numbers start at 1, so a target of 0 matches none. After fail_allocation(3), requests 1 and 2
  // go through, 3 returns null and 4 goes through again.
  const std::uint64_t nth = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  if (nth == failing_allocation.load(std::memory_order_relaxed)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = std::calloc(count, size);
  if (block == nullptr) errno = ENOMEM;
  return block;
}

Table new_table(std::size_t entries) {
  return Table(static_cast<float*>(allocate_zeroed(entries, sizeof(float))));
}

Text new_text(std::size_t max_chars) {
  // Adding 1 would wrap to 0 and yield a one-byte block.
  if (max_chars == SIZE_MAX) return nullptr;
  return Text(static_cast<char*>(allocate_zeroed(max_chars + 1, 1)));
}

Text copy_text(const char* text) {
  std::size_t length = std::strlen(text);
  Text copy = new_text(length);
  // The NUL needs no copying: new_text() zeroed length + 1 bytes.
  if (copy) std::memcpy(copy.get(), text, length);
  return copy;
}

CodonTable new_codon_table() {
  return CodonTable(static_cast<std::uint8_t*>(allocate_zeroed(kCodonCount, 1)));
}

}  // namespace matrixfile::internal
