// What an input looks like by its first bytes, and the warnings every program gives about it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "cliapp.h"

namespace cliapp {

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

InputLooks classify_input(std::string_view head) {
  std::size_t control = 0;
  for (const char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) return InputLooks::kBinary;
    if ((c < 0x20 && !is_blank(c) && c != '\f' && c != '\v') || c == 0x7f) ++control;
  }
  if (control * 20 > head.size()) return InputLooks::kBinary;
  std::size_t first = 0;
  while (first < head.size() && is_blank(static_cast<unsigned char>(head[first]))) ++first;
  const std::string_view text = head.substr(first);
  if (text.empty()) return InputLooks::kNucleotideFasta;
  if (text[0] == '>') {
    return mostly_nucleotides(text) ? InputLooks::kNucleotideFasta : InputLooks::kProteinFasta;
  }
  if (text[0] == '@') return InputLooks::kFastq;
  if (starts_with(text, "##gff-version")) return InputLooks::kGff;
  if (starts_with(text, "LOCUS")) return InputLooks::kGenBank;
  if (starts_with(text, "ID   ")) return InputLooks::kEmbl;
  std::string_view body = text;
  while (!body.empty() && body[0] == '#') {
    const std::size_t end = body.find('\n');
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
  }
  if (nine_columns(body)) return InputLooks::kGff;
  // Bare sequence without a header line: a first line of letters alone, mostly nucleotides.
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  const bool sequence_line = std::all_of(line.begin(), line.end(), [](char c) {
    return is_letter(static_cast<unsigned char>(c)) || c == '*' || c == '-' || c == ',';
  });
  if (text[0] != '#' && sequence_line && mostly_nucleotides(text)) {
    return InputLooks::kNucleotideFasta;
  }
  return InputLooks::kUnknownText;
}

const char* input_looks_name(InputLooks looks) {
  switch (looks) {
    case InputLooks::kNucleotideFasta:
      return "nucleotide FASTA";
    case InputLooks::kFastq:
      return "FASTQ";
    case InputLooks::kGff:
      return "GFF";
    case InputLooks::kGenBank:
      return "GenBank";
    case InputLooks::kEmbl:
      return "EMBL";
    case InputLooks::kProteinFasta:
      return "protein FASTA";
    case InputLooks::kBinary:
      return "binary data";
    case InputLooks::kUnknownText:
      break;
  }
  return "unknown text";
}

bool warn_unless_nucleotide_fasta(std::string_view head, const std::string& name) {
  const InputLooks looks = classify_input(head);
  if (looks == InputLooks::kNucleotideFasta) return false;
  std::fprintf(stderr, "WARNING: \"%s\" does not look like nucleotide FASTA (it starts like %s)\n",
               name.c_str(), input_looks_name(looks));
  return true;
}

bool warn_if_mostly_ignored(std::int64_t ignored, std::int64_t records, const std::string& name) {
  if (2 * ignored <= records) return false;
  std::fprintf(stderr, "WARNING: %lld of %lld records of \"%s\" were ignored\n",
               static_cast<long long>(ignored), static_cast<long long>(records), name.c_str());
  return true;
}

bool warn_if_swapped(double auc, const std::string& coding, const std::string& noncoding) {
  if (!(auc < 0.5)) return false;
  std::fprintf(stderr,
               "WARNING: the records of \"%s\" score as less coding than those of \"%s\" (AUC "
               "%.4f): are the coding and non-coding files swapped?\n",
               coding.c_str(), noncoding.c_str(), auc);
  return true;
}

}  // namespace cliapp
