// The scanner against the evaluator: every window's scores equal those of the window scored as a
// record, bit for bit; genes planted in known frames come out in their frames; the frame names,
// regions, stop codons and gene means on small tables of cases.
#include "scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "genes.h"
#include "region.h"
#include "scan_test_support.h"
#include "trained_model.h"
#include "verdict.h"

namespace {

using tallyscan::ScanSettings;
using tallyscan::WindowScanner;
using tallyscan::WindowScores;

matrixfile::MatrixPtr load_bytes(const std::string& bytes) {
  matrixfile::MatrixPtr m(
      matrixfile::load_matrix_from_memory(bytes.data(), bytes.size(), "test", 1e-6f));
  EXPECT_TRUE(m);
  return m;
}

std::vector<WindowScores> scan(WindowScanner& scanner, const std::string& s,
                               tallyscan::WindowCounts* counts = nullptr) {
  std::vector<WindowScores> all;
  const tallyscan::WindowCounts got = scanner.scan(
      s, [&](std::span<const WindowScores> w) { all.insert(all.end(), w.begin(), w.end()); });
  if (counts != nullptr) *counts = got;
  return all;
}

// Letters of every kind the scorer meets, with long runs of real genes between them so that
// chains run through many chunks of the scan.
std::string mixed_sequence(std::mt19937& rng, const std::vector<std::string>& genes,
                           std::size_t length) {
  const std::string odd = "ACGTacgtuUNn*RY";
  std::string s;
  while (s.size() < length) {
    if (rng() % 3 == 0) {
      for (int k = 0, n = static_cast<int>(rng() % 12); k < n; ++k) s += odd[rng() % odd.size()];
    } else {
      const std::string& g = genes[rng() % genes.size()];
      s += g.substr(0, std::min<std::size_t>(g.size(), 200 + rng() % 2500));
    }
  }
  s.resize(length);
  return s;
}

// Scans s and expects each window to be the window scored as a record: the same letters scored
// and, frame by frame renamed to genome frames, the same bits, compared exactly; and the scan's
// counts of windows scored and of windows whose best frame is above 0 to be those of its windows.
void expect_windows_are_records(const tallyscan::Scorer& scorer, const ScanSettings& settings,
                                const std::string& s) {
  WindowScanner scanner(scorer, settings);
  const auto n = static_cast<std::int64_t>(s.size());
  tallyscan::WindowCounts counts;
  const std::vector<WindowScores> windows = scan(scanner, s, &counts);
  tallyscan::WindowCounts expected;
  ASSERT_EQ(static_cast<std::int64_t>(windows.size()), tallyscan::window_count(settings, n));
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const WindowScores& w = windows[k];
    const std::int64_t a = static_cast<std::int64_t>(k) * settings.step;
    ASSERT_EQ(w.start, a);
    ASSERT_EQ(w.end, a + settings.window);
    const scoring::FrameScores record =
        scorer.score(s.data() + a, static_cast<std::size_t>(settings.window));
    const scoring::FrameScores got = scoring::scores_of(w.totals);
    ASSERT_EQ(got.scored, record.scored) << "window at " << a;
    ASSERT_EQ(scoring::best_is_positive(w.totals), got.scored > 0 && got.best_bits() > 0)
        << "window at " << a;
    expected.scored += got.scored > 0;
    expected.positive += got.scored > 0 && got.best_bits() > 0;
    for (int f = 0; f < 3; ++f) {
      const int direct = static_cast<int>((a + f) % 3);
      const int complementary = 3 + static_cast<int>((n - w.end + f) % 3);
      ASSERT_EQ(got.bits[static_cast<std::size_t>(direct)],
                record.bits[static_cast<std::size_t>(f)])
          << "window at " << a << ", frame d" << f;
      ASSERT_EQ(got.bits[static_cast<std::size_t>(complementary)],
                record.bits[static_cast<std::size_t>(3 + f)])
          << "window at " << a << ", frame c" << f;
    }
    if (k > 0 && settings.step <= settings.window) {
      ASSERT_EQ(w.shown_start, windows[k - 1].shown_end);  // the shown intervals tile
    }
    ASSERT_LE(w.shown_start, w.shown_end);
  }
  EXPECT_EQ(counts.scored, expected.scored);
  EXPECT_EQ(counts.positive, expected.positive);
}

