// Matrix file writer of the trainer: the header prompts, the date stamp and the XDR encoding of
// the trained tables, written so that a failed run never leaves a damaged file at the path.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "count.h"

namespace seqtally {

inline constexpr char kVersion[] = "1.5c";
// The creator text of the "FVER" chunk: program, version and a notice.
inline constexpr char kCreator[] = "seqtally 1.5c; Markov-chain gene-model trainer.";
static_assert(sizeof kCreator - 1 == 47);

// Bytes of the line buffer that takes each answer, terminator included; the notes text shares it,
// so it holds at most kAnswerBuffer - 1 characters.
inline constexpr std::size_t kAnswerBuffer = 8192;
// Only this many bytes of a one-line answer count.
inline constexpr std::size_t kAnswerCut = 81;
// No further notes line is read once the notes hold more than this many characters.
inline constexpr std::size_t kNotesFull = 8091;

// The descriptive texts of a matrix file. An absent text has no chunk in the file.
struct HeaderTexts {
  std::optional<std::string> name;
  std::optional<std::string> author;
  std::optional<std::string> copyright;
  std::optional<std::string> note;  // lines, each ended by a line feed
  std::string date;                 // always written
};

// The local date and time of `now` as "%i.%.2i.%.2i %.2i:%.2i:%.2i": year, month, day, hour,
// minute, second.
std::string format_date(std::time_t now);

// Stamps the date of `now`, then writes each prompt as a line to `out` and reads the answers from
// `in`: name, author(s), copyright notice (one line each) and the notes (lines up to one that
// reads "."). The end of input is no error: the answer is empty, the notes end.
HeaderTexts get_user_fields(std::FILE* in = stdin, std::FILE* out = stdout,
                            std::time_t now = std::time(nullptr));

// Writes the complete matrix file to `file` from its current position, in one forward pass:
// every length is known before it is written. Returns false, with errno telling why, when a
// write fails or a table is too large for the encoding (EFBIG); the stream is left open.
[[nodiscard]] bool write_matrix(std::FILE* file, const CountTables& tables,
                                const HeaderTexts& texts);

enum class SaveStatus {
  kSaved,
  kOpenFailed,   // the file, or the temporary file beside it, could not be created
  kWriteFailed,  // a write, the flush, the close or the final rename failed
};
struct SaveResult {
  SaveStatus status = SaveStatus::kSaved;
  int error = 0;  // errno of the failure
};

// Writes the matrix file at `path`. A regular file (or a new one) is written to a temporary file
// in the same directory and renamed into place only once it is complete and closed, so a failure
// leaves whatever was at the path untouched and no temporary file behind. Anything else at the
// path (a device, a FIFO) is written directly.
[[nodiscard]] SaveResult save_xdr(const char* path, const CountTables& tables,
                                  const HeaderTexts& texts);

}  // namespace seqtally
