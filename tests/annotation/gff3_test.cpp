// The GFF3 reader: features built from lines, sequences from ##FASTA or a FASTA file, errors
// with their lines, and the real annotation file.
#include "gff3.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "name_table.h"
#include "seqio.h"
#include "test_support.h"

namespace annotation {
namespace {

using namespace std::string_literals;

// One feature in a line: kind, name, location, parts in strand order, codon start, flags, line.
std::string describe(const Feature& f) {
  // Indexed by the enumerator's number, so the order must follow that of FeatureType. The RNA kind
  // takes in several GFF3 types: mRNA, tRNA and tmRNA lines are all expected as "RNA".
  static const char* const kKinds[] = {"CDS", "gene", "RNA", "pseudogene", "other"};
  std::string s = kKinds[static_cast<int>(f.type)];
  // The location keeps the 1-based, inclusive numbers of GFF3, while the parts count from 0 and
  // exclude their end. Columns 1 and 9 give "1..9" and "0-9". Printing both checks the conversion.
  s += " " + f.name + " " + f.location + " parts=";
  // Parts stand in gene order, the location in ascending order unless it crosses the origin. On
  // the minus strand, 1..10 and 20..30 print as "19-30,0-10". On the circular c1 of 30 bases,
  // 25..33 on the plus strand is split at the end: 33 - 30 = 3, so the parts are "24-30,0-3", and
  // on the minus strand "0-3,24-30".
  for (std::size_t i = 0; i < f.parts.size(); ++i) {
    if (i > 0) s += ",";
    s += std::to_string(f.parts[i].start) + "-" + std::to_string(f.parts[i].end);
  }
  // The codon start is the GFF3 phase plus 1, taken from the first part in gene order and not from
  // the first line. With phase 0 on 1..10 and phase 2 on 20..30, the minus strand begins at the
  // higher part, which gives cs=3.
  s += " cs=" + std::to_string(f.codon_start);
  if (f.transl_table != 0) s += " table=" + std::to_string(f.transl_table);
  // The mark comes from the feature's own type, from pseudo=true or from an ancestor: a CDS under
  // an mRNA under a pseudogene is expected as pseudo too. Parent links may form a cycle, and the
  // walk up them has to end all the same.
  if (f.pseudo) s += " pseudo";
  // The flags mean the 5' and 3' end of the gene, whereas start_range and the digits of partial=NN
  // speak of the lower and upper coordinate. So partial=10 gives partial5 on the plus strand but
  // partial3 on the minus strand. start_type=Edge already means the 5' end, which on the minus
  // strand is the upper coordinate.
  if (f.partial_start) s += " partial5";
  if (f.partial_end) s += " partial3";
  // Not every end beyond the sequence is outside, as a circular one lets a feature run on past its
  // origin. On the 30 bases of c1, 20..51 still is, being 32 bases long, and so is 40..45, which
  // starts past the end. On the linear c2 of 10 bases, 8..12 is enough.
  if (f.bad_location) s += " outside";
  // Set for parts of one ID that lie on both strands. The feature is kept and marked, and the read
  // does not fail.
  if (f.unusable_location) s += " unusable";
  s += " L" + std::to_string(f.line);
  return s;
}

// Feature lines from tab-less text: '|' stands for a tab, so that the table stays readable.
std::string gff(std::string text) {
  for (char& c : text)
    if (c == '|') c = '\t';
  return "##gff-version 3\n" + text;
}

// c1 has 30 bases over three lines and c2 has 10 in lower case. The expected "outside" marks and
// the splits at the origin depend on these two lengths.
const std::string kTwoContigs =
    "##FASTA\n>c1 first contig\nACGTACGTAC\nACGTACGTAC\nACGTACGTAC\n"
    ">c2\nacgtacgtac\n";

// A GFF3 text and the features it must give, in the order of their first lines. Successful reads
// only; texts to be refused belong in ErrorCase.
struct FeatureCase {
  const char* name;
  std::string gff;
  std::vector<std::string> want;
};

// FeaturesHandedOverOneAtATime picks a row by its index, so a row put in before the fourth changes
// what that test reads. Names are expected from different attributes: a CDS without an ID takes
// its locus_tag or gene if it has one, and its Parent otherwise. Lines without an ID are grouped
// by parent, so two CDS lines under m1 make one feature and a line under m2 another.
const FeatureCase kFeatureCases[] = {
    {"escapes in attributes and in the sequence name",
     gff("c%3D1|s|CDS|1|9|.|+|0|ID=a%3Bb%2cc%25;product=x%3Dy\n##FASTA\n>c=1\nACGTACGTAC\n"),
     {"CDS a;b,c% c=1:1..9(+) parts=0-9 cs=1 L2"}},
    {"lines sharing an ID joined by coordinate on the direct strand, phase of the first part",
     gff("c1|s|CDS|20|30|.|+|2|ID=cds1\nc1|s|CDS|1|10|.|+|1|ID=cds1\n" + kTwoContigs),
     {"CDS cds1 c1:join(1..10,20..30)(+) parts=0-10,19-30 cs=2 L2"}},
    {"complementary strand: parts descending, codon start from the highest part",
     gff("c1|s|CDS|1|10|.|-|0|ID=cds1\nc1|s|CDS|20|30|.|-|2|ID=cds1\n" + kTwoContigs),
     {"CDS cds1 c1:join(1..10,20..30)(-) parts=19-30,0-10 cs=3 L2"}},
    {"CDS lines without ID under one parent form one CDS per parent",
     gff("c1|s|gene|1|30|.|+|.|ID=g1;locus_tag=T1\n"
         "c1|s|mRNA|1|30|.|+|.|ID=m1;Parent=g1\nc1|s|mRNA|1|30|.|+|.|ID=m2;Parent=g1\n"
         "c1|s|CDS|1|10|.|+|0|Parent=m1;gene=x\nc1|s|CDS|21|30|.|+|0|Parent=m1\n"
         "c1|s|CDS|5|25|.|+|0|Parent=m2\n" +
         kTwoContigs),
     {"gene g1 c1:1..30(+) parts=0-30 cs=1 L2", "RNA m1 c1:1..30(+) parts=0-30 cs=1 L3",
      "RNA m2 c1:1..30(+) parts=0-30 cs=1 L4",
      "CDS x c1:join(1..10,21..30)(+) parts=0-10,20-30 cs=1 L5",
      "CDS m2 c1:5..25(+) parts=4-25 cs=1 L7"}},
    {"a pseudogene's children and pseudo=true are pseudo; RNA types; other types kept as other",
     gff("c1|s|pseudogene|1|30|.|+|.|ID=p1\nc1|s|CDS|1|30|.|+|0|ID=c1;Parent=p1\n"
         "c1|s|CDS|1|9|.|-|0|locus_tag=L2;pseudo=true\nc2|s|tRNA|2|8|.|-|.|ID=t1\n"
         "c2|s|tmRNA|1|5|.|+|.|ID=t2\nc2|s|repeat_region|1|5|.|+|.|ID=r1\n" +
         kTwoContigs),
     {"pseudogene p1 c1:1..30(+) parts=0-30 cs=1 pseudo L2",
      "CDS c1 c1:1..30(+) parts=0-30 cs=1 pseudo L3", "CDS L2 c1:1..9(-) parts=0-9 cs=1 pseudo L4",
      "RNA t1 c2:2..8(-) parts=1-8 cs=1 L5", "RNA t2 c2:1..5(+) parts=0-5 cs=1 L6",
      "other r1 c2:1..5(+) parts=0-5 cs=1 L7"}},
    {"partial ends by start_range and end_range on either strand, partial=true alone for both",
     gff("c1|s|CDS|1|9|.|+|0|ID=a;partial=true;start_range=.,1\n"
         "c1|s|CDS|1|9|.|-|0|ID=b;partial=true;start_range=.,1\n"
         "c1|s|CDS|1|9|.|-|0|ID=c;partial=true;end_range=9,.\n"
         "c1|s|CDS|1|9|.|+|0|ID=d;partial=true\n" +
         kTwoContigs),
     {"CDS a c1:<1..9(+) parts=0-9 cs=1 partial5 L2",
      "CDS b c1:<1..9(-) parts=0-9 cs=1 partial3 L3",
      "CDS c c1:1..>9(-) parts=0-9 cs=1 partial5 L4",
      "CDS d c1:<1..>9(+) parts=0-9 cs=1 partial5 partial3 L5"}},
    {"partial ends as gene finders mark them: partial=NN for the lower and upper end, "
     "start_type=Edge for the 5' end, both mapped to 5'/3' by strand",
     gff("c1|s|CDS|1|9|.|+|0|ID=p10;partial=10;start_type=Edge\n"
         "c1|s|CDS|1|9|.|+|0|ID=p01;partial=01;start_type=ATG\n"
         "c1|s|CDS|1|9|.|-|0|ID=m10;partial=10;start_type=GTG\n"
         "c1|s|CDS|1|9|.|-|0|ID=m01;partial=01;start_type=Edge\n"
         "c1|s|CDS|1|9|.|+|0|ID=p11;partial=11;start_type=Edge\n"
         "c1|s|CDS|1|9|.|-|0|ID=edge;start_type=Edge\n" +
         kTwoContigs),
     {"CDS p10 c1:<1..9(+) parts=0-9 cs=1 partial5 L2",
      "CDS p01 c1:1..>9(+) parts=0-9 cs=1 partial3 L3",
      "CDS m10 c1:<1..9(-) parts=0-9 cs=1 partial3 L4",
      "CDS m01 c1:1..>9(-) parts=0-9 cs=1 partial5 L5",
      "CDS p11 c1:<1..>9(+) parts=0-9 cs=1 partial5 partial3 L6",
      "CDS edge c1:1..>9(-) parts=0-9 cs=1 partial5 L7"}},
    {"complete genes: partial=00, partial=false, a start_type of a codon, ranges without '.'; "
     "a value of partial of no known form counts for both ends",
     gff("c1|s|CDS|1|9|.|+|0|ID=a;partial=00;start_type=ATG\n"
         "c1|s|CDS|1|9|.|-|0|ID=b;partial=False\n"
         "c1|s|CDS|1|9|.|+|0|ID=c;start_range=1,3;end_range=7,9\n"
         "c1|s|CDS|1|9|.|-|0|ID=d;partial=maybe\n"
         "c1|s|CDS|1|9|.|+|0|ID=e;start_range=1,.\n" +
         kTwoContigs),
     {"CDS a c1:1..9(+) parts=0-9 cs=1 L2", "CDS b c1:1..9(-) parts=0-9 cs=1 L3",
      "CDS c c1:1..9(+) parts=0-9 cs=1 L4",
      "CDS d c1:<1..>9(-) parts=0-9 cs=1 partial5 partial3 L5",
      "CDS e c1:<1..9(+) parts=0-9 cs=1 partial5 L6"}},
    {"across the origin of a circular sequence (c1, whose region line comes last): an end beyond "
     "the sequence, or parts at its last and first bases in either order, give the parts in "
     "gene order with the phase of the first; the same on the linear c2 stays outside or sorted",
     gff("c1|s|CDS|25|33|.|+|0|ID=a\nc1|s|CDS|25|33|.|-|2|ID=b\n"
         "c1|s|CDS|1|3|.|+|0|ID=c\nc1|s|CDS|25|30|.|+|1|ID=c\n"
         "c1|s|CDS|1|3|.|-|2|ID=d\nc1|s|CDS|25|30|.|-|0|ID=d\n"
         "c1|s|CDS|21|27|.|+|0|ID=e\nc1|s|CDS|29|35|.|+|0|ID=e\n"
         "c1|s|CDS|1|30|.|+|0|ID=f\nc1|s|CDS|20|51|.|+|0|ID=g\nc1|s|CDS|40|45|.|+|0|ID=h\n"
         "c2|s|CDS|8|12|.|+|0|ID=i\nc2|s|CDS|1|2|.|-|0|ID=j\nc2|s|CDS|8|10|.|-|0|ID=j\n"
         "c1|s|region|1|30|.|+|.|ID=r;Is_circular=true\n" +
         kTwoContigs),
     {"CDS a c1:join(25..30,1..3)(+) parts=24-30,0-3 cs=1 L2",
      "CDS b c1:join(25..30,1..3)(-) parts=0-3,24-30 cs=3 L3",
      "CDS c c1:join(25..30,1..3)(+) parts=24-30,0-3 cs=2 L4",
      "CDS d c1:join(25..30,1..3)(-) parts=0-3,24-30 cs=3 L6",
      "CDS e c1:join(21..27,29..30,1..5)(+) parts=20-27,28-30,0-5 cs=1 L8",
      "CDS f c1:1..30(+) parts=0-30 cs=1 L10", "CDS g c1:20..51(+) parts=19-51 cs=1 outside L11",
      "CDS h c1:40..45(+) parts=39-45 cs=1 outside L12",
      "CDS i c2:8..12(+) parts=7-12 cs=1 outside L13",
      "CDS j c2:join(1..2,8..10)(-) parts=7-10,0-2 cs=1 L14",
      "other r c1:1..30(+) parts=0-30 cs=1 L16"}},
    {"a CDS with only a Parent is named after it, even when the parent comes later",
     gff("c1|s|CDS|1|9|.|+|0|Parent=t9\nc1|s|mRNA|1|9|.|+|.|ID=t9;geneID=g9;locus_tag=L9\n" +
         kTwoContigs),
     {"CDS t9 c1:1..9(+) parts=0-9 cs=1 L2", "RNA t9 c1:1..9(+) parts=0-9 cs=1 L3"}},
    {"several regions: features in input order, names from locus_tag or gene, a genetic code",
     gff("##sequence-region c2 1 10\n##sequence-region c1 1 30\n"
         "c2|s|CDS|1|9|.|+|0|gene=g%20b;transl_table=4\nc1|s|gene|3|9|.|+|.|locus_tag=L1\n"
         "c2|s|gene|1|9|.|+|.|ID=g2\n" +
         kTwoContigs),
     {"CDS g b c2:1..9(+) parts=0-9 cs=1 table=4 L4", "gene L1 c1:3..9(+) parts=2-9 cs=1 L5",
      "gene g2 c2:1..9(+) parts=0-9 cs=1 L6"}},
    {"a pseudogene's grandchild is pseudo; a cycle of Parent links ends; Is_circular twice",
     gff("c1|s|pseudogene|1|30|.|+|.|ID=p\nc1|s|mRNA|1|30|.|+|.|ID=m;Parent=p\n"
         "c1|s|CDS|1|9|.|+|0|Parent=m\nc2|s|gene|1|9|.|+|.|ID=x;Parent=y;Is_circular=true\n"
         "c2|s|gene|1|9|.|+|.|ID=y;Parent=x;Is_circular=true\n" +
         kTwoContigs),
     {"pseudogene p c1:1..30(+) parts=0-30 cs=1 pseudo L2",
      "RNA m c1:1..30(+) parts=0-30 cs=1 pseudo L3", "CDS m c1:1..9(+) parts=0-9 cs=1 pseudo L4",
      "gene x c2:1..9(+) parts=0-9 cs=1 L5", "gene y c2:1..9(+) parts=0-9 cs=1 L6"}},
    {"a part past the end of its sequence; parts on both strands",
     gff("c2|s|CDS|5|11|.|+|0|ID=a\nc1|s|CDS|1|10|.|+|0|ID=b\nc1|s|CDS|20|30|.|-|0|ID=b\n" +
         kTwoContigs),
     {"CDS a c2:5..11(+) parts=4-11 cs=1 outside L2",
      "CDS b c1:join(1..10,20..30)(+) parts=0-10,19-30 cs=1 unusable L3"}},
};

TEST(Gff3Reader, Features) {
  for (const FeatureCase& c : kFeatureCases) {
    SCOPED_TRACE(c.name);
    Annotation a;
    ReadError e;
    // The null pointer means that no FASTA file is given, so the sequences come from the ##FASTA
    // section at the end of each text.
    ASSERT_TRUE(read_gff3_text(c.gff, "t.gff", nullptr, "", a, e)) << e.line << ": " << e.message;
    std::vector<std::string> got;
    for (const Feature& f : a.features) got.push_back(describe(f));
    // The whole list is compared, so a surplus, missing or misplaced feature fails as well as a
    // wrong one.
    EXPECT_EQ(got, c.want);
  }
}

TEST(Gff3Reader, SequencesFromFastaSectionOrFile) {
  Annotation a;
  ReadError e;
  // The circular mark comes from a region feature, not from the FASTA text. Only c2 has such a
  // line, so c1 must stay linear.
  const std::string text = gff("c2|s|region|1|10|.|+|.|ID=c2;Is_circular=true\n") + kTwoContigs;
  ASSERT_TRUE(read_gff3_text(text, "t.gff", nullptr, "", a, e)) << e.message;
  ASSERT_EQ(a.sequences.size(), 2u);
  EXPECT_EQ(a.sequences[0].name, "c1");
  // The three lines of 10 letters are joined with nothing between them.
  EXPECT_EQ(a.sequences[0].sequence, "ACGTACGTACACGTACGTACACGTACGTAC");
  EXPECT_FALSE(a.sequences[0].circular);
  EXPECT_EQ(a.sequences[1].name, "c2");
  EXPECT_EQ(a.sequences[1].sequence, "ACGTACGTAC");
  EXPECT_TRUE(a.sequences[1].circular);

  // A FASTA file given beside the annotation is the genome, even when a ##FASTA section exists;
  // its empty record is left out.
  const std::string_view fasta = "\n>c2 x\nAC GT\r\nnn\n>c3\n";
  // The annotation object still holds two sequences from the first read; finding one afterwards
  // shows that the second read replaces them. c2 is now 6 bases long although its region line says
  // 1..10, and that does not make the read fail.
  ASSERT_TRUE(read_gff3_text(text, "t.gff", &fasta, "g.fa", a, e)) << e.message;
  ASSERT_EQ(a.sequences.size(), 1u);
  EXPECT_EQ(a.sequences[0].name, "c2");
  EXPECT_EQ(a.sequences[0].sequence, "ACGTNN");
  EXPECT_TRUE(a.sequences[0].circular);
}

// A GFF3 text to be refused, with an optional FASTA text beside it. The file field tells which of
// the two must be blamed: "t.gff" or "g.fa".
struct ErrorCase {
  const char* name;
  std::string gff;
  const char* fasta;  // null: no FASTA file
  const char* file;
  std::size_t line;
  // A fragment that the message must contain. It is long where the content matters, as with the
  // list of sequence names, and a single word elsewhere.
  const char* message_part;
};

// Several rows put a valid line before the faulty one, so that a reader which always reported the
// first feature line would be caught. The list of known sequences stops after five names: a genome
// with c1 to c7 gives those five "and 2 more". No genome and an empty one are different errors:
// without section and file the message says so, while an empty ##FASTA section yields "it has
// none".
const ErrorCase kErrorCases[] = {
    {"eight columns", gff("c1|s|CDS|1|9|.|+|0|ID=a\nc1|s|CDS|1|9|.|+|0\n" + kTwoContigs), nullptr,
     "t.gff", 3, "9 tab"},
    {"start after end", gff("c1|s|CDS|9|1|.|+|0|ID=a\n" + kTwoContigs), nullptr, "t.gff", 2,
     "lies after end"},
    {"coordinate not a number", gff("c1|s|CDS|1|9x|.|+|0|ID=a\n" + kTwoContigs), nullptr, "t.gff",
     2, "9x"},
    {"bad strand", gff("c1|s|CDS|1|9|.|x|0|ID=a\n" + kTwoContigs), nullptr, "t.gff", 2, "strand"},
    {"bad phase", gff("c1|s|gene|1|9|.|+|.|ID=g\nc1|s|CDS|1|9|.|+|3|ID=a\n" + kTwoContigs), nullptr,
     "t.gff", 3, "phase"},
    {"escape with a letter that is not hex", gff("c1|s|CDS|1|9|.|+|0|ID=a%G1\n" + kTwoContigs),
     nullptr, "t.gff", 2, "escape"},
    {"escape cut short at the end of a value",
     gff("c1|s|gene|1|9|.|+|.|ID=g\nc1|s|CDS|1|9|.|+|0|ID=a;Note=x%4\n" + kTwoContigs), nullptr,
     "t.gff", 3, "escape"},
    {"escape in the sequence name", gff("c%1|s|CDS|1|9|.|+|0|ID=a\n" + kTwoContigs), nullptr,
     "t.gff", 2, "escape"},
    {"lines of one ID on two sequences",
     gff("c1|s|CDS|1|9|.|+|0|ID=a\nc2|s|CDS|1|9|.|+|0|ID=a\n" + kTwoContigs), nullptr, "t.gff", 3,
     "another sequence"},
    {"Parent never defined", gff("c1|s|CDS|1|9|.|+|0|Parent=zz\nc1|s|gene|1|9|.|+|.|ID=g\n"),
     nullptr, "t.gff", 2, "zz"},
    {"sequence the genome lacks: the first five names of the genome and how many more",
     gff("c1|s|gene|1|9|.|+|.|ID=g\nc9|s|CDS|1|9|.|+|0|ID=a\n"),
     ">c1\nAC\n>c2\nA\n>c3\nA\n>c4\nA\n>c5\nA\n>c6\nA\n>c7\nA\n", "t.gff", 3,
     "the genome has no sequence \"c9\"; it has: c1, c2, c3, c4, c5 and 2 more"},
    {"sequence the genome lacks, beside an empty ##FASTA section",
     gff("c1|s|gene|1|9|.|+|.|ID=g\n##FASTA\n"), nullptr, "t.gff", 2,
     "the genome has no sequence \"c1\"; it has none"},
    {"sequence the genome lacks", gff("c1|s|gene|1|9|.|+|.|ID=g\nc9|s|CDS|1|9|.|+|0|ID=a\n"),
     ">c1\nACGTACGTAC\n", "t.gff", 3, "the genome has no sequence \"c9\"; it has: c1"},
    {"no sequences at all", gff("c1|s|gene|1|9|.|+|.|ID=g\n"), nullptr, "t.gff", 2,
     "the genome has no sequence \"c1\": there is no ##FASTA section and no FASTA file"},
    {"a genetic code that is no number", gff("c1|s|CDS|1|9|.|+|0|ID=a;transl_table=x\n"),
     ">c1\nACGTACGTAC\n", "t.gff", 2, "transl_table"},
    {"no version line", "c1\ts\tCDS\t1\t9\t.\t+\t0\tID=a\n", nullptr, "t.gff", 1, "gff-version"},
    {"empty file", "", nullptr, "t.gff", 0, "empty"},
    {"a name twice in the FASTA file", gff("c1|s|gene|1|9|.|+|.|ID=g\n"),
     ">c1\nAC\n>c2\nA\n>c1 b\n", "g.fa", 5, "\"c1\" appears twice (first at line 1)"},
    {"letters before the first FASTA header", gff("c1|s|gene|1|9|.|+|.|ID=g\n"), "\nAC\n>c1\nA\n",
     "g.fa", 2, "before the first"},
    {"a FASTA header without a name", gff("c1|s|gene|1|9|.|+|.|ID=g\n"), ">c1\nAC\n> \nA\n", "g.fa",
     3, "without a sequence name"},
    {"a name twice in the ##FASTA section",
     gff("c1|s|gene|1|9|.|+|.|ID=g\n##FASTA\n>c1\nA\n>c1\nC\n"), nullptr, "t.gff", 0,
     "appears twice"},
};

TEST(Gff3Reader, ErrorsNameFileAndLine) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    Annotation a;
    ReadError e;
    // A std::string_view must not be built from a null pointer, hence the empty text in that case.
    // It is never handed over, because the call below passes a null pointer instead: an empty
    // FASTA text would be a genome without sequences, not the absence of a file.
    std::string_view fasta = c.fasta != nullptr ? c.fasta : "";
    ASSERT_FALSE(
        read_gff3_text(c.gff, "t.gff", c.fasta != nullptr ? &fasta : nullptr, "g.fa", a, e));
    EXPECT_EQ(e.file, c.file);
    // Skipping the comparison for 0 leaves the line open; the file and the message are checked all
    // the same.
    if (c.line != 0) {
      EXPECT_EQ(e.line, c.line);
    }
    EXPECT_NE(e.message.find(c.message_part), std::string::npos) << e.message;
  }
}

