// Matrix file writer of the trainer: the header prompts, the date stamp, and the trained tables
// handed to the matrix library's XDR writer.
#include <stdio_ext.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "matrixfile.h"
#include "seqtally_core.h"

namespace seqtally {

namespace {

constexpr char kNamePrompt[] =
    "--- Enter matrix name --------------------------------- up to 80 characters ---";
constexpr char kAuthorPrompt[] =
    "--- Enter matrix author(s) ---------------------------- up to 80 characters ---";
constexpr char kCopyrightPrompt[] =
    "--- Enter matrix copyright notice --------------------- up to 80 characters ---";
constexpr char kNotesPrompt[] =
    "--- Enter matrix notes ----------------- (end with '.' on a line by itself) ---";

void prompt(std::FILE* out, const char* text) {
  std::fprintf(out, "%s\n", text);
  std::fflush(out);
}

// Skips the rest of a line that did not fit into the answer buffer, so that it does not become
// the next answer.
void discard_rest_of_line(std::FILE* in) {
  for (int c = std::getc(in); c != EOF && c != '\n'; c = std::getc(in)) {
  }
}

}  // namespace

std::optional<std::string> read_answer(std::FILE* in) {
  char line[kAnswerBuffer] = {};
  // Stays set unless fgets fills the whole buffer; the line may hold NUL bytes, so its length
  // cannot be taken from the text.
  line[kAnswerBuffer - 1] = 1;
  if (std::fgets(line, sizeof line, in) == nullptr) return std::nullopt;
  if (line[kAnswerBuffer - 1] == '\0' && line[kAnswerBuffer - 2] != '\n') discard_rest_of_line(in);
  // A cut inside a UTF-8 character moves back to its first byte, never leaving a broken one.
  std::size_t cut = kAnswerCut;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  line[cut] = '\0';
  const char* text = line;
  while (*text == '\r' || *text == '\n') ++text;
  const std::size_t length = std::strcspn(text, "\r\n");
  if (length == 0) return std::nullopt;
  return std::string(text, length);
}

// A line longer than the room left is read in parts, each taken as a line.
std::optional<std::string> read_notes(std::FILE* in) {
  char notes[kAnswerBuffer];
  std::size_t length = 0;
  notes[0] = '\0';
  while (length <= kNotesFull) {
    char* line = notes + length;
    // One byte stays free for the line feed that follows a line cut short.
    if (std::fgets(line, static_cast<int>(sizeof notes - length - 1), in) == nullptr) {
      *line = '\0';
      break;
    }
    const char* text = line;
    while (*text == '\r') ++text;
    const std::size_t text_length = std::strcspn(text, "\r\n");
    if (text_length == 1 && text[0] == '.') {
      *line = '\0';
      break;
    }
    const std::size_t kept =
        text_length > 0 ? static_cast<std::size_t>(text - line) + text_length : 0;
    line[kept] = '\n';
    line[kept + 1] = '\0';
    length += kept + 1;
  }
  if (length == 0) return std::nullopt;
  return std::string(notes, length);
}

namespace {

// Reads `typed` as a stream, as if typed and ended by a line end.
template <class Read>
std::optional<std::string> read_typed(std::string_view typed, Read read) {
  if (typed.empty()) return std::nullopt;
  std::string text(typed);
  if (text.empty() || text.back() != '\n') text += '\n';
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  if (in == nullptr) throw std::bad_alloc();
  std::optional<std::string> answer = read(in);
  std::fclose(in);
  return answer;
}

}  // namespace

std::optional<std::string> answer_from_text(std::string_view typed) {
  return read_typed(typed, read_answer);
}

std::optional<std::string> notes_from_text(std::string_view typed) {
  return read_typed(typed, read_notes);
}

std::string format_date(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char date[100] = {};
  std::snprintf(date, sizeof date, "%i.%.2i.%.2i %.2i:%.2i:%.2i", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return date;
}

HeaderTexts get_user_fields(std::FILE* in, std::FILE* out, std::time_t now) {
  return get_user_fields(HeaderTexts{}, AskFor{}, in, out, now);
}

HeaderTexts get_user_fields(HeaderTexts given, const AskFor& ask, std::FILE* in, std::FILE* out,
                            std::time_t now) {
  HeaderTexts texts = std::move(given);
  texts.date = format_date(now);
  if (ask.name) {
    prompt(out, kNamePrompt);
    texts.name = read_answer(in);
  }
  if (ask.author) {
    prompt(out, kAuthorPrompt);
    texts.author = read_answer(in);
  }
  if (ask.copyright) {
    prompt(out, kCopyrightPrompt);
    texts.copyright = read_answer(in);
  }
  if (ask.note) {
    prompt(out, kNotesPrompt);
    texts.note = read_notes(in);
  }
  return texts;
}

bool write_matrix(std::FILE* file, const CountTables& t, const HeaderTexts& texts) {
  auto text = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
  matrixfile::MatrixContents contents;
  contents.order = t.order;
  contents.creator = kCreator;
  contents.copyright = text(texts.copyright);
  contents.name = text(texts.name);
  contents.author = text(texts.author);
  contents.note = text(texts.note);
  contents.date = texts.date.c_str();
  contents.dcip = t.dcip;
  contents.ccip = t.ccip;
  contents.dnip = t.dnip;
  contents.cnip = t.cnip;
  contents.dctp = t.dctp;
  contents.cctp = t.cctp;
  contents.dntp = t.dntp;
  contents.cntp = t.cntp;
  return matrixfile::write_matrix_xdr(file, contents);
}

namespace {

// Writes the file to `file` and flushes it; the first failure's errno, or 0.
int write_and_flush(std::FILE* file, const CountTables& tables, const HeaderTexts& texts) {
  static char buffer[1 << 20];  // large writes; one file is written per run
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  // The encoder writes every float with its own fwrite; only this thread uses the stream, so
  // each of those calls can skip taking the stream's lock.
  __fsetlocking(file, FSETLOCKING_BYCALLER);
  errno = 0;
  if (!write_matrix(file, tables, texts) || std::fflush(file) != 0 || std::ferror(file)) {
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace

SaveResult save_to_stream(std::FILE* file, const CountTables& tables, const HeaderTexts& texts) {
  const int error = write_and_flush(file, tables, texts);
  return {error == 0 ? SaveStatus::kSaved : SaveStatus::kWriteFailed, error};
}

}  // namespace seqtally
