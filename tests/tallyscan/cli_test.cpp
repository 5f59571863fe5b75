// The program through its command line: tracks read back by a parser of their own, by the
// tests' bigWig decoder and by libBigWig, equal to what tallyeval prints for each window as a
// record, on one scale; the IGV session beside them; the picture; the verdict against GFF3 and
// GenBank annotations; wrong input refused with nothing left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define NOCURL  // the library's network reading is not used
#include <bigWig.h>

#include "bigwig_decode.h"
#include "scan_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_program;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

// The order matters: the index is 0 to 2 for the direct strand and 3 to 5 for the complementary
// one, and the name is part of the track's file name.
const char* const kFrames[6] = {"d0", "d1", "d2", "c0", "c1", "c2"};

// One line of a bedGraph file, read without the writer's code.
struct Interval {
  std::string chrom;
  long long start = 0, end = 0;
  // Kept as text so that a test can compare the printed digits exactly, not only the number.
  std::string value;  // as written
};

struct BedGraph {
  std::string track;  // the track line
  std::vector<Interval> intervals;
};

// Reads a bedGraph file: a track line, then four tab-separated fields a line. Fails the test on
// anything else.
BedGraph parse_bedgraph(const std::string& text) {
  BedGraph out;
  std::istringstream in(text);
  std::string line;
  // EXPECT rather than ASSERT throughout, because a fatal assertion can only stand in a function
  // returning void.
  EXPECT_TRUE(std::getline(in, line));
  out.track = line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    // The loop takes the fields that end in a tab; the last field has none and is added after it.
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    EXPECT_EQ(fields.size(), 4u) << line;
    // Without this the indexing below would run past the end of a short line.
    if (fields.size() != 4) continue;
    Interval i{fields[0], std::stoll(fields[1]), std::stoll(fields[2]), fields[3]};
    std::size_t used = 0;
    // stod stops at the first character it cannot use and throws when there is no number at all;
    // comparing the used length also catches trailing characters, as in "0.5x".
    std::stod(i.value, &used);
    EXPECT_EQ(used, i.value.size()) << line;
    out.intervals.push_back(i);
  }
  return out;
}

// The bedGraph's intervals as values of the bigWig `bw`, sequences by their ids there.
std::vector<tallyscan_test::DecodedInterval> as_decoded(const BedGraph& bed,
                                                        const tallyscan_test::DecodedBigWig& bw) {
  std::map<std::string, std::uint32_t> ids;
  for (const auto& [id, sequence] : bw.sequences) ids[sequence.first] = id;
  std::vector<tallyscan_test::DecodedInterval> out;
  for (const Interval& i : bed.intervals) {
    out.push_back({ids.at(i.chrom), static_cast<std::uint32_t>(i.start),
                   static_cast<std::uint32_t>(i.end), std::stof(i.value)});
  }
  return out;
}

// The value of `key=` in a track line, up to the next blank.
std::string track_attribute(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size() + 2;
  return line.substr(from, line.find_first_of(" \n", from) - from);
}

// What python's XML parser reads of an IGV session: the genome, the locus, the resources and
// each track's id, name, colours, scale.
nlohmann::json parse_session(const fs::path& path) {
  static const char* const kScript = R"(
import json, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
tracks = []
for t in root.iter("Track"):
    r = t.find("DataRange")
    tracks.append({"id": t.get("id"), "name": t.get("name"), "color": t.get("color"),
                   "altColor": t.get("altColor"), "autoScale": t.get("autoScale"),
                   "min": float(r.get("minimum")), "max": float(r.get("maximum")),
                   "baseline": float(r.get("baseline"))})
print(json.dumps({"tag": root.tag, "genome": root.get("genome"), "locus": root.get("locus"),
                  "resources": [r.get("path") for r in root.iter("Resource")], "tracks": tracks}))
)";
  const RunResult r = run_program(TALLYSCAN_PYTHON, {"-c", kScript, path.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  if (r.status != 0) return nlohmann::json::object();
  return nlohmann::json::parse(r.out);
}

// The model and the genome are made once and shared by the tests, which only read them. GoogleTest
// builds a new fixture object for each test, so dir_ and the files in it belong to one test alone.
class TallyscanCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder must exist first, since the training call is given it.
    fixtures_ = new TempDir;
    model_ = new std::string(tallyscan_test::train_example_model(*fixtures_, 3));
    genome_ = new tallyscan_test::PlantedGenome(tallyscan_test::planted_genome());
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    delete model_;
    delete genome_;
  }
  // The planted genome written into the test's folder.
  std::string genome_file() {
    // A repeated call within a test writes the same text to the same path, so earlier uses of the
    // path stay valid.
    const std::string path = (dir_ / "genome.fa").string();
    write_file(path, genome_->fasta());
    return path;
  }
  // Standard input is empty unless a test passes the genome through it.
  RunResult scan(const std::vector<std::string>& args, const std::string& in = "") {
    test_support::RunOptions options;
    options.stdin_data = in;
    return run_program(TALLYSCAN_EXE, args, options);
  }

  // Pointers, so that the training runs in SetUpTestSuite and not during static initialisation,
  // before main.
  static TempDir* fixtures_;
  static std::string* model_;
  static tallyscan_test::PlantedGenome* genome_;
  TempDir dir_;
};
TempDir* TallyscanCli::fixtures_ = nullptr;
std::string* TallyscanCli::model_ = nullptr;
tallyscan_test::PlantedGenome* TallyscanCli::genome_ = nullptr;

