// GFF3 text, escaped column by column.
#include "gff3_writer.h"

#include <cstdio>

namespace annotation {
namespace {

// Bytes from 0x80 up are escaped in a seqid but pass unchanged in the other columns, so UTF-8 text
// stays readable there.
bool needs_escape(unsigned char c, Gff3Column column) {
  switch (column) {
    case Gff3Column::kSeqid:
      return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view(".:^*$@!+_?-|").find(static_cast<char>(c)) !=
                   std::string_view::npos);
    case Gff3Column::kText:
      return c < 0x20 || c == 0x7f || c == '%';
    case Gff3Column::kAttribute:
      return c < 0x20 || c == 0x7f || c == '%' || c == ';' || c == '=' || c == '&' || c == ',';
  }
  // Reached only by a value outside the enumerators; escaping every byte still decodes to the same
  // text.
  return true;
}

void append_number(std::string& out, std::int64_t n) { out += std::to_string(n); }

}  // namespace

std::string gff3_escape(std::string_view text, Gff3Column column) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative: it would pass for a control
    // byte and print as more than two hex digits.
    const auto c = static_cast<unsigned char>(ch);
    if (!needs_escape(c, column)) {
      out += ch;
      continue;
    }
    // Holds '%', two hex digits and the closing null, so a tab becomes "%09".
    char code[4];
    std::snprintf(code, sizeof code, "%%%02X", c);
    out += code;
  }
  return out;
}

void append_gff3_header(std::string& out) { out += "##gff-version 3\n"; }

void append_sequence_region(std::string& out, std::string_view seqid, std::int64_t length) {
  if (length <= 0) return;
  out += "##sequence-region " + gff3_escape(seqid, Gff3Column::kSeqid) + " 1 ";
  append_number(out, length);
  out += '\n';
}

void append_gff3_feature(std::string& out, const Gff3Feature& f) {
  out += gff3_escape(f.seqid, Gff3Column::kSeqid);
  out += '\t';
  out += f.source.empty() ? std::string(".") : gff3_escape(f.source, Gff3Column::kText);
  out += '\t';
  out += gff3_escape(f.type, Gff3Column::kText);
  out += '\t';
  append_number(out, f.start);
  out += '\t';
  append_number(out, f.end);
  out += '\t';
  if (f.score) {
    char score[32];
    // Six significant digits take at most 13 characters, as in "-1.23457e-308", well within the
    // buffer.
    std::snprintf(score, sizeof score, "%.6g", *f.score);
    out += score;
  } else {
    out += '.';
  }
  out += '\t';
  out += f.strand;
  out += '\t';
  // Every negative phase gives '.'; the digit is not range-checked, so callers must keep to 0 to
  // 2.
  out += f.phase < 0 ? '.' : static_cast<char>('0' + f.phase);
  out += '\t';
  if (f.attributes.empty()) {
    out += '.';
  } else {
    bool first = true;
    for (const auto& [tag, value] : f.attributes) {
      if (!first) out += ';';
      first = false;
      // Tag and value are escaped before they are joined, so only real separators stay bare: "a;b"
      // becomes "a%3Bb".
      out += gff3_escape(tag, Gff3Column::kAttribute);
      out += '=';
      out += gff3_escape(value, Gff3Column::kAttribute);
    }
  }
  out += '\n';
}

}  // namespace annotation
