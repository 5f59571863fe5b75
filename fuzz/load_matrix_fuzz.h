// The body of the two loader targets: the input becomes a matrix file, which is loaded as the
// viewer loads it (load_matrix with the floor 1e-6 on a path), read in full the way the viewer
// reads it, and freed.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "matrixfile.h"
#include "memory_file.h"

namespace fuzz {

// Reads every entry a user of the model may read; a table shorter than the order promises, or
// a text without its terminator, shows up as an out-of-bounds read.
inline void read_model(const matrixfile::MatrixModel& m) {
  if (m.order < 0 || m.order > matrixfile::kMaxOrder ||
      m.mask != (std::int64_t{1} << (2 * m.order)) - 1) {
    std::fprintf(stderr, "loaded model has order %d and mask %lld\n", m.order,
                 static_cast<long long>(m.mask));
    std::abort();
  }
  float sum = 0;
  const std::int64_t nt = m.n_transitions(), ni = m.n_initials();
  for (const matrixfile::Table* t :
       {&m.dctp[0], &m.dctp[1], &m.dctp[2], &m.cctp[0], &m.cctp[1], &m.cctp[2], &m.dntp, &m.cntp}) {
    for (std::int64_t i = 0; i < nt; ++i) sum += (*t)[i];
  }
  for (const matrixfile::Table* t :
       {&m.dcip[0], &m.dcip[1], &m.dcip[2], &m.ccip[0], &m.ccip[1], &m.ccip[2], &m.dnip, &m.cnip}) {
    for (std::int64_t i = 0; i < ni; ++i) sum += (*t)[i];
  }
  std::size_t bytes = 0;
  for (int c = 0; c < matrixfile::kCodonCount; ++c) bytes += m.codon_letters[c] + m.codon_flags[c];
  for (const matrixfile::Text* text : {&m.path, &m.name, &m.author, &m.note, &m.copyright}) {
    if (*text) bytes += std::strlen(text->get());
  }
  volatile float keep_sum = sum;
  volatile std::size_t keep_bytes = bytes;
  (void)keep_sum;
  (void)keep_bytes;
}

// Loads `data` as a matrix file whose leading items are `lead` unless the data already begin
// with `magic`: inputs that keep the magic test the recognition of the encoding, all others
// go straight to the chunk walk.
inline int load_matrix_input(const std::uint8_t* data, std::size_t size, const std::string& magic,
                             const std::string& lead) {
  static MemoryFile file("matrix");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.compare(0, magic.size(), magic) != 0) bytes.insert(0, lead);
  const char* path = file.set(bytes);
  const int free_descriptor = lowest_free_descriptor();
  if (matrixfile::MatrixModel* model = matrixfile::load_matrix(path, 1e-6f)) {
    read_model(*model);
    matrixfile::free_matrix(model);
  }
  if (lowest_free_descriptor() != free_descriptor) {
    std::fprintf(stderr, "load_matrix left a file open\n");
    std::abort();
  }
  return 0;
}

}  // namespace fuzz
