// Screening of coding sequences under several genetic codes, the stretches between features, and
// a whole training set from the synthetic records.
#include "extract.h"

#include <gtest/gtest.h>

#include <string>

#include "flatfile.h"
#include "gff3.h"
#include "nucleotides.h"
#include "test_support.h"

namespace annotation {
namespace {

// Runs screen_coding on bare sequences, so that the reason returned comes from the letters and the
// genetic code alone. The accepted lengths close in on the lower limit: 21 bases are too short, 24
// are enough. A lone TAA is reported as having no stop, not as too short.
TEST(ScreenCoding, Cases) {
  const struct {
    const char* name;
    int table;
    const char* sequence;
    // kCount, the number of reasons, stands for "no reason to skip": the sequence is kept.
    SkipReason want;
  } kCases[] = {
      {"plain gene", 11, "ATGAAACGTGCTGGTCTGCCAGAATAA", SkipReason::kCount},
      {"GTG start", 11, "GTGAAACGTGCTGGTCTGCCAGAATAG", SkipReason::kCount},
      {"CTG is a start of code 11, not of code 4", 4, "CTGAAACGTGCTGGTCTGCCAGAATAA",
       SkipReason::kCount},
      {"AAA is no start", 11, "AAAAAACGTGCTGGTCTGCCAGAATAA", SkipReason::kNoStart},
      {"no stop", 11, "ATGAAACGTGCTGGTCTGCCAGAATAC", SkipReason::kNoStop},
      {"TGA inside under code 11", 11, "ATGAAATGAGCTGGTCTGCCAGAATAA", SkipReason::kInternalStop},
      {"TGA inside under code 4 is tryptophan", 4, "ATGAAATGAGCTGGTCTGCCAGAATAA",
       SkipReason::kCount},
      {"TGA ends no gene under code 4", 4, "ATGAAACGTGCTGGTCTGCCAGAATGA", SkipReason::kNoStop},
      // Code 6 reads TAA as glutamine, but the trainer refuses an in-frame TAA whatever the code.
      {"TAA inside under code 6", 6, "ATGAAATAAGCTGGTCTGCCAGAATGA", SkipReason::kInternalStop},
      {"length", 11, "ATGAAACGTGCTGGTCTGCCAGAATAAA", SkipReason::kLength},
      {"N", 11, "ATGAAACGTGCTGGTNTGCCAGAATAA", SkipReason::kNonAcgt},
      {"21 nt", 11, "ATGAAACGTGCTGGTCTGTAA", SkipReason::kTooShort},
      {"24 nt", 11, "ATGAAACGTGCTGGTCTGCCATAA", SkipReason::kCount},
      {"stop codon alone", 11, "TAA", SkipReason::kNoStop},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Must end the test on a missing code, since the next statement dereferences the pointer.
    ASSERT_NE(find_genetic_code(c.table), nullptr);
    // Compared by key, so that a failure shows the reasons as text and not as enum values.
    EXPECT_STREQ(skip_reason_key(screen_coding(c.sequence, *find_genetic_code(c.table))),
                 skip_reason_key(c.want));
  }
}

// Spans are 0-based and half-open, headers 1-based and inclusive: the gap between {10, 30} and
// {40, 50} is [30, 40), written 31-40.
TEST(CutNoncoding, BetweenFeaturesOnly) {
  SequenceRecord r{"s", std::string(100, 'A'), false};
  // A repeating ACGT makes neighbouring positions differ, so a stretch cut one to three bases off
  // fails the comparison below; a run of one letter would hide it.
  for (int i = 0; i < 100; ++i) r.sequence[i] = "ACGT"[i % 4];
  std::vector<FastaEntry> out;
  std::int64_t too_short = 0;
  // Unsorted features, one inside another, one beyond the end; gaps of 10, 9 and 5 bases, and
  // the ends of the sequence (1-10, 101-...) are left out.
  cut_noncoding(r, {{59, 90}, {10, 30}, {20, 25}, {40, 50}, {95, 130}}, 9, out, too_short);
  // With a minimum of 9, the gaps of 10 and 9 bases are kept, so the limit itself is enough. The
  // nested {20, 25} must not pull the covered end back from 30 to 25, or the first stretch would
  // start at 26.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].header, "s:31-40");
  EXPECT_EQ(out[0].sequence, r.sequence.substr(30, 10));
  EXPECT_EQ(out[1].header, "s:51-59");
  // The gap of 5 bases, 91-95, is dropped but counted.
  EXPECT_EQ(too_short, 1);
}

// Follows a GenBank file from reading to the finished training set. The nine CDS read split into
// six kept and three skipped, one for each reason checked below.
TEST(Extract, SyntheticRecords) {
  Annotation a;
  ReadError error;
  ASSERT_TRUE(read_flat_file(std::string(ANNOTATION_TEST_DATA) + "/synthetic.gbk", Format::kGenBank,
                             a, error));
  ExtractOptions options;
  options.min_noncoding = 10;
  ExtractResult result;
  ASSERT_TRUE(extract_training_set(a, options, "synthetic.gbk", result, error));
  EXPECT_EQ(result.cds_read, 9);
  std::vector<std::string> headers;
  for (const FastaEntry& e : result.coding) headers.push_back(e.header);
  // The order counts too. A location across the origin lists its parts in gene order, 291-300
  // before 1-17. synD spans 28 bases, 151-178, yet its sequence must have 27 like the others: the
  // header gives the annotated span, not the bases kept.
  const std::vector<std::string> want = {
      "SYN_0001 SYN1.1:21-47(+)",           "SYN_0002 SYN1.1:61-87(-)",
      "SYN_0003 SYN1.1:101-112,121-135(+)", "synD SYN1.1:151-178(+)",
      "SYN_0008 SYN1.1:291-300,1-17(+)",    "SYN_0010 SYN2.1:31-57(+)",
  };
  EXPECT_EQ(headers, want);
  for (const FastaEntry& e : result.coding) {
    SCOPED_TRACE(e.header);
    EXPECT_EQ(e.sequence.size(), 27u);
    // Holds for the gene on the complementary strand as well, so sequences are given in reading
    // direction.
    EXPECT_EQ(e.sequence.substr(0, 3), "ATG");
  }
  EXPECT_EQ(result.skipped[static_cast<int>(SkipReason::kPartial)], 1);
  EXPECT_EQ(result.skipped[static_cast<int>(SkipReason::kPseudo)], 1);
  EXPECT_EQ(result.skipped[static_cast<int>(SkipReason::kInternalStop)], 1);
  // Fatal on a wrong count, because front() and back() need a vector that is not empty.
  ASSERT_EQ(result.noncoding.size(), 7u);
  EXPECT_EQ(result.noncoding.front().header, "SYN1.1:48-60");
  EXPECT_EQ(result.noncoding.back().header, "SYN2.1:58-79");  // not after the last feature
}

// A complete gene of 27 bases on the direct strand.
const std::string kGene = "ATGAAACGTGCTGGTCTGCCAGAATAA";

// The reason one CDS of a GenBank record of kGene alone is skipped for ("kept" when it is not),
// by its location and qualifiers.
TEST(Extract, FlatFileMarkingsSkipAGeneThatWouldBeKept) {
  // The bases are the same in every case, so only the location or a qualifier can change the
  // result. The complement case would also fail on its letters, as it reads TTA...CAT; expecting
  // "partial" means that the marking is reported first.
  const struct {
    const char* name;
    const char* location;
    // Either empty or a whole line, with the indent of the qualifier column and its newline, since
    // it is pasted in ahead of ORIGIN.
    const char* qualifiers;
    const char* want;
  } kCases[] = {
      {"complete", "1..27", "", "kept"},
      {"partial at the 5' end", "<1..27", "", "partial"},
      {"partial at the 3' end only", "1..>27", "", "partial"},
      {"partial at the 3' end on the complementary strand", "complement(<1..27)", "", "partial"},
      {"/pseudo", "1..27", "                     /pseudo\n", "pseudogene"},
      {"/pseudogene without /pseudo", "1..27", "                     /pseudogene=\"unprocessed\"\n",
       "pseudogene"},
      {"order of parts", "order(1..12,13..27)", "", "unusable_location"},
      {"an unknown genetic code", "1..27", "                     /transl_table=7\n",
       "unknown_genetic_code"},
  };
  test_support::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "one.gbk").string();
    test_support::write_file(path, std::string("LOCUS       R1  27 bp    DNA     linear\n"
                                               "FEATURES             Location/Qualifiers\n"
                                               "     CDS             ") +
                                       c.location + "\n" + c.qualifiers +
                                       "ORIGIN\n        1 atgaaacgtg ctggtctgcc agaataa\n//\n");
    Annotation a;
    ReadError error;
    ASSERT_TRUE(read_flat_file(path, Format::kGenBank, a, error)) << error.message;
    ExtractResult result;
    ASSERT_TRUE(extract_training_set(a, ExtractOptions{}, path, result, error));
    // A CDS counts as read even when it is then skipped.
    ASSERT_EQ(result.cds_read, 1);
    if (std::string(c.want) == "kept") {
      ASSERT_EQ(result.coding.size(), 1u);
      // The file holds the bases in lower case and in blocks of ten; they must come out joined and
      // in upper case.
      EXPECT_EQ(result.coding[0].sequence, kGene);
    } else {
      ASSERT_EQ(result.skipped_features.size(), 1u);
      EXPECT_STREQ(skip_reason_key(result.skipped_features[0].reason), c.want);
    }
  }
}

