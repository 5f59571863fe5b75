// The run of tallyscan: the model, the outputs checked before any input is read, the
// annotation, then the genome a sequence at a time into the tracks, the picture and the verdict.
#include "run.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
#include "genome.h"
#include "region.h"
#include "scan.h"
#include "scoring.h"
#include "summary.h"
#include "tracks.h"
#include "verdict.h"

namespace tallyscan {
namespace {

using cliapp::error;
using cliapp::kExitOk;
using cliapp::kExitUnreadable;

// The name the tracks show: the model's own, else its file name without ".mat".
std::string model_label(const scoring::LoadedModel& loaded) {
  // A model with a null or empty name falls through to the file name.
  if (loaded.model && loaded.model->name && loaded.model->name.get()[0] != '\0') {
    return loaded.model->name.get();
  }
  // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole path is kept.
  std::string name = loaded.path.substr(loaded.path.rfind('/') + 1);
  // The size must exceed 4, so a file called just ".mat" keeps its name instead of leaving an
  // empty label.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mat") == 0)
    name.resize(name.size() - 4);
  return name;
}

// The files a run writes, checked before any input is read.
struct Outputs {
  explicit Outputs(std::vector<std::string> inputs) : set(std::move(inputs)) {}
  cliapp::Outputs set;
  // These pointers come from set.open() and stay null for outputs that were not asked for, so they
  // are followed only when have_tracks or a picture says so.
  std::array<cliapp::OutputFile*, kFrames> tracks{};
  cliapp::OutputFile* session = nullptr;  // the IGV session beside the tracks
  cliapp::OutputFile* plot = nullptr;
  bool have_tracks = false;
};

// Opens the outputs; false with the ERROR line printed.
bool open_outputs(const Options& options, Outputs& out) {
  if (!options.prefix.empty()) {
    const std::optional<std::string> prefix = out.set.prefix(options.prefix, options.genome, "-o");
    if (!prefix) return false;
    // Index f follows kFrameNames here and in the scores, so tracks[f] is the file of frame f all
    // the way to write_outputs().
    for (int f = 0; f < kFrames; ++f) {
      const std::string path =
          *prefix + "." + scoring::kFrameNames[f] + (options.bigwig ? ".bw" : ".bedgraph");
      out.tracks[static_cast<std::size_t>(f)] = out.set.open(path);
      if (out.tracks[static_cast<std::size_t>(f)] == nullptr) return false;
    }
    out.session = out.set.open(*prefix + ".igv.xml");
    if (out.session == nullptr) return false;
    // Set only once every track and the session have opened; run() creates the FrameTracks on the
    // strength of it.
    out.have_tracks = true;
  }
  if (!options.plot.empty()) {
    out.plot = out.set.open(options.plot);
    if (out.plot == nullptr) return false;
  }
  return true;
}

// What the picture of the region needs, gathered while its sequence goes by.
struct PlotSource {
  Region region;
  bool found = false;
  FramePlot plot;
};

// State shared by the steps of one run. It holds the options by reference, and its scanner holds
// the scorer by reference, so both must outlive it; run() declares the scorer first for that
// reason.
struct Run {
  Run(const Options& o, const Scorer& s, ScanSettings windows)
      : options(o), settings(windows), scanner(s, windows) {}
  const Options& options;
  ScanSettings settings;
  WindowScanner scanner;
  const nucleotides::GeneticCode* code = nullptr;
  std::optional<GeneSet> genes;
  // Indices rather than pointers, so they stay right when run() moves the gene set into `genes`
  // after filling this map.
  std::unordered_map<std::string, std::size_t> annotated;  // sequence name -> index in genes
  std::unique_ptr<FrameTracks> tracks;
  std::optional<PlotSource> picture;
  std::vector<GeneOutcome> outcomes;
  std::unordered_set<std::string> seen;  // sequence names of the genome
  std::string first_sequence;
  ScanSummary summary;
};

// Scans one sequence of the genome into everything the run asked for. Returns the exit status
// when the sequence does not fit the annotation, the region or the bigWig files.
std::optional<int> scan_one(Run& run, const std::string& name, std::string_view sequence) {
  const auto length = static_cast<std::int64_t>(sequence.size());
  const std::string& genome = run.options.genome;
  // Stays empty when there is no annotation or it does not know this sequence; the sequence is
  // still scanned for the tracks, the picture and the counts.
  std::span<const Gene> genes;
  if (run.genes) {
    if (auto at = run.annotated.find(name); at != run.annotated.end()) {
      const AnnotatedSequence& a = run.genes->sequences[at->second];
      // Gene positions mean nothing on a sequence of another length, so this is settled before
      // anything is tallied.
      if (a.length != length) {
        return error("sequence \"%s\" has %lld letters in \"%s\" but %lld in the annotation \"%s\"",
                     name.c_str(), static_cast<long long>(length), genome.c_str(),
                     static_cast<long long>(a.length), run.options.annotation.c_str());
      }
      genes = a.genes;
    }
  }
  if (run.tracks) {
    // Comes before the scan, whose sink adds this sequence's windows to the same tracks.
    if (std::string why; !run.tracks->begin_sequence(name, length, why)) {
      return error("%s", why.c_str());
    }
  }
  // Null for sequences other than the region's, which switches off the picture's part both here
  // and in the sink below.
  PlotSource* picture = run.picture && run.picture->region.name == name ? &*run.picture : nullptr;
  if (picture != nullptr) {
    Region& r = picture->region;
    const std::int64_t end = r.end.value_or(length);
    // r.start is 0-based and end exclusive: with 100 letters, START 101 becomes 100 and is
    // refused, while END 100 is the last letter and passes.
    if (r.start >= length || end > length) {
      return error("the region %s:%lld-%lld lies outside sequence \"%s\" (%lld letters)",
                   name.c_str(), static_cast<long long>(r.start + 1), static_cast<long long>(end),
                   name.c_str(), static_cast<long long>(length));
    }
    // An open end is now replaced by the sequence's length, which could not be known when the
    // region was parsed.
    r.end = end;
    picture->found = true;
    FramePlot& p = picture->plot;
    p.start = r.start;
    p.end = end;
    p.stops = stop_codons(sequence, r.start, end, *run.code);
    for (const Gene& g : genes) {
      // Both intervals are half-open, so a gene that merely touches the region is left out: for
      // [999, 2000), a gene [500, 999) is dropped and [500, 1000) kept.
      if (g.end > r.start && g.start < end) p.genes.push_back({g.start, g.end, g.frame, g.name});
    }
  }
  // One tally for each sequence, since gene positions are local to it; finish() passes its results
  // to the outcomes of the whole run.
  GeneTally tally(genes);
  ++run.summary.sequences;
  run.summary.letters += length;
  // Such a sequence gives no windows but is still counted among the sequences and letters.
  if (window_count(run.settings, length) == 0) ++run.summary.short_sequences;
  const tallyscan::WindowCounts counts =
      run.scanner.scan(sequence, [&](std::span<const WindowScores> windows) {
        // The span views the scanner's batch, which the next batch overwrites, so whatever is
        // needed later has to be taken during this call.
        if (run.tracks) run.tracks->add(windows);
        if (!genes.empty()) {
          for (const WindowScores& w : windows) tally.add(w);
        }
        if (picture != nullptr) {
          FramePlot& p = picture->plot;
          for (const WindowScores& w : windows) {
            // The test is on the shown interval, not the window. With window 120 and step 12 a
            // window is shown on start + 54 to start + 66, so for a region from 999 the window at
            // 924 (shown to 990) is skipped and the one at 936 (shown to 1002) is the first kept.
            if (w.shown_end <= p.start || w.shown_start >= p.end) continue;
            // Halved as a double, because start + end is odd when the window's length is.
            p.centres.push_back(static_cast<double>(w.start + w.end) / 2.0);
            const scoring::FrameScores scores = scoring::scores_of(w.totals);
            for (std::size_t f = 0; f < kFrames; ++f) {
              // A window with no letter scored gets NaN instead of being skipped, so each bits[f]
              // keeps one entry per centre.
              p.bits[f].push_back(scores.scored > 0 ? scores.bits[f]
                                                    : std::numeric_limits<double>::quiet_NaN());
            }
          }
        }
      });
  // Counts scored windows, not all that fit, so windows without a scored letter do not dilute the
  // share of positive ones.
  run.summary.windows += counts.scored;
  run.summary.positive += counts.positive;
  // Only after the scan, when every window of the sequence has been added to the tally.
  tally.finish(run.outcomes);
  return std::nullopt;
}

// Reads the genome a sequence at a time and scans each. Returns the exit status when it fails.
std::optional<int> scan_genome(Run& run) {
  const std::string& genome = run.options.genome;
  annotation::GenomeReader reader;
  annotation::ReadError e;
  if (!reader.open(genome, e, cliapp::report_notice)) return cliapp::report_input_error(e);
  annotation::SequenceRecord record;
  for (;;) {
    switch (reader.next(record, e)) {
      case annotation::GenomeReader::Status::kSequence:
        // Must precede the insert below, as an empty set is what marks the first record.
        if (run.seen.empty()) run.first_sequence = record.name;
        run.seen.insert(record.name);
        // The first sequence that does not fit ends the whole run, before any output is committed.
        if (auto status = scan_one(run, record.name, record.sequence)) return status;
        continue;
      case annotation::GenomeReader::Status::kEnd:
        return std::nullopt;
      case annotation::GenomeReader::Status::kError:
        return cliapp::report_input_error(e);
    }
  }
}

// The checks that need the whole genome: the region's and the annotation's sequences are in it,
// and some window fits.
std::optional<int> check_genome(const Run& run) {
  const std::string& genome = run.options.genome;
  // `found` is set only by scan_one(), so this check has a meaning only after the whole genome has
  // gone by.
  if (run.picture && !run.picture->found) {
    return error("--region names sequence \"%s\", which \"%s\" lacks",
                 run.picture->region.name.c_str(), genome.c_str());
  }
  if (run.genes) {
    std::size_t missing = 0;
    const std::string* first_missing = nullptr;
    for (const AnnotatedSequence& a : run.genes->sequences) {
      // An annotated sequence without genes may be absent from the genome, since nothing would be
      // compared on it.
      if (a.genes.empty() || run.seen.count(a.name) != 0) continue;
      // Points into run.genes, which does not change while the message is built.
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

// The session beside the tracks: their file names, and the genome when IGV can open it by its
// path (see the man page).
IgvSession session_of(const Run& run, const Outputs& outputs, const TrackLabel& label,
                      double limit) {
  namespace fs = std::filesystem;
  IgvSession s;
  for (std::size_t f = 0; f < kFrames; ++f) {
    // File names without directories, so the session refers to tracks lying beside it, whatever
    // prefix path was given.
    s.tracks[f] = fs::path(outputs.tracks[f]->path()).filename().string();
  }
  s.genome = igv_genome(run.options.genome, outputs.session->path());
  // The opening locus is set only along with a genome.
  if (s.genome && !run.first_sequence.empty()) s.locus = run.first_sequence;
  s.label = label;
  s.limit = limit;
  return s;
}

// Finishes the files: the tracks, their session and the picture, then puts them all in place
// together.
std::optional<int> write_outputs(Run& run, Outputs& outputs, const TrackLabel& label) {
  std::string why;
  if (run.tracks) {
    std::array<std::FILE*, kFrames> streams{};
    std::array<std::string, kFrames> paths;
    for (std::size_t f = 0; f < kFrames; ++f) {
      streams[f] = outputs.tracks[f]->stream(why);
      // Any early return in this function skips the commit() at its end.
      if (streams[f] == nullptr) return error("%s", why.c_str());
      paths[f] = outputs.tracks[f]->path();
    }
    if (!run.tracks->write(streams, paths, why)) return error("%s", why.c_str());
    std::FILE* out = outputs.session->stream(why);
    if (out == nullptr) return error("%s", why.c_str());
    // Built after the tracks are written, and takes the limit of its display from them.
    const std::string xml =
        igv_session_xml(session_of(run, outputs, label, run.tracks->view_limit()));
    // A short count is a failed write; the text goes out as one block of single bytes, so the
    // count compares directly with its size.
    if (std::fwrite(xml.data(), 1, xml.size(), out) != xml.size()) {
      return error("could not write \"%s\": %s", outputs.session->path().c_str(),
                   std::strerror(errno));
    }
  }
  if (run.picture) {
    std::FILE* out = outputs.plot->stream(why);
    if (out == nullptr) return error("%s", why.c_str());
    const PlotSource& p = *run.picture;
    // The format is dereferenced unchecked: a plot path whose format plot_format() does not know
    // must have been refused before run() is called.
    if (!plot_frames(out, *pictures::plot_format(run.options.plot), p.plot)) {
      // Drawing can fail without a system error, and errno 0 would then give a misleading text.
      return error("could not write \"%s\": %s", outputs.plot->path().c_str(),
                   errno != 0 ? std::strerror(errno) : "drawing failed");
    }
  }
  // Last on purpose: it is reached only when each file asked for has been written, so a failure
  // above does not put some of them in place without the others.
  if (!outputs.set.commit()) return cliapp::kExitFailure;
  return std::nullopt;
}

}  // namespace

// The order of steps matters: the cheap checks of model, window and outputs come before the long
// reading of the genome, and the summary is printed only once the files are in place.
int run(const Options& options) {
  const std::string& genome = options.genome;
  scoring::LoadedModel loaded;
  std::optional<Scorer> scorer;
  if (std::string why;
      !scoring::load_scorer(options.model, std::getenv("MATPATH"), loaded, scorer, why)) {
    return error("%s", why.c_str());
  }
  // A window shorter than a word holds none, so it would have no letter scored: with order 6, a
  // window of 5 is refused and 6 accepted.
  if (options.window < scorer->order()) {
    return error(
        "windows of %lld letters are shorter than a word of the model \"%s\" (order %d): give "
        "--window %d or more",
        static_cast<long long>(options.window), loaded.path.c_str(), scorer->order(),
        scorer->order());
  }

  std::vector<std::string> inputs = {loaded.path, genome};
  if (!options.annotation.empty()) inputs.push_back(options.annotation);
  Outputs outputs(inputs);
  if (!open_outputs(options, outputs)) return cliapp::kExitFailure;

  // The scanner inside keeps a reference to *scorer, so the scorer must not be reset or replaced
  // from here on.
  Run run(options, *scorer, {options.window, options.step});
  // scan_one() dereferences this for the stop codons of a picture, so options.table must be a
  // known code.
  run.code = nucleotides::find_genetic_code(options.table);
  run.summary.model = loaded.path;
  run.summary.order = loaded.order;
  run.summary.settings = run.settings;
  run.summary.genome = genome;
  if (!options.annotation.empty()) {
    // A GFF3 annotation without sequences of its own is checked against the genome's, which
    // must then be read twice.
    std::error_code ec;
    // Standard input cannot be read twice, nor can a pipe, so only a regular file is offered to
    // read_genes(). The error_code overload makes a failed lookup count as not regular instead of
    // throwing.
    const bool rereadable = genome != "-" && std::filesystem::is_regular_file(genome, ec);
    GeneSet set;
    std::string why;
    switch (read_genes(options.annotation, rereadable ? &genome : nullptr, set, why)) {
      case GeneReadStatus::kOk:
        break;
      case GeneReadStatus::kFailed:
        return error("%s", why.c_str());
      case GeneReadStatus::kUnreadable:
        // The message is the same kind as above, but the status returned is kExitUnreadable, not
        // the one error() gives.
        error("%s", why.c_str());
        return kExitUnreadable;
    }
    // emplace() keeps the first entry when a name occurs twice, so later sequences of that name
    // are not looked up.
    for (std::size_t i = 0; i < set.sequences.size(); ++i)
      run.annotated.emplace(set.sequences[i].name, i);
    if (set.genes() == 0) {
      return error("the annotation \"%s\" holds no CDS that can be compared (%zu CDS read)",
                   options.annotation.c_str(), set.cds);
    }
    // Moved last, after the map and the check above have used the set.
    run.genes = std::move(set);
  }
  const TrackLabel label{model_label(loaded), run.settings};
  if (outputs.have_tracks) {
    run.tracks = std::make_unique<FrameTracks>(
        options.bigwig ? TrackFormat::kBigWig : TrackFormat::kBedGraph, label);
    if (std::string why; !run.tracks->open(why)) return error("%s", why.c_str());
  }
  if (!options.plot.empty()) {
    std::string why;
    run.picture.emplace();
    // Dereferenced without a check, so options.region must already have passed parse_region()
    // whenever a plot is asked for.
    run.picture->region = *parse_region(options.region, why);
    run.picture->plot.title = options.region + " in " + genome;
    run.picture->plot.subtitle = "model " + loaded.path.substr(loaded.path.rfind('/') + 1) +
                                 " (order " + std::to_string(loaded.order) + "), windows of " +
                                 std::to_string(options.window) + " letters every " +
                                 std::to_string(options.step) + ", stop codons of genetic code " +
                                 std::to_string(options.table);
  }

  if (auto status = scan_genome(run)) return *status;
  // Runs before the files are finished, so a genome that does not match leaves them uncommitted.
  if (auto status = check_genome(run)) return *status;
  if (run.genes) {
    const GeneSet& g = *run.genes;
    // Summarized only now, since the outcomes are gathered from every sequence.
    run.summary.annotation = AnnotationSummary{
        options.annotation,     g.cds, g.genes(), g.pseudo, g.joined, g.bad_location,
        summarize(run.outcomes)};
  }
  if (auto status = write_outputs(run, outputs, label)) return *status;
  if (options.json) {
    cliapp::print_json(summary_json(run.summary));
  } else {
    std::fputs(summary_text(run.summary).c_str(), stdout);
  }
  return kExitOk;
}

}  // namespace tallyscan
