// Builds the expected bytes of an XDR matrix file from its parts, mirroring the layout, and masks
// the date text of a file written by a real run.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace seqtally_test {

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

inline std::string xdr_float(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return be32(bits);
}

// Length, bytes, zero bytes up to a multiple of 4.
inline std::string xdr_string(const std::string& s) {
  return be32(static_cast<std::uint32_t>(s.size())) + s + std::string((4 - s.size() % 4) % 4, '\0');
}

inline std::string chunk(const std::string& tag, const std::string& payload) {
  return xdr_string(tag) + be32(static_cast<std::uint32_t>(payload.size())) + payload;
}

inline std::string float_chunk(const std::string& tag, const std::vector<float>& values) {
  std::string payload = be32(static_cast<std::uint32_t>(values.size()));
  for (float v : values) payload += xdr_float(v);
  return chunk(tag, payload);
}

struct ExpectedMatrix {
  int order = 0;
  std::optional<std::string> name, author, copyright, note;
  std::string date = "2024.03.05 07:08:09";
  // DCIP, CCIP, DNIP, CNIP, DCTM, CCTM, DNTM, CNTM; coding families hold their three frames.
  std::vector<float> dcip, ccip, dnip, cnip, dctm, cctm, dntm, cntm;
};

inline std::string matrix_file(const ExpectedMatrix& m) {
  std::string chunks = chunk("ORDM", be32(static_cast<std::uint32_t>(m.order)));
  chunks += chunk("FVER", xdr_string("seqtally 1.5c; Markov-chain gene-model trainer."));
  if (m.copyright) chunks += chunk("(C) ", xdr_string(*m.copyright));
  if (m.name) chunks += chunk("NAME", xdr_string(*m.name));
  if (m.author) chunks += chunk("AUTH", xdr_string(*m.author));
  if (m.note) chunks += chunk("ANNO", xdr_string(*m.note));
  chunks += chunk("DATE", xdr_string(m.date));
  chunks += float_chunk("DCIP", m.dcip) + float_chunk("CCIP", m.ccip) +
            float_chunk("DNIP", m.dnip) + float_chunk("CNIP", m.cnip);
  chunks += float_chunk("DCTM", m.dctm) + float_chunk("CCTM", m.cctm) +
            float_chunk("DNTM", m.dntm) + float_chunk("CNTM", m.cntm);
  const std::string tail = xdr_string("TMAT") + chunks;
  return xdr_string("XDRFORM") + be32(static_cast<std::uint32_t>(4 + tail.size())) + tail;
}

// The model trained at order 0 on the coding record ATGAAACCCTAA and the non-coding record ACGTN.
inline ExpectedMatrix worked_example() {
  const float sixth = static_cast<float>(1.0 / 6.0), third = static_cast<float>(2.0 / 6.0);
  ExpectedMatrix m;
  m.dcip = m.ccip = {1, 1, 1};
  m.dnip = m.cnip = {1};
  for (int f = 0; f < 3; ++f) {
    m.dctm.insert(m.dctm.end(), {sixth, third, third, sixth});  // T C A G
    m.cctm.insert(m.cctm.end(), {third, sixth, sixth, third});
  }
  m.dntm = m.cntm = {0.25f, 0.25f, 0.25f, 0.25f};
  return m;
}

// Replaces the text of the DATE chunk by `date` when it has the form of a date text of a
// four-digit year; leaves the bytes alone otherwise, so a comparison then shows the difference.
inline std::string mask_date(std::string file, const std::string& date = "2024.03.05 07:08:09") {
  const std::string head = xdr_string("DATE") + be32(24) + be32(19);
  const std::size_t at = file.find(head);
  if (at == std::string::npos || at + head.size() + 19 > file.size()) return file;
  const std::string text = file.substr(at + head.size(), 19);
  const char* shape = "dddd.dd.dd dd:dd:dd";
  for (std::size_t i = 0; i < 19; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return file;
  }
  return file.replace(at + head.size(), 19, date);
}

}  // namespace seqtally_test
