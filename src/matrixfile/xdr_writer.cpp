// write_matrix_xdr: the XDR encoding of a model's texts and tables, written in one forward pass
// through a libtirpc stdio stream.
#include <rpc/xdr.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "format_internal.h"
#include "xdr_stream_internal.h"

namespace matrixfile {
namespace {

using internal::XdrStream;

// Every integer of the file is 32 bits wide; a 64-bit value is stored as its low 32 bits.
bool x_out_int(XDR* xdrs, std::uint64_t value) {
  long v = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return xdr_long(xdrs, &v);
}

bool x_out_text(XDR* xdrs, const char* text) {
  char* p = const_cast<char*>(text);  // only read when encoding
  return xdr_string(xdrs, &p, static_cast<u_int>(std::strlen(text)));
}

bool x_out_tag(XDR* xdrs, std::uint32_t id) { return x_out_text(xdrs, tag_text(id).c_str()); }

// A string item: its length, its bytes, zero bytes up to a multiple of four.
std::uint64_t text_payload(const char* text) {
  return 4 + ((std::strlen(text) + 3) & ~std::size_t{3});
}

std::uint64_t array_payload(std::size_t count) { return 4 + 4 * std::uint64_t{count}; }

bool x_out_string(XDR* xdrs, std::uint32_t id, const char* text) {
  return x_out_tag(xdrs, id) && x_out_int(xdrs, text_payload(text)) && x_out_text(xdrs, text);
}

// One chunk holding one float array of `count` elements.
bool x_out_floats(XDR* xdrs, const char* tag, const float* values, std::size_t count) {
  if (count > UINT_MAX / sizeof(float)) {
    errno = EFBIG;  // more elements than an XDR array can carry
    return false;
  }
  char* p = reinterpret_cast<char*>(const_cast<float*>(values));  // only read when encoding
  u_int n = static_cast<u_int>(count);
  return x_out_text(xdrs, tag) && x_out_int(xdrs, array_payload(count)) &&
         xdr_array(xdrs, &p, &n, n, sizeof(float), reinterpret_cast<xdrproc_t>(xdr_float));
}

// The tables of a coding family lie back to back (frames 0, 1 and 2), so a family goes out as
// one array, whatever its number of frames.
bool x_out_trio(XDR* xdrs, const char* tag, std::span<const float> frames) {
  return x_out_floats(xdrs, tag, frames.data(), frames.size());
}

bool x_out_single(XDR* xdrs, const char* tag, std::span<const float> table) {
  return x_out_floats(xdrs, tag, table.data(), table.size());
}

// The values a table chunk carries.
std::span<const float> chunk_values(const MatrixContents& c, const TableChunk& chunk) {
  const bool direct = chunk.strand == Strand::kDirect;
  if (chunk.section == Section::kInitial) {
    if (chunk.frames == 3) return direct ? c.dcip : c.ccip;
    return direct ? c.dnip : c.cnip;
  }
  if (chunk.frames == 3) return direct ? c.dctp : c.cctp;
  return direct ? c.dntp : c.cntp;
}

struct TextChunk {
  std::uint32_t id;
  const char* text;
};

}  // namespace

bool write_matrix_xdr(std::FILE* file, const MatrixContents& contents) {
  // The copyright notice goes first among the texts a trainer asks for.
  const TextChunk texts[] = {
      {ID_FVER, contents.creator}, {ID_COPY, contents.copyright}, {ID_NAME, contents.name},
      {ID_AUTH, contents.author},  {ID_ANNO, contents.note},      {ID_DATE, contents.date},
  };

  // The form length counts itself, the form type and every chunk (12 bytes plus its payload).
  std::uint64_t form_length = 4 + 8 + 12 + 4;
  for (const TextChunk& c : texts) {
    if (c.text != nullptr) form_length += 12 + text_payload(c.text);
  }
  for (const TableChunk& c : kTableChunks) {
    form_length += 12 + array_payload(chunk_values(contents, c).size());
  }

  XdrStream stream(file, XDR_ENCODE);
  XDR* xdrs = stream.get();
  if (!x_out_text(xdrs, kXdrMagic) || !x_out_int(xdrs, form_length) ||
      !x_out_text(xdrs, kFormType)) {
    return false;
  }
  if (!x_out_tag(xdrs, ID_ORDM) || !x_out_int(xdrs, 4) ||
      !x_out_int(xdrs, static_cast<std::uint64_t>(contents.order))) {
    return false;
  }
  for (const TextChunk& c : texts) {
    if (c.text != nullptr && !x_out_string(xdrs, c.id, c.text)) return false;
  }
  for (const TableChunk& c : kTableChunks) {
    const std::span<const float> values = chunk_values(contents, c);
    if (!(c.frames == 3 ? x_out_trio(xdrs, c.tag, values) : x_out_single(xdrs, c.tag, values))) {
      return false;
    }
  }
  return true;
}

}  // namespace matrixfile
