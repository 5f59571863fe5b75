// The codec of the XDR encoding, read through a libtirpc stdio stream. Counts are read
// first and held against the bytes the file has left, so that no decoder call allocates or
// reads more than the file can supply.
#include <algorithm>
#include <cstring>

#include "alloc_internal.h"
#include "loader_internal.h"
#include "report_internal.h"

namespace matrixfile::internal {
namespace {

constexpr std::int64_t kXdrUnit = 4;

std::int64_t padded(std::int64_t bytes) { return (bytes + kXdrUnit - 1) / kXdrUnit * kXdrUnit; }

// `n` XDR floats into `into`. The decoder keeps no buffer of its own, so one block read from
// its stream, turned from big-endian into host floats, is what n calls of xdr_float would do,
// at a fraction of the cost. A float the end of the file cuts through stays zero.
bool read_floats(const FileCursor& cursor, float* into, std::int64_t n) {
  auto* bytes = reinterpret_cast<unsigned char*>(into);
  std::size_t wanted = static_cast<std::size_t>(n) * sizeof(float);
  std::size_t got = cursor.read(bytes, wanted);
  std::memset(bytes + got / 4 * 4, 0, wanted - got / 4 * 4);
  for (std::int64_t i = 0; i < n; ++i) {
    std::uint32_t bits = load_be32(bytes + 4 * i);
    std::memcpy(into + i, &bits, sizeof bits);
  }
  return got == wanted;
}

}  // namespace

// A string of at most `length` characters. One longer than that cannot be decoded and leaves
// an empty text; one that the end of the file cuts short keeps the characters present.
ChunkStep XdrCodec::read_text(const ChunkHeader& header, Text& field) {
  Text empty = new_text(0);
  if (!empty) return ChunkStep::kOutOfMemory;
  field = std::move(empty);
  u_int count = 0;
  if (!xdr_u_int(xdrs_, &count)) return ChunkStep::kStop;
  if (count > header.length) return ChunkStep::kRead;
  std::int64_t available = std::min<std::int64_t>(count, cursor_.remaining());
  Text text = new_text(static_cast<std::size_t>(available));
  if (!text) return ChunkStep::kOutOfMemory;
  if (available < count) {
    cursor_.read(text.get(), static_cast<std::size_t>(available));
    field = std::move(text);
    return ChunkStep::kStop;
  }
  bool whole = xdr_opaque(xdrs_, text.get(), count);  // also reads the zero padding
  field = std::move(text);
  return whole ? ChunkStep::kRead : ChunkStep::kStop;
}

// One float array: a single table, or three frames of count / 3 elements each (elements
// beyond 3 * (count / 3) are read and dropped). An array the end of the file cuts short gives
// the elements present and ends the walk; one whose count exceeds the decoding limit gives
// none, and the walk goes on after its count. Either failure of a "CCTM" or "DNTM" array is
// reported on the error target when the load announces, apart from the data a program prints.
ChunkStep XdrCodec::read_tables(const ChunkHeader& /*header*/, const TableChunk& chunk,
                                TableTarget target) {
  auto report_failure = [this, &chunk] {
    if (announce_ && (chunk.kind == ChunkKind::kCctm || chunk.kind == ChunkKind::kDntm)) {
      report(ReportStream::kErr, "error in xdr_array call on ID_%s\n", chunk.tag);
    }
  };
  u_int count = 0;
  if (!xdr_u_int(xdrs_, &count)) {
    report_failure();
    return ChunkStep::kStop;
  }
  if (count > kXdrMaxFloats) {
    report_failure();
    *target.too_large = count;
    return ChunkStep::kRead;
  }
  *target.too_large = 0;
  if (count == 0 && target.frames == 1) {  // the decoder delivers no array at all
    target.tables[0].reset();
    target.entries[0] = 0;
    return ChunkStep::kRead;
  }
  // An element the end of the file cuts through is not decoded and stays zero.
  const std::int64_t available =
      std::min<std::int64_t>(count, (cursor_.remaining() + kXdrUnit - 1) / kXdrUnit);
  const std::int64_t per_frame = count / target.frames;
  bool whole = available == count;
  for (int f = 0; f < target.frames; ++f) {
    std::int64_t entries = std::clamp<std::int64_t>(available - f * per_frame, 0, per_frame);
    Table table = new_table(static_cast<std::size_t>(entries));
    if (!table) return ChunkStep::kOutOfMemory;
    if (!read_floats(cursor_, table.get(), entries)) whole = false;
    target.tables[f] = std::move(table);
    target.entries[f] = entries;
  }
  if (whole && !cursor_.skip((count - target.frames * per_frame) * kXdrUnit)) whole = false;
  if (!whole) {
    report_failure();
    return ChunkStep::kStop;
  }
  return ChunkStep::kRead;
}

ChunkStep XdrCodec::read_order(std::int32_t& order) {
  long value = 0;
  if (!xdr_long(xdrs_, &value)) return ChunkStep::kStop;
  // The decoder gives the four bytes zero-extended on some systems: take the low 32 bits.
  order = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
  return ChunkStep::kRead;
}

// An opaque item of at most kXdrMaxCodonBytes: bytes 0-63 are the letters, 64-127 the flags,
// taken as stored. One that cannot be decoded (too long, or cut short by the end of the file)
// leaves both tables absent, so the file does not load. One shorter than 128 bytes is passed
// over and the tables keep what they held.
ChunkStep XdrCodec::read_codon_table(const ChunkHeader& /*header*/, MatrixModel& model) {
  u_int count = 0;
  bool have_count = xdr_u_int(xdrs_, &count);
  if (!have_count || count > kXdrMaxCodonBytes || padded(count) > cursor_.remaining()) {
    model.codon_letters.reset();
    model.codon_flags.reset();
    return have_count && count > kXdrMaxCodonBytes ? ChunkStep::kRead : ChunkStep::kStop;
  }
  unsigned char bytes[kXdrMaxCodonBytes];
  if (!xdr_opaque(xdrs_, reinterpret_cast<char*>(bytes), count)) return ChunkStep::kStop;
  if (count < kCodonTableBytes) return ChunkStep::kRead;
  CodonTable letters = new_codon_table();
  CodonTable flags = new_codon_table();
  if (!letters || !flags) return ChunkStep::kOutOfMemory;
  std::memcpy(letters.get(), bytes, kCodonCount);
  std::memcpy(flags.get(), bytes + kCodonCount, kCodonCount);
  model.codon_letters = std::move(letters);
  model.codon_flags = std::move(flags);
  return ChunkStep::kRead;
}

bool XdrCodec::read_lead(char lead[kXdrLeadMaxChars + 1]) {
  return xdr_string(xdrs_, &lead, kXdrLeadMaxChars);
}

void XdrCodec::read_form(char type[kXdrTagMaxChars + 1]) {
  long form_length = 0;
  if (xdr_long(xdrs_, &form_length)) xdr_string(xdrs_, &type, kXdrTagMaxChars);
}

bool XdrCodec::read_header(ChunkHeader& header) {
  char tag[kXdrTagMaxChars + 1] = {};
  char* into = tag;
  // A tag that cannot be decoded stays empty: the chunk is unknown and passed over by length.
  xdr_string(xdrs_, &into, kXdrTagMaxChars);
  long value = 0;
  if (!xdr_long(xdrs_, &value)) return false;
  auto length =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
  if (length < 0) return false;  // the walk never moves backwards: a negative length ends it
  header.id = tag_id(tag);
  header.length = length;
  return true;
}

}  // namespace matrixfile::internal