// Each window of the scan is the window scored as a record. Orders 0 to 8; windows shorter than
// a word, not a multiple of 3, steps longer than the window; sequences shorter than a window and
// longer than a batch of windows.
TEST(WindowScanner, EachWindowIsTheWindowScoredAsARecord) {
  const std::vector<std::string> genes =
      tallyscan_test::fasta_sequences(test_support::read_file(EXAMPLES_DIR "/example-coding.fa"));
  std::mt19937 rng(11);
  struct Case {
    int order;
    ScanSettings settings;
  };
  const Case cases[] = {
      {0, {1, 1}},   {0, {120, 12}}, {1, {7, 3}}, {2, {50, 7}}, {3, {120, 12}}, {3, {121, 30}},
      {3, {10, 40}}, {5, {96, 12}},  {8, {5, 1}}, {8, {8, 2}},  {8, {9, 4}},    {8, {300, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + ", window " +
                 std::to_string(c.settings.window) + ", step " + std::to_string(c.settings.step));
    const matrixfile::MatrixPtr model = load_bytes(fixtures::train_distinct_model(c.order).file);
    ASSERT_TRUE(model);
    const tallyscan::Scorer scorer(*model);
    for (std::size_t length :
         {std::size_t{0}, std::size_t{4}, std::size_t{130}, std::size_t{5000}}) {
      SCOPED_TRACE("length " + std::to_string(length));
      expect_windows_are_records(scorer, c.settings, mixed_sequence(rng, genes, length));
    }
  }
}

// Ratios near the largest a model may have, about 58 bits for every A in each direct frame: the
// sums of a few dozen letters leave 32 bits, and a window's sums stay exact all the same, on
// both sides of the longest window the scan adds in 32 bits (36 letters here; from 38 on, a
// window of A's sums beyond 32 bits).
TEST(WindowScanner, WindowsOfTheLargestRatiosAreExact) {
  fixtures::ModelValues v = fixtures::uniform_values(2);
  // Tables index a window by its letters, two bits each (T C A G), the last lowest; frames lie
  // back to back in the coding tables.
  for (std::size_t i = 0; i < v.dctm.size(); ++i) v.dctm[i] = i % 4 == 2 ? 1.0f : 0.0f;
  for (std::size_t i = 0; i < v.dntm.size(); ++i) v.dntm[i] = i % 4 == 2 ? 0.0f : 1.0f / 3;
  const std::string file = fixtures::trainer_file(fixtures::Encoding::kXdr, v);
  const matrixfile::MatrixPtr model(
      matrixfile::load_matrix_from_memory(file.data(), file.size(), "extreme", 4e-18f));
  ASSERT_TRUE(model);
  const tallyscan::Scorer scorer(*model);
  ASSERT_TRUE(scorer.finite());
  const std::string s = std::string(4000, 'A') + "CN" + std::string(3000, 'A') + "GA";
  const auto narrow = static_cast<std::int64_t>(scorer.narrow_window_limit());
  ASSERT_EQ(narrow, 36);
  for (const ScanSettings settings :
       {ScanSettings{1000, 1}, ScanSettings{3001, 7}, ScanSettings{narrow, 1},
        ScanSettings{narrow + 1, 1}, ScanSettings{narrow + 2, 1}, ScanSettings{narrow + 4, 5}}) {
    SCOPED_TRACE("window " + std::to_string(settings.window));
    expect_windows_are_records(scorer, settings, s);
  }
}

// A genome with genes planted in all six frames, scanned with a model trained on genes: over each
// gene the highest mean track is the gene's own frame, and it is positive.
TEST(WindowScanner, PlantedGenesPeakInTheirFrames) {
  test_support::TempDir dir;
  const tallyscan_test::PlantedGenome genome = tallyscan_test::planted_genome();
  matrixfile::MatrixPtr model(
      matrixfile::load_matrix(tallyscan_test::train_example_model(dir, 3).c_str(), 1e-6f));
  ASSERT_TRUE(model);
  const tallyscan::Scorer scorer(*model);
  WindowScanner scanner(scorer, {120, 12});
  std::vector<bool> frames_seen(6);
  for (std::size_t i = 0; i < genome.sequences.size(); ++i) {
    const std::string& s = genome.sequences[i];
    const auto length = static_cast<std::int64_t>(s.size());
    std::vector<tallyscan::Gene> genes;
    for (const tallyscan_test::PlantedGene& p : genome.genes[i]) {
      genes.push_back(
          {p.name, p.start, p.end, tallyscan::cds_frame(p.reverse, p.start, p.end, 1, length)});
      frames_seen[static_cast<std::size_t>(genes.back().frame)] = true;
    }
    tallyscan::GeneTally tally(genes);
    scanner.scan(s, [&](std::span<const WindowScores> windows) {
      for (const WindowScores& w : windows) tally.add(w);
    });
    std::vector<tallyscan::GeneOutcome> outcomes;
    tally.finish(outcomes);
    ASSERT_EQ(outcomes.size(), genes.size());
    for (std::size_t g = 0; g < genes.size(); ++g) {
      SCOPED_TRACE(genes[g].name);
      EXPECT_TRUE(outcomes[g].covered);
      EXPECT_STREQ(scoring::kFrameNames[outcomes[g].best], scoring::kFrameNames[genes[g].frame]);
    }
  }
  EXPECT_EQ(frames_seen, std::vector<bool>(6, true));
}

TEST(Frames, GenomeFramesOfGenesAndRecords) {
  struct Case {
    const char* name;
    bool reverse;
    std::int64_t start, end;
    int codon_start;
    std::int64_t length;
    const char* frame;
  };
  const Case cases[] = {
      {"direct at 0", false, 0, 300, 1, 1000, "d0"},
      {"direct at 1", false, 1, 301, 1, 1000, "d1"},
      {"direct at 5", false, 5, 305, 1, 1000, "d2"},
      {"direct, codons from its second letter", false, 0, 300, 2, 1000, "d1"},
      {"complementary ending at the end", true, 700, 1000, 1, 1000, "c0"},
      {"complementary ending one before", true, 699, 999, 1, 1000, "c1"},
      {"complementary ending two before", true, 698, 998, 1, 1000, "c2"},
      {"complementary, codons from its third letter", true, 700, 1000, 3, 1000, "c2"},
      {"complementary at 0 of 301", true, 0, 300, 1, 301, "c1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(scoring::kFrameNames[tallyscan::cds_frame(c.reverse, c.start, c.end, c.codon_start,
                                                           c.length)],
                 c.frame);
  }
  // A record's frames renamed: its direct frame 0 starts where it does, its complementary frame 0
  // ends where it does.
  scoring::FrameTotals record;
  record.units = {10, 11, 12, 20, 21, 22};
  const scoring::FrameTotals g = tallyscan::genome_frames(record, 4, 100, 101);
  EXPECT_EQ(g.units[1], 10);      // d0 of a record at 4 is d1 of the genome
  EXPECT_EQ(g.units[3 + 1], 20);  // c0 of a record ending 1 before the genome's end is c1
}

