// The program: a real draft genome in, genes out as GFF3, proteins and gene letters, the model
// saved and used again; the genes read back by tallyprep beside the genome are the complete genes
// called; wrong input refused with one ERROR line, a non-zero status and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "genetic_code.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_program;
using test_support::RunResult;

// name -> letters of a FASTA text.
std::map<std::string, std::string> fasta_records(const std::string& text) {
  // Keyed by name, so the records come back in name order and not in file order; the letters of a
  // name that occurs twice are joined in one entry.
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string name;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '>') {
      // The name ends at the first space: in ">g1 x" the space is at 3, so 2 letters are taken
      // from place 1. Without a space the count is huge and substr stops at the end of the line.
      name = line.substr(1, line.find(' ') - 1);
      // Makes the entry at once, so a record without letters still counts in the map's size.
      out[name];
    } else {
      out[name] += line;
    }
  }
  return out;
}

// The tests share the directory and the result of one run, which the setup does not check: each
// test asserts the exit status first, since without a good run there are no files to read.
class TallyfindCli : public ::testing::Test {
 protected:
  // One self-trained run on the draft genome for every test: about three seconds.
  static void SetUpTestSuite() {
    // Made before the run, whose arguments are paths inside it.
    dir_ = new test_support::TempDir;
    // With -o the GFF3, proteins and gene letters go to files that begin with the prefix, which
    // leaves standard output to the JSON parsed below.
    run_ = new RunResult(run_program(
        TALLYFIND_EXE, {"-o", (*dir_ / "out/lepto").string(), "--json", "--save-model",
                        (*dir_ / "lepto.mat").string(), TEST_DATA_DIR "/lepto.gbk.gz"}));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete dir_;
  }
  // Static, because the suite's setup runs without a fixture object and gtest makes a new object
  // for each test.
  static test_support::TempDir* dir_;
  static RunResult* run_;
};
test_support::TempDir* TallyfindCli::dir_ = nullptr;
RunResult* TallyfindCli::run_ = nullptr;

TEST_F(TallyfindCli, SelfTrainsOnARealDraftGenome) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  const std::string gff = read_file(*dir_ / "out/lepto.gff3");
  // rfind from place 0 can match only at the start of the text, so this asks whether the file
  // begins with the line.
  EXPECT_EQ(gff.rfind("##gff-version 3\n", 0), 0u);
  std::istringstream lines(gff);
  std::size_t regions = 0, genes = 0, partial = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("##sequence-region ", 0) == 0) ++regions;
    if (line.find("\tCDS\t") == std::string::npos) continue;
    ++genes;
    for (const char* key :
         {"ID=gene", ";partial=", ";start_type=", ";rbs_motif=", ";rbs_spacer="}) {
      EXPECT_NE(line.find(key), std::string::npos) << line;
    }
    // The comparison adds 1 for flags other than 00, that is for a gene open at an edge.
    partial += line.find(";partial=00;") == std::string::npos;
  }
  EXPECT_EQ(regions, 75u);
  // The draft genome has 4,162 CDS, 3,682 of them complete genes.
  EXPECT_GT(genes, 3500u);
  // A band around the annotated count and no exact number: the genes called need not be the
  // annotated ones.
  EXPECT_LT(genes, 4300u);
  const nlohmann::json j = nlohmann::json::parse(run_->out);
  // The JSON's totals must agree with those counted from the GFF3 lines, not just be plausible.
  EXPECT_EQ(j["genes"], genes);
  EXPECT_EQ(j["partial_genes"], partial);
  EXPECT_EQ(j["genome"]["sequences"], 75);
  EXPECT_TRUE(j["model"]["trained"]);
  EXPECT_GT(j["coding_density"].get<double>(), 0.7);
  EXPECT_NE(run_->err.find("75 sequences, 4594734 letters: "), std::string::npos) << run_->err;
  // The model saved loads, named as made, and serves again with -m.
  const RunResult head = run_program(TALLYHEAD_EXE, {(*dir_ / "lepto.mat").string()});
  EXPECT_EQ(head.status, 0) << head.err;
  EXPECT_NE(head.out.find("tallyfind"), std::string::npos) << head.out;
  // No -o here, so the GFF3 itself comes on standard output; -q must leave the error stream empty,
  // where the first run wrote its summary.
  const RunResult again = run_program(
      TALLYFIND_EXE, {"-q", "-m", (*dir_ / "lepto.mat").string(), TEST_DATA_DIR "/lepto.gbk.gz"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out.rfind("##gff-version 3\n", 0), 0u);
}