// A gene across the origin of a circular GFF3 sequence of 60 bases, in either form and on
// either strand: 9 bases at 52-60 and 18 at 1-18 in gene order. A gene at 10-14 lies among the
// bases after the origin, and one at 30-40 further on.
TEST(Extract, GeneAcrossTheOriginOfACircularGff3Sequence) {
  std::string reverse_gene = kGene;
  nucleotides::reverse_complement(reverse_gene);
  const struct {
    const char* name;
    const char* cds_lines;  // '|' for a tab, '@' for the strand
    bool circular;
    // For a kept gene only the leading "w " is compared with this; the full header depends on the
    // strand and is spelled out in the loop.
    const char* want;  // coding header, or the reason it is skipped
    // One list serves both strands, because the gene covers the same positions on either.
    std::vector<std::string> noncoding;
  } kCases[] = {
      {"end beyond the sequence",
       "c|s|CDS|52|78|.|@|0|ID=w\n",
       true,
       "w c:52-60,1-18",
       {"c:19-29", "c:41-51"}},
      {"two lines, gene order",
       "c|s|CDS|52|60|.|@|0|ID=w\nc|s|CDS|1|18|.|@|0|ID=w\n",
       true,
       "w c:52-60,1-18",
       {"c:19-29", "c:41-51"}},
      {"two lines, file order",
       "c|s|CDS|1|18|.|@|0|ID=w\nc|s|CDS|52|60|.|@|0|ID=w\n",
       true,
       "w c:52-60,1-18",
       {"c:19-29", "c:41-51"}},
      {"linear: end beyond the sequence",
       "c|s|CDS|52|78|.|@|0|ID=w\n",
       false,
       "outside_sequence",
       {"c:15-29", "c:41-51"}},
      {"linear: two lines",
       "c|s|CDS|52|60|.|@|0|ID=w\nc|s|CDS|1|18|.|@|0|ID=w\n",
       false,
       "no_start_codon",
       {"c:19-29", "c:41-51"}},
  };
  for (const auto& c : kCases) {
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reverse ? " (-)" : " (+)"));
      const std::string& gene = reverse ? reverse_gene : kGene;
      std::string genome(60, 'C');
      // Lays the gene over the origin: its first 9 bases at 52-60, the other 18 at 1-18. For the
      // reverse strand the reverse complement is laid the same way, so reading that strand gives
      // kGene again.
      genome.replace(51, 9, gene.substr(0, 9));
      genome.replace(0, 18, gene.substr(9));
      std::string gff = std::string(c.circular ? "c|s|region|1|60|.|+|.|Is_circular=true\n" : "") +
                        c.cds_lines + "c|s|gene|10|14|.|+|.|ID=in\nc|s|gene|30|40|.|-|.|ID=on\n";
      // Only the CDS lines carry '@'; the two other genes keep their strands in both passes.
      for (char& ch : gff) {
        if (ch == '|') ch = '\t';
        if (ch == '@') ch = reverse ? '-' : '+';
      }
      gff = "##gff-version 3\n" + gff + "##FASTA\n>c\n" + genome + "\n";
      Annotation a;
      ReadError error;
      ASSERT_TRUE(read_gff3_text(gff, "c.gff", nullptr, "", a, error)) << error.message;
      ExtractOptions options;
      // Low enough for the expected stretches, the shortest of which have 11 bases.
      options.min_noncoding = 5;
      ExtractResult result;
      ASSERT_TRUE(extract_training_set(a, options, "c.gff", result, error));
      // The result picks the branch, and both branches check it against the table: a gene skipped
      // by mistake fails because its `want` is a header and no reason key, one kept by mistake
      // because its `want` lacks the "w ". In the linear two-line case the parts are joined by
      // position, which puts GCT first on the direct strand and CCA on the other, neither a start.
      if (result.coding.empty()) {
        ASSERT_EQ(result.skipped_features.size(), 1u);
        EXPECT_STREQ(skip_reason_key(result.skipped_features[0].reason), c.want);
      } else {
        ASSERT_EQ(result.coding.size(), 1u);
        // On the reverse strand the gene runs from 18 down to 1 and then from 60 down to 52, so
        // 1-18 is its first part.
        EXPECT_EQ(result.coding[0].header,
                  std::string(reverse ? "w c:1-18,52-60(-)" : "w c:52-60,1-18(+)"));
        EXPECT_EQ(result.coding[0].sequence, kGene);
        EXPECT_EQ(std::string(c.want).substr(0, 2), "w ");
      }
      std::vector<std::string> noncoding;
      for (const FastaEntry& e : result.noncoding) noncoding.push_back(e.header);
      // Checked for skipped genes too: a rejected CDS still bounds the non-coding stretches.
      // Without the one at 52, 41-51 would lie after the last feature and be left out.
      EXPECT_EQ(noncoding, c.noncoding);
    }
  }
}

