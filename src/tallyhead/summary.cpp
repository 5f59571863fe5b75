// The summary program's run: every name resolved, loaded and summarised in turn.
#include "summary.h"

#include <cstdio>
#include <cstdlib>

#include "cliapp.h"
#include "cliapp_json.h"
#include "matrixfile.h"

namespace tallyhead {
namespace {

using cliapp::kExitFailure;
using cliapp::kExitOk;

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

}  // namespace

int summarize_files(const std::vector<std::string>& files, bool json, bool all) {
  // The loader's texts on standard error are discarded for the whole run; its messages meant
  // for standard output still appear there.
  matrixfile::set_message_targets({stdout, nullptr});
  // Without memory for the list every name is only tried as it stands.
  matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
  bool failed = false;
  for (const std::string& name : files) {
    auto [path, file] = matrixfile::open_matrix_file(name.c_str(), pathlist.get());
    if (!path) {
      // Among JSON lines, a message has no place on standard output.
      std::fprintf(json ? stderr : stdout, "ERROR: matrix \"%s\" not found\n", name.c_str());
      failed = true;
    } else if (matrixfile::MatrixPtr model{matrixfile::load_matrix_from_stream(
                   file.get(), path.get(), matrixfile::kProbabilityFloor)}) {
      if (json) {
        print_json(*model, path.get());
      } else {
        print_summary(*model, path.get(), all);
      }
    } else {
      failed = true;
    }
    // Flushed name by name, so that a failure is caught while its reason is still in errno.
    if (!cliapp::flush_stdout()) return kExitFailure;
  }
  return failed ? kExitFailure : kExitOk;
}

}  // namespace tallyhead
