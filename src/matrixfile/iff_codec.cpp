// The codec of the big-endian chunked encoding. Integers and floats are assembled from their
// bytes, most significant first, so the host's byte order never matters.
#include <algorithm>
#include <cstring>

#include "alloc_internal.h"
#include "codon_internal.h"
#include "loader_internal.h"

namespace matrixfile::internal {

ChunkStep IffCodec::read_text(const ChunkHeader& header, Text& field) {
  std::int64_t available = std::min(header.length, cursor_.remaining());
  Text text = new_text(static_cast<std::size_t>(available));
  if (!text) return ChunkStep::kOutOfMemory;
  std::size_t got = cursor_.read(text.get(), static_cast<std::size_t>(available));
  field = std::move(text);  // a zero byte inside ends the text, as it does for any C string
  if (got < static_cast<std::size_t>(header.length)) return ChunkStep::kStop;
  if (header.length & 1) {
    unsigned char pad;
    if (cursor_.read(&pad, 1) != 1) return ChunkStep::kStop;
  }
  return ChunkStep::kRead;
}

// Three blocks of length / 3 bytes for a frame triple, one of length bytes for a single table.
// A block holds the whole floats inside it; where the end of the file cuts a block short, it
// holds what the file gives, a last partial float completed with zero bytes.
ChunkStep IffCodec::read_tables(const ChunkHeader& header, const TableChunk& /*chunk*/,
                                TableTarget target) {
  const std::int64_t block = header.length / target.frames;
  const std::int64_t remaining = cursor_.remaining();
  bool cut_short = false;
  for (int f = 0; f < target.frames; ++f) {
    std::int64_t available = std::clamp<std::int64_t>(remaining - f * block, 0, block);
    std::int64_t entries = block / 4;
    if (available < block) {
      cut_short = true;
      entries = std::min(entries, (available + 3) / 4);
    }
    Table table = new_table(static_cast<std::size_t>(entries));
    if (!table) return ChunkStep::kOutOfMemory;
    auto* bytes = reinterpret_cast<unsigned char*>(table.get());
    std::size_t wanted = static_cast<std::size_t>(std::min(available, entries * 4));
    std::size_t got = cursor_.read(bytes, wanted);
    for (std::int64_t i = 0; i < entries; ++i) {
      std::uint32_t bits = load_be32(bytes + 4 * i);
      std::memcpy(&table[i], &bits, sizeof bits);
    }
    target.tables[f] = std::move(table);
    target.entries[f] = entries;
    target.declared[f] = block / 4;
    if (got < wanted) cut_short = true;  // a read error: the rest stays zero
    if (!cut_short && !cursor_.skip(block - static_cast<std::int64_t>(wanted))) cut_short = true;
  }
  return cut_short ? ChunkStep::kStop : ChunkStep::kRead;
}

ChunkStep IffCodec::read_order(std::int32_t& order) {
  unsigned char bytes[4];
  if (cursor_.read(bytes, 4) != 4) return ChunkStep::kStop;
  order = static_cast<std::int32_t>(load_be32(bytes));
  return ChunkStep::kRead;
}

// Only a chunk of exactly 128 bytes is a codon table; its flags are completed at once.
ChunkStep IffCodec::read_codon_table(const ChunkHeader& header, MatrixModel& model) {
  if (header.length != kCodonTableBytes) return ChunkStep::kPassOver;
  CodonTable letters = new_codon_table();
  CodonTable flags = new_codon_table();
  if (!letters || !flags) return ChunkStep::kOutOfMemory;
  bool whole = cursor_.read(letters.get(), kCodonCount) == kCodonCount &&
               cursor_.read(flags.get(), kCodonCount) == kCodonCount;
  complement_codon_flags(std::span<std::uint8_t, kCodonCount>(flags.get(), kCodonCount));
  model.codon_letters = std::move(letters);
  model.codon_flags = std::move(flags);
  return whole ? ChunkStep::kRead : ChunkStep::kStop;
}

void IffCodec::read_form_type(char type[4]) {
  unsigned char size[4];
  if (cursor_.read(size, 4) == 4) cursor_.read(type, 4);
}

bool IffCodec::read_header(ChunkHeader& header) {
  unsigned char bytes[8];
  if (cursor_.read(bytes, 8) != 8) return false;
  header.id = load_be32(bytes);
  header.length = load_be32(bytes + 4);
  return true;
}

}  // namespace matrixfile::internal
