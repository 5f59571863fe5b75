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

// Order 0 tables from one coding and one noncoding sequence, the counts behind
// seqtally_test::worked_example(). Probabilities come last because they are derived from the
// counts of both sequences.
CountTables worked_tables() {
  CountTables t;
  EXPECT_TRUE(init_counts(t, 0));
  for (auto [sequence, coding] : {std::pair{"ATGAAACCCTAA", true}, std::pair{"ACGTN", false}}) {
    FastaRecord r;
    const std::string s = sequence;
    // Room has to be reserved before tail() is written to, and the copied letters belong to the
    // sequence only once commit() has been told their number.
    EXPECT_TRUE(r.sequence.reserve_extra(s.size()));
    s.copy(r.sequence.tail(), s.size());
    r.sequence.commit(s.size());
    coding ? count_coding(t, r, 0) : count_noncoding(t, r, 0);
  }
  calculate_probabilities(t);
  return t;
}

// Returns the bytes that write_matrix produces, by way of an unnamed temporary file. The length is
// the stream position after the last write, so it must be taken before the rewind, which also
// allows the change from writing to reading.
std::string written(const CountTables& t, const HeaderTexts& texts) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(write_matrix(f, t, texts));
  std::fflush(f);
  std::string bytes(static_cast<std::size_t>(std::ftell(f)), '\0');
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
  ASSERT_EQ(got.size(), 428u);
  // The s suffix keeps the NUL bytes, which would otherwise end the literal at once. The length is
  // stored high byte first: 0x01A0 is 416, the 428 bytes of the file less the 12 in front of this
  // field.
  EXPECT_EQ(got.substr(12, 4), "\0\0\x01\xA0"s);  // form length 416
  EXPECT_EQ(got.substr(24, 8), "\0\0\0\x04ORDM"s);
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the F of FVER would become part of the \x04.
  EXPECT_EQ(got.substr(40, 8),
            "\0\0\0\x04"
            "FVER"s);
  // As a big-endian IEEE single, 0.25 has the biased exponent 125 and an empty fraction, which
  // gives 3E 80 00 00.
  EXPECT_NE(got.find("\x3E\x80\0\0"s), std::string::npos);  // 0.25
}

// All four texts: the copyright notice leads, texts are padded to four bytes.
TEST(WriteMatrix, TextChunksInFileOrder) {
  HeaderTexts texts;
  texts.date = "1999.12.31 23:59:59";
  texts.name = "ABCD";
  texts.author = "ABCDE";
  texts.copyright = "(c) us";
  texts.note = "line one\n\nline three\n";
  // The sequences are those of the worked example, so only the date and the texts differ from its
  // expected file.
  ExpectedMatrix want = seqtally_test::worked_example();
  want.date = texts.date;
  want.name = texts.name;
  want.author = texts.author;
  want.copyright = texts.copyright;
  want.note = texts.note;
  const std::string got = written(worked_tables(), texts);
  EXPECT_EQ(first_difference(matrix_file(want), got), "");
  // A chunk length covers the four-byte character count and the padded text: ABCD needs no
  // padding, 4 + 4 = 8, while ABCDE grows to eight bytes, 4 + 8 = 12 (0x0C). The count itself
  // stays that of the unpadded text.
  EXPECT_NE(got.find("NAME\0\0\0\x08\0\0\0\x04"s
                     "ABCD\0\0\0\x04"s
                     "AUTH\0\0\0\x0C"s),
            std::string::npos);
}

// Order 2 has 16 contexts and 64 context-and-base entries per frame. The coding tables hold three
// frames and the noncoding ones a single frame, and without counted windows all their values are
// uniform.
TEST(WriteMatrix, OrderTwoSizes) {
  CountTables t;
  ASSERT_TRUE(init_counts(t, 2));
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
  // Writes to /dev/full fail with ENOSPC. Without a buffer the error arises at the write itself; a
  // small file could otherwise sit in the buffer until fclose. setvbuf has to come before any
  // other operation on the stream.
  std::setvbuf(f, nullptr, _IONBF, 0);
  HeaderTexts texts;
  EXPECT_FALSE(write_matrix(f, worked_tables(), texts));
  EXPECT_EQ(errno, ENOSPC);
  std::fclose(f);
}

// One typed line and the text it should become; nullopt means that the answer counts as not given.
struct AnswerCase {
  const char* name;
  std::string input;
  std::optional<std::string> field;  // the name; author and copyright get the same treatment
};

