// Matrix file writer of the trainer: the header prompts, the date stamp and the XDR encoding of
// the trained tables, written so that a failed run never leaves a damaged file at the path.
#include <fcntl.h>
#include <rpc/xdr.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "format_internal.h"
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

// One line of at most kAnswerBuffer - 1 bytes; its first kAnswerCut bytes count, without the line
// ends before and after the text.
std::optional<std::string> read_answer(std::FILE* in) {
  char line[kAnswerBuffer] = {};
  if (std::fgets(line, sizeof line, in) == nullptr) return std::nullopt;
  line[kAnswerCut] = '\0';
  const char* text = line;
  while (*text == '\r' || *text == '\n') ++text;
  const std::size_t length = std::strcspn(text, "\r\n");
  if (length == 0) return std::nullopt;
  return std::string(text, length);
}

// Lines up to one whose text is "."; each kept line is its text (with carriage returns at its
// start) and a line feed. A line longer than the room left is read in parts, each taken as a line.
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

// Guard for an XDR stream held by value; never owns the FILE.
class XdrStream {
 public:
  XdrStream(std::FILE* f, xdr_op op) { xdrstdio_create(&xdrs_, f, op); }
  ~XdrStream() {
    xdr_destroy(&xdrs_);  // the macro is a bare `if`: keep it alone
  }
  XdrStream(const XdrStream&) = delete;
  XdrStream& operator=(const XdrStream&) = delete;
  XDR* get() { return &xdrs_; }

 private:
  XDR xdrs_;
};

// Every integer of the file is 32 bits wide; a 64-bit value is stored as its low 32 bits.
bool x_out_int(XDR* xdrs, std::uint64_t value) {
  long v = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return xdr_long(xdrs, &v);
}

bool x_out_text(XDR* xdrs, const std::string& text) {
  char* p = const_cast<char*>(text.c_str());
  return xdr_string(xdrs, &p, static_cast<u_int>(text.size()));
}

std::uint64_t text_payload(const std::string& text) {
  return 4 + ((text.size() + 3) & ~std::size_t{3});
}

std::uint64_t array_payload(std::size_t count) { return 4 + 4 * std::uint64_t{count}; }

bool x_out_string(XDR* xdrs, const char* tag, const std::string& text) {
  return x_out_text(xdrs, tag) && x_out_int(xdrs, text_payload(text)) && x_out_text(xdrs, text);
}

// One chunk holding one float array of `count` elements.
bool x_out_floats(XDR* xdrs, const char* tag, const float* values, std::size_t count) {
  if (count > UINT_MAX / sizeof(float)) {
    errno = EFBIG;  // more elements than an XDR array can carry
    return false;
  }
  char* p = reinterpret_cast<char*>(const_cast<float*>(values));
  u_int n = static_cast<u_int>(count);
  return x_out_text(xdrs, tag) && x_out_int(xdrs, array_payload(count)) &&
         xdr_array(xdrs, &p, &n, n, sizeof(float), reinterpret_cast<xdrproc_t>(xdr_float));
}

namespace format = matrixfile::internal;

// The probability table of `tables` that a table chunk carries.
const Table<float>& chunk_table(const CountTables& t, const format::TableChunk& chunk) {
  const bool direct = chunk.strand == format::Strand::kDirect;
  if (chunk.section == format::Section::kInitial) {
    if (chunk.frames == 3) return direct ? t.dcip : t.ccip;
    return direct ? t.dnip : t.cnip;
  }
  if (chunk.frames == 3) return direct ? t.dctp : t.cctp;
  return direct ? t.dntp : t.cntp;
}

// The tables of a family lie back to back (frames 0, 1 and 2 of a coding one), so each family
// goes out as one array, whatever its number of frames.
bool x_out_family(XDR* xdrs, const char* tag, const Table<float>& family) {
  return x_out_floats(xdrs, tag, family.data(), family.size());
}

bool x_out_trio(XDR* xdrs, const char* tag, const Table<float>& frames) {
  return x_out_family(xdrs, tag, frames);
}

bool x_out_single(XDR* xdrs, const char* tag, const Table<float>& table) {
  return x_out_family(xdrs, tag, table);
}

}  // namespace

