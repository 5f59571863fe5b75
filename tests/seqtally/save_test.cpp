// Writer: the bytes of whole matrix files, the prompts and what becomes of the answers, the date
// text, and how a file reaches its path (temporary file and rename, or directly).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "matrix_bytes.h"
#include "seqtally_core.h"
#include "test_support.h"

namespace seqtally {
namespace {

using namespace std::string_literals;
using seqtally_test::ExpectedMatrix;
using seqtally_test::matrix_file;
using test_support::first_difference;

// Checks the writer end to end: `write_matrix` and `save_xdr` must produce the bytes that
// `matrix_file` assembles independently, and `get_user_fields` must turn scripted input files into
// the expected `HeaderTexts`. Count tables go through `init_counts`, optional counting and then
// `calculate_probabilities`, in that order, because the file holds probabilities rather than
// counts. Tests that compare whole files set the date themselves, so the bytes do not depend on
// the clock. Output is read back through temporary files, and failures are provoked with a full
// device, a missing directory and a directory used as the path.
CountTables worked_tables() {
  CountTables t;
  EXPECT_TRUE(init_counts(t, 0));
  // The coding record skips its first and last three letters, so AAACCC counts: one A and one C
  // per frame. On top of the starting count of 1 this gives T 1, C 2, A 2, G 1, hence sixths and
  // thirds. The non-coding letters each reach 2 of 8, or 0.25.
  for (auto [sequence, coding] : {std::pair{"ATGAAACCCTAA", true}, std::pair{"ACGTN", false}}) {
    // Counting leaves the record reverse-complemented, so each sequence gets a fresh one.
    FastaRecord r;
    const std::string s = sequence;
    EXPECT_TRUE(r.sequence.reserve_extra(s.size()));
    s.copy(r.sequence.tail(), s.size());
    r.sequence.commit(s.size());
    coding ? count_coding(t, r, 0) : count_noncoding(t, r, 0);
  }
  calculate_probabilities(t);
  return t;
}

std::string written(const CountTables& t, const HeaderTexts& texts) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(write_matrix(f, t, texts));
  std::fflush(f);
  // The stream started empty and was only appended to, so its position is the file length.
  std::string bytes(static_cast<std::size_t>(std::ftell(f)), '\0');
  // A stream must be repositioned between writing and reading.
  std::rewind(f);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  return bytes;
}

TEST(WriteMatrix, WorkedExampleBytes) {
  HeaderTexts texts;
  texts.date = "2024.03.05 07:08:09";
  const std::string got = written(worked_tables(), texts);
  const std::string want = matrix_file(seqtally_test::worked_example());
  EXPECT_EQ(first_difference(want, got), "");
  // 12 bytes of XDRFORM string plus the form length of 416, which counts its own 4 bytes.
  ASSERT_EQ(got.size(), 428u);
  EXPECT_EQ(got.substr(12, 4), "\0\0\x01\xA0"s);  // form length 416
  // Offset 24 is 12 for XDRFORM, 4 for the form length and 8 for the TMAT string.
  EXPECT_EQ(got.substr(24, 8), "\0\0\0\x04ORDM"s);
  // The literal is split because a hex escape would swallow the F as another digit.
  EXPECT_EQ(got.substr(40, 8),
            "\0\0\0\x04"
            "FVER"s);
  EXPECT_NE(got.find("\x3E\x80\0\0"s), std::string::npos);  // 0.25
}

// All four texts: the copyright notice leads, texts are padded to four bytes.
TEST(WriteMatrix, TextChunksInFileOrder) {
  HeaderTexts texts;
  texts.date = "1999.12.31 23:59:59";
  // Four letters need no padding, so the NAME payload is 4 + 4 = 8 bytes; the five of the author
  // take three zero bytes, giving 4 + 5 + 3 = 12.
  texts.name = "ABCD";
  texts.author = "ABCDE";
  texts.copyright = "(c) us";
  texts.note = "line one\n\nline three\n";
  ExpectedMatrix want = seqtally_test::worked_example();
  want.date = texts.date;
  want.name = texts.name;
  want.author = texts.author;
  want.copyright = texts.copyright;
  want.note = texts.note;
  const std::string got = written(worked_tables(), texts);
  EXPECT_EQ(first_difference(matrix_file(want), got), "");
  EXPECT_NE(got.find("NAME\0\0\0\x08\0\0\0\x04"s
                     "ABCD\0\0\0\x04"s
                     "AUTH\0\0\0\x0C"s),
            std::string::npos);
}

TEST(WriteMatrix, OrderTwoSizes) {
  CountTables t;
  ASSERT_TRUE(init_counts(t, 2));
  // Nothing was counted, so every transition keeps its starting count of 1. Each group of four
  // gives 1/4, and each initial gets 4 of 64, or 1/16.
  calculate_probabilities(t);
  HeaderTexts texts;
  texts.date = "2024.03.05 07:08:09";
  ExpectedMatrix want;
  want.order = 2;
  want.dcip = want.ccip = std::vector<float>(3 * 16, 1.0f / 16);
  want.dnip = want.cnip = std::vector<float>(16, 1.0f / 16);
  want.dctm = want.cctm = std::vector<float>(3 * 64, 0.25f);
  want.dntm = want.cntm = std::vector<float>(64, 0.25f);
  EXPECT_EQ(first_difference(matrix_file(want), written(t, texts)), "");
}

TEST(WriteMatrix, FullDeviceFails) {
  std::FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  // Without buffering the device refuses the bytes during the write itself, not at a later flush
  // or close.
  std::setvbuf(f, nullptr, _IONBF, 0);
  HeaderTexts texts;
  EXPECT_FALSE(write_matrix(f, worked_tables(), texts));
  EXPECT_EQ(errno, ENOSPC);
  std::fclose(f);
}

// An unset `field` means the answer must leave no text at all, as opposed to an empty string.
struct AnswerCase {
  const char* name;
  std::string input;
  std::optional<std::string> field;  // the name; author and copyright get the same treatment
};

// Each one-line answer is given as name, author and copyright notice in turn.
TEST(GetUserFields, OneLineAnswers) {
  const std::string hundred(100, 'n'), eighty(80, 'e');
  // The expectations fix an order of steps: the line is cut to 81 characters, then leading CRs are
  // skipped, then the text ends at the next CR or NUL. Two leading CRs therefore leave 79 of the
  // 81.
  const AnswerCase kCases[] = {
      {"100 characters keep 81", hundred + "\n", hundred.substr(0, 81)},
      {"80 characters kept whole", eighty + "\n", eighty},
      {"CR LF dropped", "my name\r\n", "my name"},
      {"blanks kept", "   \n", "   "},
      {"empty line", "\n", std::nullopt},
      {"CR only", "\r\n", std::nullopt},
      {"leading CRs passed over", "\r\rab\rcd\n", "ab"},
      {"the cut counts the leading CRs", "\r\r" + hundred + "\n", hundred.substr(0, 79)},
      {"NUL ends the text", "ab\0cd\n"s, "ab"},
      {"no line end at the end", "last", "last"},
  };
  for (const AnswerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int field = 0; field < 3; ++field) {
      // Empty lines answer the prompts before the tested one.
      std::string input = std::string(field, '\n') + c.input;
      // The remaining prompts get empty lines and the notes a lone dot. Input without a final line
      // end stays as it is, since anything appended would supply the line end the case is meant to
      // lack.
      if (c.input.back() == '\n') input += std::string(2 - field, '\n') + ".\n";
      test_support::TempDir dir;
      test_support::write_file(dir / "in", input);
      std::FILE* in = std::fopen((dir / "in").c_str(), "r");
      std::FILE* out = std::tmpfile();
      const HeaderTexts t = get_user_fields(in, out, 0);
      std::fclose(in);
      std::fclose(out);
      const std::optional<std::string>* got[] = {&t.name, &t.author, &t.copyright};
      for (int other = 0; other < 3; ++other) {
        // The other two must stay unset, which also shows that the rest of an overlong line does
        // not spill into the next answer.
        EXPECT_EQ(*got[other], other == field ? c.field : std::nullopt) << "field " << other;
      }
    }
  }
}