TEST(Gff3Reader, Unescape) {
  std::string out;
  // Hex digits count in either case, and a decoded byte may be any value, including NUL and the
  // bytes of a UTF-8 character.
  EXPECT_TRUE(gff3_unescape("a%3bb%3B%00%e2%82%ACz", out));
  // The s suffix takes the length from the literal. A plain C string would end at the NUL and lose
  // the rest of the expected text.
  EXPECT_EQ(out, "a;b;\0\xe2\x82\xacz"s);
  // An escape needs two hex digits right after the percent sign: none, one, or a wrong one in
  // either place is refused. "%%41" fails at its first percent sign, even though "%41" alone would
  // be valid.
  for (const char* bad : {"%", "a%4", "%g0", "%0g", "%%41"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(gff3_unescape(bad, out));
  }
}

// Writes `text` gzip-compressed under `path`.
void write_gzip(const std::filesystem::path& path, const std::string& text) {
  // The function returns void because the ASSERT macros leave by a plain return. They end this
  // helper only, so the calling test goes on after a failure here.
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // gzwrite returns the number of uncompressed bytes it took, so a short write shows as a
  // different count.
  ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())),
            static_cast<int>(text.size()));
  // Closing writes out the buffered data and the gzip trailer, so the file is complete only after
  // this call.
  ASSERT_EQ(gzclose(f), Z_OK);
}

