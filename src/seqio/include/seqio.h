// Sequence input: the inputs of a run opened once, one gzip layer under every reader, one sniffer
// that tells what an input holds by its first bytes, and the two sets of FASTA rules with one
// reader each: the lenient rules of training files (FastaReader) and the strict rules of genomes
// (FastaGenomeParser, read_fasta).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace seqio {

// ---- Inputs named on a command line --------------------------------------------------------

// What a path names, for telling whether two names are the same file.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The file `path` names ("-": standard input), following symbolic links; nullopt when there
// is none.
std::optional<FileId> file_id(const std::string& path);

// An input named on the command line, opened once: a file, "-" for standard input, or anything
// that opens for reading (a device, /dev/stdin, a pipe, a named FIFO, "<(...)"). Whether it is
// gzip-compressed is for the reader to tell by its content.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;

  // Opens `name`. False when it cannot be opened, with the reason (strerror) in `why`. A
  // directory opens; reading it fails.
  [[nodiscard]] bool open(const std::string& name, std::string& why);

  const std::string& name() const { return name_; }
  // The open stream, read from its current position; the InputFile closes it (standard input
  // is left open).
  std::FILE* stream() const { return stream_; }
  // Gives up the stream: the caller closes it (unless it is standard input).
  std::FILE* release();
  bool is_stdin() const { return is_stdin_; }
  // What was opened, for the output checks.
  const std::optional<FileId>& id() const { return id_; }
  // The size of a regular file; nullopt for anything else.
  std::optional<std::uint64_t> size() const { return size_; }
  // A regular file or a block device: it can be read again from its start.
  bool seekable() const { return seekable_; }

 private:
  void close();

  std::string name_;
  std::FILE* stream_ = nullptr;
  bool is_stdin_ = false;
  bool seekable_ = false;
  std::optional<FileId> id_;
  std::optional<std::uint64_t> size_;
};

// ---- gzip ----------------------------------------------------------------------------------

// True when `bytes` begin with the two magic bytes of a gzip member. Every reader here takes
// input that begins so as gzip (one member after another, as gzip and bgzip write them, every
// member's checksum and length verified), whatever its name, and any other input as it stands.
inline bool has_gzip_magic(const unsigned char* bytes, std::size_t n) {
  return n >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

// What a reader says of damaged or cut-short gzip input, before the decoder's own words ("the
// input ends inside a gzip member"): the same in every program.
inline constexpr char kCorruptGzip[] = "compressed input is corrupt or truncated: ";

// ---- What an input holds -------------------------------------------------------------------

enum class Format : std::uint8_t {
  kNucleotideFasta,  // '>' first, mostly nucleotide letters; also bare nucleotide text
  kProteinFasta,     // FASTA whose letters are mostly not nucleotide codes
  kFastq,            // '@' first
  kGff3,             // "##gff-version 3"
  kGff,              // another "##gff-version", or a first line of nine tab-separated columns
  kGenBank,          // "LOCUS"
  kEmbl,             // "ID   "
  kBinary,           // NUL bytes or many control bytes
  kEmpty,            // nothing but blanks
  kUnknownText,
};

// What the input whose first bytes (decompressed) are `head` holds, by its first line that is
// not blank and, for FASTA, by the letters of its first records.
Format sniff(std::string_view head);
// A short name of a format ("FASTQ", "protein FASTA", "GenBank", ...).
const char* format_name(Format format);

// ---- Lines of an input ---------------------------------------------------------------------

struct ReadError;

// Lines of one input, plain or gzip. Never throws.
class LineReader {
 public:
  LineReader();
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&& other) noexcept;

  // Opens `path`; false when it cannot be opened (the reason is in errno).
  [[nodiscard]] bool open(const std::string& path);
  // Reads from the file descriptor `fd`, which the reader closes; any stream will do (a pipe, a
  // FIFO, standard input duplicated). False when it cannot be taken (errno tells why).
  [[nodiscard]] bool open_fd(int fd);
  // The bytes that the next lines come from, as far as one read brings them (decompressed),
  // without taking them: what tells the format. Empty at the end of the input or on a failure.
  std::string_view peek();
  // The next line without its line end (LF, CR LF); false at the end of the file or on a read
  // error (read_failed() tells them apart).
  [[nodiscard]] bool next(std::string& line);
  // The same as a view into the reader's buffer, valid until the next call of next() or peek().
  [[nodiscard]] bool next(std::string_view& line);
  // Every complete line the buffer holds, at least one, each with its line end (the last line
  // of an input without one, without), taken at once: for readers that scan many short lines in
  // one loop. line_number() does not count them. False at the end of the input or on a read
  // error.
  [[nodiscard]] bool next_lines(std::string_view& lines);
  // Number of the line last returned by next(), from 1.
  std::size_t line_number() const { return line_number_; }
  // A read or decompression error, not a clean end; its text is in error_text().
  bool read_failed() const { return read_failed_; }
  const std::string& error_text() const { return error_text_; }
  // Bytes taken from the input so far (compressed bytes for gzip input), for a progress line.
  std::uint64_t bytes_read() const;
  // Called with bytes_read() after each block taken from the input, until replaced; an empty
  // function calls nothing.
  void set_progress(std::function<void(std::uint64_t)> progress) {
    progress_ = std::move(progress);
  }

  struct Source;  // the descriptor and the gzip layer

 private:
  bool fill();
  void close();

  // The buffer begins at kBufferSize, cheap for the many small files of tests and fuzzing, and
  // grows to kLargeBufferSize once the input has given kBufferSize bytes, so that long inputs
  // are read in large blocks.
  static constexpr std::size_t kBufferSize = 1 << 17;
  static constexpr std::size_t kLargeBufferSize = 1 << 20;
  std::unique_ptr<Source> source_;
  std::string buffer_;            // kBufferSize bytes or more once opened
  std::uint64_t bytes_read_ = 0;  // from the input so far (decompressed)
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool read_failed_ = false;
  std::string error_text_;
  std::size_t line_number_ = 0;
  std::function<void(std::uint64_t)> progress_;
};

