// gzip members built by hand from zlib's raw deflate, for tests of compressed FASTA input:
// plain members, members with the block-gzip extra field, members with a name and a comment.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace test_support {

inline std::string le(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// Raw deflate of `data` (no header, no trailer); an empty string when zlib fails.
inline std::string raw_deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(done ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

// One gzip member holding `data`. With `bgzf`, the header carries the extra field that block
// gzip writes (subfield BC with the member's size less one).
inline std::string gzip_member(const std::string& data, bool bgzf = false) {
  using namespace std::string_literals;
  const std::string body = raw_deflate(data);
  const std::uint32_t crc =
      static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                       static_cast<uInt>(data.size())));
  const std::string trailer = le(crc, 4) + le(static_cast<std::uint32_t>(data.size()), 4);
  if (!bgzf) return "\x1f\x8b\x08\x00"s + le(0, 4) + "\x00\xff"s + body + trailer;
  const std::uint32_t size = 18 + static_cast<std::uint32_t>(body.size()) + 8;
  return "\x1f\x8b\x08\x04"s + le(0, 4) + "\x00\xff"s + le(6, 2) + "BC" + le(2, 2) +
         le(size - 1, 2) + body + trailer;
}

// The same member with a file name and a comment in its header.
inline std::string named_gzip_member(const std::string& data, const std::string& name) {
  std::string member = gzip_member(data);
  member[3] = 0x18;  // FNAME and FCOMMENT
  return member.substr(0, 10) + name + '\0' + "comment of " + name + '\0' + member.substr(10);
}

}  // namespace test_support