// Six bedGraph files: a track line naming the model and the frame, then the same intervals in
// each, 0-based and half-open, ordered and apart, one for each window's step around its centre.
TEST_F(TallyscanCli, BedGraphTracksReadBack) {
  const RunResult r =
      scan({"-w", "120", "-s", "12", "-o", (dir_ / "t").string(), *model_, genome_file()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<BedGraph> tracks;
  for (const char* frame : kFrames) {
    SCOPED_TRACE(frame);
    tracks.push_back(parse_bedgraph(read_file(dir_ / (std::string("t.") + frame + ".bedgraph"))));
    const BedGraph& t = tracks.back();
    // rfind with position 0 looks at the start of the text only, so this is a prefix test.
    EXPECT_EQ(t.track.rfind("track type=bedGraph name=\"example order 3 ", 0), 0u) << t.track;
    EXPECT_NE(t.track.find(std::string(" ") + frame + "\""), std::string::npos) << t.track;
    EXPECT_NE(t.track.find(" color="), std::string::npos);
  }
  for (std::size_t f = 1; f < 6; ++f) {
    // Equal sizes are asserted first because the loop indexes both tracks with the same i.
    ASSERT_EQ(tracks[f].intervals.size(), tracks[0].intervals.size());
    for (std::size_t i = 0; i < tracks[0].intervals.size(); ++i) {
      ASSERT_EQ(tracks[f].intervals[i].chrom, tracks[0].intervals[i].chrom);
      ASSERT_EQ(tracks[f].intervals[i].start, tracks[0].intervals[i].start);
    }
  }
  std::map<std::string, long long> windows;
  const BedGraph& t = tracks[0];
  for (std::size_t i = 0; i < t.intervals.size(); ++i) {
    const Interval& v = t.intervals[i];
    ++windows[v.chrom];
    // An interval is as wide as the step, 12, not as the window, 120; neighbours on one sequence
    // therefore touch exactly.
    ASSERT_EQ(v.end - v.start, 12);
    if (i > 0 && t.intervals[i - 1].chrom == v.chrom) {
      ASSERT_EQ(v.start, t.intervals[i - 1].end);
    }
  }
  for (std::size_t s = 0; s < genome_->names.size(); ++s) {
    const auto length = static_cast<long long>(genome_->sequences[s].size());
    // Only whole windows count, and the division drops the rest: 250 letters give (250 - 120) / 12
    // + 1 = 11 windows, the last at 120..240. A sequence missing from the track reads as 0 here.
    EXPECT_EQ(windows[genome_->names[s]], (length - 120) / 12 + 1);
  }
}

// Every window's six values are, as text, what tallyeval --tsv prints for the window's letters
// scored as a record, its frames renamed to the genome's.
TEST_F(TallyscanCli, TracksEqualTheEvaluatorsScoresOfEachWindow) {
  const std::string genome = genome_file();
  ASSERT_EQ(scan({"-w", "99", "-s", "21", "-o", (dir_ / "t").string(), *model_, genome}).status, 0);
  std::vector<BedGraph> tracks;
  for (const char* frame : kFrames) {
    tracks.push_back(parse_bedgraph(read_file(dir_ / (std::string("t.") + frame + ".bedgraph"))));
  }
  std::string windows;
  struct Window {
    std::size_t sequence;
    long long start;
  };
  // A window's position in this list is the number in its record name, so a row named w7 leads
  // back to order[7].
  std::vector<Window> order;
  for (std::size_t s = 0; s < genome_->names.size(); ++s) {
    const std::string& seq = genome_->sequences[s];
    // The last window may end exactly at the sequence's end: 141 letters give starts 0, 21 and 42,
    // since 42 + 99 = 141. The cast keeps the comparison signed.
    for (long long a = 0; a + 99 <= static_cast<long long>(seq.size()); a += 21) {
      windows += ">w" + std::to_string(order.size()) + "\n" + seq.substr(a, 99) + "\n";
      order.push_back({s, a});
    }
  }
  write_file(dir_ / "windows.fa", windows);
  // The windows go in as the non-coding records, which are screened for their length only.
  const RunResult e = run_program(
      TALLYEVAL_EXE, {"--tsv", (dir_ / "w.tsv").string(), *model_,
                      EXAMPLES_DIR "/example-coding.fa", (dir_ / "windows.fa").string()});
  ASSERT_EQ(e.status, 0) << e.err;
  std::istringstream rows(read_file(dir_ / "w.tsv"));
  std::string row;
  std::size_t compared = 0;
  while (std::getline(rows, row)) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (std::size_t tab; (tab = row.find('\t', from)) != std::string::npos; from = tab + 1) {
      f.push_back(row.substr(from, tab - from));
    }
    // Passes over rows that are not windows, such as those of the coding records. Nine fields are
    // needed because f[8] is read below, and the name must be known not to be empty before its
    // first letter is read.
    if (f.size() < 9 || f[1].empty() || f[1][0] != 'w') continue;
    const std::size_t k = std::stoul(f[1].substr(1));
    const Window& w = order[k];
    const long long length = static_cast<long long>(genome_->sequences[w.sequence].size());
    // The interval sits in the middle of the window: 39 letters before it, 21 in it, 39 after. A
    // window at 42 is shown at 81..102.
    const long long shown = w.start + (99 - 21) / 2;
    for (int frame = 0; frame < 3; ++frame) {
      // The evaluator counts frames from the window's own first letter, the tracks from the
      // sequence's, so the window's start is added before taking the remainder.
      const std::size_t direct = static_cast<std::size_t>((w.start + frame) % 3);
      // On the complementary strand reading begins at the window's end, so the distance from there
      // to the sequence's end shifts the frame. With 1000 letters, a window at 21 and frame 1:
      // 1000 - 120 + 1 = 881, remainder 2, hence index 5, which is c2.
      const std::size_t complementary =
          3 + static_cast<std::size_t>((length - (w.start + 99) + frame) % 3);
      // Fields 3 to 5 hold the direct strand's values, 6 to 8 the complementary strand's.
      for (auto [g, text] :
           {std::pair{direct, f[3 + frame]}, std::pair{complementary, f[6 + frame]}}) {
        // Both name and start must match, because the two sequences have intervals at the same
        // positions. The pointer stays valid as the tracks no longer change.
        const Interval* found = nullptr;
        for (const Interval& i : tracks[g].intervals) {
          if (i.chrom == genome_->names[w.sequence] && i.start == shown) found = &i;
        }
        ASSERT_NE(found, nullptr) << "window " << k;
        ASSERT_EQ(found->value, text) << "window " << k << " frame " << kFrames[g];
        ++compared;
      }
    }
  }
  // Guards against a comparison that silently skips rows: the checks inside the loop would pass if
  // no row were recognised as a window.
  EXPECT_EQ(compared, 6 * order.size());
}

// The bigWig files hold the bedGraph's intervals and values, every sequence with its length,
// and zoom levels each of whose records sums exactly the bedGraph's values over its bases: the
// means a browser reads from them are the values' means.
TEST_F(TallyscanCli, BigWigHoldsTheSameTracksAndZoomLevels) {
  const std::string genome = genome_file();
  ASSERT_EQ(scan({"-o", (dir_ / "b").string(), *model_, genome}).status, 0);
  const RunResult r = scan({"--bigwig", "-o", (dir_ / "b").string(), *model_, genome});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* frame : kFrames) {
    SCOPED_TRACE(frame);
    const BedGraph bed =
        parse_bedgraph(read_file(dir_ / (std::string("b.") + frame + ".bedgraph")));
    const std::string path = (dir_ / (std::string("b.") + frame + ".bw")).string();
    const tallyscan_test::DecodedBigWig decoded = tallyscan_test::decode_bigwig(read_file(path));
    // The bedGraph has six decimals: its values are within 5e-7 of the file's floats.
    tallyscan_test::expect_zoom_records_match(decoded, as_decoded(bed, decoded), 1e-6);
    bigWigFile_t* bw = bwOpen(path.c_str(), nullptr, "r");
    ASSERT_NE(bw, nullptr);
    ASSERT_EQ(bw->cl->nKeys, 2);
    std::size_t next = 0;
    for (int64_t c = 0; c < bw->cl->nKeys; ++c) {
      EXPECT_EQ(std::string(bw->cl->chrom[c]), genome_->names[static_cast<std::size_t>(c)]);
      EXPECT_EQ(bw->cl->len[c], genome_->sequences[static_cast<std::size_t>(c)].size());
      bwOverlappingIntervals_t* o =
          bwGetOverlappingIntervals(bw, bw->cl->chrom[c], 0, bw->cl->len[c]);
      ASSERT_NE(o, nullptr);
      for (uint32_t i = 0; i < o->l; ++i, ++next) {
        ASSERT_LT(next, bed.intervals.size());
        const Interval& want = bed.intervals[next];
        EXPECT_EQ(want.chrom, bw->cl->chrom[c]);
        EXPECT_EQ(want.start, o->start[i]);
        EXPECT_EQ(want.end, o->end[i]);
        EXPECT_NEAR(std::stod(want.value), o->value[i], 1e-6);
      }
      bwDestroyOverlappingIntervals(o);
      // The mean of the whole sequence from the zoom levels, as a browser zoomed out reads it.
      double* zoomed = bwStats(bw, bw->cl->chrom[c], 0, bw->cl->len[c], 1, bwStatsType::mean);
      double* exact =
          bwStatsFromFull(bw, bw->cl->chrom[c], 0, bw->cl->len[c], 1, bwStatsType::mean);
      ASSERT_TRUE(zoomed != nullptr && exact != nullptr);
      EXPECT_NEAR(zoomed[0], exact[0], 1e-6);
      std::free(zoomed);
      std::free(exact);
    }
    EXPECT_EQ(next, bed.intervals.size());
    bwClose(bw);
  }
}