std::string format_date(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char date[100] = {};
  std::snprintf(date, sizeof date, "%i.%.2i.%.2i %.2i:%.2i:%.2i", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return date;
}

HeaderTexts get_user_fields(std::FILE* in, std::FILE* out, std::time_t now) {
  HeaderTexts texts;
  texts.date = format_date(now);
  prompt(out, kNamePrompt);
  texts.name = read_answer(in);
  prompt(out, kAuthorPrompt);
  texts.author = read_answer(in);
  prompt(out, kCopyrightPrompt);
  texts.copyright = read_answer(in);
  prompt(out, kNotesPrompt);
  texts.note = read_notes(in);
  return texts;
}

bool write_matrix(std::FILE* file, const CountTables& t, const HeaderTexts& texts) {
  struct Text {
    const char* tag;
    const std::string* text;
  };
  std::vector<Text> text_chunks = {{"FVER", nullptr}};
  const std::string creator = kCreator;
  text_chunks[0].text = &creator;
  // The copyright notice goes first, although it is asked for after the name.
  if (texts.copyright) text_chunks.push_back({"(C) ", &*texts.copyright});
  if (texts.name) text_chunks.push_back({"NAME", &*texts.name});
  if (texts.author) text_chunks.push_back({"AUTH", &*texts.author});
  if (texts.note) text_chunks.push_back({"ANNO", &*texts.note});
  text_chunks.push_back({"DATE", &texts.date});

  // The form length counts itself, the form type and every chunk (12 bytes plus its payload).
  std::uint64_t form_length = 4 + 8 + 12 + 4;
  for (const Text& c : text_chunks) form_length += 12 + text_payload(*c.text);
  for (const format::TableChunk& c : format::kTableChunks) {
    form_length += 12 + array_payload(chunk_table(t, c).size());
  }

  XdrStream stream(file, XDR_ENCODE);
  XDR* xdrs = stream.get();
  if (!x_out_text(xdrs, "XDRFORM") || !x_out_int(xdrs, form_length) || !x_out_text(xdrs, "TMAT")) {
    return false;
  }
  if (!x_out_text(xdrs, "ORDM") || !x_out_int(xdrs, 4) ||
      !x_out_int(xdrs, static_cast<std::uint64_t>(t.order))) {
    return false;
  }
  for (const Text& c : text_chunks) {
    if (!x_out_string(xdrs, c.tag, *c.text)) return false;
  }
  for (const format::TableChunk& c : format::kTableChunks) {
    const Table<float>& values = chunk_table(t, c);
    if (!(c.frames == 3 ? x_out_trio(xdrs, c.tag, values) : x_out_single(xdrs, c.tag, values))) {
      return false;
    }
  }
  return true;
}

namespace {

// Removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Writes and closes `file`; the first failure's errno, or 0.
int write_and_close(FilePtr file, const CountTables& tables, const HeaderTexts& texts) {
  static char buffer[1 << 20];  // large writes; one file is written per run
  std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
  // The encoder writes every float with its own fwrite; only this thread uses the stream, so
  // each of those calls can skip taking the stream's lock.
  __fsetlocking(file.get(), FSETLOCKING_BYCALLER);
  int error = 0;
  errno = 0;
  if (!write_matrix(file.get(), tables, texts) || std::fflush(file.get()) != 0 ||
      std::ferror(file.get())) {
    error = errno != 0 ? errno : EIO;
  }
  if (std::fclose(file.release()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

}  // namespace

SaveResult save_xdr(const char* path, const CountTables& tables, const HeaderTexts& texts) {
  struct stat existing {};
  const bool exists = stat(path, &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    FilePtr file(std::fopen(path, "wb"));
    if (!file) return {SaveStatus::kOpenFailed, errno};
    const int error = write_and_close(std::move(file), tables, texts);
    return {error == 0 ? SaveStatus::kSaved : SaveStatus::kWriteFailed, error};
  }

  // A symbolic link keeps pointing where it did: the file it names is the one replaced.
  std::string target = path;
  struct stat link {};
  if (exists && lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = realpath(path, nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  std::string temp_name = target + ".XXXXXX";
  const int fd = mkstemp(temp_name.data());
  if (fd < 0) return {SaveStatus::kOpenFailed, errno};
  TempFile temp(temp_name);
  // The mode a truncated file keeps, or the one a new file gets under the umask.
  mode_t mode = existing.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    close(fd);
    return {SaveStatus::kWriteFailed, error};
  }
  FilePtr file(fdopen(fd, "wb"));
  if (!file) {
    const int error = errno;
    close(fd);
    return {SaveStatus::kOpenFailed, error};
  }
  if (const int error = write_and_close(std::move(file), tables, texts); error != 0) {
    return {SaveStatus::kWriteFailed, error};
  }
  if (std::rename(temp.path().c_str(), target.c_str()) != 0) {
    return {SaveStatus::kWriteFailed, errno};
  }
  temp.release();
  return {};
}

}  // namespace seqtally