TEST(Gff3Reader, FilesPlainOrGzipWhateverTheirNames) {
  test_support::TempDir dir;
  // The line ends with CR LF. The CR must not become part of the last attribute: the expected name
  // is "a".
  const std::string text = gff("c1|s|CDS|1|9|.|+|0|ID=a\r\n");
  // Names and contents are crossed on purpose: plain text under a .gz name, gzip data under a name
  // without it, and a compressed genome with no extension at all. Only the content can tell the
  // reader what to do.
  test_support::write_file(dir / "plain.gff.gz", text);
  write_gzip(dir / "packed.gff", text);
  write_gzip(dir / "genome", ">c1\nACGTACGTAC\n");
  const std::string genome = (dir / "genome").string();
  for (const char* name : {"plain.gff.gz", "packed.gff"}) {
    SCOPED_TRACE(name);
    Annotation a;
    ReadError e;
    ASSERT_TRUE(read_gff3((dir / name).string(), &genome, a, e)) << e.message;
    ASSERT_EQ(a.features.size(), 1u);
    EXPECT_EQ(describe(a.features[0]), "CDS a c1:1..9(+) parts=0-9 cs=1 L2");
  }

  Annotation a;
  ReadError e;
  EXPECT_FALSE(read_gff3((dir / "missing.gff").string(), nullptr, a, e));
  EXPECT_EQ(e.file, (dir / "missing.gff").string());
  EXPECT_EQ(e.kind, ReadError::Kind::kOpen);
  const std::string packed = test_support::read_file(dir / "packed.gff");
  // A gzip member ends with an 8-byte trailer, so cutting 10 bytes also takes the last two bytes
  // of the compressed data. The header stays whole, and the file is still recognised as gzip.
  test_support::write_file(dir / "cut.gff", packed.substr(0, packed.size() - 10));
  EXPECT_FALSE(read_gff3((dir / "cut.gff").string(), &genome, a, e));
  EXPECT_NE(e.message.find(
                "compressed input is corrupt or truncated: the input ends inside a gzip member"),
            std::string::npos)
      << e.message;
  // The file opened and then failed while being read, which callers can tell from the kOpen of a
  // missing file above.
  EXPECT_EQ(e.kind, ReadError::Kind::kRead);
}

