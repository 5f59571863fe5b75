// The GFF3 writer.
#include "gff_writer.h"

#include <string>

namespace tallyfind {

// Prints genes as GFF3 text straight to an open C stream, one sequence at a time. The version line
// has to go out once, before the first sequence. Nothing is remembered between calls, so the
// caller must move first_number on by the number of genes written if IDs are to run on across
// sequences.
bool write_gff_header(std::FILE* out) { return std::fputs("##gff-version 3\n", out) >= 0; }

namespace {

// GFF3 column 9 escapes ';', '=', '&', ',', tabs, line ends and '%'; sequence IDs in column 1
// may not hold a blank.
std::string escaped(const std::string& s, bool column9) {
  std::string r;
  for (unsigned char c : s) {
    // Bytes are compared unsigned, so those from 0x80 up, as in UTF-8 names, pass unchanged. A ';'
    // becomes %3B in column 9 but stays as it is in column 1.
    const bool escape =
        c < 0x20 || c == '%' || c == 0x7f ||
        (column9 ? (c == ';' || c == '=' || c == '&' || c == ',') : (c == ' ' || c == '>'));
    if (escape) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

}  // namespace

bool write_gff_sequence(std::FILE* out, const GenomeSequence& seq, const std::vector<Gene>& genes,
                        std::size_t first_number) {
  const std::string id = escaped(seq.name, false);
  const std::string id9 = escaped(seq.name, true);
  const long long length = static_cast<long long>(seq.letters.size());
  // A failed write leaves ok false for good, yet the later lines are still attempted.
  bool ok = std::fprintf(out, "##sequence-region %s 1 %lld\n", id.c_str(), length) > 0;
  if (length > 0) {
    ok &= std::fprintf(out, "%s\ttallyfind\tregion\t1\t%lld\t.\t+\t.\tID=%s%s\n", id.c_str(),
                       length, id9.c_str(), seq.circular ? ";Is_circular=true" : "") > 0;
  }
  std::size_t number = first_number;
  for (const Gene& g : genes) {
    const Candidate& c = g.candidate;
    const char partial[3] = {c.open_left ? '1' : '0', c.open_right ? '1' : '0', '\0'};
    std::string start = "Edge";
    if (!c.open_start()) start = codon_text(c.codon).data();
    std::string motif = "None";
    int spacer = 0;
    // A motif scoring 0 or less is written as None with spacer 0.
    if (g.start_parts.motif_index >= 0 && g.start_parts.motif > 0) {
      motif = kmer_text(g.start_parts.motif_index, kMotifLength);
      spacer = g.start_parts.spacer;
    }
    // Half-open positions from 0 become closed ones from 1: [0, 300) is written as 1 to 300.
    ok &= std::fprintf(out,
                       "%s\ttallyfind\tCDS\t%lld\t%lld\t%.1f\t%c\t0\tID=%s_%zu;partial=%s;"
                       "start_type=%s;rbs_motif=%s;rbs_spacer=%d;coding_score=%.2f;"
                       "start_score=%.2f\n",
                       id.c_str(), static_cast<long long>(g.left + 1),
                       static_cast<long long>(g.right), c.score, c.reverse ? '-' : '+', id9.c_str(),
                       number++, partial, start.c_str(), motif.c_str(), spacer, double(g.coding),
                       c.start) > 0;
  }
  return ok;
}

}  // namespace tallyfind
