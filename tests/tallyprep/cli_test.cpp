// The tallyprep program: command line, outputs, summary, report, errors and statuses, and the
// real annotated genomes end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;

// Runs the built program with chosen arguments, then compares its exit status and messages with
// the expected ones and reads back the FASTA and JSON files it leaves in a temporary directory.
// Small hand-made genomes have coordinates that can be counted by eye, while the large genomes are
// checked by record counts and by a screen of each coding sequence. Training files go through
// parse_fasta, which also checks line width, or are compared byte for byte. Within a test the runs
// often share one directory, so the order of runs and the files left by earlier ones matter.
const std::string kExe = TALLYPREP_EXE;
const std::string kData = ANNOTATION_TEST_DATA;
const std::string kShared = TEST_DATA_DIR;
// The reason expected after the file name in the damaged gzip cases, whichever way the file is
// given: as annotation, as genome for --orfs, or as genome beside a GFF3 file.
const std::string kCutGzip =
    "compressed input is corrupt or truncated: the input ends inside a gzip member";

// Two parallel lists: sequences[i] belongs to headers[i]. Headers are held without the '>', and
// sequences with their lines joined.
struct Fasta {
  std::vector<std::string> headers;
  std::vector<std::string> sequences;
};

// Splits FASTA text into records. The text must be empty or begin with a '>' line, because a
// sequence line is appended to the last record and there must be one.
Fasta parse_fasta(const std::string& text) {
  Fasta f;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without a final newline, end is npos: substr then takes the rest of the text, and at moves
    // to the end so that the loop stops.
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line[0] == '>') {
      f.headers.push_back(line.substr(1));
      f.sequences.emplace_back();
    } else {
      // The width check sits in the parser, so each test that parses a training file also checks
      // that its sequence lines hold at most 70 characters. It does not stop the parsing.
      EXPECT_LE(line.size(), 70u);
      f.sequences.back() += line;
    }
  }
  return f;
}

// The bytes of a gzip file, uncompressed.
std::string gunzip(const std::string& path) {
  std::string text;
  gzFile in = gzopen(path.c_str(), "rb");
  // A file that cannot be opened gives an empty string, which then fails the comparison with a
  // training file that has records.
  if (in == nullptr) return text;
  char block[1 << 16];
  // gzread returns 0 at the end and a negative number on an error, and both end the loop. After an
  // error, the text read so far is returned.
  for (int got; (got = gzread(in, block, sizeof block)) > 0;) text.append(block, got);
  gzclose(in);
  return text;
}

// The trainer's screen of a coding record at order 15: a multiple of 3, at least 22 bases, no
// TAG or TAA in frame before the last codon.
bool trainer_accepts(const std::string& s) {
  // With both conditions the shortest accepted record is 24 bases, the first multiple of 3 that is
  // not below 22.
  if (s.size() % 3 != 0 || s.size() < 22) return false;
  // The strict comparison leaves the last codon out. For 27 bases, i runs from 0 to 21, and the
  // stop codon at 24 is not looked at. TGA in frame is let through.
  for (std::size_t i = 0; i + 3 < s.size(); i += 3) {
    std::string c = s.substr(i, 3);
    if (c == "TAG" || c == "TAA") return false;
  }
  return true;
}

// Used in two ways: the full help must begin with this text, and a wrong command line must print
// exactly this text between the error and the hint about --help.
const std::string kUsage =
    "Usage: tallyprep [OPTIONS] ANNOTATION -o PREFIX\n"
    "       tallyprep [OPTIONS] GENOME.fa ANNOTATION.gff3 -o PREFIX\n"
    "       tallyprep [OPTIONS] --orfs GENOME -o PREFIX\n";

