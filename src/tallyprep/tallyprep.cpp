// tallyprep: from a genome and its annotation, or a bare genome, to the two training files of the
// trainer. Only this file ends the process; the modules return failures to it.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "annotation.h"
#include "extract.h"
#include "fasta.h"
#include "flatfile.h"
#include "gff3.h"
#include "input.h"
#include "location.h"
#include "orfs.h"
#include "output.h"

namespace tallyprep {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFatal = 1;
constexpr int kExitUnreadable = 2;  // an input could not be read to its end
constexpr const char* kVersion = "1.5c";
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
  if (e.line > 0) {
    std::fprintf(stderr, "ERROR: %s:%zu: %s\n", e.file.c_str(), e.line, e.message.c_str());
  } else {
    std::fprintf(stderr, "ERROR: %s: %s\n", e.file.c_str(), e.message.c_str());
  }
}

// An input that stopped part way is told apart from one that never opened or holds something
// wrong: only the first may read whole on another try.
int status_of(const ReadError& e) {
  return e.kind == ReadError::Kind::kRead ? kExitUnreadable : kExitFatal;
}

int read_failed(const ReadError& e) {
  print_error(e);
  return status_of(e);
}

// Reads the sequences of any input format, annotation dropped (the --orfs mode).
int read_genome(const std::string& path, InputFormat format, std::vector<SequenceRecord>& out) {
  ReadError error;
  Annotation annotation;
  bool ok = false;
  switch (format) {
    case InputFormat::kFasta:
      ok = read_fasta(path, out, error);
      return ok ? kExitOk : read_failed(error);
    case InputFormat::kGenBank:
    case InputFormat::kEmbl:
      ok = read_flat_file(path, format, annotation, error);
      break;
    case InputFormat::kGff3:
      ok = read_gff3(path, nullptr, annotation, error);
      break;
    default:
      std::fprintf(stderr, "ERROR: %s: not a FASTA, GenBank, EMBL or GFF3 file\n", path.c_str());
      return kExitFatal;
  }
  if (!ok) return read_failed(error);
  out = std::move(annotation.sequences);
  return kExitOk;
}

// Reads the annotated genome from one flat file or GFF3 file, or from a GFF3 file and a FASTA
// genome given in either order.
int read_annotation(const std::vector<std::string>& inputs, const std::vector<InputFormat>& formats,
                    Annotation& annotation, std::string& annotation_path) {
  ReadError error;
  if (inputs.size() == 1) {
    annotation_path = inputs[0];
    switch (formats[0]) {
      case InputFormat::kGenBank:
      case InputFormat::kEmbl:
        if (!read_flat_file(inputs[0], formats[0], annotation, error)) return read_failed(error);
        return kExitOk;
      case InputFormat::kGff3:
        if (!read_gff3(inputs[0], nullptr, annotation, error)) return read_failed(error);
        return kExitOk;
      case InputFormat::kFasta:
        std::fprintf(stderr,
                     "ERROR: %s is a FASTA file without annotation: give a GFF3 file with it, "
                     "or --orfs for a bare genome\n",
                     inputs[0].c_str());
        return kExitFatal;
      default:
        std::fprintf(stderr, "ERROR: %s: not a GenBank, EMBL or GFF3 file\n", inputs[0].c_str());
        return kExitFatal;
    }
  }
  std::size_t fasta = formats[0] == InputFormat::kFasta ? 0 : 1;
  std::size_t gff = 1 - fasta;
  if (formats[fasta] != InputFormat::kFasta || formats[gff] != InputFormat::kGff3) {
    std::fprintf(stderr, "ERROR: two inputs must be a FASTA genome and a GFF3 annotation\n");
    return kExitFatal;
  }
  annotation_path = inputs[gff];
  if (!read_gff3(inputs[gff], &inputs[fasta], annotation, error)) return read_failed(error);
  return kExitOk;
}

