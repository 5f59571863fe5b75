// Entry point of the trainer: its command line. The run itself is the driver's; only this file
// ends the process.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "driver.h"
#include "seqtally_version.h"

namespace seqtally {
namespace {

using cliapp::kExitFailure;

constexpr char kUsage[] =
    "SeqTally version " SEQTALLY_VERSION_TEXT
    "\n"
    "USAGE: seqtally [-x] <coding file> <noncoding file> <order> <output file>\n\n"
    "   The '-x' option to seqtally generates matrix files in portable data format\n";

int usage() {
  std::fputs(kUsage, stderr);
  return kExitFailure;
}

constexpr char kHelp[] =
    "Usage: seqtally [options] [-x] <coding file> <noncoding file> <order> <output file>\n"
    "\n"
    "Trains a transition-matrix file of the given Markov order (0 to 15) from a FASTA file of\n"
    "coding sequences and one of non-coding sequences (plain or gzip-compressed), then asks for\n"
    "the file's name, author(s), copyright notice and notes unless they are given as options.\n"
    "Options come before the file names.\n"
    "\n"
    "Options:\n"
    "  -x, -X               portable data format (XDR), which every file is written in,\n"
    "                       without the note about it on standard error\n"
    "  --name TEXT          the matrix name (no prompt; up to 81 bytes are kept)\n"
    "  --author TEXT        the author(s) (no prompt; up to 81 bytes)\n"
    "  --copyright TEXT     the copyright notice (no prompt; up to 81 bytes)\n"
    "  --notes TEXT         the notes, a line feed ending each line (no prompt)\n"
    "  --notes-file FILE    the notes, read from FILE as if typed (no prompt)\n"
    "  --batch              no prompts at all: texts not given are left out, standard input\n"
    "                       is not read\n"
    "  -q, --quiet          no progress line on a terminal\n"
    "  -h, --help           this help\n"
    "  -V, --version        the version\n"
    "  --                   ends the options\n"
    "\n"
    "An input named - is standard input (then give the texts as options or --batch); an output\n"
    "named - is standard output, and the prompts and \"done.\" go to standard error.\n"
    "\n"
    "Example:\n"
    "  zcat genes.fa.gz | seqtally -x --batch --name 'My genome' - nc.fa 5 model.mat\n";

// Parses the command line; an exit status when the run ends here (help, version, usage).
std::optional<int> parse_command_line(int argc, char** argv, TrainerRun& o,
                                      std::vector<std::string>& args) {
  cliapp::CommandLine cli("seqtally", "", "");
  cli.fixed_help(kHelp);
  cli.fixed_usage(kUsage);
  // Everything after the first file name is a file name too, as before options existed: an
  // output named "-x" or an order of "-1" is taken as such. Only "-x" itself is the switch:
  // "-xx" is no way of writing it.
  cli.positionals_at_end();
  cli.separate_short_flags();
  cli.flag("-x,-X", o.no_note, "");
  cli.flag("--batch", o.batch, "");
  cli.flag("-q,--quiet", o.quiet, "");
  cli.option("--name", o.name, "TEXT", "");
  cli.option("--author", o.author, "TEXT", "");
  cli.option("--copyright", o.copyright, "TEXT", "");
  cli.option("--notes", o.notes, "TEXT", "");
  cli.option("--notes-file", o.notes_file, "FILE", "");
  cli.exclusive("--notes-file", "--notes");
  cli.positionals(args, "FILE", "");
  return cli.parse(argc, argv);
}

int run(int argc, char** argv) {
  if (argc < 2) return usage();
  TrainerRun run;
  std::vector<std::string> args;  // coding file, non-coding file, order, output file
  if (std::optional<int> status = parse_command_line(argc, argv, run, args)) return *status;
  if (args.size() != 4) return usage();
  run.coding_path = args[0];
  run.noncoding_path = args[1];
  run.order_text = args[2];
  run.output_path = args[3];
  return train_and_write(run);
}

}  // namespace
}  // namespace seqtally

int main(int argc, char** argv) {
  return cliapp::run_program("seqtally", argc, argv, seqtally::run);
}
