// What an input holds, told by its first bytes.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "seqio.h"

namespace seqio {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The nucleotide codes and the gap letter N, in either case: what the letters of a nucleotide
// sequence nearly all are. Ambiguity letters are rare in real sequence and common in protein.
constexpr std::array<bool, 256> kNucleotideCode = [] {
  std::array<bool, 256> t{};
  for (const char* c = "ACGTUN"; *c != '\0'; ++c) {
    t[static_cast<unsigned char>(*c)] = true;
    t[static_cast<unsigned char>(*c + ('a' - 'A'))] = true;
  }
  return t;
}();

bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Whether more than half of the letters outside header lines are nucleotide codes (true when
// there are no letters at all).
bool mostly_nucleotides(std::string_view text) {
  std::size_t letters = 0, codes = 0;
  bool header = false, line_start = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (line_start) header = c == '>';
    line_start = c == '\n' || c == '\r';
    if (header || !is_letter(c)) continue;
    ++letters;
    codes += kNucleotideCode[c];
  }
  return 2 * codes >= letters;
}

// A first line of a GFF feature: nine columns, separated by tabs.
bool nine_columns(std::string_view text) {
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  return std::count(line.begin(), line.end(), '\t') == 8;
}

}  // namespace

Format sniff(std::string_view head) {
  std::size_t control = 0;
  for (const char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) return Format::kBinary;
    if ((c < 0x20 && !is_blank(c) && c != '\f' && c != '\v') || c == 0x7f) ++control;
  }
  if (control * 20 > head.size()) return Format::kBinary;
  std::size_t first = 0;
  while (first < head.size() && is_blank(static_cast<unsigned char>(head[first]))) ++first;
  const std::string_view text = head.substr(first);
  if (text.empty()) return Format::kEmpty;
  if (text[0] == '>') {
    return mostly_nucleotides(text) ? Format::kNucleotideFasta : Format::kProteinFasta;
  }
  if (text[0] == '@') return Format::kFastq;
  if (starts_with(text, "##gff-version")) {
    const std::size_t version = text.find_first_not_of(" \t", 13);
    return version != std::string_view::npos && text[version] == '3' &&
                   (version + 1 == text.size() ||
                    !std::isdigit(static_cast<unsigned char>(text[version + 1])))
               ? Format::kGff3
               : Format::kGff;
  }
  if (starts_with(text, "LOCUS")) return Format::kGenBank;
  if (starts_with(text, "ID   ")) return Format::kEmbl;
  std::string_view body = text;
  while (!body.empty() && body[0] == '#') {
    const std::size_t end = body.find('\n');
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
  }
  if (nine_columns(body)) return Format::kGff;
  // Bare sequence without a header line: a first line of letters alone, mostly nucleotides.
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  const bool sequence_line = std::all_of(line.begin(), line.end(), [](char c) {
    return is_letter(static_cast<unsigned char>(c)) || c == '*' || c == '-' || c == ',';
  });
  if (text[0] != '#' && sequence_line && mostly_nucleotides(text)) {
    return Format::kNucleotideFasta;
  }
  return Format::kUnknownText;
}

const char* format_name(Format format) {
  switch (format) {
    case Format::kNucleotideFasta:
      return "nucleotide FASTA";
    case Format::kProteinFasta:
      return "protein FASTA";
    case Format::kFastq:
      return "FASTQ";
    case Format::kGff3:
      return "GFF3";
    case Format::kGff:
      return "GFF";
    case Format::kGenBank:
      return "GenBank";
    case Format::kEmbl:
      return "EMBL";
    case Format::kBinary:
      return "binary data";
    case Format::kEmpty:
      return "empty";
    case Format::kUnknownText:
      break;
  }
  return "unknown text";
}

}  // namespace seqio
