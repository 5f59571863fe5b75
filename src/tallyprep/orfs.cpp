// Long ORFs: a scan per strand and frame, then a greedy choice from the longest down.
#include "orfs.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

#include "location.h"

namespace tallyprep {
namespace {

// Scans one strand of `s` (already on that strand) in each frame; ORFs go to `out` in strand
// coordinates, those of frame 0 first, then frames 1 and 2, each by position. One pass over the
// bases: a codon index rolls along, and each codon is judged in its own frame.
void scan_strand(const std::string& s, const GeneticCode& code, const std::array<bool, 64>& start,
                 std::int64_t min_length, std::vector<std::pair<std::int64_t, std::int64_t>>& out) {
  struct Frame {
    bool after_stop = false;      // an in-frame stop was seen and no unreadable codon since
    std::int64_t orf_start = -1;  // first start codon after that stop, -1 when none yet
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
  };
  Frame frames[3];
  const auto n = static_cast<std::int64_t>(s.size());
  int codon = 0;     // index of the three bases ending at i, when `readable` is 3
  int readable = 0;  // bases of A, C, G, T in a row ending at i, at most 3
  int frame = 0;     // after the step at i: the frame of the codon ending there, (i - 2) mod 3
  for (std::int64_t i = 0; i < n; ++i) {
    const int base = kCodonBase[static_cast<unsigned char>(s[i])];
    if (base < 0) {
      readable = 0;
    } else {
      codon = (codon << 2 | base) & 63;
      readable += readable < 3;
    }
    frame = frame == 2 ? 0 : frame + 1;
    if (i < 2) continue;
    Frame& f = frames[frame];
    if (readable < 3) {
      f.after_stop = false;
      f.orf_start = -1;
    } else if (code.stop[codon]) {
      if (f.orf_start >= 0 && i + 1 - f.orf_start >= min_length) {
        f.found.emplace_back(f.orf_start, i + 1);
      }
      f.after_stop = true;
      f.orf_start = -1;
    } else if (f.after_stop && f.orf_start < 0 && start[codon]) {
      f.orf_start = i - 2;
    }
  }
  for (const Frame& f : frames) out.insert(out.end(), f.found.begin(), f.found.end());
}

}  // namespace

bool find_long_orfs(const std::vector<SequenceRecord>& genome, const OrfOptions& options,
                    OrfResult& result, std::string& error) {
  const RecordSink sink = collecting_sink(result.coding, result.noncoding);
  return find_long_orfs(genome, options, sink, result, error);
}

bool find_long_orfs(const std::vector<SequenceRecord>& genome, const OrfOptions& options,
                    const RecordSink& sink, OrfResult& result, std::string& error) {
  const GeneticCode* code = find_genetic_code(options.table);
  if (code == nullptr) {
    error = "genetic code " + std::to_string(options.table) + " is not known";
    return false;
  }
  if (options.max_overlap < 0 || options.max_overlap >= options.min_length) {
    error = "the overlap allowed must be below the shortest ORF";
    return false;
  }
  std::array<bool, 64> start{};
  for (const std::string& codon : options.starts) {
    int c = codon.size() == 3 ? codon_index(codon) : -1;
    if (c < 0) {
      error = "\"" + codon + "\" is not a codon";
      return false;
    }
    if (code->stop[static_cast<std::size_t>(c)]) {
      error = "\"" + codon + "\" is a stop codon of genetic code " + std::to_string(code->number) +
              ", not a start";
      return false;
    }
    start[static_cast<std::size_t>(c)] = true;
  }

  for (std::size_t si = 0; si < genome.size(); ++si) {
    const std::string& direct = genome[si].sequence;
    const auto n = static_cast<std::int64_t>(direct.size());
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    scan_strand(direct, *code, start, options.min_length, found);
    for (auto [b, e] : found) result.candidates.push_back({si, b, e, false});
    std::string reverse = direct;
    reverse_complement(reverse);
    found.clear();
    scan_strand(reverse, *code, start, options.min_length, found);
    for (auto [b, e] : found) result.candidates.push_back({si, n - e, n - b, true});
  }

  // Longest first; among equals the earlier in the genome, so that the choice is reproducible.
  std::vector<Orf> order = result.candidates;
  std::stable_sort(order.begin(), order.end(),
                   [](const Orf& a, const Orf& b) { return a.length() > b.length(); });
  // Kept ORFs per sequence by start. Each is longer than the overlap it may share, so none lies
  // inside another, their ends rise with their starts, and only the neighbours by start of a new
  // ORF can share more than the allowed overlap with it.
  struct Placed {
    std::int64_t end;
    bool reverse;
  };
  std::vector<std::map<std::int64_t, Placed>> kept(genome.size());
  for (const Orf& o : order) {
    auto& placed = kept[o.sequence];
    auto next = placed.lower_bound(o.start);
    bool fits = true;
    if (next != placed.end() && o.end - next->first > options.max_overlap) fits = false;
    if (fits && next != placed.begin()) {
      auto prev = std::prev(next);
      if (prev->second.end - o.start > options.max_overlap) fits = false;
    }
    if (fits) placed.emplace(o.start, Placed{o.end, o.reverse});
  }
  for (const Orf& o : result.candidates) {
    auto it = kept[o.sequence].find(o.start);
    if (it != kept[o.sequence].end() && it->second.end == o.end &&
        it->second.reverse == o.reverse) {
      result.kept.push_back(o);
    }
  }
  std::sort(result.kept.begin(), result.kept.end(), [](const Orf& a, const Orf& b) {
    return a.sequence != b.sequence ? a.sequence < b.sequence : a.start < b.start;
  });

  std::size_t number = 0;
  std::vector<Orf> screened;
  for (const Orf& o : result.kept) {
    const SequenceRecord& record = genome[o.sequence];
    std::string coding = record.sequence.substr(o.start, o.length());
    if (o.reverse) reverse_complement(coding);
    // Under codes that read TAA or TAG as sense an ORF may hold one, and the trainer refuses it.
    // The start codons are the caller's choice, not necessarily the code's.
    SkipReason reason = screen_coding(coding, *code);
    if (reason != SkipReason::kCount && reason != SkipReason::kNoStart) {
      ++result.refused;
      continue;
    }
    screened.push_back(o);
    ++number;
    Feature f;
    f.parts = {{o.start, o.end}};
    f.reverse = o.reverse;
    sink.coding(coding_header("orf" + std::to_string(number), record.name, format_location(f)),
                coding);
  }
  result.kept = std::move(screened);

  std::vector<std::vector<Span>> occupied(genome.size());
  for (const Orf& o : result.candidates) occupied[o.sequence].push_back({o.start, o.end});
  for (std::size_t si = 0; si < genome.size(); ++si) {
    cut_noncoding(genome[si], occupied[si], options.min_noncoding, sink.noncoding,
                  result.noncoding_kept, result.noncoding_short);
    occupied[si] = std::vector<Span>();
  }
  return true;
}

}  // namespace tallyprep