// What the input `lines` holds, by what lines.peek() gives; takes nothing from it. False when
// the input cannot be read (`error` of kind kRead, naming `name`).
[[nodiscard]] bool sniff(LineReader& lines, const std::string& name, Format& format,
                         ReadError& error);

// ---- FASTA by the rules of training files ------------------------------------------------

// The sequence bytes of one record. Absent until the record's first sequence byte arrives; when
// present, a NUL-terminated text of size() bytes that the owner may change in place.
class SequenceText {
 public:
  SequenceText() = default;
  SequenceText(const SequenceText&) = delete;
  SequenceText& operator=(const SequenceText&) = delete;
  SequenceText(SequenceText&& other) noexcept { *this = std::move(other); }
  SequenceText& operator=(SequenceText&& other) noexcept {
    buffer_ = std::move(other.buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    present_ = std::exchange(other.present_, false);
    return *this;
  }

  bool present() const { return present_; }
  std::size_t size() const { return size_; }
  char* data() { return present_ ? buffer_.get() : nullptr; }
  const char* c_str() const { return present_ ? buffer_.get() : nullptr; }
  std::string str() const { return present_ ? std::string(buffer_.get(), size_) : std::string(); }
  // The text; empty when absent.
  std::string_view view() const { return present_ ? std::string_view(buffer_.get(), size_) : ""; }

  // Makes the text absent again; the storage is kept for the next record.
  void reset() {
    present_ = false;
    size_ = 0;
  }
  // Makes room for `extra` more bytes and the terminator. False when no memory can be had.
  [[nodiscard]] bool reserve_extra(std::size_t extra);
  // Room for writing: valid for the bytes made room for by reserve_extra.
  char* tail() { return buffer_.get() + size_; }
  // Takes `count` bytes written at tail(); the text becomes present when count > 0. Bytes
  // written past them are dropped: the terminator is put back.
  void commit(std::size_t count) {
    if (count > 0) {
      present_ = true;
      size_ += count;
    }
    if (present_) buffer_[size_] = '\0';
  }

 private:
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;  // bytes of buffer_, terminator included
  std::size_t size_ = 0;
  bool present_ = false;
};

// One FASTA record.
struct FastaRecord {
  // What followed the '>' of the record's header lines, joined without separator; each line
  // contributes its text up to a NUL byte, if it holds one. Empty when there was no header line.
  std::string header;
  // The sequence bytes in input order, case kept: nucleotide letters, ambiguity letters and '*'.
  SequenceText sequence;
};

// Releases a record handed out by FastaReader::fetch_fasta(); null is allowed.
void free_fasta(FastaRecord* record);
struct FastaDeleter {
  void operator()(FastaRecord* record) const { free_fasta(record); }
};
using FastaPtr = std::unique_ptr<FastaRecord, FastaDeleter>;

enum class ReaderFailure : std::uint8_t {
  kNone,
  kRead,      // the input could not be read (e.g. the path names a directory)
  kNoMemory,  // no memory for the input block or a record
  kCorrupt,   // compressed input that is damaged or cut short
};

class GzipReader;

// Reads records from one input at a time by the lenient rules of the training files: a '>'
// starts a header anywhere, a comma ends a record, every byte that cannot stand in a sequence is
// skipped. Input that begins with the gzip magic bytes is decompressed on the way, whatever its
// name; it gives the same records as the uncompressed file.
class FastaReader {
 public:
  static constexpr std::size_t kReadBlock = std::size_t{1} << 20;