// Proteins and genes: one of each per gene, the protein the gene's codons read by the code.
TEST_F(TallyfindCli, ProteinsAreTheGenesTranslated) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  const auto proteins = fasta_records(read_file(*dir_ / "out/lepto.faa"));
  const auto genes = fasta_records(read_file(*dir_ / "out/lepto.fna"));
  ASSERT_EQ(proteins.size(), genes.size());
  const nucleotides::GeneticCode& code = *nucleotides::find_genetic_code(11);
  // The raw text is kept as well, because fasta_records drops what follows the name in a header,
  // and the flags are there.
  const std::string faa = read_file(*dir_ / "out/lepto.faa");
  std::size_t complete = 0;
  for (const auto& [name, letters] : genes) {
    SCOPED_TRACE(name);
    // The ">" and the space around the name keep a name from matching a longer one that begins
    // with it, as 1 would match 10.
    const std::string header = faa.substr(faa.find(">" + name + " "), 120);
    const bool whole = header.find("partial=00") != std::string::npos;
    // Genes cut by an edge must be whole codons too, or their translation would be out of frame.
    ASSERT_EQ(letters.size() % 3, 0u);
    // The last argument says whether the letters begin with a start codon: GTG is then read as M.
    // A gene that begins at an edge has its first codon read like the others, as V.
    std::string want =
        nucleotides::translate(letters, code, header.find("start=Edge") == std::string::npos);
    if (whole) {
      ++complete;
      ASSERT_TRUE(
          code.start[static_cast<std::size_t>(nucleotides::codon_index(letters.substr(0, 3)))]);
      ASSERT_EQ(want.back(), '*');
      EXPECT_EQ(want[0], 'M');
    }
    // The stop codon that ends a gene is left out of its protein; no other codon stops.
    if (!want.empty() && want.back() == '*') want.pop_back();
    EXPECT_EQ(want.find('*'), std::string::npos);
    EXPECT_EQ(proteins.at(name), want);
  }
  // Keeps the checks under "whole" from passing merely because no gene was flagged complete.
  EXPECT_GT(complete, 3400u);
}

// tallyprep reads the genes back beside the genome (the GenBank file's sequences): the CDS it
// extracts are exactly the complete genes called.
TEST_F(TallyfindCli, TallyprepExtractsTheCompleteGenesCalled) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  const std::string prefix = (*dir_ / "rt").string();
  const RunResult prep = run_program(
      TALLYPREP_EXE,
      {TEST_DATA_DIR "/lepto.gbk.gz", (*dir_ / "out/lepto.gff3").string(), "-o", prefix});
  ASSERT_EQ(prep.status, 0) << prep.err;
  // Compared by letters, without the names. Multisets keep repeated genes apart: a copy lost on
  // one side would not show in plain sets.
  std::multiset<std::string> extracted, called;
  for (const auto& [name, letters] : fasta_records(read_file(prefix + ".coding.fa"))) {
    extracted.insert(letters);
  }
  const std::string faa = read_file(*dir_ / "out/lepto.faa");
  for (const auto& [name, letters] : fasta_records(read_file(*dir_ / "out/lepto.fna"))) {
    // A name not found would give substr a place beyond the end, which throws.
    if (faa.find(">" + name + " ") == std::string::npos) continue;
    if (faa.substr(faa.find(">" + name + " "), 120).find("partial=00") == std::string::npos)
      continue;
    called.insert(letters);
  }
  // The sizes give a readable failure; the contents are compared under EXPECT_TRUE, which does not
  // print the sequences.
  EXPECT_EQ(extracted.size(), called.size());
  EXPECT_TRUE(extracted == called);
}

