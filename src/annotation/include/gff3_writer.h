// GFF3 text: the header, the sequence regions and feature lines, every column escaped as the
// format asks, so that what is written reads back with the same values (gff3.h reads it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace annotation {

// One feature line. Coordinates are 1-based and inclusive; on a circular sequence a feature that
// crosses the origin ends beyond the sequence's length (end = length + bases after the origin).
struct Gff3Feature {
  std::string seqid;
  std::string source = ".";
  std::string type;
  std::int64_t start = 1;
  std::int64_t end = 1;
  std::optional<double> score;  // written with up to 6 significant digits; "." when absent
  char strand = '.';            // '+', '-', '.' or '?'
  int phase = -1;               // 0 to 2, or -1 for "."
  // Tag and value, in order; both are escaped, so they may hold any byte (a ',' in a value is
  // part of it, not a separator of several values).
  std::vector<std::pair<std::string, std::string>> attributes;
};

// The columns of a GFF3 line, by what each must escape.
enum class Gff3Column : std::uint8_t {
  kSeqid,      // column 1: every byte but letters, digits and . : ^ * $ @ ! + _ ? - |
  kText,       // columns 2 and 3: '%' and control bytes
  kAttribute,  // column 9: also ';', '=', '&' and ','
};

// Escapes `text` as the column holds it, each byte to escape as %XX.
std::string gff3_escape(std::string_view text, Gff3Column column);

// Appends "##gff-version 3".
void append_gff3_header(std::string& out);
// Appends "##sequence-region SEQID 1 LENGTH"; a sequence of length 0 has no region.
void append_sequence_region(std::string& out, std::string_view seqid, std::int64_t length);
// Appends one feature line.
void append_gff3_feature(std::string& out, const Gff3Feature& feature);

}  // namespace annotation
