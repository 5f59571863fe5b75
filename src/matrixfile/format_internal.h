// What only the library needs of the file's bytes (the tags and the table list are public, in
// matrixfile_format.h): the chunk table the loader walks with and the decoding limits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matrixfile_format.h"

namespace matrixfile::internal {

// The four bytes at `p` read as one number, the first most significant: every integer, float
// and tag of both encodings is stored this way.
constexpr std::uint32_t load_be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

struct ChunkRow {
  std::uint32_t id;
  ChunkKind kind;
};

// Every chunk's tag is looked up here in this order; the row of kind kEnd ends the table.
inline constexpr ChunkRow kChunkTable[] = {
    {ID_NAME, ChunkKind::kName},
    {ID_AUTH, ChunkKind::kAuthor},
    {ID_ANNO, ChunkKind::kNote},
    {ID_COPY, ChunkKind::kCopyright},
    {ID_copy, ChunkKind::kCopyright},
    {ID_DCIP, ChunkKind::kDcip},
    {ID_CCIP, ChunkKind::kCcip},
    {ID_DNIP, ChunkKind::kDnip},
    {ID_CNIP, ChunkKind::kCnip},
    {ID_DCTM, ChunkKind::kDctm},
    {ID_CCTM, ChunkKind::kCctm},
    {ID_DNTM, ChunkKind::kDntm},
    {ID_CNTM, ChunkKind::kCntm},
    {ID_ORDM, ChunkKind::kOrder},
    {ID_MHDR, ChunkKind::kGroup},
    {ID_CTET, ChunkKind::kCodonTable},
    {0, ChunkKind::kEnd},
};
static_assert(sizeof(kChunkTable) / sizeof(kChunkTable[0]) == 17);

// The kind of a tag, kEnd when no row has it.
constexpr ChunkKind chunk_kind(std::uint32_t id) {
  for (const ChunkRow& row : kChunkTable) {
    if (row.kind == ChunkKind::kEnd) break;
    if (row.id == id) return row.kind;
  }
  return ChunkKind::kEnd;
}
static_assert(chunk_kind(ID_copy) == ChunkKind::kCopyright);
static_assert(chunk_kind(ID_FVER) == ChunkKind::kEnd &&
              chunk_kind(tag_id("name")) == ChunkKind::kEnd);

// Every table row's tag is the tag the chunk table gives its kind.
constexpr bool table_rows_agree() {
  for (const TableChunk& t : kTableChunks) {
    if (chunk_kind(tag_id(t.tag)) != t.kind) return false;
  }
  return true;
}
static_assert(table_rows_agree());

inline constexpr unsigned kMagicCompared = 4;  // bytes of a magic or type that are compared

inline constexpr unsigned kXdrLeadMaxChars = 25;     // the leading string of the XDR encoding
inline constexpr unsigned kXdrTagMaxChars = 5;       // the form type and every tag
inline constexpr unsigned kXdrMaxCodonBytes = 1000;  // bytes of the "CTET" opaque item
inline constexpr unsigned kCodonTableBytes = 128;    // 64 letters, then 64 flags

// The bytes of the eight table chunks of an XDR file of `order`: each chunk a tag string of 8
// bytes, a length and an array count of 4 each, then its floats.
constexpr std::int64_t xdr_table_bytes(int order) {
  const std::int64_t initials = std::int64_t{1} << (2 * order), transitions = 4 * initials;
  std::int64_t bytes = 0;
  for (const TableChunk& t : kTableChunks) {
    const std::int64_t entries = t.section == Section::kTransition ? transitions : initials;
    bytes += 8 + 4 + 4 + 4 * entries * t.frames;
  }
  return bytes;
}

// A stream is read into memory before it is loaded, up to the size of the largest matrix file
// that can load from it: the tables of order kMaxXdrOrder in the XDR encoding, the larger of
// the two, and a mebibyte for the form, the texts and a codon table.
inline constexpr std::int64_t kMaxStreamBytes = xdr_table_bytes(kMaxXdrOrder) + (1 << 20);
static_assert(kMaxStreamBytes == 11534464);

}  // namespace matrixfile::internal