// Against the planted genes as GFF3 (its own sequences, or the genome's), every gene's highest
// track is its own frame; the JSON says so, by length too.
TEST_F(TallyscanCli, VerdictOnPlantedGenes) {
  const std::string genome = genome_file();
  write_file(dir_ / "with.gff3", genome_->gff3(true));
  write_file(dir_ / "without.gff3", genome_->gff3(false));
  int long_genes = 0;  // of at least 300 letters, those the verdict counts
  for (const auto& genes : genome_->genes) {
    // The comparison adds 1 or 0.
    for (const auto& g : genes) long_genes += g.end - g.start >= 300;
  }
  // Makes sure the planted genome has enough long genes for the equalities below to mean
  // something.
  ASSERT_GE(long_genes, 6);
  for (const char* annotation : {"with.gff3", "without.gff3"}) {
    SCOPED_TRACE(annotation);
    const RunResult r = scan({"--json", "-a", (dir_ / annotation).string(), *model_, genome});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["annotation"]["cds"], 12);
    EXPECT_EQ(j["genes"], long_genes);
    EXPECT_EQ(j["own_frame"], long_genes);
    EXPECT_EQ(j["share"], 1.0);
    ASSERT_EQ(j["by_length"].size(), 4u);
    EXPECT_EQ(j["by_length"][1]["label"], "300-599");
    int by_length = 0, own = 0;
    for (const auto& bin : j["by_length"]) {
      by_length += bin["genes"].get<int>();
      own += bin["own_frame"].get<int>();
    }
    // The length bins take in the short genes too, so they add up to all 12 CDS, while "genes"
    // above counts just those of at least 300 letters.
    EXPECT_EQ(by_length, 12);
    EXPECT_EQ(own, 12);
    EXPECT_EQ(j["genome"]["sequences"], 2);
  }
  const RunResult text = scan({"-a", (dir_ / "with.gff3").string(), *model_, genome});
  // The plain text report must give the same count as the JSON, with the share to four decimals.
  const std::string line =
      "highest mean track in their own frame: " + std::to_string(long_genes) + " (1.0000)";
  EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
}