  // block_size: bytes asked for per read; small values serve tests of block boundaries.
  explicit FastaReader(std::size_t block_size = kReadBlock);
  ~FastaReader();
  FastaReader(const FastaReader&) = delete;
  FastaReader& operator=(const FastaReader&) = delete;

  // Closes the current input, then opens the named file for reading. Returns 1 when it was
  // opened, 0 when not (fetch_fasta then returns nothing).
  int set_fasta_db(const char* path);
  // Closes the current input and reads from `stream` instead, from its current position; the
  // reader closes the stream later when `owned`. Returns 1, or 0 for a null stream.
  int set_fasta_stream(std::FILE* stream, bool owned);

  // Fills `record` with the next record, reusing its storage. Returns false when no input is
  // open, the input is exhausted or it failed (see failure()). The record handed out together
  // with the end of input holds whatever came after the previous record, possibly nothing.
  [[nodiscard]] bool fetch_fasta(FastaRecord& record);
  // The same in a new record that the caller owns; null when there is none.
  [[nodiscard]] FastaPtr fetch_fasta();

  // Why the last fetch_fasta() returned nothing, when it was not a clean end.
  ReaderFailure failure() const { return failure_; }
  // For kCorrupt: what is wrong with the compressed input, as a short text owned by the reader.
  const char* failure_detail() const;

  // The first bytes of the current input as the records are read from them (decompressed), up
  // to kHeadBytes of them; all there are once the first record was fetched, or fewer when the
  // input is shorter.
  static constexpr std::size_t kHeadBytes = std::size_t{64} << 10;
  std::string_view head() const { return head_; }
  // Bytes taken from the current input so far: compressed bytes for gzip input.
  std::uint64_t bytes_read() const;
  // Called with bytes_read() after each block taken from the input, until replaced; an empty
  // function calls nothing.
  void set_progress(std::function<void(std::uint64_t)> progress) {
    progress_ = std::move(progress);
  }

 private:
  enum class Mode : std::uint8_t {
    kBody,        // between header lines: sequence bytes, separators, skipped bytes
    kHeader,      // inside a header line, appending to the header text
    kHeaderRest,  // inside a header line after a NUL byte: the rest of the line is dropped
  };
  void close();
  bool refill();  // false at the end of input or on a failure
  bool fill();    // the same, without the head and progress bookkeeping
  bool read_plain();
  bool read_gzip();
  void check_whole_file_read();  // at the end of input: a file that shrank is a read failure