void print_noncoding(std::int64_t kept, std::int64_t too_short, std::int64_t min_length) {
  std::fprintf(stderr, "non-coding stretches: %lld kept, %lld shorter than %lld nt skipped\n",
               static_cast<long long>(kept), static_cast<long long>(too_short),
               static_cast<long long>(min_length));
}

int run(const Settings& s) {
  std::vector<InputFormat> formats;
  for (const std::string& path : s.inputs) {
    InputFormat format;
    ReadError error;
    if (!detect_format(path, format, error)) {
      std::fprintf(stderr, "ERROR: cannot %s %s: %s\n",
                   error.kind == ReadError::Kind::kOpen ? "open" : "read", path.c_str(),
                   error.message.c_str());
      return status_of(error);
    }
    if (format == InputFormat::kEmpty) {
      std::fprintf(stderr, "ERROR: %s is empty\n", path.c_str());
      return kExitFatal;
    }
    formats.push_back(format);
  }
  const std::string coding_path = s.prefix + ".coding.fa";
  const std::string noncoding_path = s.prefix + ".noncoding.fa";
  for (const std::string& out : {coding_path, noncoding_path, s.report}) {
    for (const std::string& in : s.inputs) {
      std::error_code ec;
      if (!out.empty() && std::filesystem::equivalent(out, in, ec)) {
        std::fprintf(stderr, "ERROR: %s would overwrite the input %s\n", out.c_str(), in.c_str());
        return kExitFatal;
      }
    }
  }
  // The report must not take the place of a training file: the later rename would replace it.
  if (!s.report.empty()) {
    std::error_code ec;
    const auto report = std::filesystem::weakly_canonical(s.report, ec);
    for (const std::string& out : {coding_path, noncoding_path}) {
      std::error_code out_ec;
      if (!ec && report == std::filesystem::weakly_canonical(out, out_ec) && !out_ec) {
        std::fprintf(stderr, "ERROR: the report %s would overwrite the training file %s\n",
                     s.report.c_str(), out.c_str());
        return kExitFatal;
      }
    }
  }

  nlohmann::json report;
  report["program"] = std::string("tallyprep ") + kVersion;
  report["inputs"] = s.inputs;
  report["genetic_code"] = s.table;
  std::vector<FastaEntry> coding;
  std::vector<FastaEntry> noncoding;

  if (s.orfs) {
    std::vector<SequenceRecord> genome;
    if (int status = read_genome(s.inputs[0], formats[0], genome); status != kExitOk) {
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
    if (!find_long_orfs(genome, options, result, why)) {
      std::fprintf(stderr, "ERROR: %s\n", why.c_str());
      return kExitFatal;
    }
    std::int64_t bases = 0;
    for (const SequenceRecord& r : genome) bases += static_cast<std::int64_t>(r.sequence.size());
    std::fprintf(stderr,
                 "%s: %zu sequences, %lld bases: %zu ORFs of at least %lld nt, %zu kept "
                 "(longest first, at most %lld bases shared)",
                 s.inputs[0].c_str(), genome.size(), static_cast<long long>(bases),
                 result.candidates.size(), static_cast<long long>(s.min_orf), result.kept.size(),
                 static_cast<long long>(s.max_overlap));
    if (result.refused > 0) {
      std::fprintf(stderr, ", %lld refused for a TAA or TAG read as sense",
                   static_cast<long long>(result.refused));
    }
    std::fprintf(stderr, "\n");
    print_noncoding(static_cast<std::int64_t>(result.noncoding.size()), result.noncoding_short,
                    s.min_noncoding);
    report["mode"] = "orfs";
    report["orfs"] = {{"min_length", s.min_orf},    {"max_overlap", s.max_overlap},
                      {"start_codons", s.starts},   {"found", result.candidates.size()},
                      {"kept", result.kept.size()}, {"refused", result.refused}};
    report["noncoding"] = {{"min_length", s.min_noncoding},
                           {"kept", result.noncoding.size()},
                           {"too_short", result.noncoding_short}};
    if (result.coding.empty()) {
      std::fprintf(stderr, "ERROR: %s holds no ORF of at least %lld nt\n", s.inputs[0].c_str(),
                   static_cast<long long>(s.min_orf));
      return kExitFatal;
    }
    coding = std::move(result.coding);
    noncoding = std::move(result.noncoding);
  } else {
    Annotation annotation;
    std::string annotation_path;
    if (int status = read_annotation(s.inputs, formats, annotation, annotation_path);
        status != kExitOk) {
      return status;
    }
    ExtractOptions options;
    options.table = s.table;
    options.min_noncoding = s.min_noncoding;
    ExtractResult result;
    ReadError error;
    if (!extract_training_set(annotation, options, annotation_path, result, error)) {
      print_error(error);
      return kExitFatal;
    }
    if (s.verbose) {
      for (const Skipped& k : result.skipped_features) {
        const Feature& f = annotation.features[k.feature];
        std::fprintf(stderr, "skipped CDS %s (%s line %zu): %s\n",
                     coding_header(f.name, f.seqid, format_location(f)).c_str(),
                     annotation_path.c_str(), f.line, skip_reason_text(k.reason));
      }
    }
    std::int64_t skipped = 0;
    for (std::int64_t n : result.skipped) skipped += n;
    std::fprintf(stderr, "%s: %lld CDS read, %zu kept, %lld skipped\n", annotation_path.c_str(),
                 static_cast<long long>(result.cds_read), result.coding.size(),
                 static_cast<long long>(skipped));
    nlohmann::json reasons = nlohmann::json::object();
    for (std::size_t r = 0; r < kSkipReasons; ++r) {
      auto reason = static_cast<SkipReason>(r);
      reasons[skip_reason_key(reason)] = result.skipped[r];
      if (result.skipped[r] > 0) {
        std::fprintf(stderr, "  %s: %lld\n", skip_reason_text(reason),
                     static_cast<long long>(result.skipped[r]));
      }
    }
    print_noncoding(static_cast<std::int64_t>(result.noncoding.size()), result.noncoding_short,
                    s.min_noncoding);
    report["mode"] = "annotation";
    report["cds"] = {
        {"read", result.cds_read}, {"kept", result.coding.size()}, {"skipped", reasons}};
    report["noncoding"] = {{"min_length", s.min_noncoding},
                           {"kept", result.noncoding.size()},
                           {"too_short", result.noncoding_short}};
    if (result.cds_read == 0) {
      std::fprintf(stderr,
                   "ERROR: %s has no CDS features, so there is nothing to train on (--orfs "
                   "builds a training set from the bare sequence)\n",
                   annotation_path.c_str());
      return kExitFatal;
    }
    if (result.coding.empty()) {
      std::fprintf(stderr, "ERROR: none of the %lld CDS of %s is usable\n",
                   static_cast<long long>(result.cds_read), annotation_path.c_str());
      return kExitFatal;
    }
    coding = std::move(result.coding);
    noncoding = std::move(result.noncoding);
  }
  if (noncoding.empty()) {
    std::fprintf(stderr, "WARNING: no non-coding stretch of at least %lld nt\n",
                 static_cast<long long>(s.min_noncoding));
  }
  report["outputs"] = {{"coding", coding_path}, {"noncoding", noncoding_path}};

  std::string coding_text = fasta_text(coding);
  std::string noncoding_text = fasta_text(noncoding);
  std::string report_text = report.dump(2) + "\n";
  std::vector<std::string> paths = {coding_path, noncoding_path};
  std::vector<const std::string*> texts = {&coding_text, &noncoding_text};
  if (!s.report.empty()) {
    paths.push_back(s.report);
    texts.push_back(&report_text);
  }
  std::string why;
  if (!write_files_atomically(paths, texts, why)) {
    std::fprintf(stderr, "ERROR: %s\n", why.c_str());
    return kExitFatal;
  }
  return kExitOk;
}

// A wrong command line: one line on what is wrong, then the short usage; the full help is one
// option away.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "ERROR: %s\n%sRun 'tallyprep --help' for all options.\n", what.c_str(),
               kUsage);
  return kExitFatal;
}