// A GenBank annotation: its records' names and lengths must match the genome's; joined CDS are
// left out and counted.
TEST_F(TallyscanCli, VerdictAgainstGenBank) {
  std::string fasta, name;
  bool in_sequence = false;
  std::istringstream in(read_file(ANNOTATION_TEST_DATA "/synthetic.gbk"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VERSION", 0) == 0) name = line.substr(line.find_last_of(' ') + 1);
    if (line.rfind("ORIGIN", 0) == 0) {
      fasta += ">" + name + "\n";
      in_sequence = true;
    } else if (line.rfind("//", 0) == 0) {
      in_sequence = false;
    } else if (in_sequence) {
      for (char c : line) {
        if (std::isalpha(static_cast<unsigned char>(c)))
          fasta += static_cast<char>(std::toupper(c));
      }
      fasta += "\n";
    }
  }
  write_file(dir_ / "syn.fa", fasta);
  const RunResult r =
      scan({"-j", "-w", "30", "-s", "3", "-a", ANNOTATION_TEST_DATA "/synthetic.gbk", *model_,
            (dir_ / "syn.fa").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["annotation"]["cds"], 9);
  EXPECT_EQ(j["annotation"]["joined"], 2);
  EXPECT_EQ(j["genome"]["sequences"], 2);
}

// What the verdict compares: a CDS marked pseudo is a pseudogene and left out, as are CDS of
// several parts and those outside their sequence; the rest are compared.
TEST_F(TallyscanCli, VerdictLeavesOutPseudogenesJoinsAndOutsiders) {
  const std::string genome = genome_file();
  const std::string& seq1 = genome_->names[0];
  const long long length = static_cast<long long>(genome_->sequences[0].size());
  const std::string extra = seq1 + "\ttest\tCDS\t1\t300\t.\t+\t0\tID=p1;pseudo=true\n" + seq1 +
                            "\ttest\tCDS\t4\t303\t.\t+\t0\tID=p2;pseudo=true\n" + seq1 +
                            "\ttest\tCDS\t1\t150\t.\t+\t0\tID=j1\n" + seq1 +
                            "\ttest\tCDS\t301\t450\t.\t+\t0\tID=j1\n" + seq1 + "\ttest\tCDS\t" +
                            std::to_string(length - 30) + "\t" + std::to_string(length + 270) +
                            "\t.\t+\t0\tID=out1\n";
  write_file(dir_ / "a.gff3", genome_->gff3(false) + extra);
  const RunResult r = scan({"--json", "-a", (dir_ / "a.gff3").string(), *model_, genome});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  const nlohmann::json& a = j["annotation"];
  EXPECT_EQ(a["cds"], 16);
  EXPECT_EQ(a["pseudogenes"], 2);
  EXPECT_EQ(a["joined"], 1);
  EXPECT_EQ(a["outside"], 1);
  EXPECT_EQ(a["genes"], 12);
  EXPECT_EQ(a["genes"].get<int>(), a["cds"].get<int>() - a["pseudogenes"].get<int>() -
                                       a["joined"].get<int>() - a["outside"].get<int>());
}

// A window with no scored letter, inside a run of N longer than the window, is a gap in the
// tracks: no bedGraph line and no bigWig value, not a 0.
TEST_F(TallyscanCli, WindowsOfNothingButNAreGaps) {
  const std::string& gene = genome_->sequences[0];
  write_file(dir_ / "n.fa",
             ">n\n" + gene.substr(0, 600) + std::string(600, 'N') + gene.substr(600, 600) + "\n");
  ASSERT_EQ(scan({"-w", "120", "-s", "12", "-o", (dir_ / "t").string(), *model_,
                  (dir_ / "n.fa").string()})
                .status,
            0);
  ASSERT_EQ(scan({"--bigwig", "-w", "120", "-s", "12", "-o", (dir_ / "t").string(), *model_,
                  (dir_ / "n.fa").string()})
                .status,
            0);
  for (const char* frame : kFrames) {
    SCOPED_TRACE(frame);
    const BedGraph bed =
        parse_bedgraph(read_file(dir_ / (std::string("t.") + frame + ".bedgraph")));
    long long covered = 0;
    for (const Interval& i : bed.intervals) {
      // A window lying wholly inside the N (600 to 1200) has nothing to show.
      EXPECT_FALSE(i.start >= 600 + 54 && i.end <= 1200 - 54) << i.start << "-" << i.end;
      covered += i.end - i.start;
    }
    EXPECT_LT(covered, 1800 - 400);
    const std::string path = (dir_ / (std::string("t.") + frame + ".bw")).string();
    bigWigFile_t* bw = bwOpen(path.c_str(), nullptr, "r");
    ASSERT_NE(bw, nullptr);
    bwOverlappingIntervals_t* o = bwGetOverlappingIntervals(bw, "n", 700, 1100);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->l, 0u);
    bwDestroyOverlappingIntervals(o);
    o = bwGetOverlappingIntervals(bw, "n", 0, 1800);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->l, bed.intervals.size());
    bwDestroyOverlappingIntervals(o);
    bwClose(bw);
    // Nor do the zoom records count the gap's bases.
    const tallyscan_test::DecodedBigWig decoded = tallyscan_test::decode_bigwig(read_file(path));
    tallyscan_test::expect_zoom_records_match(decoded, as_decoded(bed, decoded), 1e-6);
  }
}

