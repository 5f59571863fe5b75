// The GenBank and EMBL reader: records and features of the fixtures, both formats alike, gzip
// input, and every malformed file refused with its line.
#include "flatfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "test_support.h"

namespace annotation {
namespace {

// Both fixtures describe the same records and features, because one test compares the two formats
// feature by feature. A change to one fixture needs the same change in the other and in the
// expected list of ReadsGenBankRecords.
const std::string kGenBank = std::string(ANNOTATION_TEST_DATA) + "/synthetic.gbk";
const std::string kEmbl = std::string(ANNOTATION_TEST_DATA) + "/synthetic.embl";

// Optional marks are added only when a value differs from its default, so an expected string
// without "cs" or "table" also asserts codon_start 1 and transl_table 0. The source line is left
// out because it differs between the GenBank and EMBL fixtures.
std::string describe(const Feature& f) {
  // The enumerator's number is the index, so this order must follow that of FeatureType. A further
  // enumerator needs its word here, or the lookup runs past the array.
  static const char* const kKinds[] = {"CDS", "gene", "RNA", "pseudogene", "other"};
  std::string s = std::string(kKinds[static_cast<int>(f.type)]) + " " + f.seqid + " " + f.name;
  // Spans count from 0 and exclude their end, and they are printed in stored order. A CDS across
  // the origin of the 300-base circular record therefore reads "290-300 0-17": 10 + 17 = 27 bases.
  for (const Span& p : f.parts) s += " " + std::to_string(p.start) + "-" + std::to_string(p.end);
  if (f.reverse) s += " rev";
  if (f.codon_start != 1) s += " cs" + std::to_string(f.codon_start);
  if (f.transl_table != 0) s += " table" + std::to_string(f.transl_table);
  if (f.pseudo) s += " pseudo";
  // Either flag gives the same word, so these tests do not tell which end is partial.
  if (f.partial_start || f.partial_end) s += " partial";
  if (f.bad_location) s += " outside";
  return s;
}

// Records come first, then features. Only the length of a sequence is printed, so tests that care
// about its letters compare them separately.
std::vector<std::string> describe_all(const Annotation& a) {
  std::vector<std::string> out;
  for (const SequenceRecord& r : a.sequences) {
    out.push_back(r.name + " " + std::to_string(r.sequence.size()) +
                  (r.circular ? " circular" : ""));
  }
  for (const Feature& f : a.features) out.push_back(describe(f));
  return out;
}

TEST(FlatFile, ReadsGenBankRecords) {
  Annotation a;
  ReadError error;
  ASSERT_TRUE(read_flat_file(kGenBank, Format::kGenBank, a, error)) << error.message;
  const std::vector<std::string> want = {
      "SYN1.1 300 circular",
      "SYN2.1 120",
      "gene SYN1.1 SYN_0001 20-47",
      "CDS SYN1.1 SYN_0001 20-47 table11",
      "CDS SYN1.1 SYN_0002 60-87 rev",
      "gene SYN1.1 SYN_0003 100-135",
      "CDS SYN1.1 SYN_0003 100-112 120-135",
      "CDS SYN1.1 synD 150-178 cs2",
      "CDS SYN1.1 SYN_0005 190-217 pseudo",
      "CDS SYN1.1 SYN_0006 220-247 cs2 partial",
      "CDS SYN1.1 SYN_0007 250-277",
      "CDS SYN1.1 SYN_0008 290-300 0-17",
      "gene SYN2.1 SYN_0009 0-20",
      "CDS SYN2.1 SYN_0010 30-57 table4",
      "RNA SYN2.1 SYN_0011 79-100 rev",
  };
  EXPECT_EQ(describe_all(a), want);
  // Ties the coordinates to the letters: SYN_0001 is printed as 20-47, and offset 20 of the
  // sequence is the A of its ATG.
  EXPECT_EQ(a.sequences[0].sequence.substr(20, 6), "ATGAAA");
  EXPECT_EQ(a.features[3].line, 22u);  // its "gene" line
}

TEST(FlatFile, EmblAndGzipReadAsGenBank) {
  Annotation genbank;
  Annotation embl;
  ReadError error;
  ASSERT_TRUE(read_flat_file(kGenBank, Format::kGenBank, genbank, error));
  ASSERT_TRUE(read_flat_file(kEmbl, Format::kEmbl, embl, error)) << error.message;
  EXPECT_EQ(describe_all(embl), describe_all(genbank));
  // describe_all shows lengths only; this line compares the letters themselves.
  EXPECT_EQ(embl.sequences[0].sequence, genbank.sequences[0].sequence);

  test_support::TempDir dir;
  std::string gz = (dir / "synthetic.gbk.gz").string();
  std::string text = test_support::read_file(kGenBank);
  gzFile out = gzopen(gz.c_str(), "wb");
  gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
  // gzclose writes out what zlib still buffers, so it has to come before the file is read back.
  gzclose(out);
  Annotation zipped;
  // The caller passes the plain GenBank format and says nothing of compression; the reader has to
  // find that out itself.
  ASSERT_TRUE(read_flat_file(gz, Format::kGenBank, zipped, error)) << error.message;
  EXPECT_EQ(describe_all(zipped), describe_all(genbank));
}

// A record of 12 bases with one CDS; `features` replaces the feature lines, `tail` the lines
// from ORIGIN on.
std::string genbank(const std::string& features,
                    const std::string& tail = "ORIGIN\n        1 atgaaataaa cc\n//\n") {
  return "LOCUS       R1  12 bp    DNA     linear   BCT 01-JAN-2000\n"
         "FEATURES             Location/Qualifiers\n" +
         features + tail;
}

TEST(FlatFile, FeatureBeyondTheSequenceIsMarked) {
  test_support::TempDir dir;
  // Base 13 is one past the 12 bases of the record. The read still succeeds, and the feature
  // carries the mark instead of an error.
  test_support::write_file(dir / "r.gbk", genbank("     CDS             complement(4..13)\n"));
  Annotation a;
  ReadError error;
  ASSERT_TRUE(read_flat_file((dir / "r.gbk").string(), Format::kGenBank, a, error));
  ASSERT_EQ(a.features.size(), 1u);
  EXPECT_TRUE(a.features[0].bad_location);
}

TEST(FlatFile, MalformedFilesNameTheLine) {
  const struct {
    const char* name;
    std::string text;
    std::size_t line;
    const char* message;
  } kCases[] = {
      {"bad location", genbank("     CDS             join(1..3,\n                     4..)\n"), 3,
       "malformed location"},
      {"no location", genbank("     CDS\n"), 3, "feature without a location"},
      {"codon_start 4", genbank("     CDS             1..9\n                     /codon_start=4\n"),
       4, "/codon_start must be 1, 2 or 3"},
      {"open quote",
       genbank("     CDS             1..9\n                     /gene=\"abc\n"
               "                     /note=\"x\"\n"),
       4, "closing"},
      {"indented oddly", genbank("   CDS               1..9\n"), 3, "malformed feature line"},
      {"letter in sequence", genbank("", "ORIGIN\n        1 atga-ataaa cc\n//\n"), 4,
       "unexpected character '-'"},
      {"length differs", genbank("", "ORIGIN\n        1 atgaaataaa\n//\n"), 5, "declares 12 bases"},
      {"no ORIGIN", genbank("", "//\n"), 3, "has no sequence"},
      {"cut short", genbank("", "ORIGIN\n        1 atgaaataaa cc\n"), 4, "no \"//\" line"},
      {"second record broken", genbank("") + "FOO\n", 6, "must begin with \"LOCUS\""},
      {"protein", "LOCUS       P1  12 aa    linear\n//\n", 1, "protein record"},
      {"name twice", genbank("") + genbank(""), 6, "record name R1 is used by an earlier record"},
  };
  test_support::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir / "bad.gbk").string();
    test_support::write_file(path, c.text);
    Annotation a;
    ReadError error;
    EXPECT_FALSE(read_flat_file(path, Format::kGenBank, a, error));
    EXPECT_EQ(error.file, path);
    EXPECT_EQ(error.line, c.line);
    // Only a part of the message is compared, so its remaining words may change without breaking
    // the table.
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

TEST(FlatFile, MissingFileHasNoLine) {
  Annotation a;
  ReadError error;
  EXPECT_FALSE(read_flat_file("/nonexistent/x.gbk", Format::kGenBank, a, error));
  EXPECT_EQ(error.line, 0u);
  EXPECT_EQ(error.kind, ReadError::Kind::kOpen);
}

}  // namespace
}  // namespace annotation
