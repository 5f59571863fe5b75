// The genome reader: one set of rules and messages whichever way a genome comes in, a FASTA
// file alone (--orfs), a FASTA file beside a GFF3 file, or the GFF3 file's ##FASTA section.
#include "fasta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gff3.h"
#include "test_support.h"

namespace tallyprep {
namespace {

using namespace std::string_literals;

// Feeds the same FASTA text to the genome reader by three routes and expects the same records or
// the same error from them. A case gives the text with either the records wanted or a line and
// message counted within that text. The test runs the routes first, then shifts the expected line
// numbers by the number of lines that stand before the FASTA text in the file concerned.
struct GenomeCase {
  const char* name;
  std::string fasta;
  std::vector<std::string> records;  // "name=LETTERS" when the genome is read
  std::size_t line;                  // of the error, counted in the FASTA text
  std::string message;               // "@N" stands for line N of the FASTA text
};

const GenomeCase kCases[] = {
    {"blank lines before the first header, lines joined, blanks and CR dropped, upper case, "
     "names end at a blank or a tab, an empty record",
     "\n  \n>a x\nac gT\r\nNn\n>b\ty\n>c\n",
     {"a=ACGTNN", "b=", "c="},
     0,
     ""},
    {"a digit", ">a\nAC1GT\n", {}, 2, "unexpected character '1' in a sequence line"},
    {"a gap", ">a\nAC\nA-T\n", {}, 3, "unexpected character '-' in a sequence line"},
    {"a control byte", ">a\nAC\x01G\n"s, {}, 2, "unexpected character 0x01 in a sequence line"},
    {"a name twice",
     ">a\nAC\n>b\nG\n>a other\n",
     {},
     5,
     "sequence \"a\" appears twice (first at line @1)"},
    {"a header without a name",
     ">a\nAC\n> \t\nG\n",
     {},
     3,
     "a FASTA header without a sequence name"},
    {"lines ended by CR alone",
     ">a\rACGT\rACGT\r\n",
     {},
     1,
     "a carriage return inside a FASTA header line"},
    {"letters before the first header",
     "\n  \nAC\n>a\n",
     {},
     3,
     "sequence letters before the first FASTA header"},
};

// Replaces each "@N" by N plus the offset: "@1)" with offset 2 becomes "3)". Every pass removes
// one '@' and puts in digits only, so the loop ends. A digit must follow the '@', since std::stoul
// throws without one.
std::string with_lines(std::string message, std::size_t offset) {
  for (std::size_t at; (at = message.find('@')) != std::string::npos;) {
    std::size_t end = message.find_first_not_of("0123456789", at + 1);
    std::size_t n = std::stoul(message.substr(at + 1, end - at - 1));
    message.replace(at, end - at, std::to_string(n + offset));
  }
  return message;
}

std::vector<std::string> describe(const std::vector<SequenceRecord>& genome) {
  std::vector<std::string> out;
  for (const SequenceRecord& r : genome) out.push_back(r.name + "=" + r.sequence);
  return out;
}

TEST(GenomeReader, SameRulesForEveryWayIn) {
  test_support::TempDir dir;
  const std::string fasta_path = (dir / "genome.fa").string();
  const std::string gff_path = (dir / "a.gff3").string();
  const std::string kGffHead = "##gff-version 3\n";
  test_support::write_file(gff_path, kGffHead);
  for (const GenomeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    test_support::write_file(fasta_path, c.fasta);
    struct Route {
      const char* name;
      bool ok;
      std::vector<SequenceRecord> genome;
      ReadError error;
      std::string file;    // expected in errors
      std::size_t offset;  // lines of the file before the FASTA text
    } routes[3] = {{"FASTA file alone", false, {}, {}, fasta_path, 0},
                   {"FASTA file beside GFF3", false, {}, {}, fasta_path, 0},
                   {"##FASTA section", false, {}, {}, "a.gff3", 2}};
    routes[0].ok = read_fasta(fasta_path, routes[0].genome, routes[0].error);
    Annotation beside;
    routes[1].ok = read_gff3(gff_path, &fasta_path, beside, routes[1].error);
    routes[1].genome = beside.sequences;
    Annotation section;
    routes[2].ok = read_gff3_text(kGffHead + "##FASTA\n" + c.fasta, "a.gff3", nullptr, "", section,
                                  routes[2].error);
    routes[2].genome = section.sequences;
    for (const Route& r : routes) {
      SCOPED_TRACE(r.name);
      if (c.line == 0) {
        ASSERT_TRUE(r.ok) << r.error.line << ": " << r.error.message;
        EXPECT_EQ(describe(r.genome), c.records);
        continue;
      }
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error.file, r.file);
      EXPECT_EQ(r.error.line, c.line + r.offset);
      EXPECT_EQ(r.error.message, with_lines(c.message, r.offset));
      EXPECT_EQ(r.error.kind, ReadError::Kind::kContent);
    }
  }
}

}  // namespace
}  // namespace tallyprep
