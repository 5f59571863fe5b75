// GFF3 text as written reads back with the same values, whatever bytes the values hold.
#include "gff3_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "gff3.h"

namespace annotation {
namespace {

TEST(Gff3Writer, WhatIsWrittenReadsBack) {
  std::string text;
  append_gff3_header(text);
  append_sequence_region(text, "seq;1%", 600);
  append_sequence_region(text, "empty", 0);
  Gff3Feature cds;
  cds.seqid = "seq;1%";
  cds.source = "tool";
  cds.type = "CDS";
  cds.start = 4;
  cds.end = 303;
  // The score is written with six significant digits, 12.345678 as 12.3457, so it does not come
  // back exactly and is left out of the checks after reading.
  cds.score = 12.345678;
  cds.strand = '-';
  cds.phase = 0;
  cds.attributes = {{"ID", "gene=1;a,b%"}, {"note", "tab\there\nline"}};
  append_gff3_feature(text, cds);
  // Comparing the text pins what reading back cannot show: which bytes are escaped, and that the
  // zero-length "empty" gets no region line.
  EXPECT_EQ(text,
            "##gff-version 3\n"
            "##sequence-region seq%3B1%25 1 600\n"
            "seq%3B1%25\ttool\tCDS\t4\t303\t12.3457\t-\t0\t"
            "ID=gene%3D1%3Ba%2Cb%25;note=tab%09here%0Aline\n");
  // The FASTA name is unescaped, so it matches the feature only once the reader has decoded
  // seq%3B1%25.
  text += "##FASTA\n>seq;1%\n" + std::string(600, 'A') + "\n";
  Annotation read;
  ReadError error;
  ASSERT_TRUE(read_gff3_text(text, "w.gff3", nullptr, "", read, error)) << error.message;
  ASSERT_EQ(read.features.size(), 1u);
  const Feature& f = read.features[0];
  EXPECT_EQ(f.seqid, "seq;1%");
  EXPECT_EQ(f.name, "gene=1;a,b%");
  EXPECT_TRUE(f.reverse);
  ASSERT_EQ(f.parts.size(), 1u);
  // Columns 4 to 303, 1-based and inclusive, become the half-open 3 to 303.
  EXPECT_EQ(f.parts[0].start, 3);
  EXPECT_EQ(f.parts[0].end, 303);
}

}  // namespace
}  // namespace annotation