// The streaming form hands over the features the text form keeps, in the same order, and stops
// at the first one its sink refuses, with the sink's error.
TEST(Gff3Reader, FeaturesHandedOverOneAtATime) {
  test_support::TempDir dir;
  const FeatureCase& c = kFeatureCases[3];  // ID-less CDS lines under their parents
  test_support::write_file(dir / "t.gff", c.gff);
  // The case has five features. 99 is never reached, so the sink takes them all; with 2 it accepts
  // two and refuses the third.
  for (std::size_t stop_at : {std::size_t{99}, std::size_t{2}}) {
    SCOPED_TRACE(stop_at);
    LineReader lines;
    ASSERT_TRUE(lines.open((dir / "t.gff").string()));
    std::vector<SequenceRecord> genome;
    std::vector<std::string> got;
    // The sink fills in the error itself before it returns false, and the reader must pass that
    // error on unchanged. The count is tested before the feature is stored, so a refused one does
    // not appear in the list.
    const FeatureSink sink = [&](Feature& f, ReadError& error) {
      if (got.size() == stop_at) {
        error = {"sink", f.line, "refused"};
        return false;
      }
      got.push_back(describe(f));
      return true;
    };
    ReadError e;
    const bool read = read_gff3(lines, "t.gff", nullptr, "", genome, sink, e);
    // Checked for both values: the genome must be complete even when the sink stops the read at
    // the third feature.
    ASSERT_EQ(genome.size(), 2u);
    EXPECT_EQ(genome[0].sequence, "ACGTACGTACACGTACGTACACGTACGTAC");
    if (stop_at < c.want.size()) {
      EXPECT_FALSE(read);
      EXPECT_EQ(e.file, "sink");
      EXPECT_EQ(e.line, 4u);
      EXPECT_EQ(got, std::vector<std::string>(c.want.begin(), c.want.begin() + stop_at));
    } else {
      EXPECT_TRUE(read) << e.message;
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(NameTable, NumbersInOrderOfFirstSight) {
  NameTable names;
  // Looking up a name in an empty table gives kNone.
  EXPECT_EQ(names.find("a"), NameTable::kNone);
  const std::string with_nul = "x\0y"s;
  // Texts that a careless comparison would confuse: an empty one, one with a NUL inside beside
  // "x", which equals its start, and "B" beside "bb". They must get the numbers 0 to 5 in this
  // order.
  const std::vector<std::string> texts = {"a", "", "bb", with_nul, "x", "B"};
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(names.intern(texts[i]), i);
  // Enough names for the table to grow several times; each keeps its number and its text.
  for (int i = 0; i < 5000; ++i) names.intern("name" + std::to_string(i));
  ASSERT_EQ(names.size(), texts.size() + 5000);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    // Interning a known text again returns its old number and adds nothing; the size check at the
    // end would show an extra entry.
    EXPECT_EQ(names.intern(texts[i]), i);
    EXPECT_EQ(names.find(texts[i]), i);
    EXPECT_EQ(names[static_cast<std::uint32_t>(i)], texts[i]);
  }
  EXPECT_EQ(names[static_cast<std::uint32_t>(texts.size() + 4999)], "name4999");
  // A failed lookup must not add the name, which the unchanged size on the next line confirms.
  EXPECT_EQ(names.find("name5000"), NameTable::kNone);
  EXPECT_EQ(names.size(), texts.size() + 5000);
}

TEST(Gff3Reader, RealAnnotationWithFastaSection) {
  Annotation a;
  ReadError e;
  // No FASTA path is given, so the 226 sequences come from the file's own ##FASTA section, and the
  // compressed file is read directly.
  ASSERT_TRUE(read_gff3(TEST_DATA_DIR "/prokka-style.gff.gz", nullptr, a, e))
      << e.file << ":" << e.line << ": " << e.message;
  EXPECT_EQ(a.sequences.size(), 226u);
  std::size_t cds = 0, rna = 0, previous_line = 0;
  for (const Feature& f : a.features) {
    // A comparison adds 1 when true and 0 when false, which counts the features of each kind in
    // one pass.
    cds += f.type == FeatureType::kCds;
    rna += f.type == FeatureType::kRna;
    EXPECT_FALSE(f.bad_location || f.unusable_location) << f.location;
    // Strictly rising lines show that the features keep the order of the file and that no two of
    // them start on the same line.
    EXPECT_GT(f.line, previous_line);
    previous_line = f.line;
  }
  EXPECT_EQ(cds, 4611u);
  EXPECT_EQ(rna, 90u);
  std::size_t letters = 0;
  for (const SequenceRecord& s : a.sequences) letters += s.sequence.size();
  // A lower bound rather than an exact total: it catches a section that was cut short or lost most
  // of its letters.
  EXPECT_GT(letters, 1000000u);
}

}  // namespace
}  // namespace annotation
