// tallyprep: from a genome and its annotation, or a bare genome, to the two training files of the
// trainer. Only this file ends the process; the modules return failures to it.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation.h"
#include "cliapp.h"
#include "cliapp_json.h"
#include "extract.h"
#include "genome_input.h"
#include "orfs.h"
#include "output.h"
#include "report.h"

namespace tallyprep {
namespace {

using cliapp::kExitFailure;
using cliapp::kExitOk;
using cliapp::kExitUnreadable;

constexpr char kUsage[] =
    "Usage: tallyprep [OPTIONS] ANNOTATION -o PREFIX\n"
    "       tallyprep [OPTIONS] GENOME.fa ANNOTATION.gff3 -o PREFIX\n"
    "       tallyprep [OPTIONS] --orfs GENOME -o PREFIX\n";

struct Settings {
  std::vector<std::string> inputs;
  std::string prefix;
  bool orfs = false;
  int table = 11;
  std::int64_t min_noncoding = 50;
  std::int64_t min_orf = 300;
  std::int64_t max_overlap = 20;
  std::vector<std::string> starts = {"ATG", "GTG", "TTG"};
  std::string report;
  bool verbose = false;
};

void print_error(const ReadError& e) {
  if (e.file.empty()) {
    std::fprintf(stderr, "ERROR: %s\n", e.message.c_str());
  } else if (e.line > 0) {
    std::fprintf(stderr, "ERROR: %s:%zu: %s\n", e.file.c_str(), e.line, e.message.c_str());
  } else {
    std::fprintf(stderr, "ERROR: %s: %s\n", e.file.c_str(), e.message.c_str());
  }
}

// An input that stopped part way is told apart from one that never opened or holds something
// wrong: only the first may read whole on another try.
int status_of(const ReadError& e) {
  return e.kind == ReadError::Kind::kRead ? kExitUnreadable : kExitFailure;
}

int read_failed(const ReadError& e) {
  print_error(e);
  return status_of(e);
}

// Opens every input once and reads the genome from them: the sequences into `genome`, the
// features to `each_feature`.
int read_inputs(const Settings& s, std::vector<SequenceRecord>& genome,
                const FeatureSink& each_feature, std::string& annotation_name) {
  std::vector<GenomeInput> inputs(s.inputs.size());
  for (std::size_t i = 0; i < s.inputs.size(); ++i) {
    ReadError error;
    if (!open_genome_input(s.inputs[i], inputs[i], error)) {
      if (error.kind == ReadError::Kind::kContent) return read_failed(error);
      std::fprintf(stderr, "ERROR: cannot %s %s: %s\n",
                   error.kind == ReadError::Kind::kOpen ? "open" : "read", error.file.c_str(),
                   error.message.c_str());
      return status_of(error);
    }
  }
  ReadError error;
  if (!read_genome_inputs(inputs, s.orfs, genome, each_feature, annotation_name, error)) {
    return read_failed(error);
  }
  return kExitOk;
}

// The training files and the report of a run, checked before any input is read.
struct Outputs {
  cliapp::OutputFile coding, noncoding, report;
  bool with_report = false;
};

int open_outputs(const Settings& s, const RunFacts& facts, Outputs& out) {
  std::vector<cliapp::FileId> inputs;
  for (const std::string& path : s.inputs) {
    if (std::optional<cliapp::FileId> id = cliapp::file_id(path)) inputs.push_back(*id);
  }
  std::string why;
  for (auto [file, path] : {std::pair{&out.coding, &facts.coding_path},
                            std::pair{&out.noncoding, &facts.noncoding_path}}) {
    if (!file->open(*path, inputs, why)) {
      if (file->clashing_input()) {
        std::fprintf(stderr, "ERROR: %s would overwrite the input %s\n", path->c_str(),
                     s.inputs[*file->clashing_input()].c_str());
      } else {
        std::fprintf(stderr, "ERROR: %s\n", why.c_str());
      }
      return kExitFailure;
    }
  }
  if (s.report.empty()) return kExitOk;
  out.with_report = true;
  if (!out.report.open(s.report, inputs, why)) {
    if (out.report.clashing_input()) {
      std::fprintf(stderr, "ERROR: %s would overwrite the input %s\n", s.report.c_str(),
                   s.inputs[*out.report.clashing_input()].c_str());
    } else {
      std::fprintf(stderr, "ERROR: %s\n", why.c_str());
    }
    return kExitFailure;
  }
  // The report must not take the place of a training file: the later rename would replace it.
  for (const cliapp::OutputFile* file : {&out.coding, &out.noncoding}) {
    if (out.report.same_target(*file)) {
      std::fprintf(stderr, "ERROR: the report %s would overwrite the training file %s\n",
                   s.report.c_str(), file->path().c_str());
      return kExitFailure;
    }
  }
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
int write_outputs(Outputs& out, TrainingFile& coding, TrainingFile& noncoding,
                  const nlohmann::json& report) {
  std::string why;
  for (TrainingFile* file : {&coding, &noncoding}) {
    if (!file->finish(why)) {
      std::fprintf(stderr, "ERROR: %s\n", why.c_str());
      return kExitFailure;
    }
  }
  std::vector<cliapp::OutputFile*> files = {&out.coding, &out.noncoding};
  if (out.with_report) {
    files.push_back(&out.report);
    std::FILE* stream = out.report.stream(why);
    if (stream == nullptr) {
      std::fprintf(stderr, "ERROR: %s\n", why.c_str());
      return kExitFailure;
    }
    const std::string text = cliapp::json_text(report, 2) + "\n";
    std::fwrite(text.data(), 1, text.size(), stream);
  }
  if (!cliapp::OutputFile::commit_all(files, why)) {
    std::fprintf(stderr, "ERROR: %s\n", why.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

int run(const Settings& s) {
  RunFacts facts;
  facts.inputs = s.inputs;
  facts.genetic_code = s.table;
  facts.min_noncoding = s.min_noncoding;
  facts.coding_path = s.prefix + ".coding.fa";
  facts.noncoding_path = s.prefix + ".noncoding.fa";
  Outputs outputs;
  if (int status = open_outputs(s, facts, outputs); status != kExitOk) return status;
  TrainingFile coding(outputs.coding);
  TrainingFile noncoding(outputs.noncoding);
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
    if (!find_long_orfs(genome, options, sink, result, why)) {
      std::fprintf(stderr, "ERROR: %s\n", why.c_str());
      return kExitFailure;
    }
    print_orfs_summary(stderr, s.inputs[0], genome, options, result);
    if (result.kept.empty()) {
      std::fprintf(stderr, "ERROR: %s holds no ORF of at least %lld nt\n", s.inputs[0].c_str(),
                   static_cast<long long>(s.min_orf));
      return kExitFailure;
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
    const FeatureSink extract = [&builder](Feature& f, ReadError& error) {
      return builder.add(f, error);
    };
    if (int status = read_inputs(s, genome, extract, annotation_path); status != kExitOk) {
      return status;
    }
    builder.finish();
    print_annotation_summary(stderr, annotation_path, result, facts, s.verbose);
    if (result.cds_read == 0) {
      std::fprintf(stderr,
                   "ERROR: %s has no CDS features, so there is nothing to train on (--orfs "
                   "builds a training set from the bare sequence)\n",
                   annotation_path.c_str());
      return kExitFailure;
    }
    if (result.coding_kept == 0) {
      std::fprintf(stderr, "ERROR: none of the %lld CDS of %s is usable\n",
                   static_cast<long long>(result.cds_read), annotation_path.c_str());
      return kExitFailure;
    }
    report = annotation_report(facts, result);
    noncoding_kept = result.noncoding_kept;
  }
  if (noncoding_kept == 0) {
    std::fprintf(stderr, "WARNING: no non-coding stretch of at least %lld nt\n",
                 static_cast<long long>(s.min_noncoding));
  }
  return write_outputs(outputs, coding, noncoding, report);
}

// A whole decimal number of at least `min`. CLI11's own range checks would quote their upper
// bound, the largest double, in full.
cliapp::CommandLine::Check whole_number_at_least(std::int64_t min) {
  return [min](const std::string& text) -> std::string {
    std::int64_t n = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, n);
    if (ec == std::errc() && stop == end && n >= min) return "";
    return "must be a whole number of at least " + std::to_string(min) + ", not '" + text + "'";
  };
}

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
  cli.option("-o,--output", s.prefix, "PREFIX", "prefix of the output files (required)");
  cli.flag("--orfs", s.orfs, "build the training set from long ORFs of a bare genome");
  cli.option("-t,--table", s.table, "INT", "genetic code of CDS without /transl_table",
             [](const std::string& v) -> std::string {
               int code = 0;
               auto [stop, ec] = std::from_chars(v.data(), v.data() + v.size(), code);
               if (ec == std::errc() && stop == v.data() + v.size() &&
                   find_genetic_code(code) != nullptr) {
                 return "";
               }
               return "unknown genetic code " + v + " (known: 1-6, 9-14, 16, 21-25)";
             });
  cli.option("-m,--min-noncoding", s.min_noncoding, "INT", "shortest non-coding stretch kept (nt)",
             whole_number_at_least(1));
  cli.option("--min-orf", s.min_orf, "INT", "--orfs: shortest ORF kept (nt, start to stop codon)",
             whole_number_at_least(kMinCodingLength));
  cli.option("--max-overlap", s.max_overlap, "INT",
             "--orfs: bases a kept ORF may share with a longer one", whole_number_at_least(0));
  cli.option("--start-codons", s.starts, ',', "TEXT", "--orfs: codons that begin an ORF");
  cli.option("--report", s.report, "FILE", "also write the summary as JSON to this file");
  cli.flag("-v,--verbose", s.verbose, "name each skipped CDS and the reason");
  if (std::optional<int> status = cli.parse(argc, argv)) return *status;
  if (s.inputs.empty()) return cli.usage_error("no input file given");
  if (s.inputs.size() > 2) {
    return cli.usage_error(
        "too many input files: give an annotation, or a FASTA genome and its GFF3 annotation");
  }
  if (!cli.given("--output")) return cli.usage_error("no output prefix given (-o PREFIX)");
  if (s.prefix.empty()) return cli.usage_error("the output prefix is empty");
  if (s.prefix == "-") {
    return cli.usage_error(
        "-o - would send both training files to standard output: give a prefix (-o genome) or a "
        "folder (-o out/)");
  }
  s.prefix = cliapp::output_prefix(s.prefix, s.inputs[0]);
  if (s.orfs && s.inputs.size() != 1) return cli.usage_error("--orfs takes one genome");
  if (s.max_overlap >= s.min_orf) return cli.usage_error("--max-overlap must be below --min-orf");
  for (std::string& codon : s.starts) {
    for (char& c : codon) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return run(s);
}

}  // namespace
}  // namespace tallyprep

int main(int argc, char** argv) {
  return cliapp::run_program("tallyprep", argc, argv, tallyprep::main_with_args);
}