// Each one-line answer is given as name, author and copyright notice in turn.
TEST(GetUserFields, OneLineAnswers) {
  // The cut falls after 81 bytes, and leading CRs use up part of them: two CRs leave room for 79
  // letters. With 80 letters before it, a two-byte character would end at byte 82 and is dropped
  // whole; with 79 it ends at byte 81 and stays.
  const std::string hundred(100, 'n'), eighty(80, 'e');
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
      // The rest of a line beyond the buffer is dropped, not taken as the next answers.
      {"9000 characters", std::string(9000, 'x') + "\n", std::string(81, 'x')},
      {"8191 characters and the line end", std::string(8191, 'y') + "\n", std::string(81, 'y')},
      {"NUL before the line end of a long line", "ab\0"s + std::string(9000, 'z') + "\n", "ab"},
      // A cut inside a UTF-8 character moves back to the character's first byte.
      {"two-byte character across the cut", std::string(80, 'a') + "\u00e9\n",
       std::string(80, 'a')},
      {"three-byte character across the cut", std::string(79, 'a') + "\u20ac\n",
       std::string(79, 'a')},
      {"character ending at the cut", std::string(79, 'a') + "\u00e9\n",
       std::string(79, 'a') + "\u00e9"},
  };
  for (const AnswerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int field = 0; field < 3; ++field) {
      // Empty lines answer the questions before the tested one, and further ones, with a dot for
      // the notes, those after it. For field 1 the input is a line feed, the case, a line feed and
      // the dot line. A case without a final line end gets nothing appended, since it tests the
      // end of the input.
      std::string input = std::string(field, '\n') + c.input;
      if (c.input.back() == '\n') input += std::string(2 - field, '\n') + ".\n";
      test_support::TempDir dir;
      test_support::write_file(dir / "in", input);
      std::FILE* in = std::fopen((dir / "in").c_str(), "r");
      std::FILE* out = std::tmpfile();
      const HeaderTexts t = get_user_fields(in, out, 0);
      std::fclose(in);
      std::fclose(out);
      // The order is that in which the questions are asked, so the index matches the number of
      // leading empty lines. The two other fields must stay unset, which shows that no part of a
      // line spilled into them.
      const std::optional<std::string>* got[] = {&t.name, &t.author, &t.copyright};
      for (int other = 0; other < 3; ++other) {
        EXPECT_EQ(*got[other], other == field ? c.field : std::nullopt) << "field " << other;
      }
    }
  }
}

// Here nullopt means no notes at all, which differs from a note made of one empty line, "\n".
struct NotesCase {
  const char* name;
  std::string input;
  std::optional<std::string> note;
};

// Runs the dialogue on the given input. The prompts go to a named file and are read back only
// after fclose has flushed them.
HeaderTexts answers(const std::string& input, std::string* prompts = nullptr) {
  test_support::TempDir dir;
  test_support::write_file(dir / "in", input);
  test_support::write_file(dir / "out", "");
  std::FILE* in = std::fopen((dir / "in").c_str(), "r");
  std::FILE* out = std::fopen((dir / "out").c_str(), "w");
  HeaderTexts t = get_user_fields(in, out, 0);
  std::fclose(in);
  std::fclose(out);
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
  // Three empty lines pass the one-line questions, so the case itself is read as notes. In the
  // long-line case 8190 letters and a line feed fill the 8191 characters; the remaining 810
  // letters are dropped.
  for (const NotesCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answers("\n\n\n" + c.input).note, c.note);
  }
}

TEST(GetUserFields, LongNotesStopWithoutADot) {
  std::string input = "\n\n\n";
  // 200 lines of 61 bytes are far more than the notes take, and no dot line follows, so only the
  // size limit can end them.
  for (int i = 0; i < 200; ++i) input += std::string(60, 'a' + i % 26) + "\n";
  const HeaderTexts t = answers(input);
  ASSERT_TRUE(t.note);
  EXPECT_EQ(t.note->size(), 61u * 133);  // 132 lines make 8052, one more passes 8091
  EXPECT_EQ(t.note->substr(0, 61), std::string(60, 'a') + "\n");
  std::string many(8000, 'y');
  // The first line takes 8081 characters, which is not yet past 8091, so another read follows; it
  // finds room for 8191 - 8081 = 110 characters.
  const HeaderTexts u = answers("\n\n\n" + std::string(8080, 'z') + "\n" + many + "\n");
  ASSERT_TRUE(u.note);
  EXPECT_EQ(u.note->size(), 8191u);  // 8081, then 109 characters of the next line and a line feed
  EXPECT_EQ(u.note->substr(8081), std::string(109, 'y') + "\n");
}

