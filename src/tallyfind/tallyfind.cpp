// tallyfind: the genes of a prokaryotic genome, from a transition-matrix model given or trained
// on the genome itself, as GFF3 on standard output. Only this file ends the process and decides
// exit statuses.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "finder.h"
#include "genome_input.h"
#include "gff_writer.h"
#include "model.h"
#include "seqtally_core.h"
#include "training.h"

namespace tallyfind {
namespace {

using cliapp::kExitFailure;
using cliapp::kExitOk;
using cliapp::kExitUnreadable;

constexpr char kUsage[] = "Usage: tallyfind [OPTIONS] GENOME\n";

struct Options {
  std::vector<std::string> files;
  std::string model;
  std::string save_model;
  int table = 11;
  int threads = 1;
  bool closed = false;
  bool circular = false;
};

int error(const char* fmt, auto... args) {
  std::fputs("ERROR: ", stderr);
  std::fprintf(stderr, fmt, args...);
  std::fputc('\n', stderr);
  return kExitFailure;
}

int read_genome(const std::string& path, bool circular, std::vector<GenomeSequence>& out) {
  using tallyprep::ReadError;
  std::vector<tallyprep::GenomeInput> inputs(1);
  ReadError err;
  if (!tallyprep::open_genome_input(path, inputs[0], err)) {
    if (err.kind == ReadError::Kind::kContent) {
      return error("%s: %s", err.file.c_str(), err.message.c_str());
    }
    std::fprintf(stderr, "ERROR: cannot %s %s: %s\n",
                 err.kind == ReadError::Kind::kOpen ? "open" : "read", err.file.c_str(),
                 err.message.c_str());
    return err.kind == ReadError::Kind::kRead ? kExitUnreadable : kExitFailure;
  }
  std::vector<tallyprep::SequenceRecord> genome;
  std::string annotation_name;
  const tallyprep::FeatureSink ignore = [](tallyprep::Feature&, ReadError&) { return true; };
  if (!tallyprep::read_genome_inputs(inputs, true, genome, ignore, annotation_name, err)) {
    if (err.line > 0) {
      std::fprintf(stderr, "ERROR: %s:%zu: %s\n", err.file.c_str(), err.line, err.message.c_str());
    } else {
      std::fprintf(stderr, "ERROR: %s: %s\n", err.file.c_str(), err.message.c_str());
    }
    return err.kind == ReadError::Kind::kRead ? kExitUnreadable : kExitFailure;
  }
  if (genome.empty()) return error("%s holds no sequence", path.c_str());
  for (tallyprep::SequenceRecord& r : genome) {
    out.push_back({std::move(r.name), std::move(r.sequence), r.circular || circular});
  }
  return kExitOk;
}

int find(const Options& options) {
  FinderSettings settings;
  settings.codons = *codons_of(options.table);
  settings.closed = options.closed;
  settings.threads = options.threads;

  GeneModel model;
  std::string model_bytes;
  if (!options.model.empty()) {
    matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
    tallyeval::LoadedModel loaded = tallyeval::load_model(options.model, pathlist.get());
    switch (loaded.status) {
      case tallyeval::LoadStatus::kNotFound:
        return error("matrix \"%s\" not found", options.model.c_str());
      case tallyeval::LoadStatus::kNotLoadable:
        if (!loaded.reason.empty()) return error("%s", loaded.reason.c_str());
        return error("\"%s\" is not a matrix file that can be loaded", loaded.path.c_str());
      case tallyeval::LoadStatus::kOrderTooHigh:
        return error("model \"%s\" has order %d; models of order 0 to %d can be used",
                     loaded.path.c_str(), loaded.order, tallyeval::kMaxScoredOrder);
      case tallyeval::LoadStatus::kOk:
        break;
    }
    auto scorer = std::make_shared<const tallyeval::Scorer>(*loaded.model);
    if (!scorer->finite()) {
      return error("model \"%s\" holds a probability that is not a finite number",
                   loaded.path.c_str());
    }
    model.scorer = std::move(scorer);
  }

  // The model's file is checked before any work: not the genome, and writable.
  cliapp::OutputFile saved;
  if (!options.save_model.empty()) {
    std::vector<cliapp::FileId> inputs;
    if (std::optional<cliapp::FileId> id = cliapp::file_id(options.files[0])) inputs.push_back(*id);
    std::string why;
    if (!saved.open(options.save_model, inputs, why)) {
      if (saved.clashing_input()) {
        return error("%s would overwrite the genome %s", options.save_model.c_str(),
                     options.files[0].c_str());
      }
      return error("%s", why.c_str());
    }
  }

  std::vector<GenomeSequence> genome;
  if (int status = read_genome(options.files[0], options.circular, genome)) return status;
  std::vector<SequenceWork> work(genome.size());
  for (std::size_t i = 0; i < genome.size(); ++i) {
    work[i].name = genome[i].name;
    work[i].text = search_text(genome[i]);
  }

  seqtally::HeaderTexts texts;
  texts.date = seqtally::format_date(std::time(nullptr));
  texts.name = "tallyfind, self-trained on " + options.files[0];
  SelfTrainingReport report;
  if (model.scorer) {
    fit_given_model(work, model, settings, report);
  } else {
    std::optional<TrainedCodingModel> trained = self_train(work, model, settings, texts, report);
    if (!trained) {
      return error(
          "%s: too little sequence to train a model on (%zu open reading frames of at least %lld "
          "letters, %zu needed); give a model of a related genome with -m",
          options.files[0].c_str(), report.long_orfs,
          static_cast<long long>(report.long_orf_length), kMinLongOrfs);
    }
    model_bytes = trained->bytes;
  }
  if (!options.save_model.empty()) {
    std::string why;
    std::FILE* f = saved.stream(why);
    if (f == nullptr ||
        std::fwrite(model_bytes.data(), 1, model_bytes.size(), f) != model_bytes.size() ||
        !saved.commit(why)) {
      return error("could not write %s: %s", options.save_model.c_str(),
                   why.empty() ? std::strerror(errno) : why.c_str());
    }
  }

  if (!write_gff_header(stdout)) return kExitFailure;
  std::size_t number = 1;
  for (std::size_t i = 0; i < genome.size(); ++i) {
    if (!write_gff_sequence(stdout, genome[i], work[i].genes, number)) return kExitFailure;
    number += work[i].genes.size();
  }
  return kExitOk;
}

int run(int argc, char** argv) {
  cliapp::CommandLine cli("tallyfind", kUsage,
                          "Finds the protein-coding genes of a prokaryotic genome (FASTA, GenBank, "
                          "EMBL or GFF3 with its\nsequences, plain or gzip) and writes them as "
                          "GFF3 to standard output.");
  Options options;
  cli.positionals(options.files, "GENOME", "the genome");
  cli.option("-m,--model", options.model, "MODEL",
             "transition-matrix model of order 0 to 8; without, one is trained on the genome");
  cli.option("--save-model", options.save_model, "FILE", "write the model trained to FILE");
  cli.option("-g,--table", options.table, "N", "genetic code");
  cli.option("--threads", options.threads, "N", "sequences worked on at once");
  cli.flag("--closed", options.closed, "no gene may run off a sequence edge");
  cli.flag("--circular", options.circular, "every sequence is circular");
  if (std::optional<int> status = cli.parse(argc, argv)) return *status;
  if (options.files.size() != 1) return cli.usage_error("one genome is needed");
  if (!codons_of(options.table)) {
    return error("--table %d is not a genetic code known here", options.table);
  }
  if (options.threads < 1) return cli.usage_error("--threads must be at least 1");
  if (!options.model.empty() && !options.save_model.empty()) {
    return cli.usage_error("--save-model writes the model trained on the genome; with -m none is");
  }
  return find(options);
}

}  // namespace
}  // namespace tallyfind

int main(int argc, char** argv) {
  return cliapp::run_program("tallyfind", argc, argv, tallyfind::run);
}
