// The program through its command line: tracks read back by a parser of their own and by
// libBigWig, equal to what tallyeval prints for each window as a record; the picture; the verdict
// against GFF3 and GenBank annotations; wrong input refused with nothing left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#define NOCURL  // as the program includes it: the library's network reading is not used
#include <bigWig.h>

#include "scan_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_program;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

const char* const kFrames[6] = {"d0", "d1", "d2", "c0", "c1", "c2"};

// One line of a bedGraph file, read without the writer's code.
struct Interval {
  std::string chrom;
  long long start = 0, end = 0;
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
  EXPECT_TRUE(std::getline(in, line));
  out.track = line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    EXPECT_EQ(fields.size(), 4u) << line;
    if (fields.size() != 4) continue;
    Interval i{fields[0], std::stoll(fields[1]), std::stoll(fields[2]), fields[3]};
    std::size_t used = 0;
    std::stod(i.value, &used);
    EXPECT_EQ(used, i.value.size()) << line;
    out.intervals.push_back(i);
  }
  return out;
}

class TallyscanCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
    const std::string path = (dir_ / "genome.fa").string();
    write_file(path, genome_->fasta());
    return path;
  }
  RunResult scan(const std::vector<std::string>& args, const std::string& in = "") {
    test_support::RunOptions options;
    options.stdin_data = in;
    return run_program(TALLYSCAN_EXE, args, options);
  }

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
    EXPECT_EQ(t.track.rfind("track type=bedGraph name=\"example order 3 ", 0), 0u) << t.track;
    EXPECT_NE(t.track.find(std::string(" ") + frame + "\""), std::string::npos) << t.track;
    EXPECT_NE(t.track.find(" color="), std::string::npos);
  }
  for (std::size_t f = 1; f < 6; ++f) {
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
    ASSERT_EQ(v.end - v.start, 12);
    if (i > 0 && t.intervals[i - 1].chrom == v.chrom) {
      ASSERT_EQ(v.start, t.intervals[i - 1].end);
    }
  }
  for (std::size_t s = 0; s < genome_->names.size(); ++s) {
    const auto length = static_cast<long long>(genome_->sequences[s].size());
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
  std::vector<Window> order;
  for (std::size_t s = 0; s < genome_->names.size(); ++s) {
    const std::string& seq = genome_->sequences[s];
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
    if (f.size() < 9 || f[1].empty() || f[1][0] != 'w') continue;
    const std::size_t k = std::stoul(f[1].substr(1));
    const Window& w = order[k];
    const long long length = static_cast<long long>(genome_->sequences[w.sequence].size());
    const long long shown = w.start + (99 - 21) / 2;
    for (int frame = 0; frame < 3; ++frame) {
      const std::size_t direct = static_cast<std::size_t>((w.start + frame) % 3);
      const std::size_t complementary =
          3 + static_cast<std::size_t>((length - (w.start + 99) + frame) % 3);
      for (auto [g, text] :
           {std::pair{direct, f[3 + frame]}, std::pair{complementary, f[6 + frame]}}) {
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
  EXPECT_EQ(compared, 6 * order.size());
}

// The bigWig files hold the bedGraph's intervals and values, every sequence with its length.
TEST_F(TallyscanCli, BigWigHoldsTheSameTracks) {
  const std::string genome = genome_file();
  ASSERT_EQ(scan({"-o", (dir_ / "b").string(), *model_, genome}).status, 0);
  const RunResult r = scan({"--bigwig", "-o", (dir_ / "b").string(), *model_, genome});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* frame : kFrames) {
    SCOPED_TRACE(frame);
    const BedGraph bed =
        parse_bedgraph(read_file(dir_ / (std::string("b.") + frame + ".bedgraph")));
    const std::string path = (dir_ / (std::string("b.") + frame + ".bw")).string();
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
    for (const auto& g : genes) long_genes += g.end - g.start >= 300;
  }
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
    EXPECT_EQ(by_length, 12);
    EXPECT_EQ(own, 12);
    EXPECT_EQ(j["genome"]["sequences"], 2);
  }
  const RunResult text = scan({"-a", (dir_ / "with.gff3").string(), *model_, genome});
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
    const RunResult r = scan({"--plot", (dir_ / name).string(), "--region", "seq1:1-4,000", "-a",
                              (dir_ / "a.gff3").string(), *model_, genome});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_file(dir_ / name);
    EXPECT_TRUE(bytes.rfind("\x89PNG", 0) == 0 || bytes.find("<svg") != std::string::npos);
  }
}

// Standard input as the genome gives the tracks the file gives.
TEST_F(TallyscanCli, GenomeFromStandardInput) {
  ASSERT_EQ(scan({"-o", (dir_ / "f").string(), *model_, genome_file()}).status, 0);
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
      {"one file", {"M"}, 1, "a model and a genome"},
  };
  fs::copy_file(TALLYSCAN_TEST_DATA "/genome-cut.fa.gz", dir_ / "cut.fa.gz");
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
