// The checks every program makes of its input: what an input looks like by its first bytes.
#include <gtest/gtest.h>

#include <string>

#include "cliapp.h"

namespace cliapp {
namespace {

using namespace std::string_literals;

// Runs classify_input on a table of literal heads and compares each result with the expected kind.
// Both sides go through input_looks_name, so a mismatch prints two names, and the trace adds the
// row's own name.
TEST(ClassifyInput, Cases) {
  // Mixes upper and lower case, a run of N and a u in place of t, so the rows built on it cover
  // all of these.
  const std::string dna = ">g1 gene\nATGAAACCCGGGTTTNNNNacgtacgtuaa\n>g2\nATGCCCTAA\n";
  struct Case {
    const char* name;
    // A std::string, so that the NUL row, written with the s suffix, keeps its bytes past the NUL;
    // a plain literal would end after ">a\nACGT" and look like nucleotides.
    std::string head;
    InputLooks want;
  };
  const Case kLooks[] = {
      {"nucleotide FASTA", dna, InputLooks::kNucleotideFasta},
      {"blank lines first", "\n\r\n  " + dna, InputLooks::kNucleotideFasta},
      {"empty", "", InputLooks::kNucleotideFasta},
      {"bare sequence without a header", "ATGAAACCCTAA\nACGT", InputLooks::kNucleotideFasta},
      {"protein letters in the header do not count", ">MKVLIFEPQ protein\nACGT\n",
       InputLooks::kNucleotideFasta},
      {"protein FASTA", ">sp|P1\nMKVLAAGIVGLLLAQPEFWIRS\nMKLV\n", InputLooks::kProteinFasta},
      {"FASTQ", "@r1\nACGT\n+\nIIII\n", InputLooks::kFastq},
      {"GFF header", "##gff-version 3\nchr1\t.\tgene\n", InputLooks::kGff},
      {"GFF columns after comments", "# made by hand\nchr1\tsrc\tCDS\t1\t9\t.\t+\t0\tID=a\n",
       InputLooks::kGff},
      {"GenBank", "LOCUS       NC_000913  4641652 bp    DNA\n", InputLooks::kGenBank},
      {"EMBL", "ID   X56734; SV 1; linear; mRNA\n", InputLooks::kEmbl},
      {"NUL byte", ">a\nACGT\0ACGT\n"s, InputLooks::kBinary},
      {"control bytes", std::string(40, '\x01') + "ACGTACGTACGT", InputLooks::kBinary},
      {"prose", "These are my genes.\n", InputLooks::kUnknownText},
      {"tab-separated table", "name\tstart\tend\ng1\t1\t9\n", InputLooks::kUnknownText},
  };
  for (const Case& c : kLooks) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(input_looks_name(classify_input(c.head)), input_looks_name(c.want));
  }
}

}  // namespace
}  // namespace cliapp
