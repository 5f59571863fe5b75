// Entry point of the trainer: checks the command line and the output, makes one pass over the
// coding and one over the non-coding training file, estimates the probabilities and writes the
// matrix file. Only this file ends the process; the modules return failures to it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "matrixfile_format.h"
#include "seqtally_core.h"

namespace seqtally {
namespace {

using cliapp::kExitFailure;
using cliapp::kExitOk;
using cliapp::kExitUnreadable;

constexpr char kUsage[] =
    "SeqTally version " SEQTALLY_VERSION_TEXT
    "\n"
    "USAGE: seqtally [-x] <coding file> <noncoding file> <order> <output file>\n\n"
    "   The '-x' option to seqtally generates matrix files in portable data format\n";

int usage() {
  std::fputs(kUsage, stderr);
  return kExitFailure;
}

constexpr char kHelp[] =
    "Usage: seqtally [options] [-x] <coding file> <noncoding file> <order> <output file>\n"
    "\n"
    "Trains a transition-matrix file of the given Markov order (0 to 15) from a FASTA file of\n"
    "coding sequences and one of non-coding sequences (plain or gzip-compressed), then asks for\n"
    "the file's name, author(s), copyright notice and notes unless they are given as options.\n"
    "Options come before the file names.\n"
    "\n"
    "Options:\n"
    "  -x, -X               no note on standard error about the XDR encoding\n"
    "  --name TEXT          the matrix name (no prompt; up to 81 bytes are kept)\n"
    "  --author TEXT        the author(s) (no prompt; up to 81 bytes)\n"
    "  --copyright TEXT     the copyright notice (no prompt; up to 81 bytes)\n"
    "  --notes TEXT         the notes, a line feed ending each line (no prompt)\n"
    "  --notes-file FILE    the notes, read from FILE as if typed (no prompt)\n"
    "  --batch              no prompts at all: texts not given are left out, standard input\n"
    "                       is not read\n"
    "  -q, --quiet          no progress line on a terminal\n"
    "  -h, --help           this help\n"
    "  -V, --version        the version\n"
    "  --                   ends the options\n"
    "\n"
    "An input named - is standard input (then give the texts as options or --batch); an output\n"
    "named - is standard output, and the prompts and \"done.\" go to standard error.\n"
    "\n"
    "Example:\n"
    "  zcat genes.fa.gz | seqtally -x --batch --name 'My genome' - nc.fa 5 model.mat\n";

// Everything the command line sets.
struct Options {
  bool no_note = false;
  bool batch = false;
  bool quiet = false;
  std::optional<std::string> name, author, copyright, notes, notes_file;
  std::vector<std::string> args;  // coding file, non-coding file, order, output file
};

// Parses the command line; an exit status when the run ends here (help, version, usage).
std::optional<int> parse_command_line(int argc, char** argv, Options& o) {
  cliapp::CommandLine cli("seqtally", "", "");
  cli.fixed_help(kHelp);
  cli.fixed_usage(kUsage);
  // Everything after the first file name is a file name too, as before options existed: an
  // output named "-x" or an order of "-1" is taken as such. Only "-x" itself is the switch:
  // "-xx" is no way of writing it.
  cli.positionals_at_end();
  cli.separate_short_flags();
  cli.flag("-x,-X", o.no_note, "");
  cli.flag("--batch", o.batch, "");
  cli.flag("-q,--quiet", o.quiet, "");
  cli.option("--name", o.name, "TEXT", "");
  cli.option("--author", o.author, "TEXT", "");
  cli.option("--copyright", o.copyright, "TEXT", "");
  cli.option("--notes", o.notes, "TEXT", "");
  cli.option("--notes-file", o.notes_file, "FILE", "");
  cli.exclusive("--notes-file", "--notes");
  cli.positionals(o.args, "FILE", "");
  return cli.parse(argc, argv);
}

// The order as a whole decimal number, with an optional sign and blanks around it.
enum class OrderText { kNumber, kNotANumber, kOutOfRange };
OrderText parse_order(const std::string& text, int& order) {
  const char* p = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* digits = p + (*p == '+' || *p == '-' ? 1 : 0);
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return OrderText::kNotANumber;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(p, &end, 10);
  const bool overflow = errno == ERANGE;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return OrderText::kNotANumber;
  if (overflow || value < 0 || value > kMaxOrder) return OrderText::kOutOfRange;
  order = static_cast<int>(value);
  return OrderText::kNumber;
}

bool is_stdin(const std::string& path) { return path == "-"; }

// One line on a terminal's standard error that tells how far a pass has come: bytes read, of
// how many when the size is known, the rate and the time left. Redrawn at most four times a
// second, and erased before a record's report and at the end of the pass.
class Progress {
 public:
  static constexpr std::uint64_t kLargeInput = 100'000'000;

