// The warnings every program gives about what its inputs hold.
#include <cstdio>
#include <string>

#include "cliapp.h"

namespace cliapp {

// Returns true only when it has warned. An input recognised as empty passes in silence, just as
// nucleotide FASTA does.
bool warn_unless_nucleotide_fasta(std::string_view head, const std::string& name) {
  const seqio::Format format = seqio::sniff(head);
  if (format == seqio::Format::kNucleotideFasta || format == seqio::Format::kEmpty) return false;
  std::fprintf(stderr, "WARNING: \"%s\" does not look like nucleotide FASTA (it starts like %s)\n",
               name.c_str(), seqio::format_name(format));
  return true;
}

bool warn_if_mostly_ignored(std::int64_t ignored, std::int64_t records, const std::string& name) {
  // Exactly half is still accepted: 5 ignored of 10 gives 10 <= 10 and stays silent, while 6 of 10
  // warns. No records at all gives 0 <= 0, also silent.
  if (2 * ignored <= records) return false;
  std::fprintf(stderr, "WARNING: %lld of %lld records of \"%s\" were ignored\n",
               static_cast<long long>(ignored), static_cast<long long>(records), name.c_str());
  return true;
}

bool warn_if_swapped(double auc, const std::string& coding, const std::string& noncoding) {
  // Written as a negation so that a NaN leaves here without a warning, as does an AUC of exactly
  // 0.5.
  if (!(auc < 0.5)) return false;
  std::fprintf(stderr,
               "WARNING: the records of \"%s\" score as less coding than those of \"%s\" (AUC "
               "%.4f): are the coding and non-coding files swapped?\n",
               coding.c_str(), noncoding.c_str(), auc);
  return true;
}

}  // namespace cliapp
