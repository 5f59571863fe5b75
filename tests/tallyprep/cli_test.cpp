// The tallyprep program: command line, outputs, summary, report, errors and statuses, and the
// real annotated genomes end to end.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;

const std::string kExe = TALLYPREP_EXE;
const std::string kData = TALLYPREP_TEST_DATA;
const std::string kShared = SHARED_DATA_DIR;

struct Fasta {
  std::vector<std::string> headers;
  std::vector<std::string> sequences;
};

Fasta parse_fasta(const std::string& text) {
  Fasta f;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line[0] == '>') {
      f.headers.push_back(line.substr(1));
      f.sequences.emplace_back();
    } else {
      EXPECT_LE(line.size(), 70u);
      f.sequences.back() += line;
    }
  }
  return f;
}

// The trainer's screen of a coding record at order 15: a multiple of 3, at least 22 bases, no
// TAG or TAA in frame before the last codon.
bool trainer_accepts(const std::string& s) {
  if (s.size() % 3 != 0 || s.size() < 22) return false;
  for (std::size_t i = 0; i + 3 < s.size(); i += 3) {
    std::string c = s.substr(i, 3);
    if (c == "TAG" || c == "TAA") return false;
  }
  return true;
}

TEST(TallyprepCli, HelpVersionUsage) {
  auto help = run_program(kExe, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--orfs"), std::string::npos);
  EXPECT_NE(help.out.find("Example"), std::string::npos);
  auto version = run_program(kExe, {"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tallyprep 1.5c\n");
  const std::vector<std::vector<std::string>> kWrong = {
      {},
      {"a.gbk"},
      {"--bogus", "a.gbk", "-o", "x"},
      {"a", "b", "c", "-o", "x"},
      {"--orfs", "a.fa", "b.gff", "-o", "x"},
      {"-t", "7", "a.gbk", "-o", "x"},
      {"--min-orf", "90", "--max-overlap", "90", "--orfs", "a.fa", "-o", "x"},
  };
  for (const auto& args : kWrong) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    auto r = run_program(kExe, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("--min-noncoding"), std::string::npos);  // the usage follows
    EXPECT_EQ(r.out, "");
  }
}

TEST(TallyprepCli, GenBankToTrainingFiles) {
  TempDir dir;
  std::string prefix = (dir / "syn").string();
  std::string report = (dir / "syn.json").string();
  auto r = run_program(
      kExe, {kData + "/synthetic.gbk", "-o", prefix, "-m", "10", "--report", report, "--verbose"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  Fasta coding = parse_fasta(read_file(prefix + ".coding.fa"));
  EXPECT_EQ(coding.headers.size(), 6u);
  EXPECT_EQ(coding.headers[1], "SYN_0002 SYN1.1:61-87(-)");
  EXPECT_EQ(coding.sequences[1], "ATGTCTGATCCGGCAAAACTGGGCTGA");
  Fasta noncoding = parse_fasta(read_file(prefix + ".noncoding.fa"));
  EXPECT_EQ(noncoding.headers.size(), 7u);
  EXPECT_NE(r.err.find("skipped CDS SYN_0007 SYN1.1:251-277(+) (" + kData +
                       "/synthetic.gbk line 36): internal stop codon\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("synthetic.gbk: 9 CDS read, 6 kept, 3 skipped\n"), std::string::npos);
  EXPECT_NE(r.err.find("non-coding stretches: 7 kept, 3 shorter than 10 nt skipped\n"),
            std::string::npos);

  auto json = nlohmann::json::parse(read_file(report));
  EXPECT_EQ(json["cds"]["read"], 9);
  EXPECT_EQ(json["cds"]["kept"], 6);
  EXPECT_EQ(json["cds"]["skipped"]["partial"], 1);
  EXPECT_EQ(json["noncoding"]["kept"], 7);

  // The EMBL form of the same records gives the same files.
  std::string embl = (dir / "embl").string();
  ASSERT_EQ(run_program(kExe, {kData + "/synthetic.embl", "-o", embl, "-m", "10"}).status, 0);
  EXPECT_EQ(read_file(embl + ".coding.fa"), read_file(prefix + ".coding.fa"));
  EXPECT_EQ(read_file(embl + ".noncoding.fa"), read_file(prefix + ".noncoding.fa"));
}

TEST(TallyprepCli, FailuresLeaveNoFiles) {
  TempDir dir;
  test_support::write_file(dir / "bad.gbk",
                           "LOCUS       R1  12 bp    DNA     linear\nFEATURES     x\n"
                           "     CDS             join(1..3,\n//\n");
  test_support::write_file(dir / "genome.fa", ">chr1\nACGT\n");
  test_support::write_file(dir / "notes.txt", "just text\n");
  {
    // A gzip file cut off in the middle of its data.
    std::string text = read_file(kData + "/synthetic.gbk");
    std::string gz = (dir / "cut.gbk.gz").string();
    gzFile out = gzopen(gz.c_str(), "wb");
    gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
    gzclose(out);
    std::string bytes = read_file(gz);
    test_support::write_file(gz, bytes.substr(0, bytes.size() / 2));
  }
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  } kCases[] = {
      {"malformed line",
       {(dir / "bad.gbk").string()},
       1,
       "ERROR: " + (dir / "bad.gbk").string() + ":3: malformed location"},
      {"missing input", {(dir / "none.gbk").string()}, 2, "ERROR: cannot read"},
      {"damaged gzip",
       {(dir / "cut.gbk.gz").string()},
       2,
       "ERROR: " + (dir / "cut.gbk.gz").string() + ": unexpected end of compressed data"},
      {"FASTA alone", {(dir / "genome.fa").string()}, 1, "without annotation"},
      {"unknown format", {(dir / "notes.txt").string()}, 1, "not a GenBank, EMBL or GFF3 file"},
      {"no CDS", {kShared + "/small.embl"}, 1, "has no CDS features"},
      {"no long ORF", {"--orfs", (dir / "genome.fa").string()}, 1, "holds no ORF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", (dir / "out").string()});
    auto r = run_program(kExe, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.coding.fa"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.noncoding.fa"));
  }
  // An output name that is an input is refused before anything is written.
  std::filesystem::copy_file(kData + "/synthetic.gbk", dir / "x.coding.fa");
  auto r = run_program(kExe, {(dir / "x.coding.fa").string(), "-o", (dir / "x").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("would overwrite the input"), std::string::npos);
  EXPECT_EQ(read_file(dir / "x.coding.fa"), read_file(kData + "/synthetic.gbk"));
  // No temporary file is left behind by any of these runs.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".fa."), std::string::npos) << entry.path();
  }
}

// A GFF3 file beside a FASTA genome, given in either order; a sequence the genome lacks is an
// error with the feature's line.
TEST(TallyprepCli, Gff3BesideFasta) {
  TempDir dir;
  test_support::write_file(dir / "genome.fa",
                           ">chr1 test\nCCCCCATGAAACGTGCTGGTCTGCCAGAATAACCCCC\nCCCCC\n");
  test_support::write_file(dir / "a.gff3",
                           "##gff-version 3\n"
                           "chr1\t.\tgene\t1\t5\t.\t+\t.\tID=g0\n"
                           "chr1\t.\tCDS\t6\t32\t.\t+\t0\tID=cds1;locus_tag=T_1\n"
                           "chr1\t.\tgene\t38\t42\t.\t-\t.\tID=g2\n");
  test_support::write_file(dir / "b.gff3",
                           "##gff-version 3\nchr9\t.\tgene\t1\t5\t.\t+\t.\tID=g0\n");
  for (const auto& order : {std::vector<std::string>{"genome.fa", "a.gff3"},
                            std::vector<std::string>{"a.gff3", "genome.fa"}}) {
    SCOPED_TRACE(order[0]);
    auto r = run_program(kExe, {(dir / order[0]).string(), (dir / order[1]).string(), "-o",
                                (dir / "out").string(), "-m", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out.coding.fa"),
              ">cds1 chr1:6-32(+)\nATGAAACGTGCTGGTCTGCCAGAATAA\n");
    EXPECT_EQ(read_file(dir / "out.noncoding.fa"), ">chr1:33-37\nCCCCC\n");
  }
  auto r = run_program(kExe, {(dir / "genome.fa").string(), (dir / "b.gff3").string(), "-o",
                              (dir / "bad").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: " + (dir / "b.gff3").string() + ":2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("chr9"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.coding.fa"));
}

// The real genomes: counts, every coding record acceptable to the trainer, and a self-training
// set from the GenBank genome's sequence alone.
TEST(TallyprepCli, RealGenomes) {
  TempDir dir;
  const struct {
    const char* file;
    std::size_t coding;
    std::size_t noncoding;
  } kCases[] = {
      {"lepto.gbk.gz", 3682, 2373},
      {"prokka-style.gff.gz", 4611, 2477},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::string prefix = (dir / "real").string();
    auto r = run_program(kExe, {kShared + "/" + c.file, "-o", prefix});
    ASSERT_EQ(r.status, 0) << r.err;
    Fasta coding = parse_fasta(read_file(prefix + ".coding.fa"));
    Fasta noncoding = parse_fasta(read_file(prefix + ".noncoding.fa"));
    EXPECT_EQ(coding.headers.size(), c.coding);
    EXPECT_EQ(noncoding.headers.size(), c.noncoding);
    for (std::size_t i = 0; i < coding.sequences.size(); ++i) {
      ASSERT_TRUE(trainer_accepts(coding.sequences[i])) << coding.headers[i];
    }
    for (const std::string& s : noncoding.sequences) ASSERT_GE(s.size(), 50u);
  }
  // The non-coding stretches of the GenBank genome are those of the bundled training set.
  ASSERT_EQ(run_program(kExe, {kShared + "/lepto.gbk.gz", "-o", (dir / "l").string()}).status, 0);
  EXPECT_EQ(read_file(dir / "l.noncoding.fa"), read_file(kShared + "/lepto-noncoding.fa"));

  auto orfs = run_program(kExe, {"--orfs", kShared + "/lepto.gbk.gz", "-o", (dir / "o").string()});
  ASSERT_EQ(orfs.status, 0) << orfs.err;
  Fasta coding = parse_fasta(read_file(dir / "o.coding.fa"));
  EXPECT_GT(coding.headers.size(), 1000u);
  for (std::size_t i = 0; i < coding.sequences.size(); ++i) {
    ASSERT_TRUE(trainer_accepts(coding.sequences[i])) << coding.headers[i];
  }
}

}  // namespace
