// The run of tallyfind: the outputs checked before any input is read, the model (given or trained
// on the genome), the genes of every sequence, and the files put in place together at the end.
#include "run.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "cliapp_json.h"
#include "finder.h"
#include "genetic_code.h"
#include "genome.h"
#include "gff3_writer.h"
#include "nucleotides.h"
#include "output.h"
#include "scoring.h"
#include "seqtally_core.h"
#include "training.h"

namespace tallyfind {
namespace {

using cliapp::error;
using cliapp::kExitFailure;
using cliapp::kExitOk;

// User plus system time of the whole process, summed over its threads, so with several threads it
// can exceed the wall time reported beside it. The microsecond fields are divided by 1e6 and added
// to the whole seconds: 2 s and 500000 us give 2.5.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The files a run writes, checked before the genome is read.
struct Outputs {
  // The pointers below come from `set.open`, so they are used only while `set` lives. One left
  // null means that output was not asked for, which write_text takes as nothing to do.
  explicit Outputs(std::vector<std::string> inputs) : set(std::move(inputs)) {}
  cliapp::Outputs set;
  cliapp::OutputFile* gff = nullptr;
  cliapp::OutputFile* proteins = nullptr;
  cliapp::OutputFile* genes = nullptr;
  cliapp::OutputFile* model = nullptr;
};

// With a prefix the GFF3, the proteins and the genes each get a file; without one only the GFF3 is
// written, to "-", and the other two pointers stay null. Stops at the first output that cannot be
// opened.
bool open_outputs(const Options& o, Outputs& out) {
  if (!o.prefix.empty()) {
    const std::optional<std::string> prefix = out.set.prefix(o.prefix, o.genome, "-o");
    if (!prefix) return false;
    if ((out.gff = out.set.open(*prefix + ".gff3")) == nullptr) return false;
    if ((out.proteins = out.set.open(*prefix + ".faa")) == nullptr) return false;
    if ((out.genes = out.set.open(*prefix + ".fna")) == nullptr) return false;
  } else if ((out.gff = out.set.open("-")) == nullptr) {
    return false;
  }
  if (!o.save_model.empty() && (out.model = out.set.open(o.save_model)) == nullptr) return false;
  return true;
}

// The genome's sequences, circular as their records say or as `circular` makes them all.
int read_sequences(const Options& o, std::vector<GenomeSequence>& out, std::int64_t& letters) {
  std::vector<annotation::SequenceRecord> genome;
  annotation::ReadError e;
  if (!annotation::read_genome(o.genome, genome, e, cliapp::report_notice)) {
    return cliapp::report_input_error(e);
  }
  letters = 0;
  std::int64_t called_letters = 0;  // A, C, G or T: what a gene may be made of
  for (annotation::SequenceRecord& r : genome) {
    letters += static_cast<std::int64_t>(r.sequence.size());
    // The index is negative for a letter with no code, so each comparison adds 0 or 1. The cast
    // keeps a char above 127 from becoming a negative subscript where char is signed.
    for (char c : r.sequence)
      called_letters += nucleotides::kBaseIndex[static_cast<unsigned char>(c)] >= 0;
    // The name and letters are moved out of the record, so the counting above has to come first.
    out.push_back({std::move(r.name), std::move(r.sequence), r.circular || o.circular});
  }
  // This also catches a genome without sequences. Past this point `letters` is at least 1, as
  // every letter called is counted there too.
  if (called_letters == 0) {
    return error("%s holds no A, C, G or T: no gene can be called in it", o.genome.c_str());
  }
  return kExitOk;
}

// A null `file` counts as success, so the caller can pass every output without asking which were
// opened. False means the stream could not be had and the reason has been reported.
bool write_text(cliapp::OutputFile* file, const std::string& text) {
  if (file == nullptr) return true;
  std::string why;
  std::FILE* stream = file->stream(why);
  if (stream == nullptr) {
    error("%s", why.c_str());
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  return true;
}

}  // namespace

int run(const Options& o) {
  const auto wall_start = std::chrono::steady_clock::now();
  FinderSettings settings;
  // Dereferenced without a test: `table` must already be a known genetic code when run is called.
  settings.codons = *codons_of(o.table);
  settings.closed = o.closed;
  settings.threads = o.threads;

  GeneModel model;
  scoring::LoadedModel loaded;
  // The given model is loaded before the outputs are opened because its resolved path has to be in
  // the list of inputs they are set up with. A scorer set here is also what later selects fitting
  // over training.
  if (!o.model.empty()) {
    std::optional<scoring::Scorer> scorer;
    if (std::string why;
        !scoring::load_scorer(o.model, std::getenv("MATPATH"), loaded, scorer, why)) {
      return error("%s", why.c_str());
    }
    model.scorer = std::make_shared<const scoring::Scorer>(*loaded.model);
  }

  std::vector<std::string> inputs = {o.genome};
  if (!loaded.path.empty()) inputs.push_back(loaded.path);
  Outputs outputs(inputs);
  if (!open_outputs(o, outputs)) return kExitFailure;

  std::vector<GenomeSequence> genome;
  std::int64_t letters = 0;
  // Any status other than zero ends the run; read_sequences has reported the reason by then.
  if (int status = read_sequences(o, genome, letters)) return status;
  // One entry per sequence at the same index, the order write_genes relies on to pair the two
  // vectors. `genome` is kept alongside, since write_genes takes both.
  std::vector<SequenceWork> work(genome.size());
  for (std::size_t i = 0; i < genome.size(); ++i) {
    work[i].name = genome[i].name;
    work[i].text = search_text(genome[i]);
  }

  seqtally::HeaderTexts texts;
  texts.date = seqtally::format_date(std::time(nullptr));
  texts.name = "tallyfind, self-trained on " + o.genome;
  SelfTrainingReport report;
  std::string model_bytes;
  // Both branches fill `model`, `work` and `report`, but only training sets `model_bytes`. Left
  // empty, it tells the summaries below that the model was given.
  if (model.scorer) {
    fit_given_model(work, model, settings, report);
  } else {
    std::optional<TrainedCodingModel> trained = self_train(work, model, settings, texts, report);
    if (!trained) {
      return error(
          "%s: too little sequence to train a model on (%zu open reading frames of at least %lld "
          "letters, %zu needed); give a model of a related genome with -m",
          o.genome.c_str(), report.long_orfs, static_cast<long long>(report.long_orf_length),
          kMinLongOrfs);
    }
    model_bytes = trained->bytes;
  }

  GeneTexts texts_out;
  GeneTally tally;
  write_genes(genome, work, *nucleotides::find_genetic_code(o.table), texts_out, tally);
  // All texts are handed over before the commit, and the first failure skips the rest, so every
  // error return in this function comes before anything is committed.
  if (!write_text(outputs.gff, texts_out.gff) ||
      !write_text(outputs.proteins, texts_out.proteins) ||
      !write_text(outputs.genes, texts_out.genes) || !write_text(outputs.model, model_bytes)) {
    return kExitFailure;
  }
  if (!outputs.set.commit()) return kExitFailure;

  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  // The cast comes before the division, which would otherwise be between integers and give 0 for
  // nearly any genome: 900 gene letters in 1000 give 0.9.
  const double density = letters > 0 ? static_cast<double>(tally.gene_letters) / letters : 0;
  const std::string model_text =
      model_bytes.empty()
          ? "model " + loaded.path + ", order " + std::to_string(loaded.order)
          : "model trained on the genome, order " + std::to_string(report.order) + " (" +
                std::to_string(report.long_orfs) + " open reading frames of at least " +
                std::to_string(report.long_orf_length) + " letters)";
  // `quiet` drops only this summary; errors and the JSON are still printed.
  if (!o.quiet) {
    std::fprintf(stderr,
                 "%s: %zu sequences, %lld letters: %zu genes (%zu partial), coding density %.4f; "
                 "%s; start motif %s\n",
                 o.genome.c_str(), genome.size(), static_cast<long long>(letters), tally.genes,
                 tally.partial, density, model_text.c_str(),
                 model.starts.best_motif.empty() ? "none" : model.starts.best_motif.c_str());
  }
  if (o.json) {
    nlohmann::ordered_json j;
    j["genome"] = {
        {"path", o.genome}, {"sequences", genome.size()}, {"letters", letters}, {"table", o.table}};
    j["genes"] = tally.genes;
    j["partial_genes"] = tally.partial;
    // The guard gives 0 when no gene was called; 3 genes of 2700 letters in all give 900.
    j["mean_length"] = tally.genes > 0 ? static_cast<double>(tally.gene_letters) / tally.genes : 0;
    j["coding_density"] = density;
    nlohmann::ordered_json m;
    // The keys differ by branch: `path` appears only for a given model, the `long_orf` figures
    // only for a trained one. A reader of the JSON should look at `trained` first.
    if (model_bytes.empty()) {
      m["path"] = loaded.path;
      m["order"] = loaded.order;
      m["trained"] = false;
    } else {
      m["trained"] = true;
      m["order"] = report.order;
      m["long_orf_length"] = report.long_orf_length;
      m["long_orfs"] = report.long_orfs;
    }
    m["calibration"] = model.calibration;
    m["start_rounds"] = report.rounds;
    j["model"] = m;
    nlohmann::ordered_json starts;
    starts["codons"] = tally.start_codons;
    // An empty motif becomes JSON null, not an empty string; the spacer below is still written
    // then, but describes no motif.
    starts["motif"] = model.starts.best_motif.empty()
                          ? nlohmann::ordered_json(nullptr)
                          : nlohmann::ordered_json(model.starts.best_motif);
    starts["spacer"] = model.starts.best_spacer;
    starts["motif_bits"] = model.starts.best_motif_bits;
    starts["genes_with_motif"] = tally.with_motif;
    j["starts"] = starts;
    j["seconds"] = {{"wall", wall}, {"cpu", cpu_seconds()}};
    cliapp::print_json(j);
  }
  return kExitOk;
}

}  // namespace tallyfind