struct NotesCase {
  const char* name;
  std::string input;
  std::optional<std::string> note;
};

HeaderTexts answers(const std::string& input, std::string* prompts = nullptr) {
  test_support::TempDir dir;
  test_support::write_file(dir / "in", input);
  test_support::write_file(dir / "out", "");
  std::FILE* in = std::fopen((dir / "in").c_str(), "r");
  std::FILE* out = std::fopen((dir / "out").c_str(), "w");
  HeaderTexts t = get_user_fields(in, out, 0);
  std::fclose(in);
  std::fclose(out);
  // Read only after `out` is closed, so that buffered prompts have reached the file.
  if (prompts) *prompts = test_support::read_file(dir / "out");
  return t;
}

TEST(GetUserFields, Notes) {
  const std::string long_line(9000, 'x');
  const NotesCase kCases[] = {
      {"lines and an empty one", "abc\n\ndef\n.\n", "abc\n\ndef\n"},
      {"only the dot", ".\n", std::nullopt},
      {"one empty line", "\n.\n", "\n"},
      {"dot with a blank does not end", ". \n.\n", ". \n"},
      {"CR LF lines", "abc\r\n\r\n.\r\n", "abc\n\n"},
      {"leading CRs stay", "\r\rab\r\n.\n", "\r\rab\n"},
      {"end of input ends", "abc\ndef", "abc\ndef\n"},
      {"nothing at all", "", std::nullopt},
      {"NUL ends the line text", "ab\0cd\n.\n"s, "ab\n"},
      // A line longer than the room left is taken in parts; the notes stop growing past 8091
      // characters and never exceed 8191.
      {"one long line", long_line + "\n.\n", long_line.substr(0, 8190) + "\n"},
  };
  for (const NotesCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answers("\n\n\n" + c.input).note, c.note);
  }
}