  Progress(const std::string& label, std::optional<std::uint64_t> total)
      : label_(label), total_(total), start_(Clock::now()) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(std::uint64_t bytes) {
    // Reading the clock once every few blocks keeps this out of the profile.
    if (++calls_ % kBlocksPerCheck != 1) return;
    if (total_ ? *total_ <= kLargeInput : bytes <= kLargeInput) return;
    const Clock::time_point now = Clock::now();
    if (shown_ && now - drawn_ < std::chrono::milliseconds(250)) return;
    drawn_ = now;
    draw(bytes, std::chrono::duration<double>(now - start_).count());
  }
  void clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr unsigned kBlocksPerCheck = 4;

  void draw(std::uint64_t bytes, double seconds) {
    const double mb = static_cast<double>(bytes) / 1e6;
    const double rate = seconds > 0 ? mb / seconds : 0;
    char line[512];
    int n = std::snprintf(line, sizeof line, "\r%s: %.1f", label_.c_str(), mb);
    if (total_ && n > 0 && static_cast<std::size_t>(n) < sizeof line) {
      const double total = static_cast<double>(*total_) / 1e6;
      const double percent = total > 0 ? 100.0 * mb / total : 100.0;
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                         " of %.1f MB (%.0f%%)", total, percent);
    } else if (n > 0 && static_cast<std::size_t>(n) < sizeof line) {
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " MB");
    }
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line) {
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %.1f MB/s", rate);
    }
    if (total_ && rate > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof line) {
      const double left_mb = static_cast<double>(*total_ > bytes ? *total_ - bytes : 0) / 1e6;
      const auto left = static_cast<long long>(left_mb / rate + 0.5);
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %lld:%02lld left",
                         left / 60, left % 60);
    }
    std::fprintf(stderr, "%s\033[K", line);
    shown_ = true;
  }

  std::string label_;
  std::optional<std::uint64_t> total_;
  Clock::time_point start_, drawn_;
  unsigned calls_ = 0;
  bool shown_ = false;
};

int reader_failed(const FastaReader& reader, const char* path) {
  switch (reader.failure()) {
    case ReaderFailure::kNoMemory:
      std::fprintf(stderr, "out of dynamic memory in the FASTA reader\n");
      break;
    case ReaderFailure::kCorrupt:
      std::fprintf(stderr, "ERROR: compressed input \"%s\" is corrupt or truncated: %s\n", path,
                   reader.failure_detail());
      break;
    default:
      std::fprintf(stderr, "input in flex scanner failed\n");
  }
  return kExitUnreadable;
}

double gib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0); }

// What a pass took in.
struct PassResult {
  std::int64_t length = 0;  // letters of the accepted records that take part in the counts
  std::int64_t records = 0, ignored = 0;
  bool windows = false;  // some window was counted
};

// Opens one training input: a path, or standard input for "-". False when it cannot be opened.
bool open_input(FastaReader& reader, const std::string& path, std::optional<std::uint64_t>& size) {
  cliapp::InputFile input;
  std::string why;
  if (!input.open(path, why)) return false;
  size = input.size();
  const bool owned = !input.is_stdin();
  return reader.set_fasta_stream(input.release(), owned) != 0;
}

// Warns once per input that does not look like nucleotide FASTA.
void check_start(const FastaReader& reader, const std::string& path) {
  cliapp::warn_unless_nucleotide_fasta(reader.head(), path);
}

// Reports a record that the screening turned away.
void report(Verdict verdict, const char* header) {
  switch (verdict) {
    case Verdict::kNullSequence:
      std::fprintf(stderr, "WARNING: %s\nreason: null sequence\n\n", header);
      break;
    case Verdict::kInternalStop:
      std::fprintf(stderr,
                   "IGNORED: %s\nreason: sequence contains internal in-frame non-terminal stop\n\n",
                   header);
      break;
    case Verdict::kTooShort:
      std::fprintf(stderr, "IGNORED: %s\nreason: sequence too short\n\n", header);
      break;
    case Verdict::kBadLength:
      std::fprintf(stderr, "IGNORED: %s\nreason: sequence length \n\n", header);
      break;
    case Verdict::kAccepted:
      break;
  }
}