TEST(Region, Texts) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    std::int64_t start;
    std::int64_t end;  // -1: to the end of the sequence
  };
  const Case cases[] = {
      {"chr1:1-100", true, "chr1", 0, 100},
      {"chr1:1,001-2,000", true, "chr1", 1000, 2000},
      {"chr1:5", true, "chr1", 4, -1},
      {"chr1", true, "chr1", 0, -1},
      {"NZ_AHMY02000010.1:20001-32000", true, "NZ_AHMY02000010.1", 20000, 32000},
      {"a:b:10-20", true, "a:b", 9, 20},
      {"name:with:colons", true, "name:with:colons", 0, -1},
      {"chr1:7-7", true, "chr1", 6, 7},
      {"chr1:0-10", false, "", 0, 0},
      {"chr1:20-10", false, "", 0, 0},
      {"chr1:10-", false, "", 0, 0},
      {"chr1:-10", false, "", 0, 0},
      {"chr1:1-99999999999999999999", false, "", 0, 0},
      {":1-10", false, "", 0, 0},
      {"", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const std::optional<tallyscan::Region> r = tallyscan::parse_region(c.text, why);
    ASSERT_EQ(r.has_value(), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->start, c.start);
    EXPECT_EQ(r->end.value_or(-1), c.end);
  }
}