  std::FILE* db_ = nullptr;
  bool owns_db_ = false;
  bool okay_ = true;    // exhausted, failed, or never opened
  bool state_ = false;  // the record under construction already holds a sequence byte
  bool terminal_ = false;
  bool sniffed_ = false;                // the first block was looked at for the gzip magic bytes
  std::int64_t expected_size_ = -1;     // size of a regular file when it was opened, else -1
  std::uint64_t plain_bytes_read_ = 0;  // bytes read from the file by read_plain()
  std::unique_ptr<GzipReader> gzip_;    // present while the input is gzip-compressed
  Mode mode_ = Mode::kBody;
  ReaderFailure failure_ = ReaderFailure::kNone;
  std::size_t block_size_;
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0;  // next unscanned byte of block_
  std::size_t end_ = 0;  // bytes of block_ filled by the last read
  std::string head_;     // the first bytes of the input, up to kHeadBytes
  std::function<void(std::uint64_t)> progress_;
};

// ---- Genomes -------------------------------------------------------------------------------

// One sequence of a genome.
struct SequenceRecord {
  std::string name;       // first word of the FASTA header, GFF3 seqid, GenBank/EMBL record name
  std::string sequence;   // letters as read, upper case
  bool circular = false;  // GenBank "circular" in LOCUS, EMBL "circular" topology
};

// Why a reader stopped, or what it noticed and passed over: the file, the line (0 when no line
// is at fault: the file could not be opened or read, which `kind` tells) and the text of the
// message.
struct ReadError {
  enum class Kind : std::uint8_t {
    kContent,  // the file was read, and what it holds is at fault
    kOpen,     // the file could not be opened: it does not exist, or may not be read
    kRead,     // reading stopped part way: an I/O error, or damaged or truncated gzip data
  };
  std::string file;
  std::size_t line = 0;
  std::string message;
  Kind kind = Kind::kContent;
};

// Takes what a reader noticed and passed over (an empty record, say), with its file and line.
using NoticeSink = std::function<void(const ReadError& notice)>;

// Builds genome records from FASTA lines fed one at a time, by the rules of genomes. A '>' line
// begins a record named by the first word of the header (words end at a blank or a tab); the
// other lines hold letters (kept upper case) and blanks (dropped); a line of blanks before the
// first header is allowed. A record without a letter is passed to `notice` and left out. A
// header without a name or with a CR inside (lines ended by CR alone), letters before the first
// header, any other byte in a sequence line and a name used twice are errors with the file and
// line.
class FastaGenomeParser {
 public:
  // Appends records to `out`, which must outlive the parser; names already in `out` count as
  // taken. `file` names the input in errors and notices; `notice` may be empty.
  FastaGenomeParser(std::string file, std::vector<SequenceRecord>& out, NoticeSink notice = {});

  // One line without its line end; `line_number` counts from 1 in the file. False on an error,
  // described in `error`; the parser must not be fed again after that.
  [[nodiscard]] bool add_line(std::string_view line, std::size_t line_number, ReadError& error);
  // The same for whole lines, each ended by LF (or CR LF; the last line of the input may have
  // no line end), as LineReader::next_lines() gives them; `line_number` is the number of the
  // line before them and is moved on past them. Sequence lines go sixteen letters a step.
  [[nodiscard]] bool add_lines(std::string_view lines, std::size_t& line_number, ReadError& error);
  // Completes the last record; call it after the last line. The sequence of a record reaches
  // `out` only when the next header or finish() comes.
  void finish();

 private:
  void complete_record();

  std::string file_;
  std::vector<SequenceRecord>& out_;
  NoticeSink notice_;
  std::unordered_map<std::string, std::size_t> header_line_;  // name -> its header's line (0
                                                              // for records already in out_)
  std::optional<std::string> current_;                        // name of the record being read
  std::size_t current_line_ = 0;                              // its header's line
  // Room for `extra` more letters in pending_; false when no memory can be had.
  bool reserve(std::size_t extra);

  // The letters of the current record so far. They are copied into the record once it is
  // complete, so that each sequence takes exactly its length (a buffer grown by doubling holds
  // up to twice that); the buffer keeps its room for the next record.
  std::unique_ptr<char[]> pending_;
  std::size_t pending_size_ = 0;
  std::size_t pending_capacity_ = 0;
};

// Appends every record of the FASTA lines `lines` (named `name` in errors) to `out`, by the
// rules of FastaGenomeParser. False on failure, described in `error`: kind kRead when the input
// cannot be read to its end (without a line), kContent with the line for what it holds.
[[nodiscard]] bool read_fasta(LineReader& lines, const std::string& name,
                              std::vector<SequenceRecord>& out, ReadError& error,
                              const NoticeSink& notice = {});
// The same for the FASTA file `path` (plain or gzip); kind kOpen when it cannot be opened.
[[nodiscard]] bool read_fasta(const std::string& path, std::vector<SequenceRecord>& out,
                              ReadError& error, const NoticeSink& notice = {});

// The same for FASTA text in memory named `file`, whose first line is line `first_line` of that
// file. Lines end at LF, with a CR before it dropped.
[[nodiscard]] bool read_fasta_text(std::string_view text, const std::string& file,
                                   std::size_t first_line, std::vector<SequenceRecord>& out,
                                   ReadError& error, const NoticeSink& notice = {});

}  // namespace seqio
