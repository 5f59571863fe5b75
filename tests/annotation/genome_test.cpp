// The genome reader: one set of rules and messages whichever way a genome comes in, a FASTA
// file alone (--orfs), a FASTA file beside a GFF3 file, or the GFF3 file's ##FASTA section.
#include "genome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gff3.h"
#include "seqio.h"
#include "test_support.h"

namespace annotation {
namespace {

using namespace std::string_literals;

// One FASTA text with its expected outcome. A line of 0 marks a text that must be read, and then
// only the records are compared; for other values the file, line, message and kind of the error
// are.
struct GenomeCase {
  const char* name;
  std::string fasta;
  std::vector<std::string> records;  // "name=LETTERS" when the genome is read
  std::size_t line;                  // of the error, counted in the FASTA text
  std::string message;               // "@N" stands for line N of the FASTA text
};

const GenomeCase kCases[] = {
    {"blank lines before the first header, lines joined, blanks and CR dropped, upper case, "
     "names end at a blank or a tab, empty records left out",
     "\n  \n>a x\nac gT\r\nNn\n>b\ty\n>c\n",
     {"a=ACGTNN"},
     0,
     ""},
    {"long lines of either case, a blank and a tab, CR LF ends, a last line without its end",
     ">a\r\nacgtacgtacgtacgtacgtacgtACGTACGTACGTAC\r\nTTTTTTTTTTTTTTTTTTTTT TTTTT\tGG\r\n\nNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNC",
     {"a=ACGTACGTACGTACGTACGTACGTACGTACGTACGTACTTTTTTTTTTTTTTTTTTTTTTTTTTGG"
      "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNC"},
     0,
     ""},
    {"a digit", ">a\nAC1GT\n", {}, 2, "unexpected character '1' in a sequence line"},
    {"a digit far into a long line",
     ">a\nACGTACGTACGTACGTACGTACGTACGTACGTACGT\nACGTACGTACGTACGTACGTACGTACGTACGTACG5ACGT\n",
     {},
     3,
     "unexpected character '5' in a sequence line"},
    {"a CR inside a long sequence line",
     ">a\nACGTACGTACGTACGTACGTACGT\rACGTACGTACGTACGT\n",
     {},
     2,
     "unexpected character 0x0D in a sequence line"},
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

std::string with_lines(std::string message, std::size_t offset) {
  for (std::size_t at; (at = message.find('@')) != std::string::npos;) {
    std::size_t end = message.find_first_not_of("0123456789", at + 1);
    std::size_t n = std::stoul(message.substr(at + 1, end - at - 1));
    message.replace(at, end - at, std::to_string(n + offset));
  }
  return message;
}

// Prints the letters in full, so that a lost blank, a wrong case or a bad join of lines shows in
// the comparison.
std::vector<std::string> describe(const std::vector<SequenceRecord>& genome) {
  std::vector<std::string> out;
  for (const SequenceRecord& r : genome) out.push_back(r.name + "=" + r.sequence);
  return out;
}

// An empty record is told of with its line and left out, so that it renames nothing.
TEST(GenomeFasta, EmptyRecordsAreToldOfAndLeftOut) {
  std::vector<SequenceRecord> genome;
  std::vector<std::string> notices;
  ReadError error;
  ASSERT_TRUE(seqio::read_fasta_text(
      ">a\nACGT\n>b\n>c x\nGG\n>d\n", "g.fa", 1, genome, error, [&](const ReadError& n) {
        notices.push_back(n.file + ":" + std::to_string(n.line) + ": " + n.message);
      }));
  EXPECT_EQ(describe(genome), (std::vector<std::string>{"a=ACGT", "c=GG"}));
  EXPECT_EQ(notices,
            (std::vector<std::string>{"g.fa:3: record \"b\" holds no sequence; left out",
                                      "g.fa:6: record \"d\" holds no sequence; left out"}));
  // The name of an empty record stays taken.
  genome.clear();
  EXPECT_FALSE(seqio::read_fasta_text(">a\n>a\nAC\n", "g.fa", 1, genome, error));
  EXPECT_EQ(error.line, 2u);
}

// A genome of any format, one sequence at a time; what is no genome is refused by what it looks
// like.
TEST(GenomeReader, EveryFormatOneSequenceAtATime) {
  test_support::TempDir dir;
  // The empty record in the middle is there for the notices: both the FASTA and the GFF3 form must
  // report it once and still yield s1 and s2.
  const std::string fasta = ">s1 one\nACGTACGT\n>empty\n>s2\nGGCC\n";
  test_support::write_file(dir / "g.fa", fasta);
  // The same FASTA text follows a feature line here, so the reader has to pass over the annotation
  // to reach the sequences.
  test_support::write_file(dir / "g.gff3",
                           "##gff-version 3\ns1\t.\tgene\t1\t4\t.\t+\t.\tID=x\n##FASTA\n" + fasta);
  test_support::write_file(dir / "p.fa", ">p\nMKVLAAGIVGLLLQWERTYHHKPLMNVVDEEFMKVLA\n");
  test_support::write_file(dir / "q.fq", "@r\nACGT\n+\nIIII\n");
  test_support::write_file(dir / "e.fa", "");
  test_support::write_file(dir / "n.fa", ">a\n>b\n");
  for (const char* name : {"g.fa", "g.gff3"}) {
    SCOPED_TRACE(name);
    GenomeReader reader;
    ReadError error;
    std::vector<std::string> notices;
    ASSERT_TRUE(reader.open((dir / name).string(), error, [&](const ReadError& n) {
      notices.push_back(n.message);
    })) << error.message;
    std::vector<std::string> got;
    SequenceRecord r;
    GenomeReader::Status status;
    // next gives one record per call. The loop stops at the end of the genome and at an error
    // alike, so the status is checked afterwards to tell the two apart.
    while ((status = reader.next(r, error)) == GenomeReader::Status::kSequence) {
      got.push_back(r.name + "=" + r.sequence);
    }
    EXPECT_EQ(status, GenomeReader::Status::kEnd) << error.message;
    EXPECT_EQ(got, (std::vector<std::string>{"s1=ACGTACGT", "s2=GGCC"}));
    EXPECT_EQ(notices.size(), 1u);
  }
  std::vector<SequenceRecord> genome;
  ReadError error;
  // A GenBank file goes through the same call with no format named, and the circular mark of its
  // first record must survive.
  ASSERT_TRUE(read_genome(ANNOTATION_TEST_DATA "/synthetic.gbk", genome, error)) << error.message;
  ASSERT_EQ(genome.size(), 2u);
  EXPECT_TRUE(genome[0].circular);
  EXPECT_FALSE(genome[1].circular);
  // The first two files are recognised as something other than a genome, and the message says what
  // they look like. The last two hold nothing to read: e.fa has no bytes, n.fa has only headers.
  const struct {
    const char* file;
    const char* message;
  } kRefused[] = {
      {"p.fa", "(it looks like protein FASTA)"},
      {"q.fq", "(it looks like FASTQ)"},
      {"e.fa", "the file is empty"},
      {"n.fa", "the genome holds no sequence"},
  };
  for (const auto& row : kRefused) {
    SCOPED_TRACE(row.file);
    genome.clear();
    EXPECT_FALSE(read_genome((dir / row.file).string(), genome, error));
    EXPECT_NE(error.message.find(row.message), std::string::npos) << error.message;
  }
}

// Each text is read by three routes, which must agree on the records or on the error. Only the
// file name and the line numbers may differ between them.
TEST(GenomeReader, SameRulesForEveryWayIn) {
  test_support::TempDir dir;
  const std::string fasta_path = (dir / "genome.fa").string();
  const std::string gff_path = (dir / "a.gff3").string();
  const std::string kGffHead = "##gff-version 3\n";
  // The annotation beside the FASTA file holds just the version line. Without features, none can
  // name a sequence that the genome lacks, so the errors seen come from the FASTA text.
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
    routes[0].ok = seqio::read_fasta(fasta_path, routes[0].genome, routes[0].error);
    Annotation beside;
    routes[1].ok = read_gff3(gff_path, &fasta_path, beside, routes[1].error);
    routes[1].genome = beside.sequences;
    Annotation section;
    // The text is handed over in memory; "a.gff3" is only the name that errors must carry. The
    // null pointer says that there is no separate FASTA file, so the section is the genome.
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
      // The whole message is compared, not a part of it, because the routes must also agree in
      // wording.
      EXPECT_EQ(r.error.message, with_lines(c.message, r.offset));
      EXPECT_EQ(r.error.kind, ReadError::Kind::kContent);
    }
  }
}

}  // namespace
}  // namespace annotation