// The interval a window shows is its step's letters around its centre: it starts
// floor((window - step) / 2) letters after the window, also when that difference is odd.
TEST_F(TallyscanCli, ShownIntervalsAroundTheCentreOfOddDifferences) {
  for (auto [window, step] : {std::pair{100, 21}, std::pair{120, 12}, std::pair{31, 30}}) {
    SCOPED_TRACE(std::to_string(window) + " every " + std::to_string(step));
    ASSERT_EQ(scan({"-w", std::to_string(window), "-s", std::to_string(step), "-o",
                    (dir_ / "t").string(), *model_, genome_file()})
                  .status,
              0);
    const BedGraph bed = parse_bedgraph(read_file(dir_ / "t.d0.bedgraph"));
    ASSERT_GE(bed.intervals.size(), 2u);
    const long long offset = (window - step) / 2;
    EXPECT_EQ(bed.intervals[0].start, offset);
    EXPECT_EQ(bed.intervals[0].end, offset + step);
    EXPECT_EQ(bed.intervals[1].start, step + offset);
  }
}

// All six bedGraph tracks are drawn on one scale, symmetric around 0, with a line there: up to
// the 99th percentile of the positive scores, rounded up to 1, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times
// a power of ten; not the file's own minimum and maximum, under which a gene's rise would be a
// sliver.
TEST_F(TallyscanCli, TracksShareOneScale) {
  ASSERT_EQ(scan({"-o", (dir_ / "t").string(), *model_, genome_file()}).status, 0);
  std::string limits;
  std::vector<double> positive;
  double lowest = 0;
  for (const char* frame : kFrames) {
    SCOPED_TRACE(frame);
    const BedGraph bed =
        parse_bedgraph(read_file(dir_ / (std::string("t.") + frame + ".bedgraph")));
    EXPECT_EQ(track_attribute(bed.track, "autoScale"), "off");
    EXPECT_EQ(track_attribute(bed.track, "yLineMark"), "0");
    EXPECT_EQ(track_attribute(bed.track, "yLineOnOff"), "on");
    const std::string these = track_attribute(bed.track, "viewLimits");
    if (limits.empty()) limits = these;
    EXPECT_EQ(these, limits);
    for (const Interval& i : bed.intervals) {
      const double v = std::stod(i.value);
      if (v > 0) positive.push_back(v);
      lowest = std::min(lowest, v);
    }
  }
  const std::size_t colon = limits.find(':');
  ASSERT_NE(colon, std::string::npos) << limits;
  const double low = std::stod(limits.substr(0, colon));
  const double high = std::stod(limits.substr(colon + 1));
  EXPECT_EQ(low, -high);
  EXPECT_GT(-lowest, high);  // the deepest scores are cut, or the scale would be theirs
  const double power = std::pow(10.0, std::floor(std::log10(high)));
  const double mantissa = high / power;
  bool round = false;
  for (double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0})
    round |= std::abs(m - mantissa) < 1e-9;
  EXPECT_TRUE(round) << high;
  ASSERT_FALSE(positive.empty());
  std::size_t above = 0, above_next_lower = 0;
  for (double v : positive) {
    above += v > high * 1.01;
    above_next_lower += v >= high / 1.5;
  }
  EXPECT_LE(above, positive.size() / 100);             // the 99th percentile is inside
  EXPECT_GE(above_next_lower * 100, positive.size());  // and not far inside
}