TEST(TallyfindCliInput, WrongInputIsRefusedAndWritesNothing) {
  test_support::TempDir dir;
  test_support::write_file(dir / "empty.fa", "");
  test_support::write_file(dir / "ns.fa", ">n\n" + std::string(5000, 'N') + "\n");
  test_support::write_file(dir / "bad.mat", "not a matrix file");
  test_support::write_file(dir / "tiny.fa", ">t\nACGTACGTAC\n");
  std::string protein = ">p\n";
  // 40 times 32 letters, among them E, F, L and Q, which are no nucleotide codes.
  for (int i = 0; i < 40; ++i) protein += "MKVLAAGIVGLLLQWERTYHHKPLMNVVDEEF";
  test_support::write_file(dir / "protein.fa", protein + "\n");
  test_support::write_file(dir / "reads.fq", "@r\nACGT\n+\nIIII\n");
  const std::string genome = TEST_DATA_DIR "/lepto.gbk.gz";
  const std::string out = (dir / "o").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Most rows share one output prefix, so a file left behind by one row fails the rows after it
  // too; the first row to fail is the one to look at.
  const Case kCases[] = {
      {"no genome", {"-o", out}, 1, "one genome is needed"},
      {"missing file", {"-o", out, (dir / "missing.fa").string()}, 1, "cannot open"},
      {"empty file", {"-o", out, (dir / "empty.fa").string()}, 1, "the file is empty"},
      {"protein FASTA", {"-o", out, (dir / "protein.fa").string()}, 1, "protein FASTA"},
      {"FASTQ", {"-o", out, (dir / "reads.fq").string()}, 1, "FASTQ"},
      {"only N", {"-o", out, (dir / "ns.fa").string()}, 1, "no A, C, G or T"},
      {"too little sequence", {"-o", out, (dir / "tiny.fa").string()}, 1, "with -m"},
      {"unknown code", {"-o", out, "--table", "99", genome}, 1, "unknown genetic code 99"},
      {"not a matrix", {"-o", out, "-m", (dir / "bad.mat").string(), genome}, 1, "ERROR: "},
      {"model not found",
       {"-o", out, "-m", "none.mat", genome},
       1,
       "matrix \"none.mat\" not found"},
      {"no threads", {"-o", out, "--threads", "0", genome}, 1, "--threads"},
      {"model given and saved",
       {"-o", out, "-m", (dir / "bad.mat").string(), "--save-model", (dir / "x.mat").string(),
        genome},
       1,
       "--save-model"},
      {"model over the genome",
       {"-o", out, "--save-model", (dir / "tiny.fa").string(), (dir / "tiny.fa").string()},
       1,
       "would overwrite the input"},
      {"model unwritable",
       {"-o", out, "--save-model", (dir / "no" / "x.mat").string(), genome},
       1,
       "could not"},
      {"JSON among the GFF3", {"--json", genome}, 1, "give -o PREFIX"},
      {"a prefix that is a device", {"-o", "/dev/null", genome}, 1, "names a device"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_program(TALLYFIND_EXE, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The first and the last place of the prefix are the same, so no second ERROR line follows.
    EXPECT_EQ(r.err.find("ERROR: "), r.err.rfind("ERROR: ")) << r.err;
    // Covers the rows without -o, where genes would go to standard output.
    EXPECT_EQ(r.out.find("\tCDS\t"), std::string::npos);
    for (const char* suffix : {".gff3", ".faa", ".fna"}) {
      EXPECT_FALSE(fs::exists(out + suffix)) << suffix;
    }
  }
  // One row names this file both as genome and as the model to save; its letters must be as
  // written above.
  EXPECT_EQ(read_file(dir / "tiny.fa"), ">t\nACGTACGTAC\n");
}

}  // namespace
