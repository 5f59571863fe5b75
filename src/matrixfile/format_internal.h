// The bytes both encodings of a matrix file agree on: chunk tags, the chunk table the loader
// walks with, the list of the eight probability tables, and the decoding limits of the XDR
// encoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matrixfile.h"

namespace matrixfile::internal {

// The four bytes at `p` read as one number, the first most significant: every integer, float
// and tag of both encodings is stored this way.
constexpr std::uint32_t load_be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// A tag (its first four bytes) as one number, so that tags compare byte for byte (case
// matters) whatever the host's byte order.
constexpr std::uint32_t tag_id(const char* tag) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(tag[0]), static_cast<unsigned char>(tag[1]),
      static_cast<unsigned char>(tag[2]), static_cast<unsigned char>(tag[3])};
  return load_be32(bytes);
}

inline constexpr std::uint32_t ID_NAME = tag_id("NAME");
inline constexpr std::uint32_t ID_AUTH = tag_id("AUTH");
inline constexpr std::uint32_t ID_ANNO = tag_id("ANNO");
inline constexpr std::uint32_t ID_COPY = tag_id("(C) ");
inline constexpr std::uint32_t ID_copy = tag_id("(c) ");
inline constexpr std::uint32_t ID_DCIP = tag_id("DCIP");
inline constexpr std::uint32_t ID_CCIP = tag_id("CCIP");
inline constexpr std::uint32_t ID_DNIP = tag_id("DNIP");
inline constexpr std::uint32_t ID_CNIP = tag_id("CNIP");
inline constexpr std::uint32_t ID_DCTM = tag_id("DCTM");
inline constexpr std::uint32_t ID_CCTM = tag_id("CCTM");
inline constexpr std::uint32_t ID_DNTM = tag_id("DNTM");
inline constexpr std::uint32_t ID_CNTM = tag_id("CNTM");
inline constexpr std::uint32_t ID_ORDM = tag_id("ORDM");
inline constexpr std::uint32_t ID_MHDR = tag_id("MHDR");
inline constexpr std::uint32_t ID_CTET = tag_id("CTET");
inline constexpr std::uint32_t ID_FVER = tag_id("FVER");  // written, never read
inline constexpr std::uint32_t ID_DATE = tag_id("DATE");  // written, never read

// What a recognised chunk fills. The values are the kind codes of the chunk table.
enum class ChunkKind : std::uint8_t {
  kEnd = 0,
  kName = 1,
  kAuthor = 2,
  kNote = 3,
  kCopyright = 4,
  kDcip = 5,
  kCcip = 6,
  kDnip = 7,
  kCnip = 8,
  kDctm = 9,
  kCctm = 10,
  kDntm = 11,
  kCntm = 12,
  kOrder = 13,
  kGroup = 14,
  kCodonTable = 15,
};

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

// Which half of a model a table belongs to: initial probabilities of a word of `order`
// nucleotides, or transition probabilities of the next nucleotide after such a word.
enum class Section : std::uint8_t { kInitial, kTransition };
enum class Strand : std::uint8_t { kDirect, kComplementary };

// One probability-table chunk: its tag, its kind, what it describes, and the model tables it
// fills. `member` returns the first of the model's `frames` tables (frames 0, 1, 2 of a coding
// table; the one table of a non-coding one).
struct TableChunk {
  char tag[5];
  ChunkKind kind;
  Section section;
  Strand strand;
  int frames;  // 3 coding, 1 non-coding
  Table* (*member)(MatrixModel&);
};

// The eight table chunks, in the order the trainer writes them.
inline constexpr TableChunk kTableChunks[8] = {
    {"DCIP", ChunkKind::kDcip, Section::kInitial, Strand::kDirect, 3,
     [](MatrixModel& m) -> Table* { return m.dcip; }},
    {"CCIP", ChunkKind::kCcip, Section::kInitial, Strand::kComplementary, 3,
     [](MatrixModel& m) -> Table* { return m.ccip; }},
    {"DNIP", ChunkKind::kDnip, Section::kInitial, Strand::kDirect, 1,
     [](MatrixModel& m) -> Table* { return &m.dnip; }},
    {"CNIP", ChunkKind::kCnip, Section::kInitial, Strand::kComplementary, 1,
     [](MatrixModel& m) -> Table* { return &m.cnip; }},
    {"DCTM", ChunkKind::kDctm, Section::kTransition, Strand::kDirect, 3,
     [](MatrixModel& m) -> Table* { return m.dctp; }},
    {"CCTM", ChunkKind::kCctm, Section::kTransition, Strand::kComplementary, 3,
     [](MatrixModel& m) -> Table* { return m.cctp; }},
    {"DNTM", ChunkKind::kDntm, Section::kTransition, Strand::kDirect, 1,
     [](MatrixModel& m) -> Table* { return &m.dntp; }},
    {"CNTM", ChunkKind::kCntm, Section::kTransition, Strand::kComplementary, 1,
     [](MatrixModel& m) -> Table* { return &m.cntp; }},
};

// The row of a table kind, null for any other kind.
constexpr const TableChunk* table_chunk(ChunkKind kind) {
  for (const TableChunk& t : kTableChunks) {
    if (t.kind == kind) return &t;
  }
  return nullptr;
}

// The row of the coding (frames 3) or non-coding (frames 1) table of a section and strand.
constexpr const TableChunk& table_chunk(Section section, Strand strand, int frames) {
  for (const TableChunk& t : kTableChunks) {
    if (t.section == section && t.strand == strand && t.frames == frames) return t;
  }
  return kTableChunks[0];  // never reached for frames 1 or 3
}

// The position of a row in kTableChunks.
constexpr std::size_t table_index(const TableChunk& chunk) {
  return static_cast<std::size_t>(&chunk - kTableChunks);
}

// The tables a row names in a model that is only read.
inline const Table* tables_of(const TableChunk& chunk, const MatrixModel& model) {
  return chunk.member(const_cast<MatrixModel&>(model));  // the accessors never write
}

// Every table row's tag is the tag the chunk table gives its kind.
constexpr bool table_rows_agree() {
  for (const TableChunk& t : kTableChunks) {
    if (chunk_kind(tag_id(t.tag)) != t.kind) return false;
    if (t.frames != (t.tag[1] == 'C' ? 3 : 1)) return false;
    if ((t.section == Section::kInitial) != (t.tag[3] == 'P')) return false;
    if ((t.strand == Strand::kDirect) != (t.tag[0] == 'D')) return false;
  }
  return true;
}
static_assert(table_rows_agree());
static_assert(table_chunk(ChunkKind::kName) == nullptr);

inline constexpr char kFormMagic[] = "FORM";    // first four bytes of the big-endian encoding
inline constexpr char kXdrMagic[] = "XDRFORM";  // leading string of the XDR encoding
inline constexpr char kFormType[] = "TMAT";     // form type of a transition-matrix file
inline constexpr unsigned kMagicCompared = 4;   // bytes of a magic or type that are compared

inline constexpr unsigned kXdrLeadMaxChars = 25;     // the leading string of the XDR encoding
inline constexpr unsigned kXdrTagMaxChars = 5;       // the form type and every tag
inline constexpr unsigned kXdrMaxFloats = 1000000;   // elements of one float array
inline constexpr unsigned kXdrMaxCodonBytes = 1000;  // bytes of the "CTET" opaque item
inline constexpr unsigned kCodonTableBytes = 128;    // 64 letters, then 64 flags

}  // namespace matrixfile::internal
