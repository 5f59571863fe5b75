// Shared by the loader, the chunk walk and the codecs of the two encodings: the open file, the
// state a chunk walk fills, and what a codec reads.
#pragma once

#include <rpc/xdr.h>

#include <cstdint>
#include <cstdio>
#include <iterator>

#include "format_internal.h"
#include "matrixfile.h"
#include "xdr_stream_internal.h"

namespace matrixfile::internal {

// Opens `path` for reading with the buffer every load reads through; null, with errno set, when
// it does not open.
FilePtr open_for_reading(const char* path);

// The open matrix file and its size, taken once before the walk. Every allocation a chunk asks
// for is held to remaining(), so that a length field cannot claim more than the file holds.
struct FileCursor {
  std::FILE* file = nullptr;
  std::int64_t size = 0;  // bytes in the file; 0 when it could not be told

  std::int64_t position() const;        // -1 on error
  std::int64_t remaining() const;       // bytes from the position to the end; 0 when unknown
  bool skip(std::int64_t bytes) const;  // moves forward; false when that would pass the end
  std::size_t read(void* into, std::size_t bytes) const;  // bytes actually read
};

// One chunk header; the length counts the payload, never the pad byte.
struct ChunkHeader {
  std::uint32_t id = 0;     // 0 when no tag could be decoded
  std::int64_t length = 0;  // 0 .. 2^32 - 1
};

enum class ChunkStep : std::uint8_t {
  kRead,         // the codec read what it reads; the walk goes on from there
  kPassOver,     // skip the payload as for an unknown tag
  kStop,         // the file ended inside the chunk, or could not be read
  kOutOfMemory,  // the load fails
};

// The tables one table chunk fills: frames 0..n-1 and how many entries each holds.
struct TableTarget {
  Table* tables;
  std::int64_t* entries;
  // The element count of the chunk's last XDR array that was too large to decode, 0 when the
  // last array of the chunk decoded.
  std::uint32_t* too_large;
  int frames;  // 3 for a frame triple, 1 for a single table
};

// What the walk builds: the model, and for every table, by its row in kTableChunks, the entry
// counts of its frames and the size of an array that could not be decoded.
struct WalkState {
  MatrixModel& model;
  std::int64_t entries[std::size(kTableChunks)][3] = {};
  std::uint32_t too_large[std::size(kTableChunks)] = {};
  const TableChunk* cut = nullptr;  // the table chunk inside which the file ended, if any
  bool order_read = false;          // an "ORDM" chunk gave the model's order

  TableTarget target(const TableChunk& chunk);
};

// Reads the chunk headers and payloads of one encoding from the file's current position. Each
// read_* call starts right after a chunk's header and reports where the walk goes on.
class ChunkCodec {
 public:
  virtual ~ChunkCodec() = default;
  // False when no further header could be read.
  virtual bool read_header(ChunkHeader& header) = 0;
  virtual ChunkStep read_text(const ChunkHeader& header, Text& field) = 0;
  virtual ChunkStep read_tables(const ChunkHeader& header, const TableChunk& chunk,
                                TableTarget target) = 0;
  virtual ChunkStep read_order(std::int32_t& order) = 0;
  // Fills the model's codon tables, or passes over a chunk that is not a codon table.
  virtual ChunkStep read_codon_table(const ChunkHeader& header, MatrixModel& model) = 0;
};

// Big-endian chunked encoding, after its "FORM" magic.
class IffCodec final : public ChunkCodec {
 public:
  explicit IffCodec(const FileCursor& cursor) : cursor_(cursor) {}
  void read_form_type(char type[4]);  // the form's length, then its type; `type` kept on failure
  bool read_header(ChunkHeader& header) override;
  ChunkStep read_text(const ChunkHeader& header, Text& field) override;
  ChunkStep read_tables(const ChunkHeader& header, const TableChunk& chunk,
                        TableTarget target) override;
  ChunkStep read_order(std::int32_t& order) override;
  ChunkStep read_codon_table(const ChunkHeader& header, MatrixModel& model) override;

 private:
  const FileCursor& cursor_;
};

// XDR encoding, decoded through `xdrs`, a stdio stream over the cursor's file. With `announce`,
// an array of a "CCTM" or "DNTM" chunk that cannot be decoded is reported as it is met.
class XdrCodec final : public ChunkCodec {
 public:
  XdrCodec(const FileCursor& cursor, XDR* xdrs, bool announce)
      : cursor_(cursor), xdrs_(xdrs), announce_(announce) {}
  bool read_lead(char lead[kXdrLeadMaxChars + 1]);  // the leading string
  void read_form(char type[kXdrTagMaxChars + 1]);   // the form's length, then its type
  bool read_header(ChunkHeader& header) override;
  ChunkStep read_text(const ChunkHeader& header, Text& field) override;
  ChunkStep read_tables(const ChunkHeader& header, const TableChunk& chunk,
                        TableTarget target) override;
  ChunkStep read_order(std::int32_t& order) override;
  ChunkStep read_codon_table(const ChunkHeader& header, MatrixModel& model) override;

 private:
  const FileCursor& cursor_;
  XDR* xdrs_;
  bool announce_;
};

// Walks the chunks from the cursor's position to the end of the file, handing each recognised
// chunk to `codec`; the creator text and the date are read too, and then passed over by their
// length as any chunk the walk does not know. Returns false only when memory ran out; a
// damaged or cut file ends the walk with whatever it gave.
[[nodiscard]] bool walk_chunks(const FileCursor& cursor, ChunkCodec& codec, WalkState& state);

}  // namespace matrixfile::internal
