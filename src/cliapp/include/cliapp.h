// What every program of the toolkit shares: exit statuses, the version, the command line, the
// inputs it opens, the outputs it writes, the checks of its input and of standard output, and
// the guard around main. Each program's main parses, calls its library and returns; the rules
// below hold the same way in all of them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cliapp {

// ---- Exit statuses -------------------------------------------------------------------------

inline constexpr int kExitOk = 0;
// Wrong arguments, input whose content is at fault, an output that cannot be written, a
// failed write to standard output.
inline constexpr int kExitFailure = 1;
// An input that could not be read to its end: a read error, damaged or truncated gzip data.
inline constexpr int kExitUnreadable = 2;
// A fault of the program itself, caught by the guard in main (an exception, out of memory).
inline constexpr int kExitInternal = 2;

// ---- The version ---------------------------------------------------------------------------

// The toolkit's version, as every program prints it ("1.5c").
const char* version();
// "<program> <version>", the line --version prints.
std::string version_line(std::string_view program);

// ---- The guard around main -----------------------------------------------------------------

// Runs `body` as the whole program named `program` and returns the exit status for main:
// - no exception leaves it: one "ERROR: " line on standard error and kExitInternal (an
//   exception that would end a thread ends the process the same way);
// - standard output is flushed and closed at the end, --help and --version included: a failed
//   write gives "ERROR: could not write standard output: <reason>" (once, see
//   report_stdout_failure) and at least kExitFailure.
// `program` names the temporary files of OutputFile and must outlive the call.
int run_program(const char* program, int argc, char** argv,
                const std::function<int(int, char**)>& body);

// The name given to run_program(); "program" before it runs.
const char* program_name();

// Flushes standard output. On failure says "ERROR: could not write standard output: <reason>"
// on standard error, once per process whoever asks, and returns false; so does every later call.
[[nodiscard]] bool flush_stdout();

// Says the same for a failure the program met itself while writing standard output (errno's
// `error`), unless said already; later flush_stdout() calls fail.
void report_stdout_failure(int error);

// ---- The command line ----------------------------------------------------------------------

// Options and file names of one program. Help, version and wrong arguments are handled the same
// way everywhere: --help/-h and --version/-V print on standard output and end the run with
// kExitOk; a wrong command line prints one "ERROR: " line, the usage lines and
// "Run '<program> --help' for all options." on standard error and ends with kExitFailure.
// Programs whose usage text is fixed replace the help and the usage error with their own.
class CommandLine {
 public:
  // `usage` is the usage lines, each ending in a line feed; `description` the paragraph that
  // follows them in the help.
  CommandLine(std::string program, std::string usage, std::string description);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // What checks a value: "" when it is good, else what is wrong with it.
  using Check = std::function<std::string(const std::string& value)>;

  // Options. `names` as "-o,--output"; `type` is the placeholder shown in the help ("FILE").
  // An option given twice keeps its last value.
  void flag(const std::string& names, bool& value, const std::string& help);
  void option(const std::string& names, std::string& value, const std::string& type,
              const std::string& help);
  void option(const std::string& names, std::optional<std::string>& value, const std::string& type,
              const std::string& help);
  // A whole decimal number, checked by `check` when given; the default is shown in the help.
  void option(const std::string& names, int& value, const std::string& type,
              const std::string& help, Check check = nullptr);
  void option(const std::string& names, std::int64_t& value, const std::string& type,
              const std::string& help, Check check = nullptr);
  // A list, its items separated by `delimiter`; the default is shown in the help.
  void option(const std::string& names, std::vector<std::string>& values, char delimiter,
              const std::string& type, const std::string& help);
  // The words that are not options, in order.
  void positionals(std::vector<std::string>& values, const std::string& type,
                   const std::string& help);
  // The two named options may not be given together.
  void exclusive(const std::string& a, const std::string& b);
  // Everything after the first word that is not an option is taken as a file name, even
  // when it begins with "-".
  void positionals_at_end();
  // A text after the options in the help (an example, say).
  void footer(std::string text);
  // Short flags may not be written together: "-xq" is a wrong command line, not "-x -q".
  void separate_short_flags();

  // Fixed texts in place of the generated ones: the help printed by --help, and what a wrong
  // command line prints (`stderr`), both as they stand. kExitFailure follows the usage.
  void fixed_help(std::string text);
  void fixed_usage(std::string text);

  // Parses argv[1..argc-1] (or `args`, without the program name). Returns the exit status when
  // the run ends here (help, version, wrong arguments), nullopt when the program goes on.
  [[nodiscard]] std::optional<int> parse(int argc, char** argv);
  [[nodiscard]] std::optional<int> parse(std::vector<std::string> args);

  // Whether the option named `name` ("--output") was given.
  bool given(const std::string& name) const;

  // Prints what a wrong command line prints, with `what` as its reason, and returns
  // kExitFailure: for checks of the arguments made after parse().
  int usage_error(const std::string& what) const;