// An unknown sequence name fails the whole extraction instead of skipping one feature, even for a
// gene feature that is no CDS. The error carries the feature's line and lists the names that do
// exist.
TEST(Extract, SequenceTheGenomeLacksIsAnError) {
  Annotation a;
  a.sequences.push_back({"chr1", "ATGAAATAA", false});
  Feature f;
  f.type = FeatureType::kGene;
  f.seqid = "chr2";
  f.parts = {{0, 9}};
  f.line = 7;
  a.features.push_back(f);
  ExtractResult result;
  ReadError error;
  EXPECT_FALSE(extract_training_set(a, ExtractOptions{}, "a.gff3", result, error));
  EXPECT_EQ(error.file, "a.gff3");
  EXPECT_EQ(error.line, 7u);
  EXPECT_EQ(error.message, "the genome has no sequence \"chr2\"; it has: chr1");
}

TEST(Extract, OutOfRangePartsNeverReadPastTheSequence) {
  Annotation a;
  a.sequences.push_back({"c", "ATGAAACGTGCTGGTCTGCCAGAATAA", false});
  Feature f;
  f.type = FeatureType::kCds;
  f.seqid = "c";
  // One base past the end, one before the start, and a start behind its end; the last has both
  // ends within the 27 bases and is still reported as outside.
  for (Span s : {Span{0, 28}, Span{-1, 27}, Span{20, 10}}) {
    f.parts = {s};
    a.features = {f};
    ExtractResult result;
    ReadError error;
    // Bad coordinates skip the feature but do not fail the run.
    ASSERT_TRUE(extract_training_set(a, ExtractOptions{}, "x", result, error));
    EXPECT_EQ(result.skipped[static_cast<int>(SkipReason::kOutside)], 1);
  }
}

}  // namespace
}  // namespace annotation