TEST(TallyprepCli, HelpVersionUsage) {
  auto help = run_program(kExe, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind(kUsage, 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--orfs"), std::string::npos);
  EXPECT_NE(help.out.find("Example"), std::string::npos);
  // Walks the help line by line and holds each to 90 characters, not counting the newline.
  for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != std::string::npos;
       at = end + 1) {
    EXPECT_LE(end - at, 90u) << help.out.substr(at, end - at);
  }
  auto version = run_program(kExe, {"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tallyprep 1.5c\n");
  // One line on what is wrong, then the short usage, not the whole help.
  const struct {
    // Limits are tried just outside the allowed range: 21 where 22 is the least for --min-orf, 0
    // where 1 is the least for --min-noncoding, and an overlap of 90 with a shortest ORF of 90,
    // since equal is not below.
    std::vector<std::string> args;
    std::string error;
  } kWrong[] = {
      {{}, "no input file given"},
      {{"a.gbk"}, "no output prefix given (-o PREFIX)"},
      {{"a.gbk", "-o"}, "--output: 1 required PREFIX missing"},
      {{"a.gbk", "-o", ""}, "--output: an empty value names nothing"},
      {{"a.gbk", "-o", "x", "--report", ""}, "--report: an empty value names nothing"},
      {{"--orfs", "--start-codons", "ATG", "a.fa", "b.fa", "-o", "x"}, "--orfs takes one genome"},
      {{"--orfs", "--start-codons", "ATG,TGA", "a.fa", "-o", "x"},
       "--start-codons: TGA is a stop codon of genetic code 11, not a start"},
      {{"--orfs", "--start-codons", "AT", "a.fa", "-o", "x"},
       "--start-codons: \"AT\" is not a codon of A, C, G and T"},
      {{"--bogus", "a.gbk", "-o", "x"}, "The following argument was not expected: --bogus"},
      {{"a", "b", "c", "-o", "x"},
       "too many input files: give an annotation, or a FASTA genome and its GFF3 annotation"},
      {{"--orfs", "a.fa", "b.gff", "-o", "x"}, "--orfs takes one genome"},
      {{"-t", "7", "a.gbk", "-o", "x"},
       "--table: unknown genetic code 7 (known: 1-6, 9-14, 16, 21-25)"},
      {{"--min-noncoding", "0", "a.gbk", "-o", "x"},
       "--min-noncoding: must be a whole number of at least 1, not '0'"},
      {{"--min-orf", "21", "--orfs", "a.fa", "-o", "x"},
       "--min-orf: must be a whole number of at least 22, not '21'"},
      {{"--max-overlap", "1.5", "--orfs", "a.fa", "-o", "x"},
       "--max-overlap: must be a whole number of at least 0, not '1.5'"},
      {{"--min-orf", "90", "--max-overlap", "90", "--orfs", "a.fa", "-o", "x"},
       "--max-overlap must be below --min-orf"},
  };
  for (const auto& c : kWrong) {
    SCOPED_TRACE(c.error);
    auto r = run_program(kExe, c.args);
    EXPECT_EQ(r.status, 1);
    // Standard error is compared whole, so a second message or a stray warning would fail the case
    // too.
    EXPECT_EQ(r.err,
              "ERROR: " + c.error + "\n" + kUsage + "Run 'tallyprep --help' for all options.\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(TallyprepCli, GenBankToTrainingFiles) {
  TempDir dir;
  std::string prefix = (dir / "syn").string();
  std::string report = (dir / "syn.json").string();
  // The stretches between genes in this small genome are short, so the minimum is lowered to 10.
  // The same value has to be given to the EMBL run below, or the two non-coding files would
  // differ.
  auto r = run_program(kExe, {kData + "/synthetic.gbk", "-o", prefix, "--min-noncoding", "10",
                              "--report", report, "--verbose"});
  // Stops here on failure, since the checks below read files that only a successful run leaves.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  Fasta coding = parse_fasta(read_file(prefix + ".coding.fa"));
  EXPECT_EQ(coding.headers.size(), 6u);
  // A gene on the reverse strand: 61-87 is 27 bases, and the sequence is written in the direction
  // of the gene, so it starts with ATG and ends with the stop codon TGA.
  EXPECT_EQ(coding.headers[1], "SYN_0002 SYN1.1:61-87(-)");
  EXPECT_EQ(coding.sequences[1], "ATGTCTGATCCGGCAAAACTGGGCTGA");
  Fasta noncoding = parse_fasta(read_file(prefix + ".noncoding.fa"));
  EXPECT_EQ(noncoding.headers.size(), 7u);
  EXPECT_NE(r.err.find("skipped CDS SYN_0007 SYN1.1:251-277(+) (" + kData +
                       "/synthetic.gbk line 36): internal stop codon\n"),
            std::string::npos)
      << r.err;
  // The counts must add up: 6 kept and 3 skipped make the 9 read. The JSON report has to give the
  // same numbers as this summary.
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
  ASSERT_EQ(
      run_program(kExe, {kData + "/synthetic.embl", "-o", embl, "--min-noncoding", "10"}).status,
      0);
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
  // Gzip files cut off in the middle of their data, after their first line.
  auto write_cut_gzip = [&dir](const std::string& name, const std::string& text) {
    std::string gz = (dir / name).string();
    gzFile out = gzopen(gz.c_str(), "wb");
    gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
    gzclose(out);
    std::string bytes = read_file(gz);
    // Keeping the first half of the bytes removes the end of the compressed data and the gzip
    // trailer, so the file opens normally and the damage shows only while it is being read.
    test_support::write_file(gz, bytes.substr(0, bytes.size() / 2));
    return gz;
  };
  const std::string cut_gbk = write_cut_gzip("cut.gbk.gz", read_file(kData + "/synthetic.gbk"));
  std::string bases;
  // Pseudo-random bases, the same on each run because unsigned arithmetic wraps around. A repeated
  // base would shrink to a few bytes, and half of those might not hold even the first line. Bits
  // 16 and 17 pick the base, as the lowest bits of such a generator repeat quickly: x = 1 gives A,
  // and the next value, 1103527590, gives G.
  for (std::uint32_t x = 1; bases.size() < 6000; x = x * 1103515245u + 12345u) {
    bases += "ACGT"[(x >> 16) & 3];
  }
  const std::string cut_fa = write_cut_gzip("cut.fna.gz", ">chr1\n" + bases + "\n");
  test_support::write_file(dir / "chr1.gff3",
                           "##gff-version 3\nchr1\t.\tgene\t1\t5\t.\t+\t.\tID=g\n");
  // Status 1 stands for input that is missing, malformed or unsuitable, and status 2 for input
  // whose reading fails, such as a directory or a damaged gzip file. The message needs only to
  // occur somewhere in standard error, so a case may give just a part of it.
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
      {"missing input",
       {(dir / "none.gbk").string()},
       1,
       "ERROR: cannot open \"" + (dir / "none.gbk").string() + "\": No such file or directory"},
      {"missing genome beside GFF3",
       {(dir / "none.fa").string(), (dir / "chr1.gff3").string()},
       1,
       "ERROR: cannot open"},
      {"directory", {dir.path().string()}, 2, "ERROR: could not read"},
      {"damaged gzip", {cut_gbk}, 2, "ERROR: could not read \"" + cut_gbk + "\": " + kCutGzip},
      {"damaged gzip genome with --orfs",
       {"--orfs", cut_fa},
       2,
       "ERROR: could not read \"" + cut_fa + "\": " + kCutGzip},
      {"damaged gzip genome beside GFF3",
       {cut_fa, (dir / "chr1.gff3").string()},
       2,
       "ERROR: could not read \"" + cut_fa + "\": " + kCutGzip},
      {"FASTA alone", {(dir / "genome.fa").string()}, 1, "without annotation"},
      {"unknown format",
       {(dir / "notes.txt").string()},
       1,
       "not an annotated genome: GenBank, EMBL or GFF3"},
      {"no CDS", {kShared + "/small.embl"}, 1, "has no CDS features"},
      {"no long ORF", {"--orfs", (dir / "genome.fa").string()}, 1, "holds no ORF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // All cases share one output prefix, so a file left by one of them would make the following
    // cases fail as well.
    args.insert(args.end(), {"-o", (dir / "out").string()});
    auto r = run_program(kExe, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.coding.fa"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.noncoding.fa"));
  }
  // An output name that is an input is refused before anything is written.
  std::filesystem::copy_file(kData + "/synthetic.gbk", dir / "x.coding.fa");
  // The prefix x makes the coding file x.coding.fa, which is the input itself. Comparing it with
  // the original afterwards shows that it was neither emptied nor replaced.
  auto r = run_program(kExe, {(dir / "x.coding.fa").string(), "-o", (dir / "x").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("would overwrite the input"), std::string::npos);
  EXPECT_EQ(read_file(dir / "x.coding.fa"), read_file(kData + "/synthetic.gbk"));
  // So is a report that would take the place of a training file.
  r = run_program(kExe, {kData + "/synthetic.gbk", "-o", (dir / "y").string(), "--report",
                         (dir / "." / "y.noncoding.fa").string()});
  // The report path contains an extra "." directory, so it names the same file as the training
  // file under a different spelling. Comparing the two paths as plain text would miss that.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("are the same file"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "y.coding.fa"));
  EXPECT_FALSE(std::filesystem::exists(dir / "y.noncoding.fa"));
  // No temporary file is left behind by any of these runs.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // Looks for a name that goes on after ".fa". The inputs are named to stay clear of it:
    // cut.fna.gz does not contain ".fa.", but a file called cut.fa.gz would fail here.
    EXPECT_EQ(entry.path().filename().string().find(".fa."), std::string::npos) << entry.path();
  }
}

// A GFF3 file beside a FASTA genome, given in either order; a sequence the genome lacks is an
// error with the feature's line.
TEST(TallyprepCli, Gff3BesideFasta) {
  TempDir dir;
  // chr1 has 42 bases over two lines, and positions count across the line break. The features
  // cover 1-5, 6-32 and 38-42, which leaves 33-37 as the one non-coding stretch, exactly the
  // minimum of 5 asked for below. The genes without a CDS count as occupied, or their bases would
  // be written as non-coding too.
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
                                (dir / "out").string(), "--min-noncoding", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The record is named by the ID, cds1, although the feature also has a locus_tag.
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

// A training file written in place (a FIFO here) gets its records only once the run has
// succeeded: a run that fails after the first CDS was screened sends it nothing. The gene is
// longer than any buffer on the way, and a thread drains the FIFO while the program runs.
TEST(TallyprepCli, TrainingFileWrittenInPlaceOnlyWhenTheRunSucceeds) {
  // The gene is 3 + 1500000 + 3 = 1500006 bases long and lies at 6-1500011. Ten bases follow it,
  // and g2 covers the last five of them, so 1500012-1500016 is the only non-coding stretch.
  TempDir dir;
  std::string gene = "ATG";
  for (int i = 0; i < 500000; ++i) gene += "GCT";
  gene += "TAA";
  test_support::write_file(dir / "genome.fa", ">chr1\nCCCCC" + gene + "CCCCCCCCCC\n");
  const std::string end = std::to_string(5 + gene.size());
  const std::string good = "##gff-version 3\nchr1\t.\tCDS\t6\t" + end +
                           "\t.\t+\t0\tID=cds1\nchr1\t.\tgene\t" +
                           std::to_string(5 + gene.size() + 6) + "\t" +
                           std::to_string(5 + gene.size() + 10) + "\t.\t-\t.\tID=g2\n";
  test_support::write_file(dir / "good.gff3", good);
  // The unknown chr9 comes after the CDS, so the run fails only when it has already accepted a
  // coding record.
  test_support::write_file(dir / "bad.gff3", good + "chr9\t.\tgene\t1\t5\t.\t+\t.\tID=g3\n");
  ASSERT_EQ(mkfifo((dir / "out.coding.fa").c_str(), 0600), 0);
  // Open without waiting for a writer, so that the program's open never blocks either.
  const int fifo = open((dir / "out.coding.fa").c_str(), O_RDONLY | O_NONBLOCK);
  // This descriptor stays open over both runs, so the program finds a reader each time it opens
  // the FIFO.
  ASSERT_GE(fifo, 0);
  for (const char* annotation : {"bad.gff3", "good.gff3"}) {
    SCOPED_TRACE(annotation);
    std::atomic<bool> done = false;
    std::string got;
    // The thread must be running before the program starts: the gene is far larger than what a
    // pipe holds, and without a reader taking the data out the program would wait forever in its
    // write.
    std::thread drain([&] {
      char block[1 << 16];
      for (;;) {
        // The flag is read before the data. If it was already set, the program has ended and the
        // reads that follow collect everything it left. Testing it only after the reads could lose
        // bytes written between the last read and the end of the program.
        const bool last = done;  // read once more after the program ended
        // On this non-blocking descriptor read returns 0 when there is no writer and -1 when a
        // writer has sent nothing yet. Neither means the run is over, so the loop pauses and tries
        // again.
        for (ssize_t n; (n = read(fifo, block, sizeof block)) > 0;) got.append(block, n);
        if (last) break;
        usleep(1000);
      }
    });
    auto r = run_program(kExe, {(dir / "genome.fa").string(), (dir / annotation).string(), "-o",
                                (dir / "out").string(), "--min-noncoding", "5"});
    done = true;
    // Joined before got is looked at, since the thread appends to it without a lock, and before
    // any ASSERT can leave the loop body, since destroying a thread that is still joinable ends
    // the whole test program.
    drain.join();
    // The failing annotation has to come first: a successful run writes out.noncoding.fa, and the
    // check that this file does not exist would then fail.
    if (std::string(annotation) == "bad.gff3") {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("chr9"), std::string::npos) << r.err;
      EXPECT_EQ(got.size(), 0u);
      EXPECT_FALSE(std::filesystem::exists(dir / "out.noncoding.fa"));
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      const Fasta coding = parse_fasta(got);
      EXPECT_EQ(coding.headers, std::vector<std::string>{"cds1 chr1:6-" + end + "(+)"});
      // Compared inside EXPECT_TRUE, so a mismatch does not print two sequences of 1.5 million
      // bases.
      EXPECT_TRUE(coding.sequences == std::vector<std::string>{gene});
      EXPECT_EQ(read_file(dir / "out.noncoding.fa"), ">chr1:" + std::to_string(6 + gene.size()) +
                                                         "-" + std::to_string(10 + gene.size()) +
                                                         "\nCCCCC\n");
    }
  }
  close(fifo);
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
    // Run without --min-noncoding, so the default minimum applies, which is the 50 checked for
    // each non-coding record below.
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
  // Compared as whole text, so headers, order and line breaks have to agree as well as the bases.
  EXPECT_EQ(read_file(dir / "l.noncoding.fa"), gunzip(kShared + "/lepto-noncoding.fa.gz"));

  auto orfs = run_program(kExe, {"--orfs", kShared + "/lepto.gbk.gz", "-o", (dir / "o").string()});
  ASSERT_EQ(orfs.status, 0) << orfs.err;
  Fasta coding = parse_fasta(read_file(dir / "o.coding.fa"));
  // Only a lower bound: the exact number depends on how ORFs are chosen, while each record must
  // still pass the trainer's screen.
  EXPECT_GT(coding.headers.size(), 1000u);
  for (std::size_t i = 0; i < coding.sequences.size(); ++i) {
    ASSERT_TRUE(trainer_accepts(coding.sequences[i])) << coding.headers[i];
  }
}

}  // namespace

// -o as users write it: a folder takes files named after the input; "-" cannot hold two files.
TEST(TallyprepCli, OutputFolderAndDash) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  std::filesystem::copy_file(kData + "/synthetic.gbk", dir / "syn.gbk");
  // The folder is given once with a trailing slash and once without, and both must lead to the
  // same file names, syn.coding.fa and syn.noncoding.fa, taken from syn.gbk.
  for (const std::string& o : {(dir / "out").string() + "/", (dir / "out").string()}) {
    SCOPED_TRACE(o);
    auto r = run_program(kExe, {(dir / "syn.gbk").string(), "-o", o});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out" / "syn.coding.fa"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out" / "syn.noncoding.fa"));
    // Removed so that the second pass has to write the coding file again and cannot pass on the
    // one left by the first.
    std::filesystem::remove(dir / "out" / "syn.coding.fa");
  }
  // Runs inside the temporary directory, so that if "-" were taken as an ordinary prefix,
  // -.coding.fa would appear there, where the last check looks for it.
  auto r =
      run_program(kExe, {(dir / "syn.gbk").string(), "-o", "-"}, {"", false, {}, dir.path(), {}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: -o - would send both training files to standard output"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "-.coding.fa"));
}

// GFF3 as gene finders and converters write it: Prodigal's partial genes at contig ends are
// skipped as partial, a CDS with only a Parent is named after it, a gene across the origin of
// a circular sequence is written in gene order, and a sequence the genome lacks is named with
// the names the genome has.
TEST(TallyprepCli, Gff3FromGeneFindersAndConverters) {
  TempDir dir;
  const std::string gff = kData + "/prodigal.gff";
  auto r = run_program(kExe, {kData + "/prodigal.fa", gff, "-o", (dir / "p").string(), "-v"});
  // Having no non-coding stretch at all is only a warning, and the run still ends with status 0.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "skipped CDS 10_1 NZ_AHMY02000066.1:2-70(+) (" + gff +
                       " line 4): partial\n"
                       "skipped CDS 6_1 NZ_AHMY02000070.1:137-541(-) (" +
                       gff +
                       " line 8): partial\n"
                       "skipped CDS 32_1 NZ_AHMY02000044.1:3-98(-) (" +
                       gff +
                       " line 11): partial\n"
                       "skipped CDS 75_1 NZ_AHMY02000001.1:1-588(+) (" +
                       gff + " line 14): partial\n" + gff +
                       ": 5 CDS read, 1 kept, 4 skipped\n  partial: 4\n"
                       "non-coding stretches: 0 kept, 1 shorter than 50 nt skipped\n"
                       "WARNING: no non-coding stretch of at least 50 nt\n");
  // The one complete gene, 88-1269, is 1182 bases or 394 codons long.
  EXPECT_EQ(parse_fasta(read_file(dir / "p.coding.fa")).headers,
            std::vector<std::string>{"10_2 NZ_AHMY02000066.1:88-1269(+)"});

  // The gene ATGAAACGTGCTGGTCTGCCAGAATAA on chr1 at 6-32, and on the circular p1 across its
  // origin, 9 bases at 52-60 and 18 at 1-18.
  std::string p1 = "GCTGGTCTGCCAGAATAA" + std::string(33, 'C') + "ATGAAACGT";
  test_support::write_file(dir / "genome.fa",
                           ">chr1\nCCCCCATGAAACGTGCTGGTCTGCCAGAATAACCCCCCCCCC\n>p1\n" + p1 + "\n");
  // The CDS on p1 ends at 78 although p1 has only 60 bases. The region line marks p1 as circular,
  // so positions past the end continue from the start: 61-78 become 1-18, and the header below
  // gives the two parts as 52-60,1-18.
  test_support::write_file(dir / "genes.gff3",
                           "##gff-version 3\n"
                           "chr1\tgffread\tmRNA\t6\t32\t.\t+\t.\tID=rna-T1;geneID=g1\n"
                           "chr1\tgffread\tCDS\t6\t32\t.\t+\t0\tParent=rna-T1\n"
                           "p1\t.\tregion\t1\t60\t.\t+\t.\tID=p1;Is_circular=true\n"
                           "p1\t.\tCDS\t52\t78\t.\t+\t0\tID=ori\n");
  r = run_program(kExe, {(dir / "genome.fa").string(), (dir / "genes.gff3").string(), "-o",
                         (dir / "g").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "g.coding.fa"),
            ">rna-T1 chr1:6-32(+)\nATGAAACGTGCTGGTCTGCCAGAATAA\n"
            ">ori p1:52-60,1-18(+)\nATGAAACGTGCTGGTCTGCCAGAATAA\n");

  // Six sequences and no chr1: the message lists the first five names and counts the rest, here 1.
  // The line it reports, 2, is the mRNA line, so the sequence name is checked on features other
  // than CDS too.
  test_support::write_file(dir / "many.fa", ">c1\nA\n>c2\nA\n>c3\nA\n>c4\nA\n>c5\nA\n>c6\nA\n");
  r = run_program(kExe, {(dir / "many.fa").string(), (dir / "genes.gff3").string(), "-o",
                         (dir / "m").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: " + (dir / "genes.gff3").string() +
                       ":2: the genome has no sequence \"chr1\"; it has: c1, c2, c3, c4, c5 and 1 "
                       "more\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "m.coding.fa"));
}