  // The help as --help prints it.
  std::string help() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- Files named on the command line -------------------------------------------------------

// What a path names, for telling whether two names are the same file.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The file `path` names ("-": standard input), following symbolic links; nullopt when there
// is none.
std::optional<FileId> file_id(const std::string& path);

// The prefix of a program's output files as users write -o PREFIX: a folder (named with a
// trailing "/", or one that exists) takes files named after the first input without its
// extensions, "genome.gbk.gz" giving "folder/genome" ("stdin" for "-"); anything else is the
// prefix itself. `given` is not empty.
std::string output_prefix(const std::string& given, const std::string& first_input);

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

// An output file, checked before the work starts and never left half-written.
//
// open() makes every check that can be made without the data and reports the first that
// fails: an output that is one of the inputs (same device and inode), a directory, an existing
// file this process may not write, a folder that cannot take the temporary file. A regular
// file, or a new one, is written to a temporary file with a short name (".<program>.XXXXXX") in
// the folder of the file the path finally names, and renamed over it by commit(), so a run that
// fails leaves whatever was there untouched; a symbolic link keeps pointing where it did, and
// the file it names is the one replaced (or created). A device, a FIFO, a socket and standard
// output ("-", or a path naming the same file as standard output) are written directly and
// never replaced; a FIFO is opened when its stream is first asked for, since its reader may
// come later. The temporary file is removed by the destructor, and on SIGINT, SIGTERM, SIGHUP
// and SIGPIPE.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks `path` against `inputs` and prepares it. False, with a message in `why` that names
  // the path ("could not write \"x\": Permission denied"), when the output cannot be written.
  [[nodiscard]] bool open(const std::string& path, std::span<const FileId> inputs,
                          std::string& why);

  const std::string& path() const { return path_; }
  // After open() failed: the index in `inputs` of the input the output would overwrite, or
  // nullopt when the output cannot be written for another reason, errno's value in error().
  std::optional<std::size_t> clashing_input() const { return clashing_input_; }
  int error() const { return error_; }
  // Standard output, named "-" or by a path that is the same file.
  bool is_stdout() const { return kind_ == Kind::kStdout; }
  // Written in place (a device, a FIFO, a socket, standard output).
  bool direct() const { return kind_ != Kind::kTemporary; }

  // The stream to write to; null, with the reason in `why`, when a direct output cannot be
  // opened. Valid until commit().
  [[nodiscard]] std::FILE* stream(std::string& why);

  // Flushes and closes the stream, then renames the temporary file over the path. False, with
  // the reason in `why`, when any of that fails; the temporary file is removed then, and the
  // path keeps what it held. Standard output is flushed, not closed.
  [[nodiscard]] bool commit(std::string& why);

  // The same for several files that belong together: every file is written and closed before
  // the first rename, so that a failure to write any of them leaves every path as it was.
  [[nodiscard]] static bool commit_all(std::span<OutputFile* const> files, std::string& why);

  // Whether two opened outputs would write the same file (neither may exist yet).
  bool same_target(const OutputFile& other) const;

 private:
  enum class Kind : std::uint8_t { kNone, kTemporary, kDirect, kStdout };
  bool finish_writing(std::string& why);  // flush and close; no rename
  bool publish(std::string& why);         // the rename
  void discard();
  std::string failure(const char* verb, int error);  // sets error_

  std::string path_;
  std::string target_;     // the file replaced: path_, or what symbolic links there name
  std::string temporary_;  // empty when there is none
  int slot_ = -1;          // in the table of temporary files removed on a signal
  std::FILE* stream_ = nullptr;
  Kind kind_ = Kind::kNone;
  std::optional<std::size_t> clashing_input_;
  int error_ = 0;
};

// ---- Checks of the input -------------------------------------------------------------------

// What the start of an input looks like, by its first bytes.
enum class InputLooks : std::uint8_t {
  kNucleotideFasta,  // also nothing but blanks, and bare nucleotide text without a header
  kFastq,            // '@' first
  kGff,              // "##gff-version", or a first line of nine tab-separated columns
  kGenBank,          // "LOCUS"
  kEmbl,             // "ID   "
  kProteinFasta,     // FASTA whose letters are mostly not nucleotide codes
  kBinary,           // NUL bytes or many control bytes
  kUnknownText,
};
InputLooks classify_input(std::string_view head);
// A short name of what an input looks like ("FASTQ", "protein FASTA", ...).
const char* input_looks_name(InputLooks looks);

// Warns on standard error when `head`, the first bytes of the input `name` as read
// (decompressed), does not look like nucleotide FASTA. Returns whether it did.
bool warn_unless_nucleotide_fasta(std::string_view head, const std::string& name);

// Warns when more than half of the records of `name` were ignored. Returns whether it did.
bool warn_if_mostly_ignored(std::int64_t ignored, std::int64_t records, const std::string& name);

// Warns when the coding and non-coding inputs look swapped: a model scores the coding records
// below the non-coding ones (an area under the ROC curve below 0.5). Returns whether it did.
bool warn_if_swapped(double auc, const std::string& coding, const std::string& noncoding);

}  // namespace cliapp