// Beside the tracks, PREFIX.igv.xml opens all six in IGV: valid XML whatever the model's name,
// each track by its file name relative to the session, named and coloured as the track lines
// name and colour them, on their scale; the genome (relative to the session) when it is plain
// FASTA, which IGV opens by its path; none for a genome IGV cannot open (gzip) or that has no
// path (standard input).
TEST_F(TallyscanCli, SessionOpensTheSixTracks) {
  const std::string name = "A & <B> \"C\" 'D' \x01\xff\xc3\xa9";
  const RunResult trained = run_program(
      SEQTALLY_EXE, {"-x", "--batch", "--name", name, EXAMPLES_DIR "/example-coding.fa",
                     EXAMPLES_DIR "/example-noncoding.fa", "3", (dir_ / "odd.mat").string()});
  ASSERT_EQ(trained.status, 0) << trained.err;
  const std::string genome = genome_file();
  {
    gzFile gz = gzopen((dir_ / "genome.fa.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    const std::string fasta = genome_->fasta();
    gzwrite(gz, fasta.data(), static_cast<unsigned>(fasta.size()));
    gzclose(gz);
  }
  // Everything but the bytes that cannot be in XML: the control byte a blank, the lone 0xff a
  // replacement character.
  const std::string shown = "A & <B>  C  'D'  \xef\xbf\xbd\xc3\xa9";
  struct Row {
    const char* name;
    bool bigwig;
    std::string prefix, genome;     // "-" for standard input
    const char* genome_in_session;  // null for none
  } rows[] = {
      {"bedGraph, genome beside", false, "t", genome, "genome.fa"},
      {"bigWig, genome beside", true, "t", genome, "genome.fa"},
      {"bigWig in a folder", true, "out/t", genome, "../genome.fa"},
      {"gzip genome", false, "t", (dir_ / "genome.fa.gz").string(), nullptr},
      {"genome from standard input", true, "t", "-", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"-o", (dir_ / row.prefix).string()};
    if (row.bigwig) args.push_back("--bigwig");
    args.push_back((dir_ / "odd.mat").string());
    args.push_back(row.genome);
    const RunResult r = scan(args, row.genome == "-" ? genome_->fasta() : "");
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path session = dir_ / (row.prefix + ".igv.xml");
    const nlohmann::json j = parse_session(session);
    ASSERT_EQ(j["tag"], "Session");
    if (row.genome_in_session != nullptr) {
      EXPECT_EQ(j["genome"], row.genome_in_session);
      EXPECT_TRUE(fs::equivalent(session.parent_path() / row.genome_in_session, genome));
      EXPECT_EQ(j["locus"], "seq1");
    } else {
      EXPECT_TRUE(j["genome"].is_null()) << j["genome"];
      EXPECT_TRUE(j["locus"].is_null());
    }
    ASSERT_EQ(j["tracks"].size(), 6u);
    ASSERT_EQ(j["resources"].size(), 6u);
    // The bedGraph's track lines say what the tracks of both formats are named and coloured.
    if (row.bigwig) {
      ASSERT_EQ(scan({"-o", (dir_ / "line").string(), (dir_ / "odd.mat").string(), genome}).status,
                0);
    }
    for (std::size_t f = 0; f < 6; ++f) {
      SCOPED_TRACE(kFrames[f]);
      const nlohmann::json& t = j["tracks"][f];
      const std::string file = fs::path(row.prefix).filename().string() + "." + kFrames[f] +
                               (row.bigwig ? ".bw" : ".bedgraph");
      EXPECT_EQ(j["resources"][f], file);
      EXPECT_EQ(t["id"], file);
      EXPECT_TRUE(fs::exists(session.parent_path() / file));
      const std::string line = parse_bedgraph(read_file(dir_ / ((row.bigwig ? "line" : row.prefix) +
                                                                "." + kFrames[f] + ".bedgraph")))
                                   .track;
      EXPECT_EQ(t["name"], shown + " " + kFrames[f]);
      EXPECT_NE(line.find("name=\"" + name.substr(0, 4)), std::string::npos) << line;
      EXPECT_EQ(t["color"], track_attribute(line, "color"));
      EXPECT_EQ(t["altColor"], track_attribute(line, "altColor"));
      EXPECT_EQ(t["autoScale"], "false");
      EXPECT_EQ(t["baseline"], 0.0);
      const std::string limits = track_attribute(line, "viewLimits");
      EXPECT_EQ(t["max"], std::stod(limits.substr(limits.find(':') + 1)));
      EXPECT_EQ(t["min"], -t["max"].get<double>());
    }
  }
}

// bigWig files are written front to back: into FIFOs they are the bytes of regular files.
TEST_F(TallyscanCli, BigWigIntoFifos) {
  const std::string genome = genome_file();
  ASSERT_EQ(scan({"--bigwig", "-o", (dir_ / "file").string(), *model_, genome}).status, 0);
  std::vector<std::string> got(6);
  std::vector<std::thread> readers;
  std::atomic<int> done = 0;
  for (std::size_t f = 0; f < 6; ++f) {
    const std::string path = (dir_ / (std::string("fifo.") + kFrames[f] + ".bw")).string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    readers.emplace_back([path, &text = got[f], &done] {
      const int fd = open(path.c_str(), O_RDONLY);
      char buffer[1 << 14];
      for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
      }
      if (fd >= 0) close(fd);
      ++done;
    });
  }
  const RunResult r = scan({"--bigwig", "-o", (dir_ / "fifo").string(), *model_, genome});
  // A reader still waiting for a writer (the run failed) is let go by one that closes at once.
  while (done < 6) {
    for (const char* frame : kFrames) {
      const int fd =
          open((dir_ / (std::string("fifo.") + frame + ".bw")).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::thread& t : readers) t.join();
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::size_t f = 0; f < 6; ++f) {
    SCOPED_TRACE(kFrames[f]);
    EXPECT_EQ(test_support::first_difference(
                  read_file(dir_ / (std::string("file.") + kFrames[f] + ".bw")), got[f]),
              "");
  }
}

// A track that cannot be written (a full disk) fails the run with its name, and no other file
// of the run is put in place.
TEST_F(TallyscanCli, FullDiskLeavesNothing) {
  const std::string genome = genome_file();
  for (const char* ending : {".bedgraph", ".bw"}) {
    SCOPED_TRACE(ending);
    const fs::path full = dir_ / (std::string("t.c1") + ending);
    fs::create_symlink("/dev/full", full);
    std::vector<std::string> args = {"-o", (dir_ / "t").string(), *model_, genome};
    if (std::string(ending) == ".bw") args.insert(args.begin(), "--bigwig");
    const RunResult r = scan(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: could not write \"" + full.string() + "\""), std::string::npos)
        << r.err;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path())) {
      const std::string file = e.path().filename().string();
      EXPECT_TRUE(file == "genome.fa" || e.path() == full) << file;
    }
    fs::remove(full);
  }
}

