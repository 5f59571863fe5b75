// What an input holds, told by its first bytes.
#include <gtest/gtest.h>

#include <string>

#include "seqio.h"

namespace seqio {
namespace {

using namespace std::string_literals;

// Runs sniff over a table of input beginnings and checks the format it reports for each. Formats
// are compared through format_name rather than as enum values, so a mismatch prints readable
// names, and the trace adds which case it was.
TEST(Sniff, Cases) {
  // Upper and lower case, a run of N and a single u are mixed on purpose: the cases built on this
  // text also require that such letters still count as nucleotides.
  const std::string dna = ">g1 gene\nATGAAACCCGGGTTTNNNNacgtacgtuaa\n>g2\nATGCCCTAA\n";
  struct Case {
    // A plain pointer is enough for the label, but the head has to be a std::string: the NUL case
    // carries bytes after its zero byte, which a C string would drop.
    const char* name;
    std::string head;
    Format want;
  };
  const Case kLooks[] = {
      {"nucleotide FASTA", dna, Format::kNucleotideFasta},
      {"blank lines first", "\n\r\n  " + dna, Format::kNucleotideFasta},
      {"empty", "", Format::kEmpty},
      {"blanks alone", " \n\t\r\n", Format::kEmpty},
      {"bare sequence without a header", "ATGAAACCCTAA\nACGT", Format::kNucleotideFasta},
      {"protein letters in the header do not count", ">MKVLIFEPQ protein\nACGT\n",
       Format::kNucleotideFasta},
      {"protein FASTA", ">sp|P1\nMKVLAAGIVGLLLAQPEFWIRS\nMKLV\n", Format::kProteinFasta},
      {"FASTQ", "@r1\nACGT\n+\nIIII\n", Format::kFastq},
      {"GFF3 header", "##gff-version 3\nchr1\t.\tgene\n", Format::kGff3},
      {"GFF3 of a dotted version", "##gff-version 3.1.26\n", Format::kGff3},
      {"GFF2 header", "##gff-version 2\n", Format::kGff},
      {"GFF columns after comments", "# made by hand\nchr1\tsrc\tCDS\t1\t9\t.\t+\t0\tID=a\n",
       Format::kGff},
      {"GenBank", "LOCUS       NC_000913  4641652 bp    DNA\n", Format::kGenBank},
      {"EMBL", "ID   X56734; SV 1; linear; mRNA\n", Format::kEmbl},
      {"NUL byte", ">a\nACGT\0ACGT\n"s, Format::kBinary},
      {"control bytes", std::string(40, '\x01') + "ACGTACGTACGT", Format::kBinary},
      {"prose", "These are my genes.\n", Format::kUnknownText},
      {"tab-separated table", "name\tstart\tend\ng1\t1\t9\n", Format::kUnknownText},
  };
  for (const Case& c : kLooks) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_name(sniff(c.head)), format_name(c.want));
  }
}

}  // namespace
}  // namespace seqio