TEST(GetUserFields, LongNotesStopWithoutADot) {
  std::string input = "\n\n\n";
  for (int i = 0; i < 200; ++i) input += std::string(60, 'a' + i % 26) + "\n";
  const HeaderTexts t = answers(input);
  ASSERT_TRUE(t.note);
  EXPECT_EQ(t.note->size(), 61u * 133);  // 132 lines make 8052, one more passes 8091
  EXPECT_EQ(t.note->substr(0, 61), std::string(60, 'a') + "\n");
  std::string many(8000, 'y');
  const HeaderTexts u = answers("\n\n\n" + std::string(8080, 'z') + "\n" + many + "\n");
  ASSERT_TRUE(u.note);
  EXPECT_EQ(u.note->size(), 8191u);  // 8081, then 109 characters of the next line and a line feed
  EXPECT_EQ(u.note->substr(8081), std::string(109, 'y') + "\n");
}

TEST(GetUserFields, PromptsAndDate) {
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  // Lets `mktime` work out daylight saving, so the local time holds in any time zone.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  EXPECT_EQ(format_date(when), "2024.03.05 07:08:09");
  std::string prompts;
  const HeaderTexts t = answers("", &prompts);
  EXPECT_EQ(prompts,
            "--- Enter matrix name --------------------------------- up to 80 characters ---\n"
            "--- Enter matrix author(s) ---------------------------- up to 80 characters ---\n"
            "--- Enter matrix copyright notice --------------------- up to 80 characters ---\n"
            "--- Enter matrix notes ----------------- (end with '.' on a line by itself) ---\n");
  EXPECT_FALSE(t.name || t.author || t.copyright || t.note);
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveXdr, NewAndReplacedFiles) {
  test_support::TempDir dir;
  const CountTables t = worked_tables();
  HeaderTexts texts;
  texts.date = "2024.03.05 07:08:09";
  const std::string want = matrix_file(seqtally_test::worked_example());
  const auto path = dir / "m.mat";

  // Fixes the mode of a new file at 0644 whatever the caller's mask; the mask belongs to the whole
  // process, so it is put back below.
  const mode_t mask = umask(022);
  SaveResult r = save_xdr(path.c_str(), t, texts);
  EXPECT_EQ(r.status, SaveStatus::kSaved);
  EXPECT_EQ(test_support::read_file(path), want);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // An earlier file is replaced whole and keeps its mode.
  test_support::write_file(path, std::string(5000, 'o'));
  // Differs from the 0644 a new file would get, so the later check proves the mode came from the
  // earlier file.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  r = save_xdr(path.c_str(), t, texts);
  umask(mask);
  EXPECT_EQ(r.status, SaveStatus::kSaved);
  EXPECT_EQ(test_support::read_file(path), want);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Through a symbolic link the file it names is replaced; the link stays.
  std::filesystem::create_symlink("m.mat", dir / "link.mat");
  // Different content, so a save that missed the link's target would show.
  test_support::write_file(path, "old");
  EXPECT_EQ(save_xdr((dir / "link.mat").c_str(), t, texts).status, SaveStatus::kSaved);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.mat"));
  EXPECT_EQ(test_support::read_file(path), want);
  // Also proves that no temporary file is left behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.mat", "m.mat"}));
}

TEST(SaveXdr, Failures) {
  test_support::TempDir dir;
  const CountTables t = worked_tables();
  HeaderTexts texts;
  SaveResult r = save_xdr((dir / "missing" / "m.mat").c_str(), t, texts);
  EXPECT_EQ(r.status, SaveStatus::kOpenFailed);
  EXPECT_EQ(r.error, ENOENT);
  r = save_xdr("/dev/full", t, texts);  // a device is written directly, never replaced
  EXPECT_EQ(r.status, SaveStatus::kWriteFailed);
  EXPECT_EQ(r.error, ENOSPC);
  r = save_xdr(dir.path().c_str(), t, texts);  // a directory cannot be opened for writing
  EXPECT_EQ(r.status, SaveStatus::kOpenFailed);
  // The failed saves left nothing in the directory.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace seqtally
