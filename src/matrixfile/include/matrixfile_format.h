// The bytes of a matrix file that its readers and its writer agree on: the chunk tags, the list
// of the eight probability tables, and the highest order the XDR encoding can carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matrixfile.h"

namespace matrixfile {

// A tag (its first four bytes) as one number, the first byte most significant, so that tags
// compare byte for byte (case matters) whatever the host's byte order.
constexpr std::uint32_t tag_id(const char* tag) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3]));
}

// The four characters of a tag and a NUL, as the XDR encoding writes them (a string).
struct TagText {
  char text[5];
  const char* c_str() const { return text; }
};
constexpr TagText tag_text(std::uint32_t id) {
  return {{static_cast<char>(id >> 24), static_cast<char>(id >> 16 & 0xff),
           static_cast<char>(id >> 8 & 0xff), static_cast<char>(id & 0xff), '\0'}};
}

inline constexpr std::uint32_t ID_NAME = tag_id("NAME");
inline constexpr std::uint32_t ID_AUTH = tag_id("AUTH");
inline constexpr std::uint32_t ID_ANNO = tag_id("ANNO");
inline constexpr std::uint32_t ID_COPY = tag_id("(C) ");  // written; "(c) " is read as well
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
inline constexpr std::uint32_t ID_MHDR = tag_id("MHDR");  // a group of chunks, read through
inline constexpr std::uint32_t ID_CTET = tag_id("CTET");  // codon tables
inline constexpr std::uint32_t ID_FVER = tag_id("FVER");  // the program that wrote the file
inline constexpr std::uint32_t ID_DATE = tag_id("DATE");  // when it was written
static_assert(tag_text(ID_COPY).text[3] == ' ' && tag_text(ID_DNTM).text[4] == '\0');

inline constexpr char kFormMagic[] = "FORM";    // first four bytes of the big-endian encoding
inline constexpr char kXdrMagic[] = "XDRFORM";  // leading string of the XDR encoding
inline constexpr char kFormType[] = "TMAT";     // form type of a transition-matrix file

// What a recognised chunk fills. The values are the kind codes of the loader's chunk table.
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

// The eight table chunks, in the order the writer writes them.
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

// Each row's tag spells what it describes: strand, coding or not, initial or transition.
constexpr bool table_tags_agree() {
  for (const TableChunk& t : kTableChunks) {
    if (t.frames != (t.tag[1] == 'C' ? 3 : 1)) return false;
    if ((t.section == Section::kInitial) != (t.tag[3] == 'P')) return false;
    if ((t.strand == Strand::kDirect) != (t.tag[0] == 'D')) return false;
  }
  return true;
}
static_assert(table_tags_agree());
static_assert(table_chunk(ChunkKind::kName) == nullptr);
static_assert(tag_id(table_chunk(ChunkKind::kDntm)->tag) == ID_DNTM);

// Elements of one XDR float array the loader decodes; an array with more is refused.
inline constexpr unsigned kXdrMaxFloats = 1000000;

// The highest order of a model in the XDR encoding, the one the trainer writes, that can be
// loaded: at order 8 a transition frame triple holds 786,432 floats, at order 9 a single
// transition table already 1,048,576. A file of a higher order is refused with
// LoadStatus::kOrderTooHigh. (The big-endian encoding has no array limit: it loads up to
// kMaxOrder.)
inline constexpr int kMaxXdrOrder = 8;
static_assert(3 * (std::int64_t{4} << (2 * kMaxXdrOrder)) <= kXdrMaxFloats &&
              (std::int64_t{4} << (2 * (kMaxXdrOrder + 1))) > kXdrMaxFloats);

}  // namespace matrixfile
