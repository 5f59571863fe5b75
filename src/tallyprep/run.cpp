// The run of tallyprep: the outputs checked before any input is read, every input read once,
// the records written as they are made, and the files put in place together at the end.
#include "run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cliapp.h"
#include "cliapp_json.h"
#include "extract.h"
#include "genome.h"
#include "orfs.h"
#include "output.h"
#include "progress.h"
#include "report.h"

namespace tallyprep {
namespace {

using cliapp::error;
using cliapp::kExitFailure;
using cliapp::kExitOk;

// Opens every input once and reads the genome from them: the sequences into `genome`, the
// features to `each_feature`. A progress line shows on a terminal for large inputs.
int read_inputs(const Settings& s, std::vector<SequenceRecord>& genome,
                const FeatureSink& each_feature, std::string& annotation_name) {
  std::vector<GenomeInput> inputs(s.inputs.size());
  std::vector<std::unique_ptr<cliapp::Progress>> progress;
  for (std::size_t i = 0; i < s.inputs.size(); ++i) {
    ReadError e;
    if (!annotation::open_genome_input(s.inputs[i], inputs[i], e)) {
      return cliapp::report_input_error(e);
    }
    if (!s.quiet && isatty(STDERR_FILENO)) {
      seqio::InputFile probe;
      std::string why;
      std::optional<std::uint64_t> size;
      if (s.inputs[i] != "-" && probe.open(s.inputs[i], why)) size = probe.size();
      progress.push_back(std::make_unique<cliapp::Progress>(s.inputs[i], size));
      cliapp::Progress* line = progress.back().get();
      inputs[i].lines.set_progress([line](std::uint64_t bytes) { line->update(bytes); });
    }
  }
  ReadError e;
  const bool read = annotation::read_genome_inputs(inputs, s.orfs, genome, each_feature,
                                                   annotation_name, e, cliapp::report_notice);
  progress.clear();  // erases the lines before any message
  if (!read) return cliapp::report_input_error(e);
  return kExitOk;
}

// One training file as its records come. A file written under a temporary name takes them at
// once, so that no more than one record is held; one written in place (a FIFO, a device) gets
// them only when the run has succeeded, since what reaches it cannot be taken back.
class TrainingFile {
 public:
  explicit TrainingFile(cliapp::OutputFile& file) : file_(file) {
    std::string why;
    if (!file.direct()) writer_.emplace(file.stream(why));
  }
  void add(std::string_view header, std::string_view sequence) {
    if (writer_) {
      writer_->write(header, sequence);
    } else {
      held_.push_back({std::string(header), std::string(sequence)});
    }
  }
  // Writes what was held, or the rest of what was buffered. False with the reason in `why`.
  bool finish(std::string& why) {
    bool written = false;
    if (writer_) {
      written = writer_->flush();
    } else {
      std::FILE* stream = file_.stream(why);
      if (stream == nullptr) return false;
      written = write_fasta(stream, held_);
    }
    if (!written) why = "could not write \"" + file_.path() + "\"";
    return written;
  }

 private:
  cliapp::OutputFile& file_;
  std::optional<FastaWriter> writer_;
  std::vector<FastaEntry> held_;
};

// Writes the rest of both training files and the report, then puts them in place: every one of
// them, or none.
int write_outputs(cliapp::Outputs& outputs, cliapp::OutputFile* report_file, TrainingFile& coding,
                  TrainingFile& noncoding, const nlohmann::json& report) {
  std::string why;
  for (TrainingFile* file : {&coding, &noncoding}) {
    if (!file->finish(why)) return error("%s", why.c_str());
  }
  if (report_file != nullptr) {
    std::FILE* stream = report_file->stream(why);
    if (stream == nullptr) return error("%s", why.c_str());
    const std::string text = cliapp::json_text(report, 2) + "\n";
    std::fwrite(text.data(), 1, text.size(), stream);
  }
  return outputs.commit() ? kExitOk : kExitFailure;
}

}  // namespace

int run(const Settings& s) {
  cliapp::Outputs outputs(s.inputs);
  const std::optional<std::string> prefix = outputs.prefix(s.prefix, s.inputs[0], "-o");
  if (!prefix) return kExitFailure;
  RunFacts facts;
  facts.inputs = s.inputs;
  facts.genetic_code = s.table;
  facts.min_noncoding = s.min_noncoding;
  facts.coding_path = *prefix + ".coding.fa";
  facts.noncoding_path = *prefix + ".noncoding.fa";
  cliapp::OutputFile* coding_file = outputs.open(facts.coding_path);
  if (coding_file == nullptr) return kExitFailure;
  cliapp::OutputFile* noncoding_file = outputs.open(facts.noncoding_path);
  if (noncoding_file == nullptr) return kExitFailure;
  cliapp::OutputFile* report_file = nullptr;
  if (!s.report.empty() && (report_file = outputs.open(s.report)) == nullptr) return kExitFailure;
  TrainingFile coding(*coding_file);
  TrainingFile noncoding(*noncoding_file);
  const RecordSink sink = {
      [&coding](std::string_view header, std::string_view bases) { coding.add(header, bases); },
      [&noncoding](std::string_view header, std::string_view bases) {
        noncoding.add(header, bases);
      }};

  std::vector<SequenceRecord> genome;
  std::string annotation_path;
  std::int64_t noncoding_kept = 0;
  nlohmann::json report;
  if (s.orfs) {
    const FeatureSink none = [](Feature&, ReadError&) { return true; };
    if (int status = read_inputs(s, genome, none, annotation_path); status != kExitOk) {
      return status;
    }
    OrfOptions options;
    options.table = s.table;
    options.min_length = s.min_orf;
    options.max_overlap = s.max_overlap;
    options.min_noncoding = s.min_noncoding;
    options.starts = s.starts;
    OrfResult result;
    std::string why;
    if (!find_long_orfs(genome, options, sink, result, why)) return error("%s", why.c_str());
    print_orfs_summary(stderr, s.inputs[0], genome, options, result);
    if (result.kept.empty()) {
      return error("%s holds no ORF of at least %lld nt", s.inputs[0].c_str(),
                   static_cast<long long>(s.min_orf));
    }
    report = orfs_report(facts, options, result);
    noncoding_kept = result.noncoding_kept;
  } else {
    ExtractOptions options;
    options.table = s.table;
    options.min_noncoding = s.min_noncoding;
    ExtractResult result;
    // Each feature is screened as the reader hands it over, and the records of the usable ones
    // go to the training files at once.
    TrainingSetBuilder builder(genome, options, annotation_path, sink, result);
    const FeatureSink extract = [&builder](Feature& f, ReadError& e) { return builder.add(f, e); };
    if (int status = read_inputs(s, genome, extract, annotation_path); status != kExitOk) {
      return status;
    }
    builder.finish();
    print_annotation_summary(stderr, annotation_path, result, facts, s.verbose);
    if (result.cds_read == 0) {
      return error(
          "%s has no CDS features, so there is nothing to train on (--orfs builds a training set "
          "from the bare sequence)",
          annotation_path.c_str());
    }
    if (result.coding_kept == 0) {
      return error("none of the %lld CDS of %s is usable", static_cast<long long>(result.cds_read),
                   annotation_path.c_str());
    }
    report = annotation_report(facts, result);
    noncoding_kept = result.noncoding_kept;
  }
  if (noncoding_kept == 0) {
    cliapp::warning("no non-coding stretch of at least %lld nt",
                    static_cast<long long>(s.min_noncoding));
  }
  return write_outputs(outputs, report_file, coding, noncoding, report);
}

}  // namespace tallyprep
