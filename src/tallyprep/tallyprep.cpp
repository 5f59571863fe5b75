// tallyprep: from a genome and its annotation, or a bare genome, to the two training files of the
// trainer. This file reads the command line; the run is run.cpp's.
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "extract.h"
#include "genetic_code.h"
#include "run.h"

namespace tallyprep {
namespace {

// Options are parsed straight into one Settings, checked against each other, and handed to run()
// only once every check has passed. Each refusal returns a usage error before any output is opened
// or genome read. The start codons are also normalized here, so that run() gets them in upper
// case. main() passes main_with_args() to cliapp::run_program() and returns what that gives back.
constexpr char kUsage[] =
    "Usage: tallyprep [OPTIONS] ANNOTATION -o PREFIX\n"
    "       tallyprep [OPTIONS] GENOME.fa ANNOTATION.gff3 -o PREFIX\n"
    "       tallyprep [OPTIONS] --orfs GENOME -o PREFIX\n";

int main_with_args(int argc, char** argv) {
  Settings s;
  cliapp::CommandLine cli(
      "tallyprep", kUsage,
      "Writes the two training files of seqtally, PREFIX.coding.fa and PREFIX.noncoding.fa, from\n"
      "an annotated genome (GenBank, EMBL, GFF3 with a FASTA genome or a ##FASTA section) or from\n"
      "a bare genome (--orfs). Input may be gzip-compressed.");
  cli.footer(
      "Example:\n  tallyprep genome.gbk.gz -o genome &&\n"
      "    seqtally -x --batch genome.coding.fa genome.noncoding.fa 5 genome.mat\n");
  cli.positionals(s.inputs, "FILE", "annotation file, or FASTA genome and GFF3 annotation");
  cli.option("-o,--output", s.prefix, "PREFIX",
             "prefix of the output files, or a folder (out/) (required)");
  cli.flag("--orfs", s.orfs, "build the training set from long ORFs of a bare genome");
  cli.option("-t,--table", s.table, "INT", "genetic code of CDS without /transl_table",
             cliapp::known_genetic_code());
  cli.option("--min-noncoding", s.min_noncoding, "INT", "shortest non-coding stretch kept (nt)",
             cliapp::whole_number_at_least(1));
  cli.option("--min-orf", s.min_orf, "INT", "--orfs: shortest ORF kept (nt, start to stop codon)",
             cliapp::whole_number_at_least(annotation::kMinCodingLength));
  cli.option("--max-overlap", s.max_overlap, "INT",
             "--orfs: bases a kept ORF may share with a longer one",
             cliapp::whole_number_at_least(0));
  // Takes no check of its own: whether a codon may start an ORF depends on --table, which can come
  // later on the command line, so the list is checked after parsing.
  cli.option("--start-codons", s.starts, ',', "LIST",
             "--orfs: codons that begin an ORF, separated by commas");
  cli.option("--report", s.report, "FILE", "also write the summary as JSON to this file");
  cli.flag("-v,--verbose", s.verbose, "name each skipped CDS and the reason");
  cli.flag("-q,--quiet", s.quiet, "no progress line on a terminal");
  // A value means the program ends here with that status; an empty optional lets the checks below
  // go on.
  if (std::optional<int> status = cli.parse(argc, argv)) return *status;
  // run() takes s.inputs[0] without looking, so an empty list has to end here.
  if (s.inputs.empty()) return cli.usage_error("no input file given");
  if (s.inputs.size() > 2) {
    return cli.usage_error(
        "too many input files: give an annotation, or a FASTA genome and its GFF3 annotation");
  }
  if (!cli.given("--output")) return cli.usage_error("no output prefix given (-o PREFIX)");
  if (s.prefix == "-") {
    return cli.usage_error(
        "-o - would send both training files to standard output: give a prefix (-o genome) or a "
        "folder (-o out/)");
  }
  if (s.orfs && s.inputs.size() != 1) return cli.usage_error("--orfs takes one genome");
  // Equality is refused too: with --min-orf 300 the largest overlap accepted is 299. The test runs
  // without --orfs as well, so --max-overlap 300 alone fails against the default of 300.
  if (s.max_overlap >= s.min_orf) return cli.usage_error("--max-overlap must be below --min-orf");
  // The dereference relies on the known_genetic_code() check that --table carries.
  const nucleotides::GeneticCode& code = *nucleotides::find_genetic_code(s.table);
  for (std::string& codon : s.starts) {
    // The cast to unsigned char is needed because toupper() is undefined for negative values other
    // than EOF.
    for (char& c : codon) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The length is tested first, so codon_index() sees three letters only; a wrong length shares
    // the -1 path with a bad letter.
    const int index = codon.size() == 3 ? nucleotides::codon_index(codon) : -1;
    if (index < 0) {
      return cli.usage_error("--start-codons: \"" + codon + "\" is not a codon of A, C, G and T");
    }
    // The answer depends on the table: TGA is refused under table 11 but passes under table 4,
    // where it codes for tryptophan.
    if (code.stop[static_cast<std::size_t>(index)]) {
      return cli.usage_error("--start-codons: " + codon + " is a stop codon of genetic code " +
                             std::to_string(s.table) + ", not a start");
    }
  }
  return run(s);
}

}  // namespace
}  // namespace tallyprep

int main(int argc, char** argv) {
  return cliapp::run_program("tallyprep", argc, argv, tallyprep::main_with_args);
}