TEST(GetUserFields, PromptsAndDate) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 2 is March. With tm_isdst at -1, mktime works
  // out daylight saving itself; the expected text is thus local time, not UTC.
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  EXPECT_EQ(format_date(when), "2024.03.05 07:08:09");
  std::string prompts;
  // The input ends before the first answer, yet all four prompts are still written and every text
  // stays unset.
  const HeaderTexts t = answers("", &prompts);
  EXPECT_EQ(prompts,
            "--- Enter matrix name --------------------------------- up to 80 characters ---\n"
            "--- Enter matrix author(s) ---------------------------- up to 80 characters ---\n"
            "--- Enter matrix copyright notice --------------------- up to 80 characters ---\n"
            "--- Enter matrix notes ----------------- (end with '.' on a line by itself) ---\n");
  EXPECT_FALSE(t.name || t.author || t.copyright || t.note);
}

// The stream gets the file whole, and a failed write is told with its errno.
TEST(SaveToStream, WholeFileOrItsFailure) {
  test_support::TempDir dir;
  const CountTables t = worked_tables();
  HeaderTexts texts;
  texts.date = "2024.03.05 07:08:09";
  std::FILE* file = std::fopen((dir / "m.mat").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(save_to_stream(file, t, texts).status, SaveStatus::kSaved);
  std::fclose(file);
  EXPECT_EQ(test_support::read_file(dir / "m.mat"), matrix_file(seqtally_test::worked_example()));
  // Unlike in FullDeviceFails, this stream keeps its buffer, which a file of 428 bytes normally
  // does not fill. The failure can be reported only if the data are flushed before save_to_stream
  // returns. The errno is checked in the result, as fclose may change the global one.
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  const SaveResult r = save_to_stream(full, t, texts);
  std::fclose(full);
  EXPECT_EQ(r.status, SaveStatus::kWriteFailed);
  EXPECT_EQ(r.error, ENOSPC);
}

// Texts given in advance become what the same text typed at the prompt becomes.
TEST(GetUserFields, GivenTextsReadAsTyped) {
  // The name has a two-byte character across the cut and is longer than the line buffer; the notes
  // mix CR LF, an empty line, leading CRs, a dot with a blank and a last line without an end. Both
  // routes must treat all of these alike.
  const std::string long_name = std::string(80, 'n') + "\u00e9" + std::string(9000, 'm');
  const std::string notes = "first\r\n\n\r\rcr\n. \nlast";
  HeaderTexts typed = answers(long_name + "\nA. Author\r\n\n" + notes + "\n.\n");
  HeaderTexts given;
  given.name = answer_from_text(long_name);
  given.author = answer_from_text("A. Author\r\n");
  given.copyright = answer_from_text("");
  given.note = notes_from_text(notes);
  std::FILE* out = std::tmpfile();
  // Nothing is asked for, so the input stream may be null. The last argument is 0 here as in
  // answers(), which is why the two dates can be compared.
  given = get_user_fields(given, AskFor{false, false, false, false}, nullptr, out, 0);
  EXPECT_EQ(std::ftell(out), 0) << "no prompt";
  std::fclose(out);
  EXPECT_EQ(given.name, typed.name);
  EXPECT_EQ(given.author, typed.author);
  EXPECT_EQ(given.copyright, std::nullopt);
  EXPECT_EQ(given.note, typed.note);
  EXPECT_EQ(given.note, "first\n\n\r\rcr\n. \nlast\n");
  EXPECT_EQ(given.date, typed.date);
  EXPECT_EQ(notes_from_text("a\n.\nb"), "a\n");  // a "." line ends given notes too
  EXPECT_EQ(notes_from_text(""), std::nullopt);
}

// Only the texts asked for are prompted for and read, in their order.
TEST(GetUserFields, AsksOnlyForWhatIsMissing) {
  test_support::TempDir dir;
  test_support::write_file(dir / "in", "typed author\nnotes\n.\nrest\n");
  std::FILE* in = std::fopen((dir / "in").c_str(), "r");
  std::FILE* out = std::tmpfile();
  HeaderTexts given;
  given.name = "given";
  const HeaderTexts t = get_user_fields(given, AskFor{false, true, false, true}, in, out, 0);
  // The buffer is larger than the two expected prompts, so an extra one would show; resize then
  // cuts it to the bytes read.
  std::string prompts(512, '\0');
  std::rewind(out);
  prompts.resize(std::fread(prompts.data(), 1, prompts.size(), out));
  std::fclose(in);
  std::fclose(out);
  EXPECT_EQ(t.name, "given");
  EXPECT_EQ(t.author, "typed author");
  EXPECT_EQ(t.copyright, std::nullopt);
  EXPECT_EQ(t.note, "notes\n");
  EXPECT_EQ(prompts,
            "--- Enter matrix author(s) ---------------------------- up to 80 characters ---\n"
            "--- Enter matrix notes ----------------- (end with '.' on a line by itself) ---\n");
}

}  // namespace
}  // namespace seqtally
