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

#include "seqio.h"

namespace cliapp {

// The text that snprintf makes of `fmt` and `args`, whatever its length.
template <class... Args>
std::string format_text(const char* fmt, Args... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) return std::string();
  std::string s(static_cast<std::size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, fmt, args...);
  return s;
}

// ---- Exit statuses -------------------------------------------------------------------------

inline constexpr int kExitOk = 0;
// Wrong arguments, input whose content is at fault, an output that cannot be written, a
// failed write to standard output.
inline constexpr int kExitFailure = 1;
// An input that could not be read to its end: a read error, damaged or truncated gzip data.
inline constexpr int kExitUnreadable = 2;
// A fault of the program itself, caught by the guard in main (an exception, out of memory).
inline constexpr int kExitInternal = 2;

// ---- Messages ------------------------------------------------------------------------------

// Prints "ERROR: " and the text snprintf makes of `fmt` and `args` as one line on standard error;
// returns kExitFailure, for `return error(...)`.
template <class... Args>
int error(const char* fmt, Args... args) {
  const std::string text = format_text(fmt, args...);
  std::fprintf(stderr, "ERROR: %s\n", text.c_str());
  return kExitFailure;
}
// The same with "WARNING: ", for what a run notices and goes on past.
template <class... Args>
void warning(const char* fmt, Args... args) {
  const std::string text = format_text(fmt, args...);
  std::fprintf(stderr, "WARNING: %s\n", text.c_str());
}

// How every program tells of an input that failed, on standard error, by what failed:
// - it could not be opened: "ERROR: cannot open \"NAME\": REASON", kExitFailure;
// - it stopped part way (a read error, damaged or cut-short gzip data):
//   "ERROR: could not read \"NAME\": REASON", kExitUnreadable;
// - what it holds is at fault: "ERROR: NAME:LINE: MESSAGE" (no line when none is at fault),
//   kExitFailure.
// Returns the status.
int report_input_error(const seqio::ReadError& e);
// The same for a training file whose FastaReader stopped with a failure.
int report_reader_failure(const seqio::FastaReader& reader, const std::string& name);
// A notice of a reader (an empty record passed over) as "WARNING: NAME:LINE: MESSAGE".
void report_notice(const seqio::ReadError& notice);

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
  // An option given twice keeps its last value. A text option given an empty text ("--tsv ''")
  // is a wrong command line: it would name nothing.
  void flag(const std::string& names, bool& value, const std::string& help);
  void option(const std::string& names, std::string& value, const std::string& type,
              const std::string& help);
  void option(const std::string& names, std::optional<std::string>& value, const std::string& type,
              const std::string& help);
  // A whole decimal number that has no default, checked by `check` when given.
  void option(const std::string& names, std::optional<int>& value, const std::string& type,
              const std::string& help, Check check = nullptr);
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

// Checks of option values for CommandLine::option(), whose failures are usage errors: a whole
// decimal number from `lo` to `hi` ("must be a whole number from 1 to 64, not 'x'"), of at least
// `lo`, and the number of a genetic code known to the toolkit.
CommandLine::Check whole_number_between(std::int64_t lo, std::int64_t hi);
CommandLine::Check whole_number_at_least(std::int64_t lo);
CommandLine::Check known_genetic_code();

// ---- Files named on the command line -------------------------------------------------------

// Inputs are opened by the sequence-input library's InputFile; outputs are checked against them
// by FileId.
using seqio::file_id;
using seqio::FileId;
using seqio::InputFile;

// The prefix of a program's output files as users write -o PREFIX: a folder (named with a
// trailing "/", or one that exists) takes files named after the first input without its
// extensions, "genome.gbk.gz" giving "folder/genome" ("stdin" for "-"); anything else is the
// prefix itself. `given` is not empty.
std::string output_prefix(const std::string& given, const std::string& first_input);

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

// The output files of a run, checked together before any input is read, put in place together
// at its end, and told of in one wording: an output that would overwrite an input, two outputs
// that are one file, an output that cannot be written. Every failure is printed as one ERROR
// line. A run that ends before commit() leaves nothing behind: the temporary files go, and so
// do the folders made for a prefix, if they are still empty.
class Outputs {
 public:
  // `inputs`: the names of the run's inputs, as given ("-" is standard input).
  explicit Outputs(std::vector<std::string> inputs);
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // The prefix of a family of files, -o PREFIX, as output_prefix() resolves it. A prefix that
  // names a device, a FIFO or a socket is refused: no file can be named after "/dev/null".
  // Folders of the prefix that do not exist are made, as mkdir -p makes them. nullopt, with the
  // ERROR line printed, on failure; `option` names the option in the message ("-o").
  [[nodiscard]] std::optional<std::string> prefix(const std::string& given,
                                                  const std::string& first_input,
                                                  const std::string& option);

  // Opens the output `path` (checked as OutputFile::open() checks it, and against the outputs
  // opened before). Null, with the ERROR line printed, when it cannot be written. The file is
  // owned by this set.
  [[nodiscard]] OutputFile* open(const std::string& path);

  // Writes every file out and puts all of them in place (OutputFile::commit_all). False, with
  // the ERROR line printed, when any fails; none is then put in place.
  [[nodiscard]] bool commit();

 private:
  std::vector<std::string> inputs_;
  std::vector<FileId> ids_;
  std::vector<std::unique_ptr<OutputFile>> files_;
  std::vector<std::string> made_;  // folders made for a prefix, outermost first
  bool committed_ = false;
};

// ---- Checks of the input -------------------------------------------------------------------

// Warns on standard error when `head`, the first bytes of the input `name` as read
// (decompressed), does not look like nucleotide FASTA. Returns whether it did.
bool warn_unless_nucleotide_fasta(std::string_view head, const std::string& name);

// Warns when more than half of the records of `name` were ignored. Returns whether it did.
bool warn_if_mostly_ignored(std::int64_t ignored, std::int64_t records, const std::string& name);

// Warns when the coding and non-coding inputs look swapped: a model scores the coding records
// below the non-coding ones (an area under the ROC curve below 0.5). Returns whether it did.
bool warn_if_swapped(double auc, const std::string& coding, const std::string& noncoding);

}  // namespace cliapp
