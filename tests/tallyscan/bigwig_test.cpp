// The bigWig writer read back by the tests' own decoder and by libBigWig: every value, every
// zoom record against the values it covers, the summary, names in trees of one and two levels;
// and the scale of the tracks on a table of score sets.
#include "bigwig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#define NOCURL  // the library's network reading is not used
#include <bigWig.h>

#include "bigwig_decode.h"
#include "test_support.h"
#include "tracks.h"

namespace {

using tallyscan::BigWigWriter;
using tallyscan_test::DecodedBigWig;
using tallyscan_test::DecodedInterval;
using test_support::read_file;
using test_support::TempDir;

struct Genome {
  std::vector<std::string> names;
  std::vector<std::uint32_t> lengths;
  std::vector<DecodedInterval> intervals;  // ordered by sequence, then start
};

// Writes `g` as a bigWig of windows `step` apart into `path`.
void write_bigwig(const Genome& g, std::uint32_t step, const std::string& path) {
  BigWigWriter writer(step);
  std::string why;
  ASSERT_TRUE(writer.open(why)) << why;
  for (const DecodedInterval& v : g.intervals) writer.add(v.sequence, v.start, v.end, v.value);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(writer.finish(g.names, g.lengths, out, path, why)) << why;
  EXPECT_EQ(std::fclose(out), 0);
}

// Runs of intervals 12 apart, of width 12 or 7, from odd places (so that intervals straddle the
// bins of the zoom levels), broken by gaps, with values of both signs; one sequence long enough
// for several blocks of values and of zoom records, one empty, one of a single value.
Genome mixed_genome() {
  std::mt19937 rng(7);
  Genome g;
  g.names = {"chrB", "chrA", "empty", "one", "long"};
  g.lengths = {5000, 3000, 100, 400, 300000};
  std::normal_distribution<float> score(-0.2f, 0.3f);
  const auto run = [&](std::uint32_t sequence, std::uint32_t from, std::uint32_t to,
                       std::uint32_t width) {
    for (std::uint32_t s = from; s + width <= to; s += 12) {
      g.intervals.push_back({sequence, s, s + width, score(rng)});
    }
  };
  run(0, 54, 1200, 12);
  run(0, 1254, 1266, 12);  // a run of one after a gap of 42
  run(0, 1302, 4950, 12);
  run(1, 5, 2990, 7);
  run(3, 190, 202, 12);
  for (std::uint32_t from = 54; from < 299000;) {
    const std::uint32_t to = std::min<std::uint32_t>(299000, from + 12 * (1 + rng() % 3000));
    run(4, from, to, 12);
    from = to + 12 * (1 + rng() % 20);
  }
  return g;
}

TEST(BigWigWriter, ValuesZoomRecordsAndSummaryReadBack) {
  TempDir dir;
  const Genome g = mixed_genome();
  const std::string path = (dir / "m.bw").string();
  write_bigwig(g, 12, path);
  const DecodedBigWig bw = tallyscan_test::decode_bigwig(read_file(path));
  EXPECT_TRUE(bw.ends_with_magic);
  ASSERT_EQ(bw.sequences.size(), g.names.size());
  for (std::uint32_t i = 0; i < g.names.size(); ++i) {
    EXPECT_EQ(bw.sequences.at(i).first, g.names[i]);
    EXPECT_EQ(bw.sequences.at(i).second, g.lengths[i]);
  }
  ASSERT_EQ(bw.intervals.size(), g.intervals.size());
  for (std::size_t i = 0; i < g.intervals.size(); ++i) {
    const DecodedInterval& want = g.intervals[i];
    const DecodedInterval& got = bw.intervals[i];
    ASSERT_TRUE(got.sequence == want.sequence && got.start == want.start && got.end == want.end &&
                got.value == want.value)
        << "interval " << i;
  }
  EXPECT_GE(bw.zooms.size(), 3u);
  // The finest level has at most a tenth of the values' records, each next at most half of the
  // one below it.
  ASSERT_FALSE(bw.zooms.empty());
  EXPECT_LE(bw.zooms[0].records.size() * 2, g.intervals.size());
  for (std::size_t l = 1; l < bw.zooms.size(); ++l) {
    EXPECT_EQ(bw.zooms[l].reduction, 4 * bw.zooms[l - 1].reduction);
    EXPECT_LE(bw.zooms[l].records.size() * 2, bw.zooms[l - 1].records.size());
  }
  EXPECT_GT(bw.zooms[0].records.size(), 1024u);  // more than a block of records
  tallyscan_test::expect_zoom_records_match(bw, g.intervals, 0);

  const tallyscan_test::ExpectedSummary all = [&] {
    tallyscan_test::ExpectedSummary s;
    for (std::uint32_t i = 0; i < g.names.size(); ++i) {
      const auto one = tallyscan_test::summarise(g.intervals, i, 0, g.lengths[i]);
      if (one.bases == 0) continue;
      if (s.bases == 0) s.min = one.min, s.max = one.max;
      s.bases += one.bases;
      s.min = std::min(s.min, one.min);
      s.max = std::max(s.max, one.max);
      s.sum += one.sum;
      s.squares += one.squares;
    }
    return s;
  }();
  EXPECT_EQ(bw.bases, all.bases);
  EXPECT_EQ(bw.min, all.min);
  EXPECT_EQ(bw.max, all.max);
  EXPECT_NEAR(bw.sum, all.sum, 1e-9 * std::abs(all.sum));
  EXPECT_NEAR(bw.squares, all.squares, 1e-9 * all.squares);

  // libBigWig: the same values, and means from the zoom levels that agree with the values'.
  bigWigFile_t* file = bwOpen(path.c_str(), nullptr, "r");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->cl->nKeys, static_cast<int64_t>(g.names.size()));
  std::size_t next = 0;
  for (std::uint32_t c = 0; c < g.names.size(); ++c) {
    SCOPED_TRACE(g.names[c]);
    EXPECT_EQ(std::string(file->cl->chrom[c]), g.names[c]);
    bwOverlappingIntervals_t* o =
        bwGetOverlappingIntervals(file, file->cl->chrom[c], 0, g.lengths[c]);
    ASSERT_NE(o, nullptr);
    for (uint32_t i = 0; i < o->l; ++i, ++next) {
      ASSERT_LT(next, g.intervals.size());
      EXPECT_EQ(o->start[i], g.intervals[next].start);
      EXPECT_EQ(o->value[i], g.intervals[next].value);
    }
    bwDestroyOverlappingIntervals(o);
    if (c == 2) continue;  // no value: no mean
    for (const std::uint32_t bins : {1u, 7u, 50u}) {
      double* zoomed = bwStats(file, g.names[c].c_str(), 0, g.lengths[c], bins, bwStatsType::mean);
      double* exact =
          bwStatsFromFull(file, g.names[c].c_str(), 0, g.lengths[c], bins, bwStatsType::mean);
      ASSERT_TRUE(zoomed != nullptr && exact != nullptr);
      for (std::uint32_t k = 0; k < bins; ++k) {
        if (std::isnan(exact[k])) continue;
        // A bin that cuts a zoom record is read as the share of the record it overlaps.
        EXPECT_NEAR(zoomed[k], exact[k], bins == 1 ? 1e-5 : 0.05) << bins << " bins, bin " << k;
      }
      std::free(zoomed);
      std::free(exact);
    }
  }
  EXPECT_EQ(next, g.intervals.size());
  bwClose(file);
}