// Screens and counts every record of one training file. Returns an exit status when the run
// must end, else -1.
int training_pass(FastaReader& reader, const std::string& path, std::optional<std::uint64_t> total,
                  bool coding, CountTables& tables, int order, bool show_progress,
                  PassResult& result) {
  std::optional<Progress> progress;
  if (show_progress) {
    progress.emplace(path, total);
    reader.set_progress([&progress](std::uint64_t bytes) { progress->update(bytes); });
  }
  FastaRecord record;
  bool first = true;
  while (reader.fetch_fasta(record)) {
    if (first) {
      first = false;
      if (progress) progress->clear();
      check_start(reader, path);
    }
    ++result.records;
    const std::string_view sequence = record.sequence.view();
    const Verdict verdict = coding ? screen_coding(record, order) : screen_noncoding(record, order);
    if (verdict != Verdict::kAccepted) {
      ++result.ignored;
      if (progress) progress->clear();
      report(verdict, record.header.c_str());
      continue;
    }
    // Records of letters without a code are accepted but count nothing; once one window is
    // known the test is skipped.
    if (!result.windows) {
      result.windows =
          coding ? coding_has_window(sequence, order) : noncoding_has_window(sequence, order);
    }
    if (coding) {
      // The first and the last codon take no part in the counts.
      result.length += static_cast<std::int64_t>(record.sequence.size()) - 6;
      count_coding(tables, record, order);
    } else {
      result.length += static_cast<std::int64_t>(record.sequence.size());
      count_noncoding(tables, record, order);
    }
  }
  reader.set_progress({});
  progress.reset();
  if (reader.failure() != ReaderFailure::kNone) return reader_failed(reader, path.c_str());
  if (first) check_start(reader, path);
  if (result.length <= 0 || !result.windows) {
    std::fprintf(stderr,
                 coding ? "ERROR: combined coding sequence in training: %lld\n"
                        : "ERROR: combined non-coding sequence in training: %lld\n",
                 static_cast<long long>(result.windows ? result.length : 0));
    return kExitFailure;
  }
  cliapp::warn_if_mostly_ignored(result.ignored, result.records, path);
  return -1;
}

