// tallyscan: a model at work along a genome. Windows of the genome scored in six frames become
// tracks for a genome browser, a picture of a region, and, against an annotation, the share of
// genes whose own frame the tracks pick. This file reads the command line; the run is run.cpp's.
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "pictures.h"
#include "region.h"
#include "run.h"

namespace tallyscan {
namespace {

// Turns the command line into one Options value and hands it to run(), whose result is returned as
// the program's status. Control goes from main through cliapp::run_program to main_with_args,
// which binds option names to fields of Options, parses, and then tests the combinations that no
// single option's check can see. An empty string in prefix, plot or region counts as not given.
// These tests come before run() is called, so a contradictory command line ends in a usage error
// and not in a half-finished scan.
constexpr char kUsage[] =
    "Usage: tallyscan [OPTIONS] MODEL GENOME\n"
    "       tallyscan [OPTIONS] MODEL GENOME -o PREFIX [--bigwig]\n"
    "       tallyscan [OPTIONS] MODEL GENOME --plot FILE.png --region SEQ:START-END\n"
    "       tallyscan [OPTIONS] MODEL GENOME --annotation ANNOTATION\n";

int main_with_args(int argc, char** argv) {
  cliapp::CommandLine cli(
      "tallyscan", kUsage,
      "Scores windows along a genome in six frames with a transition-matrix model: each window's\n"
      "log-likelihood ratio of coding DNA in a frame against non-coding DNA, in bits per\n"
      "nucleotide, as tallyeval scores a record. Writes the six frames as bedGraph or bigWig\n"
      "tracks (-o), draws a region (--plot), and with --annotation tells how often the highest\n"
      "track over an annotated gene is the gene's own frame. GENOME is FASTA, GenBank, EMBL or\n"
      "GFF3 with its sequences, plain or gzip; - is standard input. A MODEL with a '/' is a path;\n"
      "other names are looked up along MATPATH.");
  cli.footer(
      "Example:\n"
      "  tallyscan lepto3.mat lepto.gbk.gz -o tracks/lepto --annotation lepto.gbk.gz\n"
      "  tallyscan lepto3.mat lepto.fa --plot frames.png --region NZ_AHMY02000010.1:20001-32000");
  // The options below are bound to the fields of this object, so a field has its final value only
  // after cli.parse() has returned.
  Options options;
  std::vector<std::string> files;
  cli.positionals(files, "FILE", "MODEL and GENOME");
  cli.option("-o,--output", options.prefix, "PREFIX",
             "write the six tracks to PREFIX.d0.bedgraph ... PREFIX.c2.bedgraph, and an IGV "
             "session that opens them, PREFIX.igv.xml");
  cli.flag("--bigwig", options.bigwig, "write the tracks as bigWig, PREFIX.d0.bw ... PREFIX.c2.bw");
  // Zero is refused here, as it is for the step: a window needs at least one letter and a step of
  // 0 would never move on.
  cli.option("-w,--window", options.window, "N", "letters of a window",
             cliapp::whole_number_between(1, std::int64_t{1} << 31));
  cli.option("-s,--step", options.step, "N", "letters from one window to the next",
             cliapp::whole_number_between(1, std::int64_t{1} << 31));
  cli.option("-p,--plot", options.plot, "FILE", "draw the frame plot of --region (.svg or .png)");
  cli.option("-r,--region", options.region, "SEQ:START-END",
             "the region to draw, 1-based, END included");
  cli.option("-a,--annotation", options.annotation, "FILE",
             "GenBank, EMBL or GFF3 of the genome: compare the tracks with its genes");
  cli.option("-t,--table", options.table, "N", "genetic code of the stop codons drawn",
             cliapp::known_genetic_code());
  cli.flag("-j,--json", options.json, "print the summary as one JSON object");
  // A value here means that the run is already decided, so it is returned as the status; an empty
  // optional means carry on.
  if (std::optional<int> status = cli.parse(argc, argv)) return *status;
  // The count is tested before files[0] and files[1] are read, which would be out of range with
  // fewer names.
  if (files.size() != 2) return cli.usage_error("a model and a genome are needed");
  options.model = files[0];
  options.genome = files[1];
  if (options.prefix == "-") {
    return cli.usage_error("-o - would send six tracks to standard output: give a prefix");
  }
  if (options.bigwig && options.prefix.empty()) {
    return cli.usage_error("--bigwig writes the tracks named by -o PREFIX");
  }
  // The two sides differ exactly when one of the pair is given without the other; both or neither
  // pass.
  if (options.plot.empty() != options.region.empty()) {
    return cli.usage_error("--plot draws the region given by --region: give both");
  }
  // Testing the ending now spares the user a whole scan that could not be drawn at its end.
  if (!options.plot.empty() && !pictures::plot_format(options.plot)) {
    return cli.usage_error("the picture \"" + options.plot + "\" must be named .svg or .png");
  }
  if (!options.region.empty()) {
    // Only the verdict and the reason are used here; run() receives the region as the text that
    // was typed.
    if (std::string why; !parse_region(options.region, why)) {
      return cli.usage_error("--region \"" + options.region + "\": " + why);
    }
  }
  if (options.annotation == "-") {
    return cli.usage_error(
        "the annotation is read by name, and standard input holds the genome or nothing: give a "
        "file");
  }
  return run(options);
}

}  // namespace
}  // namespace tallyscan

int main(int argc, char** argv) {
  return cliapp::run_program("tallyscan", argc, argv, tallyscan::main_with_args);
}
