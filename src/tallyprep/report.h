// What a tallyprep run tells: the summary on standard error and the JSON report (--report).
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "annotation.h"
#include "extract.h"
#include "orfs.h"

namespace tallyprep {

// What every report holds, whatever the mode.
struct RunFacts {
  std::vector<std::string> inputs;  // as given on the command line
  int genetic_code = 11;
  std::int64_t min_noncoding = 50;
  std::string coding_path, noncoding_path;  // the training files written
};

// The summary of an annotated genome: CDS read, kept and skipped, each reason with a count,
// the non-coding stretches; with `verbose`, each skipped CDS first, with its line.
void print_annotation_summary(std::FILE* to, const std::string& annotation_path,
                              const ExtractResult& result, const RunFacts& facts, bool verbose);

// The summary of the long ORFs of a bare genome.
void print_orfs_summary(std::FILE* to, const std::string& genome_path,
                        const std::vector<SequenceRecord>& genome, const OrfOptions& options,
                        const OrfResult& result);

// The report's keys: program, inputs, genetic_code, mode ("annotation" or "orfs"), cds (read,
// kept, skipped by reason) or orfs (min_length, max_overlap, start_codons, found, kept,
// refused), noncoding (min_length, kept, too_short), outputs (coding, noncoding).
nlohmann::json annotation_report(const RunFacts& facts, const ExtractResult& result);
nlohmann::json orfs_report(const RunFacts& facts, const OrfOptions& options,
                           const OrfResult& result);

}  // namespace tallyprep
