// load_matrix on files of both encodings: what loads, what the tables hold, what is refused
// and what is reported where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codon_internal.h"
#include "loader_test_support.h"

namespace {

using fixtures::Chunk;
using fixtures::Encoding;
using fixtures::HeaderTexts;
using fixtures::ModelValues;
using std::string_literals::operator""s;

// Must be the floor load_bytes() loads with, since expect_prepared() works out the expected
// entries from it.
constexpr float kFloor = 1e-6f;

const HeaderTexts kTexts{"Lepto", "A. Author", "(c) 2026 nobody", "first line\nsecond line"};

// Every needed entry of every table is the file's value floored, then scaled.
void expect_prepared(const matrixfile::MatrixModel& m, const ModelValues& v) {
  // Stops here on a wrong order, because the sizes below come from v and would not fit the model's
  // tables. An ASSERT in a helper leaves the helper only; the calling test goes on.
  ASSERT_EQ(m.order, v.order);
  const std::int64_t ni = std::int64_t{1} << (2 * v.order), nt = 4 * ni;
  // ni is 4^order, a power of two, so ni - 1 has the low 2 * order bits set, two for each base: 15
  // at order 2.
  ASSERT_EQ(m.mask, ni - 1);
  // Initial values are scaled by the number of words and transitions by 4, the number of bases, so
  // a uniform model has 1 throughout: 1/16 * 16 at order 2, and 0.25 * 4.
  const auto initial_scale = static_cast<float>(ni);
  // Compares floats exactly. That is sound because both scales are powers of two, so the
  // multiplication adds no rounding. The floor is taken before the scale, and the check reports
  // the first wrong entry of a table, not all of them.
  auto check = [](const char* what, const float* table, const float* values, std::int64_t n,
                  float scale) {
    ASSERT_NE(table, nullptr) << what;
    std::int64_t i = 0;
    while (i < n && table[i] == std::max(values[i], kFloor) * scale) ++i;
    if (i < n) {
      ADD_FAILURE() << what << " entry " << i << ": " << table[i] << " for " << values[i];
    }
  };
  // The file keeps the three frames of a coding table one after another, while the model has a
  // separate array for each, hence the offsets f * ni and f * nt.
  for (int f = 0; f < 3; ++f) {
    check("dcip", m.dcip[f].get(), v.dcip.data() + f * ni, ni, initial_scale);
    check("ccip", m.ccip[f].get(), v.ccip.data() + f * ni, ni, initial_scale);
    check("dctp", m.dctp[f].get(), v.dctm.data() + f * nt, nt, 4.0f);
    check("cctp", m.cctp[f].get(), v.cctm.data() + f * nt, nt, 4.0f);
  }
  check("dnip", m.dnip.get(), v.dnip.data(), ni, initial_scale);
  check("cnip", m.cnip.get(), v.cnip.data(), ni, initial_scale);
  check("dntp", m.dntp.get(), v.dntm.data(), nt, 4.0f);
  check("cntp", m.cntp.get(), v.cntm.data(), nt, 4.0f);
}

// Tells a text that is absent from one that is present but empty: a null pointer gives "<absent>",
// an empty text gives "".
std::string text_or(const matrixfile::Text& t, const char* absent = "<absent>") {
  return t ? t.get() : absent;
}

bool has_default_codons(const matrixfile::MatrixModel& m) {
  return std::memcmp(m.codon_letters.get(), matrixfile::internal::kDefaultCodonLetters.data(),
                     64) == 0 &&
         std::memcmp(m.codon_flags.get(), matrixfile::internal::kDefaultCodonFlags.data(), 64) == 0;
}

// Removes every chunk with the tag and works on its own copy, so the caller's list can be used
// again.
std::vector<Chunk> without(std::vector<Chunk> chunks, const std::string& tag) {
  std::erase_if(chunks, [&](const Chunk& c) { return c.tag == tag; });
  return chunks;
}

class LoaderTest : public testing::TestWithParam<Encoding> {
 protected:
  Encoding e() const { return GetParam(); }
  std::vector<Chunk> trainer(const ModelValues& v, const HeaderTexts& t = kTexts) const {
    return fixtures::trainer_chunks(e(), v, t);
  }
};

TEST_P(LoaderTest, TrainerFileOfOrder0LoadsFlooredAndScaled) {
  ModelValues v = fixtures::random_values(0, 1);
  fixtures::Loaded l = fixtures::load_bytes(fixtures::matrix_file(e(), trainer(v)));
  ASSERT_TRUE(l.model) << l.err;
  expect_prepared(*l.model, v);
  EXPECT_EQ(text_or(l.model->name), "Lepto");
  EXPECT_EQ(text_or(l.model->author), "A. Author");
  EXPECT_EQ(text_or(l.model->copyright), "(c) 2026 nobody");
  EXPECT_EQ(text_or(l.model->note), "first line\nsecond line");
  EXPECT_EQ(text_or(l.model->date), fixtures::kDateText);
  EXPECT_EQ(text_or(l.model->creator), fixtures::kCreatorText);
  EXPECT_EQ(l.model->encoding,
            e() == Encoding::kXdr ? matrixfile::Encoding::kXdr : matrixfile::Encoding::kBigEndian);
  EXPECT_TRUE(has_default_codons(*l.model));
  EXPECT_EQ(l.err, "Matrix:\n\tLepto\nCreated by:\n\tA. Author\n---\nfirst line\nsecond line\n\n");
  EXPECT_EQ(l.out, "");
}

TEST_P(LoaderTest, Order2RaisesZeroToFloorTimesScale) {
  ModelValues v = fixtures::random_values(2, 2);
  fixtures::Loaded l = fixtures::load_bytes(fixtures::matrix_file(e(), trainer(v, {})));
  ASSERT_TRUE(l.model) << l.err;
  expect_prepared(*l.model, v);
  // A stored 0 is first raised to 1e-6 and then multiplied by 4, giving 4e-6. Scaling first would
  // leave it at 1e-6. For initial values at order 2 the factor is 16.
  EXPECT_EQ(l.model->dctp[0][1], 4 * kFloor);    // stored as 0
  EXPECT_EQ(l.model->dnip[0], 16 * kFloor);      // stored as 0
  EXPECT_EQ(l.model->ccip[2][15], 16 * kFloor);  // stored as the floor itself
  EXPECT_EQ(l.err, "");                          // no name, author or note: nothing to say
}

// Files that differ from the trainer's in layout only load with the same content.
TEST_P(LoaderTest, LayoutVariantsLoadTheSameContent) {
  const ModelValues v = fixtures::random_values(1, 3);
  const std::vector<Chunk> base = trainer(v);
  auto tables = [&] {
    std::vector<Chunk> t;
    for (const Chunk& c : base) {
      if (std::string("DCIP CCIP DNIP CNIP DCTM CCTM DNTM CNTM").find(c.tag) != std::string::npos) {
        t.push_back(c);
      }
    }
    return t;
  };
  auto with = [](std::vector<Chunk> chunks, std::vector<Chunk> more) {
    chunks.insert(chunks.end(), more.begin(), more.end());
    return chunks;
  };
  auto reversed = [](std::vector<Chunk> chunks) {
    std::reverse(chunks.begin(), chunks.end());
    return chunks;
  };
  // The reader passes over an odd length and one more byte, in both encodings.
  auto odd_unknown = [&](const char* tag, std::string payload) {
    auto length = static_cast<std::uint32_t>(payload.size());
    if (e() == Encoding::kXdr) payload += '\0';
    return Chunk{tag, payload, length};
  };
  const std::string whole = fixtures::matrix_file(e(), base);
  std::string zero_form_length = whole;
  zero_form_length.replace(e() == Encoding::kXdr ? 12 : 4, 4, fixtures::be32(0));
  struct Variant {
    const char* name;
    std::string bytes;
  };
  const Variant variants[] = {
      {"reversed chunks", fixtures::matrix_file(e(), reversed(base))},
      {"everything inside MHDR", fixtures::matrix_file(e(), {fixtures::group_chunk(e(), base)})},
      {"texts inside MHDR after the tables",
       fixtures::matrix_file(
           e(),
           with(tables(), {fixtures::order_chunk(e(), 1),
                           fixtures::group_chunk(e(),
                                                 {
                                                     fixtures::text_chunk(e(), "NAME", "Lepto"),
                                                     fixtures::text_chunk(e(), "AUTH", "A. Author"),
                                                 }),
                           fixtures::text_chunk(e(), "(c) ", "(c) 2026 nobody"),
                           fixtures::text_chunk(e(), "ANNO", "first line\nsecond line")}))},
      {"second NAME replaces the first",
       fixtures::matrix_file(e(), with({fixtures::text_chunk(e(), "NAME", "Older name")}, base))},
      {"unknown chunks of odd size and a lower-case tag are passed over",
       fixtures::matrix_file(
           e(), with({odd_unknown("XYZ1", "abcde"), fixtures::text_chunk(e(), "name", "not it"),
                      odd_unknown("XYZ2", "a")},
                     base))},
      {"no FVER or DATE", fixtures::matrix_file(e(), without(without(base, "FVER"), "DATE"))},
      // In XDR a count of 100 in a chunk of 8 bytes cannot be decoded; the chunk is still
      // passed over by its length.
      {"a DATE whose text overruns its chunk",
       fixtures::matrix_file(e(), with({Chunk{"DATE", fixtures::be32(100) + "abcd"}}, base))},
      {"form length 0", zero_form_length},
      {"one stray byte at the end", whole + "\x7f"s},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    fixtures::Loaded l = fixtures::load_bytes(variant.bytes);
    ASSERT_TRUE(l.model) << l.err;
    expect_prepared(*l.model, v);
    EXPECT_EQ(text_or(l.model->name), "Lepto");
    EXPECT_EQ(text_or(l.model->author), "A. Author");
    EXPECT_EQ(text_or(l.model->copyright), "(c) 2026 nobody");
    EXPECT_EQ(text_or(l.model->note), "first line\nsecond line");
  }
}

TEST_P(LoaderTest, FileWithoutOrderChunkLoadsAsOrder0) {
  // The tables are of order 0 because that is the order a file without an order chunk is taken to
  // have.
  ModelValues v = fixtures::random_values(0, 4);
  fixtures::Loaded l =
      fixtures::load_bytes(fixtures::matrix_file(e(), without(trainer(v), "ORDM")));
  ASSERT_TRUE(l.model);
  expect_prepared(*l.model, v);
}

TEST_P(LoaderTest, FileLackingAnyTableIsRefusedNamingIt) {
  const std::vector<Chunk> base = trainer(fixtures::random_values(1, 5));
  for (const char* tag : {"DCIP", "CCIP", "DNIP", "CNIP", "DCTM", "CCTM", "DNTM", "CNTM"}) {
    SCOPED_TRACE(tag);
    fixtures::Loaded l = fixtures::load_bytes(fixtures::matrix_file(e(), without(base, tag)));
    EXPECT_FALSE(l.model);
    EXPECT_EQ(l.err, "ERROR: '<path>' lacks its "s + tag + " table.\n");
    EXPECT_EQ(l.out, "");
  }
}

TEST_P(LoaderTest, CodonTableChunks) {
  // A codon item is 64 letters followed by 64 flag bytes.
  std::string letters(64, 'X'), flags(64, '\0');
  flags[35] = 1;  // ATG starts; its complement is not marked
  const std::string table = letters + flags;
  std::string completed = flags;
  // 24 is CAT, the reverse complement of ATG, and 16 is the start flag of the complementary
  // strand.
  completed[24] = 16;
  const bool xdr = e() == Encoding::kXdr;
  struct CodonCase {
    const char* name;
    std::string ctet;  // the bytes of the item
    bool defaults;     // the built-in tables stay
    std::string want_flags;
  };
  // The XDR loader keeps the flags as stored, while the big-endian one fills in the complementary
  // strand. An item too short to hold both tables leaves the built-in ones alone.
  const CodonCase cases[] = {
      {"128 bytes", table, false, xdr ? flags : completed},  // only one encoding completes them
      {"64 bytes are passed over", letters, true, ""},
      {"0 bytes are passed over", "", true, ""},
  };
  const std::vector<Chunk> base = trainer(fixtures::random_values(0, 6));
  for (const CodonCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Loaded l = fixtures::load_bytes(fixtures::matrix_file(e(), [&] {
      std::vector<Chunk> chunks = base;
      chunks.insert(chunks.begin() + 3, fixtures::codon_chunk(e(), c.ctet));
      return chunks;
    }()));
    ASSERT_TRUE(l.model);
    if (c.defaults) {
      EXPECT_TRUE(has_default_codons(*l.model));
    } else {
      // The length is given because the tables have no terminator, and the zeros among the flags
      // would end a C string early.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(l.model->codon_letters.get()), 64), letters);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(l.model->codon_flags.get()), 64), c.want_flags);
    }
  }
}

TEST(Loader, NotAMatrixFileIsReportedOnStandardError) {
  struct RefusalCase {
    const char* name;
    std::string bytes;
    std::string err;
  };
  const ModelValues v = fixtures::random_values(0, 7);
  // Complete tables are placed behind a wrong form type below, to show that good content does not
  // make up for the type.
  const std::string iff_tables =
      fixtures::chunks_bytes(Encoding::kIff, fixtures::trainer_chunks(Encoding::kIff, v));
  const std::string xdr_tables =
      fixtures::chunks_bytes(Encoding::kXdr, fixtures::trainer_chunks(Encoding::kXdr, v));
  // Two refusals are told apart. A lead that is not recognised is "not a valid IFF file"; a good
  // lead with a wrong or absent type is "not a transition matrix file", which covers a file that
  // ends right after "FORM".
  const RefusalCase cases[] = {
      {"empty file", "", "ERROR: '<path>' is not a valid IFF file.\n"},
      {"text file", "hello, world\n", "ERROR: '<path>' is not a valid IFF file.\n"},
      {"XDR lead too long", fixtures::xdr_string("XDRFORM-with-a-long-suffix"),
       "ERROR: '<path>' is not a valid IFF file.\n"},
      {"big-endian form of another type", "FORM"s + fixtures::be32(4) + "ILBM" + iff_tables,
       "ERROR: '<path>' is not a transition matrix file.\n"},
      {"XDR form of another type",
       fixtures::xdr_string("XDRFORM") + fixtures::be32(0) + fixtures::xdr_string("TMAX") +
           xdr_tables,
       "ERROR: '<path>' is not a transition matrix file.\n"},
      {"only the magic", "FORM", "ERROR: '<path>' is not a transition matrix file.\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Loaded l = fixtures::load_bytes(c.bytes);
    EXPECT_FALSE(l.model);
    EXPECT_EQ(l.err, c.err);
    EXPECT_EQ(l.out, "");
  }
}

TEST(Loader, MissingFileGivesNothingAndSaysNothing) {
  test_support::ReportCapture report;
  // load_matrix() says nothing about a file it cannot open, so the caller has to report it, as
  // tallyshow does with its own "not found" line.
  EXPECT_EQ(matrixfile::load_matrix("/nonexistent/dir/model.mat", kFloor), nullptr);
  EXPECT_EQ(report.err(), "");
  EXPECT_EQ(report.out(), "");
  matrixfile::free_matrix(nullptr);  // accepted and ignored
}

// An order outside 0..15, or a table too short for the order, must never size a loop.
TEST_P(LoaderTest, RefusesOrderOutOfRangeAndShortTables) {
  const ModelValues v1 = fixtures::random_values(1, 8);
  ModelValues short_dntm = v1;
  // Leaves 15 of the 16 transitions that order 1 needs.
  short_dntm.dntm.pop_back();
  ModelValues short_frame = v1;
  // 48 entries become 45. The loader divides what it finds by three, so each frame gets 15 and
  // frame 0 is the one reported.
  short_frame.cctm.resize(short_frame.cctm.size() - 3);  // each frame one entry short
  struct OrderCase {
    const char* name;
    std::vector<Chunk> chunks;
    std::string err;
  };
  // Replaces the claimed order alone; the tables remain those of order 1.
  auto with_order = [&](std::int32_t order) {
    std::vector<Chunk> chunks = trainer(v1, {});
    chunks[0] = fixtures::order_chunk(e(), order);
    return chunks;
  };
  // With order 2 claimed, all the tables are too short, but a single message comes out, for the
  // first one found: DCIP has 4 entries a frame where 4^2 = 16 are needed.
  const OrderCase cases[] = {
      {"order 16", with_order(16),
       "ERROR: '<path>' has order 16; only orders 0 to 15 can be loaded.\n"},
      {"order -1", with_order(-1),
       "ERROR: '<path>' has order -1; only orders 0 to 15 can be loaded.\n"},
      {"order 2 with tables of order 1", with_order(2),
       "ERROR: '<path>' has order 2, but frame 0 of its DCIP table holds 4 of the 16 values it needs.\n"},
      {"DNTM one entry short", trainer(short_dntm, {}),
       "ERROR: '<path>' has order 1, but its DNTM table holds 15 of the 16 values it needs.\n"},
      {"CCTM frames one entry short", trainer(short_frame, {}),
       "ERROR: '<path>' has order 1, but frame 0 of its CCTM table holds 15 of the 16 values it needs.\n"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Loaded l = fixtures::load_bytes(fixtures::matrix_file(e(), c.chunks));
    EXPECT_FALSE(l.model);
    EXPECT_EQ(l.err, c.err);
  }
}

// A table that the end of the file cuts short is refused, however many of its values remain:
// a failed copy must not show invented probabilities.
TEST_P(LoaderTest, TableCutShortByTheEndOfTheFileIsRefused) {
  ModelValues v = fixtures::random_values(0, 9);
  v.cntm.resize(8);  // twice what order 0 needs
  const std::string whole = fixtures::matrix_file(e(), trainer(v, {}));
  // The first float of a table chunk: after tag and length, and in XDR the array's count.
  auto values_of = [&](const char* tag) {
    return whole.find(tag) + (e() == Encoding::kXdr ? 12 : 8);
  };
  struct CutCase {
    const char* name;
    std::size_t size;  // bytes of the file kept
    const char* tag;   // the table named
  };
  const CutCase cases[] = {
      {"every value order 0 needs remains", whole.size() - 12, "CNTM"},
      {"inside a needed value", whole.size() - 18, "CNTM"},
      {"right after the chunk header", values_of("CNTM") - (e() == Encoding::kXdr ? 4 : 0), "CNTM"},
      {"inside frame 1 of a frame triple", values_of("DCTM") + 4 * 5 + 2, "DCTM"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Loaded l = fixtures::load_bytes(whole.substr(0, c.size));
    EXPECT_FALSE(l.model);
    EXPECT_EQ(l.err,
              "ERROR: '<path>' ends inside its "s + c.tag + " table: the file is cut short.\n");
    EXPECT_EQ(l.out, "");
  }
}

// Runs each TEST_P above once for each encoding, with "Xdr" or "BigEndian" at the end of the
// test's name.
INSTANTIATE_TEST_SUITE_P(BothEncodings, LoaderTest, testing::Values(Encoding::kXdr, Encoding::kIff),
                         [](const testing::TestParamInfo<Encoding>& param) {
                           return param.param == Encoding::kXdr ? "Xdr" : "BigEndian";
                         });

// ---- XDR only ----

// The fixtures hold to the layout the trainer writes: its smallest file, byte by byte where
// the layout fixes offsets.
TEST(XdrFixture, SmallestTrainerFileHasTheDocumentedLayout) {
  std::vector<Chunk> chunks = fixtures::trainer_chunks(Encoding::kXdr, fixtures::uniform_values(0));
  std::string file = fixtures::matrix_file(Encoding::kXdr, chunks);
  // The lead takes 24 bytes: "XDRFORM" 12, the form length 4 and the type 8. Eleven chunks add 12
  // bytes each for tag and length, 132 in all, and their payloads 272, which makes 428.
  ASSERT_EQ(file.size(), 428u);
  // 416 is the file's size less the 12 bytes ahead of this field, so the form length counts its
  // own four bytes.
  EXPECT_EQ(file.substr(12, 4), fixtures::be32(416));
  std::vector<std::uint32_t> lengths;
  for (const Chunk& c : chunks) lengths.push_back(static_cast<std::uint32_t>(c.payload.size()));
  // In the last eight, the tables, a payload is a four-byte count and four bytes for each value:
  // 12 values give 52, 4 give 20, 3 give 16 and 1 gives 8.
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{4, 52, 24, 16, 16, 8, 8, 52, 52, 20, 20}));
  EXPECT_EQ(file.substr(24, 8), fixtures::xdr_string("ORDM"));
  // The chunk length, 4, and then the order itself, 0.
  EXPECT_EQ(file.substr(32, 8), fixtures::be32(4) + fixtures::be32(0));
  EXPECT_EQ(file.substr(40, 8), fixtures::xdr_string("FVER"));
  EXPECT_EQ(fixtures::be_float(0.25f), "\x3e\x80\x00\x00"s);
}

// Leaves the texts out by default, unlike LoaderTest::trainer(), whose default is kTexts. Tests
// that expect no messages depend on that.
std::vector<Chunk> xdr_trainer(const ModelValues& v, const HeaderTexts& t = {}) {
  return fixtures::trainer_chunks(Encoding::kXdr, v, t);
}

TEST(XdrLoader, Order8LoadsAndOrder9DoesNot) {
  ModelValues v8 = fixtures::random_values(8, 10);
  fixtures::Loaded l8 =
      fixtures::load_bytes(fixtures::matrix_file(Encoding::kXdr, xdr_trainer(v8)));
  ASSERT_TRUE(l8.model) << l8.err;
  expect_prepared(*l8.model, v8);

  // The transition arrays exceed the decoder's limit of 1,000,000 floats.
  fixtures::Loaded l9 = fixtures::load_bytes(
      fixtures::matrix_file(Encoding::kXdr, xdr_trainer(fixtures::uniform_values(9))));
  EXPECT_FALSE(l9.model);
  // The walk goes on after the first array's count, inside its floats, and meets no other.
  EXPECT_EQ(l9.err,
            "ERROR: '<path>' cannot be loaded: order 9 is beyond the loadable orders 0 to 8 (its "
            "DCTM table has 3145728 values, more than the 1000000 an XDR array may hold).\n");
  EXPECT_EQ(l9.out, "");
}

// A "CCTM" or "DNTM" array that cannot be decoded is reported on standard error; the walk
// goes on after its count, so a later chunk of the same tag can still give the table.
TEST(XdrLoader, UndecodableArraysOfCctmAndDntmAreReportedOnStandardError) {
  ModelValues v = fixtures::random_values(0, 12);
  std::vector<Chunk> chunks = xdr_trainer(v);
  const std::string too_many = fixtures::be32(1000001);
  chunks.insert(chunks.begin() + 1, {{"CCTM", too_many}, {"DNTM", too_many}, {"DCTM", too_many}});
  fixtures::Loaded l = fixtures::load_bytes(fixtures::matrix_file(Encoding::kXdr, chunks));
  ASSERT_TRUE(l.model);
  expect_prepared(*l.model, v);
  EXPECT_EQ(l.err, "error in xdr_array call on ID_CCTM\nerror in xdr_array call on ID_DNTM\n");
  EXPECT_EQ(l.out, "");

  // With no later chunk to give the table, the file is refused and the size said.
  std::vector<Chunk> only_too_many = without(chunks, "DNTM");
  only_too_many.push_back({"DNTM", too_many});
  fixtures::Loaded refused =
      fixtures::load_bytes(fixtures::matrix_file(Encoding::kXdr, only_too_many));
  EXPECT_FALSE(refused.model);
  EXPECT_EQ(refused.err,
            "error in xdr_array call on ID_CCTM\nerror in xdr_array call on ID_DNTM\n"
            "ERROR: '<path>' has a DNTM table of 1000001 values, more than the 1000000 an XDR "
            "array may hold.\n");

  // Cut short inside the last CCTM array: reported too, and the file refused.
  std::string whole = fixtures::matrix_file(Encoding::kXdr, xdr_trainer(v));
  std::size_t cctm = whole.rfind("CCTM");
  fixtures::Loaded cut = fixtures::load_bytes(whole.substr(0, cctm + 4 + 4 + 4 + 20));
  EXPECT_FALSE(cut.model);
  EXPECT_EQ(cut.err,
            "error in xdr_array call on ID_CCTM\n"
            "ERROR: '<path>' ends inside its CCTM table: the file is cut short.\n");
  EXPECT_EQ(cut.out, "");
}

TEST(XdrLoader, TextLongerThanItsChunkStaysEmpty) {
  // A chunk length of 4 for a text of 5 characters. The walk goes on after the count, takes
  // "ABCD" for the length of a tag, fails, and passes over a huge length: the walk ends.
  Chunk name{"NAME", fixtures::be32(5) + "ABCDE" + std::string(3, '\0'), 4};
  std::vector<Chunk> chunks = xdr_trainer(fixtures::random_values(0, 13));
  chunks.push_back(name);
  fixtures::Loaded l = fixtures::load_bytes(fixtures::matrix_file(Encoding::kXdr, chunks));
  ASSERT_TRUE(l.model);
  // The name is present but empty; a missing one would read "<absent>".
  EXPECT_EQ(text_or(l.model->name), "");
}

TEST(XdrLoader, NegativeChunkLengthEndsTheWalk) {
  std::vector<Chunk> chunks = xdr_trainer(fixtures::random_values(0, 14));
  // 0xfffffff0 is -16 as a signed 32-bit number. The tables all come before it, so the model still
  // loads, but the NAME behind it is out of reach.
  std::string tail =
      fixtures::xdr_string("JUNK") + fixtures::be32(0xfffffff0u) +
      fixtures::chunk_bytes(Encoding::kXdr, fixtures::text_chunk(Encoding::kXdr, "NAME", "after"));
  fixtures::Loaded l = fixtures::load_bytes(fixtures::matrix_file(Encoding::kXdr, chunks) + tail);
  ASSERT_TRUE(l.model);
  EXPECT_FALSE(l.model->name);  // never reached
}

TEST(XdrLoader, CodonItemLongerThanLimitLeavesNoCodonTables) {
  std::vector<Chunk> chunks = xdr_trainer(fixtures::random_values(0, 15));
  std::string limit(1000, 'A'), over(1001, 'A');
  chunks.push_back(fixtures::codon_chunk(Encoding::kXdr, limit));
  fixtures::Loaded at_limit = fixtures::load_bytes(fixtures::matrix_file(Encoding::kXdr, chunks));
  ASSERT_TRUE(at_limit.model);
  EXPECT_EQ(at_limit.model->codon_flags[0], 'A');

  chunks.back() = fixtures::codon_chunk(Encoding::kXdr, over);
  fixtures::Loaded beyond = fixtures::load_bytes(fixtures::matrix_file(Encoding::kXdr, chunks));
  EXPECT_FALSE(beyond.model);
  EXPECT_EQ(beyond.err, "ERROR: '<path>' has a codon table that cannot be decoded.\n");
  EXPECT_EQ(beyond.out, "");
}

// ---- big-endian only ----

// A size that claims more than the file holds is a table the end of the file cuts short.
TEST(BigEndianLoader, SizeBeyondTheFileIsACutTable) {
  std::string file = fixtures::matrix_file(
      Encoding::kIff, fixtures::trainer_chunks(Encoding::kIff, fixtures::random_values(0, 16)));
  file.replace(file.rfind("CNTM") + 4, 4, fixtures::be32(0xfffffff0u));
  fixtures::Loaded l = fixtures::load_bytes(file);
  EXPECT_FALSE(l.model);
  EXPECT_EQ(l.err, "ERROR: '<path>' ends inside its CNTM table: the file is cut short.\n");
}

// The big-endian encoding has no array limit: order 9 loads there, but not cut short.
TEST(BigEndianLoader, CutTableOfOrder9IsRefused) {
  // Zero payloads of the right sizes: the values do not matter here.
  constexpr std::uint32_t ni = 1u << 18, nt = 4 * ni;
  std::vector<Chunk> chunks = {fixtures::order_chunk(Encoding::kIff, 9)};
  for (const auto& [tag, bytes] :
       std::vector<std::pair<std::string, std::uint32_t>>{{"DCIP", 12 * ni},
                                                          {"CCIP", 12 * ni},
                                                          {"DNIP", 4 * ni},
                                                          {"CNIP", 4 * ni},
                                                          {"DCTM", 12 * nt},
                                                          {"CCTM", 12 * nt},
                                                          {"DNTM", 4 * nt},
                                                          {"CNTM", 4 * nt}}) {
    chunks.push_back({tag, std::string(bytes, '\0')});
  }
  std::string file = fixtures::matrix_file(Encoding::kIff, chunks);
  EXPECT_TRUE(fixtures::load_bytes(file).model);
  fixtures::Loaded cut = fixtures::load_bytes(file.substr(0, file.size() - 4));
  EXPECT_FALSE(cut.model);
  EXPECT_EQ(cut.err, "ERROR: '<path>' ends inside its CNTM table: the file is cut short.\n");
}

}  // namespace
