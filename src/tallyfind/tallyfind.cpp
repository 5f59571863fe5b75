// tallyfind: the protein-coding genes of a prokaryotic genome, from a transition-matrix model
// given or trained on the genome itself. This file reads the command line; the run is run.cpp's.
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "run.h"

namespace tallyfind {
namespace {

// Turns the arguments into one Options value and hands it to the run. The options are first bound
// to fields of that value, then parsing fills them, and only then are the combinations checked,
// since each check reads fields that parsing may have set. A refused combination returns a usage
// error before the run starts, so no genome is read for it.
constexpr char kUsage[] =
    "Usage: tallyfind [OPTIONS] GENOME\n"
    "       tallyfind [OPTIONS] GENOME -o PREFIX [--json]\n"
    "       tallyfind [OPTIONS] -m MODEL GENOME\n";

int main_with_args(int argc, char** argv) {
  cliapp::CommandLine cli(
      "tallyfind", kUsage,
      "Finds the protein-coding genes of a prokaryotic genome (FASTA, GenBank, EMBL or GFF3 with\n"
      "its sequences, plain or gzip; - is standard input) and writes them as GFF3 to standard\n"
      "output, or with -o as PREFIX.gff3, the proteins PREFIX.faa and the genes PREFIX.fna.\n"
      "Without -m, the model is trained on the genome itself. A MODEL with a '/' is a path;\n"
      "other names are looked up along MATPATH.");
  cli.footer(
      "Example:\n"
      "  tallyfind genome.fa.gz -o genes/genome --save-model genome.mat\n"
      "  tallyfind -m genome.mat --closed plasmid.fa > plasmid.gff3");
  Options options;
  std::vector<std::string> files;
  cli.positionals(files, "GENOME", "the genome");
  cli.option("-o,--output", options.prefix, "PREFIX",
             "write PREFIX.gff3, PREFIX.faa and PREFIX.fna instead of GFF3 on standard output");
  cli.option("-m,--model", options.model, "MODEL",
             "a transition-matrix model of order 0 to 8; without, one is trained on the genome");
  cli.option("--save-model", options.save_model, "FILE",
             "write the model trained on the genome to FILE, for seqtally's programs");
  cli.option("-t,--table", options.table, "N", "genetic code", cliapp::known_genetic_code());
  cli.flag("--closed", options.closed, "no gene may run off the end of a sequence");
  cli.flag("--circular", options.circular,
           "every sequence is circular (a flat file's records say so themselves)");
  cli.option("-T,--threads", options.threads, "N", "sequences worked on at once",
             cliapp::whole_number_between(1, 1024));
  cli.flag("-j,--json", options.json, "print a summary as one JSON object (with -o)");
  cli.flag("-q,--quiet", options.quiet, "no summary line on standard error");
  // A status that is present ends the program here, even when it is 0, because the test is for
  // presence and not for the value.
  if (std::optional<int> status = cli.parse(argc, argv)) return *status;
  // The vector takes the names as given, so none and two both stop here; files[0] below relies on
  // this check.
  if (files.size() != 1) return cli.usage_error("one genome is needed");
  options.genome = files[0];
  if (options.prefix == "-") {
    return cli.usage_error(
        "-o - would send three files to standard output: give a prefix (GFF3 alone goes there "
        "without -o)");
  }
  // An empty prefix stands for GFF3 on standard output, and a JSON object there would break that
  // stream: -j alone is refused, -j -o out passes.
  if (options.json && options.prefix.empty()) {
    return cli.usage_error(
        "--json prints the summary on standard output, where the GFF3 goes "
        "without -o: give -o PREFIX");
  }
  // A given model is only calibrated and joined by a start model, which yields no new matrix to
  // save.
  if (!options.model.empty() && !options.save_model.empty()) {
    return cli.usage_error("--save-model writes the model trained on the genome; with -m none is");
  }
  return run(options);
}

}  // namespace
}  // namespace tallyfind

int main(int argc, char** argv) {
  return cliapp::run_program("tallyfind", argc, argv, tallyfind::main_with_args);
}