TEST(Region, StopCodonsByFrame) {
  //                      0         1
  //                      0123456789012345
  const std::string s = "TAAcTTAgtgaNNTCA";
  const nucleotides::GeneticCode* code = nucleotides::find_genetic_code(11);
  ASSERT_NE(code, nullptr);
  const auto stops = tallyscan::stop_codons(s, 0, static_cast<std::int64_t>(s.size()), *code);
  const std::int64_t n = static_cast<std::int64_t>(s.size());
  // TAA at 0 (d0), TAG at 5 and TGA at 8 (d2); on the other strand TTA at 4 reads TAA and TCA
  // at 13 reads TGA, both ending 9 and 0 letters before the end (c0).
  ASSERT_EQ(tallyscan::genome_frame(true, 6, n), 3);
  ASSERT_EQ(tallyscan::genome_frame(true, 15, n), 3);
  const std::vector<std::vector<std::int64_t>> want = {{0}, {}, {5, 8}, {4, 13}, {}, {}};
  for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(stops[f], want[f]) << scoring::kFrameNames[f];
  // Only codons wholly inside the stretch count.
  EXPECT_TRUE(tallyscan::stop_codons(s, 1, 11, *code)[0].empty());
}

// Mean tracks over genes from hand-made intervals, and their summary by length.
TEST(GeneTally, MeansOverTheLettersOfEachGene) {
  const std::vector<tallyscan::Gene> genes = {
      {"long", 0, 1200, 0},     // d0, under both intervals
      {"short", 900, 1100, 4},  // c1, under the second only
      {"bare", 3000, 3300, 2},  // no interval reaches it
  };
  tallyscan::GeneTally tally(genes);
  auto window = [](std::int64_t from, std::int64_t to, std::array<double, 6> bits) {
    WindowScores w;
    w.shown_start = from;
    w.shown_end = to;
    for (std::size_t f = 0; f < bits.size(); ++f) {
      w.totals.units[f] = std::llround(bits[f] * scoring::kRatioUnitsPerBit);
    }
    w.totals.scored = 1;
    return w;
  };
  // Over "long": 800 letters where d0 leads and 400 where c1 leads by less.
  tally.add(window(0, 800, {0.5, 0, 0, 0, 0, 0}));
  tally.add(window(800, 1200, {0, 0, 0, 0, 0.6, 0}));
  std::vector<tallyscan::GeneOutcome> out;
  tally.finish(out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].best, 0);
  EXPECT_TRUE(out[0].covered);
  EXPECT_EQ(out[1].best, 4);
  EXPECT_FALSE(out[2].covered);

  const tallyscan::Verdict v = tallyscan::summarize(out);
  EXPECT_EQ(v.all.genes, 1u);  // "short" is below 300 letters, "bare" has no track
  EXPECT_EQ(v.all.own, 1u);
  EXPECT_EQ(v.not_covered, 1u);
  EXPECT_EQ(v.by_length[0].genes, 1u);  // 0-300: "short", in its frame
  EXPECT_EQ(v.by_length[0].own, 1u);
  EXPECT_EQ(v.by_length[3].genes, 1u);  // 1200-: "long"
}

}  // namespace
