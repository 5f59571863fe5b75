// Shared by the loader and the chunk readers of the two encodings: the open file, the state
// a chunk walk fills, and the readers' entry points.
#pragma once

#include <rpc/xdr.h>

#include <cstdint>
#include <cstdio>

#include "format_internal.h"
#include "matrixfile.h"

namespace matrixfile::internal {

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
  kRead,         // the handler read what it reads; the walk goes on from there
  kPassOver,     // skip the payload as for an unknown tag
  kStop,         // the file ended inside the chunk, or could not be read
  kOutOfMemory,  // the load fails
};

// The tables one table chunk fills: frames 0..n-1, how many entries each holds and how many
// its chunk declared (more than it holds when the end of the file cut the chunk short).
struct TableTarget {
  Table* tables;
  std::int64_t* entries;
  std::int64_t* declared;
  int frames;  // 3 for a frame triple, 1 for a single table
};

// What the walk builds: the model, and the entry counts of every table it gave.
struct WalkState {
  MatrixModel& model;
  std::int64_t dcip_n[3] = {}, dctp_n[3] = {}, ccip_n[3] = {}, cctp_n[3] = {};
  std::int64_t dnip_n = 0, dntp_n = 0, cnip_n = 0, cntp_n = 0;
  std::int64_t dcip_d[3] = {}, dctp_d[3] = {}, ccip_d[3] = {}, cctp_d[3] = {};
  std::int64_t dnip_d = 0, dntp_d = 0, cnip_d = 0, cntp_d = 0;

  TableTarget target(ChunkKind kind);  // kind is one of the eight table kinds
};

// The model field a text kind (kName .. kCopyright) fills.
Text* text_field(MatrixModel& model, ChunkKind kind);

// Big-endian chunked encoding.
void iff_read_form_type(const FileCursor& cursor, char type[4]);
bool iff_read_header(const FileCursor& cursor, ChunkHeader& header);
ChunkStep iff_read_chunk(const FileCursor& cursor, ChunkKind kind, const ChunkHeader& header,
                         WalkState& state);

// XDR encoding, decoded through `xdrs`, a stdio stream over cursor.file.
bool xdr_read_lead(XDR* xdrs, char lead[kXdrLeadMaxChars + 1]);
void xdr_read_form(XDR* xdrs, char type[kXdrTagMaxChars + 1]);
bool xdr_read_header(XDR* xdrs, ChunkHeader& header);
ChunkStep xdr_read_chunk(const FileCursor& cursor, XDR* xdrs, ChunkKind kind,
                         const ChunkHeader& header, WalkState& state);

}  // namespace matrixfile::internal
