// tallyscan: a model at work along a genome. Windows of the genome scored in six frames become
// tracks for a genome browser, a picture of a region, and, against an annotation, the share of
// genes whose own frame the tracks pick. Only this file ends the process and decides exit
// statuses.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cliapp.h"
#include "cliapp_json.h"
#include "frame_plot.h"
#include "genes.h"
#include "genetic_code.h"
#include "model.h"
#include "region.h"
#include "scan.h"
#include "seqtally_core.h"
#include "summary.h"
#include "tracks.h"
#include "verdict.h"

namespace tallyscan {
namespace {

using cliapp::kExitFailure;
using cliapp::kExitOk;
using cliapp::kExitUnreadable;

// Turns a command line into one scan of a genome and decides what is written and which status is
// returned. run() settles what the arguments alone can tell; scan() then loads the model, opens
// the outputs and reads the annotation before the genome goes by record by record. A Run carries
// the state of that pass: scan_one() feeds the same windows to the tracks, the gene tally and the
// picture, and their results gather there. Checks that need the whole genome come next, and the
// output files are committed together only after them. Helpers report an error where they meet it
// and return a status; an empty optional, or -1 from open_outputs(), means go on.
constexpr char kUsage[] =
    "Usage: tallyscan [OPTIONS] MODEL GENOME.fa\n"
    "       tallyscan [OPTIONS] MODEL GENOME.fa -o PREFIX [--bigwig]\n"
    "       tallyscan [OPTIONS] MODEL GENOME.fa --plot FILE.png --region SEQ:START-END\n"
    "       tallyscan [OPTIONS] MODEL GENOME.fa --annotation ANNOTATION\n";

// Windows that show the frame of bacterial genes clearly: see the man page.
constexpr std::int64_t kDefaultWindow = 120;
// With 120 and 12, neighbouring windows share 108 letters, and the window at 0 is shown on its
// middle 12, [54, 66), since (120 - 12) / 2 = 54.
constexpr std::int64_t kDefaultStep = 12;

// An empty prefix, plot, region or annotation means it was not asked for, and scan() tests them
// that way.
struct Options {
  // The model at 0 and the genome at 1. run() makes sure there are exactly two before anything
  // indexes them.
  std::vector<std::string> files;
  std::string prefix;
  bool bigwig = false;
  std::int64_t window = kDefaultWindow;
  std::int64_t step = kDefaultStep;
  std::string plot;
  std::string region;
  std::string annotation;
  // Only the stop codons of the picture depend on it; the scores do not.
  int table = 11;
  bool json = false;
};

// Returns kExitFailure so that a caller can report and leave in one statement. Where another
// status is due, the caller ignores this result and returns its own.
int error(const char* fmt, auto... args) {
  std::fputs("ERROR: ", stderr);
  std::fprintf(stderr, fmt, args...);
  std::fputc('\n', stderr);
  return kExitFailure;
}

// The model and its scorer. The one place that loads a model, so that a change of the matrix
// library's loading calls stays here. Returns the exit status when the model cannot be scored.
std::optional<int> load_scorer(const std::string& name, tallyeval::LoadedModel& loaded,
                               std::optional<Scorer>& scorer) {
  matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
  loaded = tallyeval::load_model(name, pathlist.get());
  switch (loaded.status) {
    case tallyeval::LoadStatus::kNotFound:
      return error("matrix \"%s\" not found", name.c_str());
    case tallyeval::LoadStatus::kNotLoadable:
      if (!loaded.reason.empty()) return error("%s", loaded.reason.c_str());
      return error("\"%s\" is not a matrix file that can be loaded", loaded.path.c_str());
    case tallyeval::LoadStatus::kOrderTooHigh:
      return error("model \"%s\" has order %d; models of order 0 to %d can be scored",
                   loaded.path.c_str(), loaded.order, tallyeval::kMaxScoredOrder);
    case tallyeval::LoadStatus::kOk:
      break;
  }
  // Built in the caller's optional because WindowScanner keeps a reference to the scorer, which
  // therefore has to outlive this call.
  scorer.emplace(*loaded.model);
  // Window scores come from differences of running sums, and an infinity or NaN cannot be
  // subtracted out again, so such a model is refused before the scan.
  if (!scorer->finite()) {
    return error("model \"%s\" holds a probability that is not a finite number",
                 loaded.path.c_str());
  }
  return std::nullopt;
}

// The name the tracks show: the model's own, else its file name without ".mat".
std::string model_label(const tallyeval::LoadedModel& loaded) {
  if (loaded.model && loaded.model->name && loaded.model->name.get()[0] != '\0') {
    return loaded.model->name.get();
  }
  // Without a '/' rfind() gives npos, and npos + 1 wraps to 0, so the whole path is taken.
  // "models/lepto3.mat" ends as "lepto3".
  std::string name = loaded.path.substr(loaded.path.rfind('/') + 1);
  // The size must exceed 4, so a file named just ".mat" keeps its name instead of getting an empty
  // label.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mat") == 0)
    name.resize(name.size() - 4);
  return name;
}

// The first word of a FASTA header: what genome browsers and annotations call the sequence.
std::string sequence_name(const std::string& header) {
  const std::size_t from = header.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  // When no blank follows, the count is far too large and substr() cuts it at the end of the
  // header. " chr1 main" has from = 1 and a blank at 5, which gives "chr1". Stopping at '\r' keeps
  // Windows line ends out of the name.
  return header.substr(from, header.find_first_of(" \t\r", from) - from);
}

// The files a run writes, checked before any input is read.
struct Outputs {
  std::array<cliapp::OutputFile, kFrames> tracks;
  cliapp::OutputFile plot;
  bool have_tracks = false;
};

// Returns -1 when all is open, else the exit status, so callers test for >= 0. The ids of the
// inputs are gathered first because each output is compared with them as it is opened.
int open_outputs(const Options& options, const std::vector<std::string>& inputs, Outputs& out) {
  std::vector<cliapp::FileId> ids;
  for (const std::string& input : inputs) {
    if (std::optional<cliapp::FileId> id = cliapp::file_id(input)) ids.push_back(*id);
  }
  std::string why;
  // A clash with an input is told apart from other failures, whose reason is in `why`.
  auto open = [&](cliapp::OutputFile& file, const std::string& path) {
    if (file.open(path, ids, why)) return -1;
    if (file.clashing_input())
      return error("output \"%s\" is one of the input files", path.c_str());
    return error("%s", why.c_str());
  };
  if (!options.prefix.empty()) {
    const std::string prefix = cliapp::output_prefix(options.prefix, options.files[1]);
    for (int f = 0; f < kFrames; ++f) {
      // A resolved prefix "lepto" gives "lepto.d0.bedgraph" first, or "lepto.d0.bw" with --bigwig.
      // The index f is the genome frame, the same one that later picks the stream and the sums.
      const std::string path =
          prefix + "." + tallyeval::kFrameNames[f] + (options.bigwig ? ".bw" : ".bedgraph");
      if (int status = open(out.tracks[static_cast<std::size_t>(f)], path); status >= 0) {
        return status;
      }
    }
    out.have_tracks = true;
  }
  if (!options.plot.empty()) {
    if (int status = open(out.plot, options.plot); status >= 0) return status;
    // out.tracks has its six elements even when no prefix was given; have_tracks keeps those
    // unopened ones out of the comparison.
    for (const cliapp::OutputFile& track : out.tracks) {
      if (out.have_tracks && track.same_target(out.plot)) {
        return error("--plot names one of the track files, \"%s\"", options.plot.c_str());
      }
    }
  }
  return -1;
}

// What the picture of the region needs, gathered while its sequence goes by.
struct PlotSource {
  // Its end may be absent until scan_one() meets the sequence and fills in the length.
  Region region;
  // Still false after the whole genome when no sequence bears the region's name, which
  // check_genome() reports.
  bool found = false;
  FramePlot plot;
};

// The state of one pass over the genome. It refers to the options, and its scanner to the scorer,
// without owning them, so both must outlive it; scan() declares the scorer before the Run. Which
// of the optional members are set decides what scan_one() does.
struct Run {
  Run(const Options& o, const Scorer& s, ScanSettings windows)
      : options(o), settings(windows), scanner(s, windows) {}
  const Options& options;
  ScanSettings settings;
  WindowScanner scanner;
  // Set by scan() before any sequence is read. It is dereferenced for the picture, and run() has
  // already refused a table that has no code.
  const tallyprep::GeneticCode* code = nullptr;
  std::optional<GeneSet> genes;
  std::unordered_map<std::string, std::size_t> annotated;  // sequence name -> index in genes
  // At most one of bedgraph and bigwig is set, and neither without an output prefix.
  std::unique_ptr<BedGraphTracks> bedgraph;
  std::unique_ptr<BigWigTracks> bigwig;
  std::optional<PlotSource> picture;
  std::vector<GeneOutcome> outcomes;
  // Serves twice: to refuse a repeated name while reading, and to find annotated sequences the
  // genome lacks afterwards.
  std::unordered_set<std::string> seen;  // sequence names of the genome
  ScanSummary summary;
};

// Scans one sequence of the genome into everything the run asked for. Returns the exit status
// when the sequence does not fit the annotation, the region or the bigWig files.
std::optional<int> scan_one(Run& run, const std::string& name, std::string_view sequence) {
  const auto length = static_cast<std::int64_t>(sequence.size());
  const std::string& genome = run.options.files[1];
  // Stays empty without an annotation or when this sequence is not in it. Otherwise it views the
  // genes held in run.genes, which must not change while the sequence is scanned.
  std::span<const Gene> genes;
  if (run.genes) {
    if (auto at = run.annotated.find(name); at != run.annotated.end()) {
      const AnnotatedSequence& a = run.genes->sequences[at->second];
      // Gene positions mean something only on the same sequence, so a different length stops the
      // run before any gene is compared.
      if (a.length != length) {
        return error("sequence \"%s\" has %lld letters in \"%s\" but %lld in the annotation \"%s\"",
                     name.c_str(), static_cast<long long>(length), genome.c_str(),
                     static_cast<long long>(a.length), run.options.annotation.c_str());
      }
      genes = a.genes;
    }
  }
  // The sequence is announced once, ahead of its windows, because the add() of the bigWig tracks
  // is given no name. The bedGraph tracks get the name with every batch.
  if (run.bigwig) {
    if (std::string why; !run.bigwig->begin_sequence(name, length, why)) {
      return error("%s", why.c_str());
    }
  }
  // Null for every sequence but the one the region names; the steps for the picture below test it.
  PlotSource* picture = run.picture && run.picture->region.name == name ? &*run.picture : nullptr;
  if (picture != nullptr) {
    Region& r = picture->region;
    const std::int64_t end = r.end.value_or(length);
    // The start is 0-based, so start == length is already outside: on 1000 letters, position 1001
    // is start 1000 and is refused, while an END of 1000 passes. The message adds 1 to the start
    // only, as a 0-based end past the last letter equals the 1-based last position.
    if (r.start >= length || end > length) {
      return error("the region %s:%lld-%lld lies outside sequence \"%s\" (%lld letters)",
                   name.c_str(), static_cast<long long>(r.start + 1), static_cast<long long>(end),
                   name.c_str(), static_cast<long long>(length));
    }
    r.end = end;
    picture->found = true;
    FramePlot& p = picture->plot;
    p.start = r.start;
    p.end = end;
    p.stops = stop_codons(sequence, r.start, end, *run.code);
    for (const Gene& g : genes) {
      // Half-open intervals overlap when each starts before the other ends. For the region [100,
      // 200), a gene at [50, 101) is kept with its full extent and one at [200, 300) is not.
      if (g.end > r.start && g.start < end) p.genes.push_back({g.start, g.end, g.frame, g.name});
    }
  }
  // One tally for each sequence, as window positions begin again at 0 with the next one.
  GeneTally tally(genes);
  ++run.summary.sequences;
  run.summary.letters += length;
  // The same count the scanner uses: with a window of 120, a sequence of 119 letters is short and
  // one of 120 has a single window.
  if (window_count(run.settings, length) == 0) ++run.summary.short_sequences;
  const tallyscan::WindowCounts counts =
      run.scanner.scan(sequence, [&](std::span<const WindowScores> windows) {
        // The span views the scanner's own batch, which is overwritten after this function
        // returns, so each consumer has to take what it needs now.
        if (run.bedgraph) run.bedgraph->add(name, windows);
        if (run.bigwig) run.bigwig->add(windows);
        if (!genes.empty()) {
          for (const WindowScores& w : windows) tally.add(w);
        }
        if (picture != nullptr) {
          FramePlot& p = picture->plot;
          for (const WindowScores& w : windows) {
            // Chosen by the shown interval, not the whole window. With windows of 120 every 12,
            // the window at 0 is shown on [54, 66) and is left out of a region that starts at 66.
            if (w.shown_end <= p.start || w.shown_start >= p.end) continue;
            // Halved as a double so that an odd width keeps its half: [0, 121) is centred on 60.5.
            p.centres.push_back(static_cast<double>(w.start + w.end) / 2.0);
            const tallyeval::FrameScores scores = tallyeval::scores_of(w.totals);
            for (std::size_t f = 0; f < kFrames; ++f) {
              // A window without a scored letter still gets an entry, which keeps bits[f] as long
              // as centres. NaN marks it as having no value, where 0 would pass for a score.
              p.bits[f].push_back(scores.scored > 0 ? scores.bits[f]
                                                    : std::numeric_limits<double>::quiet_NaN());
            }
          }
        }
      });
  // Counts windows with a scored letter, so it can be lower than the number handed to the
  // consumers above.
  run.summary.windows += counts.scored;
  run.summary.positive += counts.positive;
  tally.finish(run.outcomes);
  return std::nullopt;
}

// Reads the genome and scans each of its sequences. Returns the exit status when it fails.
std::optional<int> scan_genome(Run& run) {
  const std::string& genome = run.options.files[1];
  cliapp::InputFile input;
  if (std::string why; !input.open(genome, why)) {
    return error("couldn't open \"%s\": %s", genome.c_str(), why.c_str());
  }
  seqtally::FastaReader reader;
  // Asked before release() gives the stream away; standard input is passed on as not owned by the
  // reader.
  const bool owned = !input.is_stdin();
  if (!reader.set_fasta_stream(input.release(), owned)) {
    return error("couldn't open \"%s\"", genome.c_str());
  }
  seqtally::FastaRecord record;
  bool first = true;
  std::size_t number = 0;
  while (reader.fetch_fasta(record)) {
    // Counts records without a sequence too, so the number in a message is the record's place in
    // the file.
    ++number;
    // Looked at once, when the first record has arrived and before it is scanned, so a file of
    // another kind is refused before it yields any windows.
    if (first) {
      first = false;
      const cliapp::InputLooks looks = cliapp::classify_input(reader.head());
      if (looks != cliapp::InputLooks::kNucleotideFasta) {
        return error("\"%s\" is not a nucleotide FASTA genome: it looks like %s", genome.c_str(),
                     cliapp::input_looks_name(looks));
      }
    }
    if (!record.sequence.present()) {
      if (!record.header.empty()) {
        std::fprintf(stderr, "WARNING: %s: record %zu \"%s\" holds no sequence; left out\n",
                     genome.c_str(), number, sequence_name(record.header).c_str());
      }
      continue;
    }
    const std::string name = sequence_name(record.header);
    if (name.empty()) {
      return error("record %zu of \"%s\" has no name: its header holds no word", number,
                   genome.c_str());
    }
    // The name ties a sequence to its genes, its region and its track rows, so it must be unique.
    // Headers "chr1 a" and "chr1 b" both give "chr1", and the second is refused.
    if (!run.seen.insert(name).second) {
      return error("two sequences of \"%s\" are named \"%s\"", genome.c_str(), name.c_str());
    }
    if (auto status = scan_one(run, name, record.sequence.view())) return status;
  }
  // The loop ends both at the end of the input and on a failure; only failure() tells them apart.
  // Without this test a truncated genome would pass for a complete one.
  switch (reader.failure()) {
    case seqtally::ReaderFailure::kNone:
      break;
    case seqtally::ReaderFailure::kNoMemory:
      error("could not read \"%s\": out of memory", genome.c_str());
      return kExitUnreadable;
    case seqtally::ReaderFailure::kCorrupt:
      error("could not read \"%s\": compressed input is corrupt or truncated: %s", genome.c_str(),
            reader.failure_detail());
      return kExitUnreadable;
    case seqtally::ReaderFailure::kRead:
      error("could not read \"%s\": read error", genome.c_str());
      return kExitUnreadable;
  }
  // No record came, so the look at the input inside the loop never ran. Doing it here names the
  // kind of file instead of only saying that it holds no sequence.
  if (first) {
    const cliapp::InputLooks looks = cliapp::classify_input(reader.head());
    if (looks != cliapp::InputLooks::kNucleotideFasta) {
      return error("\"%s\" is not a nucleotide FASTA genome: it looks like %s", genome.c_str(),
                   cliapp::input_looks_name(looks));
    }
  }
  if (run.summary.letters == 0) return error("\"%s\" holds no sequence", genome.c_str());
  return std::nullopt;
}

// The checks that need the whole genome: the region's and the annotation's sequences are in it,
// and some window fits.
std::optional<int> check_genome(const Run& run) {
  const std::string& genome = run.options.files[1];
  if (run.picture && !run.picture->found) {
    return error("--region names sequence \"%s\", which \"%s\" lacks",
                 run.picture->region.name.c_str(), genome.c_str());
  }
  if (run.genes) {
    std::size_t missing = 0;
    const std::string* first_missing = nullptr;
    for (const AnnotatedSequence& a : run.genes->sequences) {
      // An annotated sequence without genes has nothing to compare, so the genome may lack it.
      if (a.genes.empty() || run.seen.count(a.name) != 0) continue;
      if (missing++ == 0) first_missing = &a.name;
    }
    if (missing > 0) {
      return error(
          "%zu annotated sequences of \"%s\" are not in \"%s\", \"%s\" the first: the "
          "annotation must describe this genome, with the same sequence names",
          missing, run.options.annotation.c_str(), genome.c_str(), first_missing->c_str());
    }
  }
  if (run.summary.windows == 0) {
    return error("no window of %lld letters fits in a sequence of \"%s\" (see --window)",
                 static_cast<long long>(run.settings.window), genome.c_str());
  }
  return std::nullopt;
}

// Finishes the files: the bedGraph buffers, the bigWig files and the picture, then puts them all
// in place together.
std::optional<int> write_outputs(Run& run, Outputs& outputs) {
  std::string why;
  // Stay null without tracks. The bigWig writer exists only when have_tracks is true, so it gets
  // them filled in.
  std::array<std::FILE*, kFrames> streams{};
  std::vector<cliapp::OutputFile*> all;
  if (outputs.have_tracks) {
    for (std::size_t f = 0; f < kFrames; ++f) {
      streams[f] = outputs.tracks[f].stream(why);
      if (streams[f] == nullptr) return error("%s", why.c_str());
      all.push_back(&outputs.tracks[f]);
    }
  }
  // Must come before the commit, or rows still in the buffers would be missing from the files.
  if (run.bedgraph && !run.bedgraph->flush()) {
    return error("could not write the tracks \"%s\": %s", outputs.tracks[0].path().c_str(),
                 std::strerror(errno));
  }
  if (run.bigwig && !run.bigwig->write(streams, why)) return error("%s", why.c_str());
  if (run.picture) {
    std::FILE* out = outputs.plot.stream(why);
    if (out == nullptr) return error("%s", why.c_str());
    const PlotSource& p = *run.picture;
    // The format can be dereferenced because run() has refused a picture name without one.
    if (!plot_frames(out, *tallyeval::plot_format(run.options.plot), p.plot)) {
      return error("could not write \"%s\": %s", outputs.plot.path().c_str(),
                   errno != 0 ? std::strerror(errno) : "drawing failed");
    }
    all.push_back(&outputs.plot);
  }
  // One call for tracks and picture alike, after all of them are written: each return above leaves
  // before anything is committed. The list is empty when the run only prints its summary.
  if (!all.empty() && !cliapp::OutputFile::commit_all(all, why)) return error("%s", why.c_str());
  return std::nullopt;
}

int scan(const Options& options) {
  const std::string& genome = options.files[1];
  tallyeval::LoadedModel loaded;
  std::optional<Scorer> scorer;
  if (auto status = load_scorer(options.files[0], loaded, scorer)) return *status;

  // loaded.path rather than the name typed, since that is the file the model was read from and the
  // one an output must not overwrite.
  std::vector<std::string> inputs = {loaded.path, genome};
  if (!options.annotation.empty()) inputs.push_back(options.annotation);
  Outputs outputs;
  if (int status = open_outputs(options, inputs, outputs); status >= 0) return status;

  Run run(options, *scorer, {options.window, options.step});
  run.code = tallyprep::find_genetic_code(options.table);
  run.summary.model = loaded.path;
  run.summary.order = loaded.order;
  run.summary.settings = run.settings;
  run.summary.genome = genome;
  if (!options.annotation.empty()) {
    // A GFF3 annotation without sequences of its own is checked against the genome's, which
    // must then be read twice.
    std::error_code ec;
    // Standard input and pipes can be read only once, so the genome is offered for a second
    // reading only when it is a regular file. With the error code overload, a failed lookup gives
    // false instead of throwing.
    const bool rereadable = genome != "-" && std::filesystem::is_regular_file(genome, ec);
    GeneSet set;
    std::string why;
    switch (read_genes(options.annotation, rereadable ? &genome : nullptr, set, why)) {
      case GeneReadStatus::kOk:
        break;
      case GeneReadStatus::kFailed:
        return error("%s", why.c_str());
      case GeneReadStatus::kUnreadable:
        error("%s", why.c_str());
        return kExitUnreadable;
    }
    // Has to run before `set` is moved into the Run. The indexes stay right after the move, and
    // emplace() keeps the first of two equal names.
    for (std::size_t i = 0; i < set.sequences.size(); ++i)
      run.annotated.emplace(set.sequences[i].name, i);
    if (set.genes() == 0) {
      return error("the annotation \"%s\" holds no CDS that can be compared (%zu CDS read)",
                   options.annotation.c_str(), set.cds);
    }
    run.genes = std::move(set);
  }
  // bedGraph rows are written as windows arrive, so those streams are needed now. The bigWig
  // tracks get theirs in write_outputs(), after the scan.
  if (outputs.have_tracks) {
    const TrackLabel label{model_label(loaded), run.settings};
    if (options.bigwig) {
      run.bigwig = std::make_unique<BigWigTracks>(options.step);
      if (std::string why; !run.bigwig->open(why)) return error("%s", why.c_str());
    } else {
      std::array<std::FILE*, kFrames> streams{};
      for (std::size_t f = 0; f < kFrames; ++f) {
        std::string why;
        streams[f] = outputs.tracks[f].stream(why);
        if (streams[f] == nullptr) return error("%s", why.c_str());
      }
      run.bedgraph = std::make_unique<BedGraphTracks>(streams, label);
    }
  }
  if (!options.plot.empty()) {
    std::string why;
    run.picture.emplace();
    // run() has parsed the same text with success, so the result can be dereferenced.
    run.picture->region = *parse_region(options.region, why);
    run.picture->plot.title = options.region + " in " + genome;
    run.picture->plot.subtitle = "model " + loaded.path.substr(loaded.path.rfind('/') + 1) +
                                 " (order " + std::to_string(loaded.order) + "), windows of " +
                                 std::to_string(options.window) + " letters every " +
                                 std::to_string(options.step) + ", stop codons of genetic code " +
                                 std::to_string(options.table);
  }

  if (auto status = scan_genome(run)) return *status;
  if (auto status = check_genome(run)) return *status;
  if (run.genes) {
    const GeneSet& g = *run.genes;
    // The values follow the member order of AnnotationSummary. The five counts share one type, so
    // a change of order there would swap them without a compiler error.
    run.summary.annotation = AnnotationSummary{
        options.annotation,     g.cds, g.genes(), g.pseudo, g.joined, g.bad_location,
        summarize(run.outcomes)};
  }
  // The summary is printed after this, so that a run whose files could not be put in place prints
  // none.
  if (auto status = write_outputs(run, outputs)) return *status;
  if (options.json) {
    std::printf("%s\n", cliapp::json_text(summary_json(run.summary), 2).c_str());
  } else {
    std::fputs(summary_text(run.summary).c_str(), stdout);
  }
  return kExitOk;
}

// The check returns an empty string to accept a value and the complaint to refuse it.
cliapp::CommandLine::Check at_least_one() {
  return [](const std::string& text) -> std::string {
    std::int64_t n = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, n);
    // from_chars() stops at the first character that is no digit, so stop == end refuses "12x" and
    // an empty text fails through ec, as does a number too large for 64 bits.
    if (ec == std::errc() && stop == end && n >= 1 && n <= (std::int64_t{1} << 31)) return "";
    return "must be a whole number from 1 to 2147483648, not '" + text + "'";
  };
}

// Makes the checks that need no input file. scan() relies on them without testing again: two
// files, a known genetic code, a region that parses and a picture name with a format.
int run(int argc, char** argv) {
  cliapp::CommandLine cli(
      "tallyscan", kUsage,
      "Scores windows along a genome in six frames with a transition-matrix model: each window's\n"
      "log-likelihood ratio of coding DNA in a frame against non-coding DNA, in bits per\n"
      "nucleotide, as tallyeval scores a record. Writes the six frames as bedGraph or bigWig\n"
      "tracks (-o), draws a region (--plot), and with --annotation tells how often the highest\n"
      "track over an annotated gene is the gene's own frame. GENOME is FASTA, plain or gzip; -\n"
      "is standard input.");
  cli.footer(
      "Example:\n"
      "  tallyscan lepto3.mat lepto.fa -o tracks/lepto --annotation lepto.gbk.gz\n"
      "  tallyscan lepto3.mat lepto.fa --plot frames.png --region NZ_AHMY02000010.1:20001-32000");
  Options options;
  cli.positionals(options.files, "FILE", "MODEL and GENOME.fa");
  cli.option("-o,--output", options.prefix, "PREFIX",
             "write the six tracks to PREFIX.d0.bedgraph ... PREFIX.c2.bedgraph");
  cli.flag("--bigwig", options.bigwig, "write the tracks as bigWig, PREFIX.d0.bw ... PREFIX.c2.bw");
  cli.option("-w,--window", options.window, "N", "letters of a window", at_least_one());
  cli.option("-s,--step", options.step, "N", "letters from one window to the next", at_least_one());
  cli.option("-p,--plot", options.plot, "FILE", "draw the frame plot of --region (.svg or .png)");
  cli.option("-r,--region", options.region, "SEQ:START-END",
             "the region to draw, 1-based, END included");
  cli.option("-a,--annotation", options.annotation, "FILE",
             "GenBank, EMBL or GFF3 of the genome: compare the tracks with its genes");
  cli.option("-t,--table", options.table, "N", "genetic code of the stop codons drawn");
  cli.flag("-j,--json", options.json, "print the summary as one JSON object");
  if (std::optional<int> status = cli.parse(argc, argv)) return *status;
  if (options.files.size() != 2) return cli.usage_error("a model and a genome are needed");
  // An empty prefix also means that -o was not given, so only given() can tell -o "" from no
  // option at all.
  if (cli.given("--output") && options.prefix.empty()) {
    return cli.usage_error("the output prefix is empty");
  }
  if (options.prefix == "-") {
    return cli.usage_error("-o - would send six tracks to standard output: give a prefix");
  }
  if (options.bigwig && options.prefix.empty()) {
    return cli.usage_error("--bigwig writes the tracks named by -o PREFIX");
  }
  // True when exactly one of the two is empty; both or neither is accepted.
  if (options.plot.empty() != options.region.empty()) {
    return cli.usage_error("--plot draws the region given by --region: give both");
  }
  if (!options.plot.empty() && !tallyeval::plot_format(options.plot)) {
    return error("the picture \"%s\" must be named .svg or .png", options.plot.c_str());
  }
  if (!options.region.empty()) {
    // Parsed here only to report a bad region before the model is loaded; scan() parses it again
    // for its value.
    if (std::string why; !parse_region(options.region, why)) {
      return error("--region \"%s\": %s", options.region.c_str(), why.c_str());
    }
  }
  if (tallyprep::find_genetic_code(options.table) == nullptr) {
    return error("--table %d is not a genetic code known here", options.table);
  }
  if (options.annotation == "-") {
    return error(
        "the annotation is read by name, and standard input holds the genome or "
        "nothing: give a file");
  }
  return scan(options);
}

}  // namespace
}  // namespace tallyscan

int main(int argc, char** argv) {
  return cliapp::run_program("tallyscan", argc, argv, tallyscan::run);
}
