// tallyhead: prints the name, author, order and note of the matrix files named on the command
// line. The loader's texts on standard error never show.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "cliapp_json.h"
#include "matrixfile.h"

namespace {

// Every name summarised: kExitOk. Bad arguments, a name not found or not loaded, standard
// output not written: kExitFailure.
using cliapp::kExitFailure;
using cliapp::kExitOk;

constexpr char kUsage[] = "USAGE: tallyhead <matrix-file> [<matrix-file2> ...]\n";

constexpr char kHelp[] =
    "Usage: tallyhead [options] <matrix-file> [<matrix-file> ...]\n"
    "\n"
    "Prints the name, author, order and notes of transition-matrix files. Names that do not\n"
    "begin with / are looked up along MATPATH, the installation's matrix directory and the\n"
    "current directory.\n"
    "\n"
    "Options:\n"
    "  --all            also the copyright notice (Rights), the creation date (Date) and the\n"
    "                   program that wrote the file (Maker)\n"
    "  --json           one JSON object per file (JSON Lines): path, encoding, order, name,\n"
    "                   author, copyright, date, creator, notes, custom_codon_table\n"
    "  -h, --help       this help\n"
    "  -V, --version    the version\n"
    "  --               ends the options, so that a file named -x can be shown\n"
    "\n"
    "Example:\n"
    "  tallyhead --json models/*.mat | jq -r .name\n";

struct Options {
  bool all = false;
  bool json = false;
  std::vector<std::string> files;
};

// Parses the command line; an exit status when the run ends here (help, version, usage).
std::optional<int> parse_command_line(int argc, char** argv, Options& o) {
  if (argc < 2) {
    std::fputs(kUsage, stdout);
    return kExitFailure;
  }
  cliapp::CommandLine cli("tallyhead", "", "");
  cli.fixed_help(kHelp);
  cli.fixed_usage(kUsage);
  cli.flag("--all", o.all, "");
  cli.flag("--json", o.json, "");
  cli.positionals(o.files, "FILE", "");
  if (std::optional<int> status = cli.parse(argc, argv)) return status;
  if (o.files.empty()) {  // only options: as without any argument
    std::fputs(kUsage, stdout);
    return kExitFailure;
  }
  return std::nullopt;
}

void print_summary(const matrixfile::MatrixModel& model, const char* resolved, bool all) {
  std::printf("%s:\n", resolved);
  if (model.name) std::printf("\tName   = %s\n", model.name.get());
  if (model.author) std::printf("\tAuthor = %s\n", model.author.get());
  std::printf("\tOrder  = %i\n", model.order);
  if (all) {
    if (model.copyright) std::printf("\tRights = %s\n", model.copyright.get());
    if (model.date) std::printf("\tDate   = %s\n", model.date.get());
    if (model.creator) std::printf("\tMaker  = %s\n", model.creator.get());
  }
  if (model.note) std::printf("\tNote   = %s\n", model.note.get());
  std::printf("\n");
}

nlohmann::ordered_json text_or_null(const matrixfile::Text& text) {
  return text ? nlohmann::ordered_json(text.get()) : nlohmann::ordered_json(nullptr);
}

// One line of JSON. The texts of a file have no character set of their own: bytes that are not
// UTF-8 become U+FFFD, so that every line stays valid JSON.
void print_json(const matrixfile::MatrixModel& model, const char* resolved) {
  nlohmann::ordered_json line;
  line["path"] = resolved;
  line["encoding"] = model.encoding == matrixfile::Encoding::kXdr ? "xdr" : "big-endian";
  line["order"] = model.order;
  line["name"] = text_or_null(model.name);
  line["author"] = text_or_null(model.author);
  line["copyright"] = text_or_null(model.copyright);
  line["date"] = text_or_null(model.date);
  line["creator"] = text_or_null(model.creator);
  line["notes"] = text_or_null(model.note);
  line["custom_codon_table"] = !matrixfile::has_default_codon_tables(model);
  std::string text = cliapp::json_text(line, -1);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

int run(int argc, char** argv) {
  Options options;
  if (std::optional<int> status = parse_command_line(argc, argv, options)) return *status;
  // The loader's texts on standard error are discarded for the whole run; its messages meant
  // for standard output still appear there.
  matrixfile::set_message_targets({stdout, nullptr});
  // Without memory for the list every name is only tried as it stands.
  matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
  bool failed = false;
  for (const std::string& name : options.files) {
    auto [path, file] = matrixfile::open_matrix_file(name.c_str(), pathlist.get());
    if (!path) {
      // Among JSON lines, a message has no place on standard output.
      std::fprintf(options.json ? stderr : stdout, "ERROR: matrix \"%s\" not found\n",
                   name.c_str());
      failed = true;
    } else if (matrixfile::MatrixPtr model{matrixfile::load_matrix_from_stream(
                   file.get(), path.get(), matrixfile::kProbabilityFloor)}) {
      if (options.json) {
        print_json(*model, path.get());
      } else {
        print_summary(*model, path.get(), options.all);
      }
    } else {
      failed = true;
    }
    // Flushed name by name, so that a failure is caught while its reason is still in errno.
    if (!cliapp::flush_stdout()) return kExitFailure;
  }
  return failed ? kExitFailure : kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return cliapp::run_program("tallyhead", argc, argv, run); }