// The help opens with the forms of the command line that an error shows too, in place of
// CLI11's generic synopsis after the description.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    return std::string(kUsage) + "\n" + app->get_description() + "\n";
  }
  std::string make_usage(const CLI::App*, std::string) const override { return ""; }
};

// A whole decimal number of at least `min`. CLI11's own range checks would quote their upper
// bound, the largest double, in full.
CLI::Validator whole_number_at_least(std::int64_t min) {
  return CLI::Validator(
      [min](std::string& text) -> std::string {
        std::int64_t n = 0;
        const char* end = text.data() + text.size();
        auto [stop, ec] = std::from_chars(text.data(), end, n);
        if (ec == std::errc() && stop == end && n >= min) return "";
        return "must be a whole number of at least " + std::to_string(min) + ", not '" + text + "'";
      },
      "");
}

int main_with_args(int argc, char** argv) {
  Settings s;
  CLI::App app{
      "Writes the two training files of seqtally, PREFIX.coding.fa and PREFIX.noncoding.fa, from\n"
      "an annotated genome (GenBank, EMBL, GFF3 with a FASTA genome or a ##FASTA section) or from\n"
      "a bare genome (--orfs). Input may be gzip-compressed.",
      "tallyprep"};
  app.formatter(std::make_shared<UsageFormatter>());
  app.footer(
      "Example:\n  tallyprep genome.gbk.gz -o genome &&\n"
      "    seqtally -x --batch genome.coding.fa genome.noncoding.fa 5 genome.mat\n");
  app.set_version_flag("-V,--version", std::string("tallyprep ") + kVersion);
  app.add_option("files", s.inputs, "annotation file, or FASTA genome and GFF3 annotation")
      ->type_name("FILE");
  CLI::Option* output =
      app.add_option("-o,--output", s.prefix, "prefix of the output files (required)")
          ->type_name("PREFIX");
  app.add_flag("--orfs", s.orfs, "build the training set from long ORFs of a bare genome");
  app.add_option("-t,--table", s.table, "genetic code of CDS without /transl_table")
      ->capture_default_str()
      ->check([](const std::string& v) -> std::string {
        try {
          if (find_genetic_code(std::stoi(v)) != nullptr) return "";
        } catch (const std::exception&) {
        }
        return "unknown genetic code " + v + " (known: 1-6, 9-14, 16, 21-25)";
      });
  app.add_option("-m,--min-noncoding", s.min_noncoding, "shortest non-coding stretch kept (nt)")
      ->capture_default_str()
      ->check(whole_number_at_least(1));
  app.add_option("--min-orf", s.min_orf, "--orfs: shortest ORF kept (nt, start to stop codon)")
      ->capture_default_str()
      ->check(whole_number_at_least(kMinCodingLength));
  app.add_option("--max-overlap", s.max_overlap,
                 "--orfs: bases a kept ORF may share with a longer one")
      ->capture_default_str()
      ->check(whole_number_at_least(0));
  app.add_option("--start-codons", s.starts, "--orfs: codons that begin an ORF")
      ->delimiter(',')
      ->capture_default_str();
  app.add_option("--report", s.report, "also write the summary as JSON to this file")
      ->type_name("FILE");
  app.add_flag("-v,--verbose", s.verbose, "name each skipped CDS and the reason");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }
  if (s.inputs.empty()) return usage_error("no input file given");
  if (s.inputs.size() > 2) {
    return usage_error(
        "too many input files: give an annotation, or a FASTA genome and its GFF3 annotation");
  }
  if (output->count() == 0) return usage_error("no output prefix given (-o PREFIX)");
  if (s.prefix.empty()) return usage_error("the output prefix is empty");
  if (s.orfs && s.inputs.size() != 1) return usage_error("--orfs takes one genome");
  if (s.max_overlap >= s.min_orf) return usage_error("--max-overlap must be below --min-orf");
  for (std::string& codon : s.starts) {
    for (char& c : codon) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return run(s);
}

}  // namespace
}  // namespace tallyprep

int main(int argc, char** argv) { return tallyprep::main_with_args(argc, argv); }