// A genome is read by the rules of genomes wherever it comes from: a GenBank file gives the
// tracks the FASTA of its sequences gives, and an empty FASTA record is told of and left out,
// renaming nothing.
TEST_F(TallyscanCli, GenomesAsFlatFilesAndEmptyRecords) {
  std::string fasta;
  for (std::size_t s = 0; s < genome_->names.size(); ++s) {
    fasta += ">" + genome_->names[s] + "\n" + genome_->sequences[s] + "\n";
  }
  std::string gbk;
  for (std::size_t s = 0; s < genome_->names.size(); ++s) {
    const std::string& seq = genome_->sequences[s];
    gbk += "LOCUS       " + genome_->names[s] + " " + std::to_string(seq.size()) +
           " bp    DNA     linear   UNK\nVERSION     " + genome_->names[s] +
           "\nFEATURES             Location/Qualifiers\nORIGIN\n";
    for (std::size_t i = 0; i < seq.size(); i += 60) {
      gbk += std::to_string(i + 1) + " " + seq.substr(i, 60) + "\n";
    }
    gbk += "//\n";
  }
  write_file(dir_ / "g.gbk", gbk);
  write_file(dir_ / "e.fa", ">empty one\n" + fasta + ">empty2\n");
  ASSERT_EQ(scan({"-o", (dir_ / "f").string(), *model_, genome_file()}).status, 0);
  const RunResult flat = scan({"-o", (dir_ / "g").string(), *model_, (dir_ / "g.gbk").string()});
  ASSERT_EQ(flat.status, 0) << flat.err;
  const RunResult empty = scan({"-o", (dir_ / "e").string(), *model_, (dir_ / "e.fa").string()});
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.err.find("e.fa:1: record \"empty\" holds no sequence; left out"),
            std::string::npos)
      << empty.err;
  EXPECT_NE(empty.err.find("record \"empty2\" holds no sequence; left out"), std::string::npos);
  for (const char* frame : kFrames) {
    SCOPED_TRACE(frame);
    const std::string want = read_file(dir_ / (std::string("f.") + frame + ".bedgraph"));
    EXPECT_EQ(read_file(dir_ / (std::string("g.") + frame + ".bedgraph")), want);
    EXPECT_EQ(read_file(dir_ / (std::string("e.") + frame + ".bedgraph")), want);
  }
}

TEST_F(TallyscanCli, Pictures) {
  const std::string genome = genome_file();
  write_file(dir_ / "a.gff3", genome_->gff3(true));
  for (const char* name : {"p.png", "p.svg"}) {
    SCOPED_TRACE(name);
    // The region is written with a thousands separator, which has to be accepted.
    const RunResult r = scan({"--plot", (dir_ / name).string(), "--region", "seq1:1-4,000", "-a",
                              (dir_ / "a.gff3").string(), *model_, genome});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_file(dir_ / name);
    // A PNG is known by its signature at the very start; the svg element may follow an XML prolog,
    // so it is searched for anywhere.
    EXPECT_TRUE(bytes.rfind("\x89PNG", 0) == 0 || bytes.find("<svg") != std::string::npos);
  }
}