int run(int argc, char** argv) {
  if (argc < 2) return usage();
  Options o;
  if (std::optional<int> status = parse_command_line(argc, argv, o)) return *status;
  if (o.args.size() != 4) return usage();
  if (!o.no_note) {
    std::fprintf(stderr,
                 "NOTE: This system can create only XDR-format matrices.\nSome older versions of "
                 "Quorvane may not be able to read\nthis newer file format.\n\n");
  }
  const std::string& coding_path = o.args[0];
  const std::string& noncoding_path = o.args[1];
  const std::string& output_path = o.args[3];

  int m = 0;
  switch (parse_order(o.args[2], m)) {
    case OrderText::kNumber:
      break;
    case OrderText::kNotANumber:
      std::fprintf(stderr, "ERROR: order \"%s\" is not a whole number\n", o.args[2].c_str());
      return kExitFailure;
    case OrderText::kOutOfRange:
      std::fprintf(stderr, "ERROR: order %s out of range\n", o.args[2].c_str());
      return kExitFailure;
  }

  // The header texts given as options, and which are still to be asked for.
  const bool texts_given = o.name || o.author || o.copyright || o.notes || o.notes_file;
  const bool all_given = o.name && o.author && o.copyright && (o.notes || o.notes_file);
  if (is_stdin(coding_path) && is_stdin(noncoding_path)) {
    std::fprintf(stderr, "ERROR: only one input can be standard input (\"-\")\n");
    return kExitFailure;
  }
  const bool input_on_stdin = is_stdin(coding_path) || is_stdin(noncoding_path);
  if (input_on_stdin && !o.batch && !texts_given) {
    std::fprintf(stderr,
                 "ERROR: input \"-\" is standard input, where the answers to the prompts would be "
                 "read: give the texts as options (--name, --author, --copyright, --notes) or use "
                 "--batch\n");
    return kExitFailure;
  }
  // Standard input holds the sequences: the texts not given are left out.
  const bool prompt = !o.batch && !all_given && !input_on_stdin;
  HeaderTexts given;
  AskFor ask{prompt, prompt, prompt, prompt};
  if (o.name) given.name = answer_from_text(*o.name), ask.name = false;
  if (o.author) given.author = answer_from_text(*o.author), ask.author = false;
  if (o.copyright) given.copyright = answer_from_text(*o.copyright), ask.copyright = false;
  if (o.notes) given.note = notes_from_text(*o.notes), ask.note = false;
  if (o.notes_file) {
    ask.note = false;
    std::FILE* file = std::fopen(o.notes_file->c_str(), "r");
    if (file == nullptr) {
      std::fprintf(stderr, "ERROR: couldn't get notes file \"%s\"\n", o.notes_file->c_str());
      return kExitFailure;
    }
    given.note = read_notes(file);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
      std::fprintf(stderr, "ERROR: could not read notes file \"%s\": %s\n", o.notes_file->c_str(),
                   std::strerror(error));
      return kExitUnreadable;
    }
  }

  // Refuse before any input is read rather than be killed half-way by the out-of-memory killer.
  const std::uint64_t need = table_bytes(m);
  if (std::optional<std::uint64_t> available = available_memory(); available && need > *available) {
    std::fprintf(stderr,
                 "ERROR: order %d needs %llu bytes (%.1f GiB) of memory for its tables, but only "
                 "%llu bytes (%.1f GiB) are available\n",
                 m, static_cast<unsigned long long>(need), gib(need),
                 static_cast<unsigned long long>(*available), gib(*available));
    return kExitFailure;
  }
  CountTables tables;
  if (!init_counts(tables, m)) {
    std::fprintf(stderr,
                 "ERROR: order %d needs %llu bytes (%.1f GiB) of memory for its tables, which "
                 "could not be had\n",
                 m, static_cast<unsigned long long>(need), gib(need));
    return kExitFailure;
  }

  // The output is checked before any input is read: a failure known now must not wait for the
  // end of a long run. Standard output under any name is written as "-", so that the prompts
  // never go into the matrix file.
  std::vector<std::string> inputs = {coding_path, noncoding_path};
  if (o.notes_file) inputs.push_back(*o.notes_file);
  std::vector<cliapp::FileId> input_ids;
  std::vector<std::size_t> input_of_id;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (std::optional<cliapp::FileId> id = cliapp::file_id(inputs[i])) {
      input_ids.push_back(*id);
      input_of_id.push_back(i);
    }
  }
  cliapp::OutputFile output;
  if (std::string why; !output.open(output_path, input_ids, why)) {
    if (std::optional<std::size_t> clash = output.clashing_input()) {
      std::fprintf(stderr, "ERROR: output file \"%s\" is the input \"%s\"\n", output_path.c_str(),
                   inputs[input_of_id[*clash]].c_str());
    } else {
      std::fprintf(stderr, "ERROR: could not open \"%s\" for writing\n\n", output_path.c_str());
    }
    return kExitFailure;
  }
  const bool to_stdout = output.is_stdout();
  if (to_stdout && isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "ERROR: standard output is a terminal: redirect it to write the matrix file "
                 "there\n");
    return kExitFailure;
  }
  if (m > matrixfile::kMaxXdrOrder) {
    std::fprintf(stderr,
                 "WARNING: a matrix file of order %d cannot be loaded by tallyshow or tallyhead "
                 "(orders 0 to %d)\n",
                 m, matrixfile::kMaxXdrOrder);
  }

  const bool show_progress = !o.quiet && isatty(STDERR_FILENO);
  FastaReader reader;
  std::optional<std::uint64_t> size;
  if (!open_input(reader, coding_path, size)) {
    std::fprintf(stderr, "ERROR: couldn't get database \"%s\"\n", coding_path.c_str());
    return kExitFailure;
  }
  PassResult coding;
  if (int status = training_pass(reader, coding_path, size, true, tables, m, show_progress, coding);
      status >= 0) {
    return status;
  }
  if (!open_input(reader, noncoding_path, size)) {
    std::fprintf(stderr, "ERROR: couldn't get database \"%s\"\n", noncoding_path.c_str());
    return kExitFailure;
  }
  PassResult noncoding;
  if (int status =
          training_pass(reader, noncoding_path, size, false, tables, m, show_progress, noncoding);
      status >= 0) {
    return status;
  }

  calculate_probabilities(tables);
  // Prompts never share a stream with the matrix bytes.
  std::FILE* talk = to_stdout ? stderr : stdout;
  const HeaderTexts texts = get_user_fields(std::move(given), ask, stdin, talk, std::time(nullptr));
  // The matrix file goes out whole or not at all: a failed write leaves the path as it was.
  std::string why;
  std::FILE* stream = output.stream(why);
  if (stream == nullptr) {
    std::fprintf(stderr, "ERROR: could not open \"%s\" for writing\n\n", output_path.c_str());
    return kExitFailure;
  }
  const SaveResult saved = save_to_stream(stream, tables, texts);
  if (saved.status != SaveStatus::kSaved || !output.commit(why)) {
    const int error = saved.status != SaveStatus::kSaved ? saved.error : output.error();
    if (to_stdout) {
      cliapp::report_stdout_failure(error);
    } else {
      std::fprintf(stderr, "ERROR: could not write \"%s\": %s\n", output_path.c_str(),
                   std::strerror(error));
    }
    return kExitFailure;
  }
  std::fputs("done.\n\n", talk);
  return kExitOk;
}

}  // namespace
}  // namespace seqtally

int main(int argc, char** argv) {
  return cliapp::run_program("seqtally", argc, argv, seqtally::run);
}
