// The pictures' titles and order axis, computed without drawing, and pictures drawn from titles
// of any bytes.
#include "plot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace std::string_literals;

TEST(TitleName, Cases) {
  struct Case {
    const char* name;
    std::string path, want;
  };
  // The limit is 32 characters, not bytes. In the long name, 14 characters from the front, the
  // one-character ellipsis and 17 from the end make exactly 32. Each byte that is not part of a
  // valid UTF-8 character turns into its own question mark, so the two-byte overlong form and the
  // three-byte surrogate give five. Control characters go the same way, even a validly encoded one
  // such as C2 85, which gives two.
  const Case cases[] = {
      {"directory dropped", "/work/data/lepto-coding.fa", "lepto-coding.fa"},
      {"relative path", "./m.mat", "m.mat"},
      {"bare name", "genes.fa", "genes.fa"},
      {"32 characters stay whole", std::string(29, 'a') + ".fa", std::string(29, 'a') + ".fa"},
      {"longer names lose their middle", "GCF_000243915.1_ASM24391v2_Leptospira_genomic.coding.fa",
       "GCF_000243915.\u2026genomic.coding.fa"},
      {"a character of two bytes counts once", std::string(16, 'x') + "\u00e9\u00e9.fa",
       std::string(16, 'x') + "\u00e9\u00e9.fa"},
      {"invalid and control bytes", "a\xff\x01\x7f\xc3.fa"s, "a????.fa"},
      {"overlong form and surrogate", "\xc0\xaf\xed\xa0\x80.fa"s, "?????.fa"},
      {"C1 control character", "a\xc2\x85z"s, "a??z"},
      {"four-byte character kept", "\xf0\x9f\x99\x82.fa"s, "\xf0\x9f\x99\x82.fa"s},
      {"trailing slash keeps the path", "dir/", "dir/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tallyeval::title_name(c.path), c.want);
  }
}

// Both titles drop directories from the paths they are given, so the inputs mix bare names with
// paths.
TEST(Titles, NameModelOrderAndFiles) {
  EXPECT_EQ(tallyeval::model_title("./m.mat", 3, "/data/lepto-coding.fa", "lepto-noncoding.fa"),
            "m.mat (order 3) on lepto-coding.fa / lepto-noncoding.fa");
  EXPECT_EQ(tallyeval::cv_title(5, "lepto-coding.fa", "/data/lepto-noncoding.fa"),
            "5-fold cross-validation of lepto-coding.fa / lepto-noncoding.fa");
}

TEST(OrderRange, OneOrTwoOrdersGetRoomAround) {
  struct Case {
    int first, last;
    double lo, hi;
  };
  // The expected range leaves half an order on each side and is at least 5 wide, centred on the
  // orders. For 4 to 4 the margins alone would give 3.5 to 4.5, which is widened about 4 to 1.5
  // and 6.5; 2 to 6 reaches 5 with its margins alone.
  const Case cases[] = {
      {4, 4, 1.5, 6.5}, {0, 0, -2.5, 2.5}, {0, 1, -2.0, 3.0}, {0, 8, -0.5, 8.5}, {2, 6, 1.5, 6.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
    const tallyeval::OrderRange r = tallyeval::order_range(c.first, c.last);
    EXPECT_DOUBLE_EQ(r.lo, c.lo);
    EXPECT_DOUBLE_EQ(r.hi, c.hi);
  }
}

// unique_ptr calls its deleter only for a non-null pointer, so fclose never sees the null of a
// failed fopen.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Width and height from the header of a PNG file.
std::pair<int, int> png_size(const std::string& png) {
  // PNG stores its integers high byte first. The cast matters where char is signed: 720 is 00 00
  // 02 D0, and a sign-extended D0 would set all the upper bits and give -48 instead of 2 * 256 +
  // 208.
  auto be32 = [&](std::size_t at) {
    int v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  // The 8-byte signature, the first chunk's length and type (4 bytes each), the width at 16 and
  // the height at 20 end at byte 24. Shorter or foreign data yields 0 by 0, which matches no
  // expected size.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

// Cairo refuses text that is not UTF-8; titles made of any file names still draw. The cross-
// validation's picture holds two panels, one above the other.
TEST(Pictures, DrawWithTitlesOfAnyBytes) {
  test_support::TempDir dir;
  const std::vector<double> coding = {0.1, 0.12, 0.05, -0.02}, noncoding = {-0.2, -0.1, 0.01};
  const std::vector<int> orders = {4};
  const std::vector<scoring::MeanSd> auc = {{0.96, 0.01}}, acc = {{0.9, 0.02}};
  const tallyeval::OrderSeries series{orders, auc, acc, acc, 4};
  // FF and FE never occur in UTF-8, and 01 is a control character.
  const std::string bad = "\xff\xfe\x01.fa"s;
  struct Case {
    const char* name;
    tallyeval::PlotFormat format;
    bool cross_validation;
    // Compared for PNG only; the SVG case leaves it 0.
    int height;
  };
  const Case cases[] = {{"scores, png", tallyeval::PlotFormat::kPng, false, 440},
                        {"cross-validation, png", tallyeval::PlotFormat::kPng, true, 844},
                        {"cross-validation, svg", tallyeval::PlotFormat::kSvg, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "picture").string();
    {
      // The inner block closes the file, and so flushes it, before it is read back. Mode "wb"
      // empties what the previous case left under the same path.
      std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
      ASSERT_TRUE(out);
      const bool drawn =
          c.cross_validation
              ? tallyeval::plot_cross_validation(out.get(), c.format, series, {coding, noncoding},
                                                 tallyeval::cv_title(5, bad, bad))
              : tallyeval::plot_scores(out.get(), c.format, {coding, noncoding},
                                       tallyeval::model_title(bad, 3, bad, bad));
      EXPECT_TRUE(drawn);
    }
    const std::string bytes = test_support::read_file(path);
    if (c.format == tallyeval::PlotFormat::kPng) {
      EXPECT_EQ(png_size(bytes), std::make_pair(720, c.height));
    } else {
      // The closing tag comes last in an SVG document, so finding it shows that the drawing was
      // written to its end.
      EXPECT_NE(bytes.find("</svg>"), std::string::npos);
    }
  }
}

}  // namespace