// More sequences than a node holds: both trees get a second level, and every name is found.
TEST(BigWigWriter, ManySequencesInTreesOfTwoLevels) {
  TempDir dir;
  Genome g;
  std::mt19937 rng(3);
  for (int i = 0; i < 700; ++i) {
    g.names.push_back("contig_" + std::to_string((i * 7919) % 700) + (i % 3 ? "" : ".long_tail"));
    g.lengths.push_back(200 + static_cast<std::uint32_t>(rng() % 1000));
    g.intervals.push_back({static_cast<std::uint32_t>(i), 10, 22, static_cast<float>(i)});
  }
  const std::string path = (dir / "many.bw").string();
  write_bigwig(g, 12, path);
  const DecodedBigWig bw = tallyscan_test::decode_bigwig(read_file(path));
  ASSERT_EQ(bw.sequences.size(), g.names.size());
  ASSERT_EQ(bw.intervals.size(), g.intervals.size());
  bigWigFile_t* file = bwOpen(path.c_str(), nullptr, "r");
  ASSERT_NE(file, nullptr);
  for (std::size_t i = 0; i < g.names.size(); ++i) {
    SCOPED_TRACE(g.names[i]);
    EXPECT_EQ(bw.sequences.at(static_cast<std::uint32_t>(i)).first, g.names[i]);
    bwOverlappingIntervals_t* o = bwGetOverlappingIntervals(file, g.names[i].c_str(), 0, 100);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->l, 1u);
    EXPECT_EQ(o->value[0], static_cast<float>(i));
    bwDestroyOverlappingIntervals(o);
  }
  bwClose(file);
}

// The scale of the tracks: the 99th percentile of the positive scores (of the magnitudes when
// none is positive), rounded up to a number an axis reads at a glance.
TEST(ScoreSpread, ViewLimits) {
  struct Case {
    const char* name;
    std::vector<float> scores;
    double limit;
  };
  std::vector<float> ramp;  // 0.001 to 1.000
  for (int i = 1; i <= 1000; ++i) ramp.push_back(static_cast<float>(i) / 1000);
  std::vector<float> outlier(200, 0.1f);
  outlier.push_back(40);  // one in 201: above the 99th percentile
  std::vector<float> mixed(99, -1.3f);
  for (int i = 0; i < 100; ++i) mixed.push_back(0.06f + 0.0005f * static_cast<float>(i));
  const Case cases[] = {
      {"ramp to 1", ramp, 1},
      {"one outlier", outlier, 0.1},
      {"just above a round number", std::vector<float>(50, 0.101f), 0.15},
      {"deep negative scores do not count", mixed, 0.15},
      {"none positive", std::vector<float>(10, -0.45f), 0.5},
      {"tiny scores", std::vector<float>(10, 0.00021f), 0.00025},
      {"all zero", std::vector<float>(10, 0.0f), 1},
      {"none", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tallyscan::ScoreSpread spread;
    for (float s : c.scores) spread.add(s);
    EXPECT_DOUBLE_EQ(spread.view_limit(), c.limit);
  }
}

}  // namespace