// Standard input as the genome gives the tracks the file gives.
TEST_F(TallyscanCli, GenomeFromStandardInput) {
  ASSERT_EQ(scan({"-o", (dir_ / "f").string(), *model_, genome_file()}).status, 0);
  // Another prefix keeps the first run's tracks for the comparison.
  ASSERT_EQ(scan({"-o", (dir_ / "i").string(), *model_, "-"}, genome_->fasta()).status, 0);
  EXPECT_EQ(read_file(dir_ / "f.c1.bedgraph"), read_file(dir_ / "i.c1.bedgraph"));
}

// Wrong input and wrong arguments: one ERROR line, a failing status, and no track, picture or
// temporary file left behind.
TEST_F(TallyscanCli, WrongInputLeavesNothing) {
  const std::string genome = genome_file();
  write_file(dir_ / "empty.fa", "");
  write_file(dir_ / "protein.fa", ">p\nMKVLAAGIVGLLLQWERTYHHKPLMNVVDEEF\nMKVLAAGIVGLLQWERTYHHKP\n");
  write_file(dir_ / "renamed.gff3",
             "##gff-version 3\nother\tt\tCDS\t1\t300\t.\t+\t0\tID=x\n"
             "##FASTA\n>other\n" +
                 std::string(400, 'A') + "\n");
  write_file(dir_ / "longer.gff3",
             "##gff-version 3\nseq1\tt\tCDS\t1\t300\t.\t+\t0\tID=x\n"
             "##FASTA\n>seq1\n" +
                 std::string(400, 'A') + "\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the folder, "M" the model, "G" the genome
    int status;
    const char* err;
    bool tracks = true;  // with -o @/out
  };
  const Row rows[] = {
      {"model not found", {"@/none.mat", "G"}, 1, "not found"},
      {"model that is FASTA", {"G", "G"}, 1, "ERROR: "},
      {"empty genome", {"M", "@/empty.fa"}, 1, "the file is empty"},
      {"protein genome", {"M", "@/protein.fa"}, 1, "protein FASTA"},
      {"damaged gzip genome", {"M", "@/cut.fa.gz"}, 2, "corrupt or truncated"},
      {"region outside its sequence",
       {"--plot", "@/p.png", "-r", "seq1:1-9999999", "M", "G"},
       1,
       "lies outside"},
      {"region of a missing sequence",
       {"--plot", "@/p.png", "-r", "seq9:1-100", "M", "G"},
       1,
       "lacks"},
      {"region starting at 0",
       {"--plot", "@/p.png", "-r", "seq1:0-100", "M", "G"},
       1,
       "count from 1"},
      {"annotation of other sequences", {"-a", "@/renamed.gff3", "M", "G"}, 1, "are not in"},
      {"annotation of another length", {"-a", "@/longer.gff3", "M", "G"}, 1, "letters in"},
      {"annotation that is FASTA", {"-a", "G", "M", "G"}, 1, "holds no genes"},
      {"window longer than every sequence", {"-w", "100000", "M", "G"}, 1, "no window"},
      {"window of 0", {"-w", "0", "M", "G"}, 1, "must be a whole number"},
      {"window shorter than a word of the model",
       {"-w", "2", "M", "G"},
       1,
       "shorter than a word of the model"},
      {"empty annotation name", {"-a", "", "M", "G"}, 1, "--annotation: an empty value"},
      {"empty picture name", {"--plot", "", "-r", "seq1", "M", "G"}, 1, "--plot: an empty value"},
      {"--bigwig without -o", {"--bigwig", "M", "G"}, 1, "--bigwig", false},
      {"--plot without --region", {"--plot", "@/p.png", "M", "G"}, 1, "--region"},
      {"picture of another kind", {"--plot", "@/p.jpg", "-r", "seq1", "M", "G"}, 1, ".svg or .png"},
      {"unknown genetic code", {"-t", "99", "M", "G"}, 1, "genetic code"},
      {"-o -", {"-o", "-", "M", "G"}, 1, "prefix", false},
      {"session over the genome", {"-o", "@/g", "M", "@/g.igv.xml"}, 1, "would overwrite", false},
      {"one file", {"M"}, 1, "a model and a genome"},
  };
  fs::copy_file(TALLYSCAN_TEST_DATA "/genome-cut.fa.gz", dir_ / "cut.fa.gz");
  fs::copy_file(genome, dir_ / "g.igv.xml");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args;
    if (row.tracks) args = {"-o", (dir_ / "out").string()};
    for (const std::string& a : row.args) {
      std::string arg = a == "M" ? *model_ : a == "G" ? genome : a;
      if (!arg.empty() && arg[0] == '@') arg = dir_.path().string() + arg.substr(1);
      args.push_back(arg);
    }
    const RunResult r = scan(args);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path())) {
      const std::string file = e.path().filename().string();
      EXPECT_TRUE(file.rfind("out.", 0) != 0 && file[0] != '.' && file.rfind("p.", 0) != 0) << file;
    }
  }
}

}  // namespace
