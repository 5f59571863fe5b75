// Reading the chunks of the big-endian chunked encoding. Integers and floats are assembled
// from their bytes, most significant first, so the host's byte order never matters.
#include <algorithm>
#include <cstring>

#include "alloc_internal.h"
#include "codon_internal.h"
#include "loader_internal.h"

namespace matrixfile::internal {
namespace {

std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

ChunkStep read_text(const FileCursor& cursor, const ChunkHeader& header, Text& field) {
  std::int64_t available = std::min(header.length, cursor.remaining());
  Text text = new_text(static_cast<std::size_t>(available));
  if (!text) return ChunkStep::kOutOfMemory;
  std::size_t got = cursor.read(text.get(), static_cast<std::size_t>(available));
  field = std::move(text);  // a zero byte inside ends the text, as it does for any C string
  if (got < static_cast<std::size_t>(header.length)) return ChunkStep::kStop;
  if (header.length & 1) {
    unsigned char pad;
    if (cursor.read(&pad, 1) != 1) return ChunkStep::kStop;
  }
  return ChunkStep::kRead;
}

// Three blocks of length / 3 bytes for a frame triple, one of length bytes for a single table.
// A block holds the whole floats inside it; where the end of the file cuts a block short, it
// holds what the file gives, a last partial float completed with zero bytes.
ChunkStep read_tables(const FileCursor& cursor, const ChunkHeader& header, TableTarget target) {
  const std::int64_t block = header.length / target.frames;
  const std::int64_t remaining = cursor.remaining();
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
    std::size_t got = cursor.read(bytes, wanted);
    for (std::int64_t i = 0; i < entries; ++i) {
      std::uint32_t bits = be32(bytes + 4 * i);
      std::memcpy(&table[i], &bits, sizeof bits);
    }
    target.tables[f] = std::move(table);
    target.entries[f] = entries;
    target.declared[f] = block / 4;
    if (got < wanted) cut_short = true;  // a read error: the rest stays zero
    if (!cut_short && !cursor.skip(block - static_cast<std::int64_t>(wanted))) cut_short = true;
  }
  return cut_short ? ChunkStep::kStop : ChunkStep::kRead;
}

ChunkStep read_order(const FileCursor& cursor, std::int32_t& order) {
  unsigned char bytes[4];
  if (cursor.read(bytes, 4) != 4) return ChunkStep::kStop;
  order = static_cast<std::int32_t>(be32(bytes));
  return ChunkStep::kRead;
}

// Only a chunk of exactly 128 bytes is a codon table; its flags are completed at once.
ChunkStep read_codon_table(const FileCursor& cursor, const ChunkHeader& header,
                           MatrixModel& model) {
  if (header.length != kCodonTableBytes) return ChunkStep::kPassOver;
  CodonTable letters = new_codon_table();
  CodonTable flags = new_codon_table();
  if (!letters || !flags) return ChunkStep::kOutOfMemory;
  bool whole = cursor.read(letters.get(), kCodonCount) == kCodonCount &&
               cursor.read(flags.get(), kCodonCount) == kCodonCount;
  complement_codon_flags(std::span<std::uint8_t, kCodonCount>(flags.get(), kCodonCount));
  model.codon_letters = std::move(letters);
  model.codon_flags = std::move(flags);
  return whole ? ChunkStep::kRead : ChunkStep::kStop;
}

}  // namespace

void iff_read_form_type(const FileCursor& cursor, char type[4]) {
  unsigned char size[4];
  if (cursor.read(size, 4) == 4) cursor.read(type, 4);
}

bool iff_read_header(const FileCursor& cursor, ChunkHeader& header) {
  unsigned char bytes[8];
  if (cursor.read(bytes, 8) != 8) return false;
  header.id = be32(bytes);
  header.length = be32(bytes + 4);
  return true;
}

ChunkStep iff_read_chunk(const FileCursor& cursor, ChunkKind kind, const ChunkHeader& header,
                         WalkState& state) {
  switch (kind) {
    case ChunkKind::kName:
    case ChunkKind::kAuthor:
    case ChunkKind::kNote:
    case ChunkKind::kCopyright:
      return read_text(cursor, header, *text_field(state.model, kind));
    case ChunkKind::kDcip:
    case ChunkKind::kCcip:
    case ChunkKind::kDnip:
    case ChunkKind::kCnip:
    case ChunkKind::kDctm:
    case ChunkKind::kCctm:
    case ChunkKind::kDntm:
    case ChunkKind::kCntm:
      return read_tables(cursor, header, state.target(kind));
    case ChunkKind::kOrder:
      return read_order(cursor, state.model.order);
    case ChunkKind::kGroup:
      return ChunkStep::kRead;  // its payload is walked as if it stood at the top level
    case ChunkKind::kCodonTable:
      return read_codon_table(cursor, header, state.model);
    case ChunkKind::kEnd:
      break;
  }
  return ChunkStep::kPassOver;
}

}  // namespace matrixfile::internal
