// Entry point of the trainer: checks the command line and the output, makes one pass over the
// coding and one over the non-coding training file, estimates the probabilities and writes the
// matrix file. Only this file ends the process; the modules return failures to it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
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

#include "matrixfile_format.h"
#include "seqtally_core.h"

namespace seqtally {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFatal = 1;
constexpr int kExitReader = 2;  // the input could not be read

int usage() {
  std::fprintf(stderr, "SeqTally version %s\n", kVersionText);
  std::fprintf(stderr,
               "USAGE: seqtally [-x] <coding file> <noncoding file> <order> <output file>\n\n");
  std::fprintf(stderr,
               "   The '-x' option to seqtally generates matrix files in portable data format\n");
  return kExitFatal;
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
  CLI::App app("seqtally");
  app.set_help_flag("-h,--help");
  app.set_version_flag("-V,--version", std::string("seqtally ") + kVersionText);
  // Everything after the first file name is a file name too, as before options existed: an
  // output named "-x" or an order of "-1" is taken as such.
  app.positionals_at_end();
  app.add_flag("-x,-X", o.no_note);
  app.add_flag("--batch", o.batch);
  app.add_flag("-q,--quiet", o.quiet);
  auto text_option = [&app](const char* name, std::optional<std::string>& value) {
    return app.add_option_function<std::string>(
        name, [&value](const std::string& text) { value = text; });
  };
  text_option("--name", o.name);
  text_option("--author", o.author);
  text_option("--copyright", o.copyright);
  CLI::Option* notes = text_option("--notes", o.notes);
  text_option("--notes-file", o.notes_file)->excludes(notes);
  app.add_option("files", o.args);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    std::printf("seqtally %s\n", kVersionText);
    return kExitOk;
  } catch (const CLI::ParseError&) {
    return usage();
  }
  return std::nullopt;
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

// The file behind a path, or behind standard input for "-".
std::optional<struct stat> file_of(const std::string& path) {
  struct stat st {};
  if (is_stdin(path) ? fstat(STDIN_FILENO, &st) != 0 : stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return st;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The temporary output file, for removal when a signal ends the run.
char g_temp_path[4096 + 64];

extern "C" void remove_temp_and_end(int signal_number) {
  if (g_temp_path[0] != '\0') unlink(g_temp_path);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void remove_temp_on_signals(const std::string& temp_path) {
  if (temp_path.size() >= sizeof g_temp_path) return;
  std::memcpy(g_temp_path, temp_path.c_str(), temp_path.size() + 1);
  struct sigaction action {};
  action.sa_handler = remove_temp_and_end;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    // A signal ignored when the run started stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      sigaction(s, &action, nullptr);
    }
  }
}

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
  return kExitReader;
}

double gib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0); }

// What a pass took in.
struct PassResult {
  std::int64_t length = 0;  // letters of the accepted records that take part in the counts
  std::int64_t records = 0, ignored = 0;
  bool windows = false;  // some window was counted
};

// Opens one training input: a path, or standard input for "-". Returns 1 or 0 as set_fasta_db.
int open_input(FastaReader& reader, const std::string& path) {
  if (is_stdin(path)) return reader.set_fasta_stream(stdin, false);
  return reader.set_fasta_db(path.c_str());
}

// Warns once per input that does not look like nucleotide FASTA.
void check_start(const FastaReader& reader, const std::string& path) {
  const InputLooks looks = classify_input(reader.head());
  if (looks == InputLooks::kNucleotideFasta) return;
  std::fprintf(stderr, "WARNING: \"%s\" does not look like nucleotide FASTA (it starts like %s)\n",
               path.c_str(), input_looks_name(looks));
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
int training_pass(FastaReader& reader, const std::string& path, bool coding, CountTables& tables,
                  int order, bool show_progress, PassResult& result) {
  std::optional<Progress> progress;
  if (show_progress) {
    std::optional<std::uint64_t> total;
    if (std::optional<struct stat> st = file_of(path); st && S_ISREG(st->st_mode)) {
      total = static_cast<std::uint64_t>(st->st_size);
    }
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
    return kExitFatal;
  }
  if (2 * result.ignored > result.records) {
    std::fprintf(stderr, "WARNING: %lld of %lld records of \"%s\" were ignored\n",
                 static_cast<long long>(result.ignored), static_cast<long long>(result.records),
                 path.c_str());
  }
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
      return kExitFatal;
    case OrderText::kOutOfRange:
      std::fprintf(stderr, "ERROR: order %s out of range\n", o.args[2].c_str());
      return kExitFatal;
  }

  // The header texts given as options, and which are still to be asked for.
  const bool texts_given = o.name || o.author || o.copyright || o.notes || o.notes_file;
  const bool all_given = o.name && o.author && o.copyright && (o.notes || o.notes_file);
  if (is_stdin(coding_path) && is_stdin(noncoding_path)) {
    std::fprintf(stderr, "ERROR: only one input can be standard input (\"-\")\n");
    return kExitFatal;
  }
  const bool input_on_stdin = is_stdin(coding_path) || is_stdin(noncoding_path);
  if (input_on_stdin && !o.batch && !texts_given) {
    std::fprintf(stderr,
                 "ERROR: input \"-\" is standard input, where the answers to the prompts would be "
                 "read: give the texts as options (--name, --author, --copyright, --notes) or use "
                 "--batch\n");
    return kExitFatal;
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
      return kExitFatal;
    }
    given.note = read_notes(file);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
      std::fprintf(stderr, "ERROR: could not read notes file \"%s\": %s\n", o.notes_file->c_str(),
                   std::strerror(error));
      return kExitReader;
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
    return kExitFatal;
  }
  CountTables tables;
  if (!init_counts(tables, m)) {
    std::fprintf(stderr,
                 "ERROR: order %d needs %llu bytes (%.1f GiB) of memory for its tables, which "
                 "could not be had\n",
                 m, static_cast<unsigned long long>(need), gib(need));
    return kExitFatal;
  }

  // The output is checked before any input is read: a failure known now must not wait for the
  // end of a long run. An output that is standard output under another name is written as "-",
  // so that the prompts never go into the matrix file.
  std::optional<struct stat> stdout_file;
  if (struct stat st{}; fstat(STDOUT_FILENO, &st) == 0) stdout_file = st;
  std::optional<struct stat> output_file = output_path == "-" ? stdout_file : file_of(output_path);
  const bool to_stdout =
      output_path == "-" || (output_file && stdout_file && same_file(*output_file, *stdout_file));
  if (to_stdout && isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "ERROR: standard output is a terminal: redirect it to write the matrix file "
                 "there\n");
    return kExitFatal;
  }
  if (output_file && !S_ISCHR(output_file->st_mode)) {
    std::vector<std::string> inputs = {coding_path, noncoding_path};
    if (o.notes_file) inputs.push_back(*o.notes_file);
    for (const std::string& input : inputs) {
      if (std::optional<struct stat> st = file_of(input); st && same_file(*st, *output_file)) {
        std::fprintf(stderr, "ERROR: output file \"%s\" is the input \"%s\"\n", output_path.c_str(),
                     input.c_str());
        return kExitFatal;
      }
    }
  }
  MatrixOutput output;
  if (!to_stdout) {
    if (output.open(output_path.c_str()).status != SaveStatus::kSaved) {
      std::fprintf(stderr, "ERROR: could not open \"%s\" for writing\n\n", output_path.c_str());
      return kExitFatal;
    }
    remove_temp_on_signals(output.temp_path());
  }
  if (m > matrixfile::kMaxXdrOrder) {
    std::fprintf(stderr,
                 "WARNING: a matrix file of order %d cannot be loaded by tallyshow or tallyhead "
                 "(orders 0 to %d)\n",
                 m, matrixfile::kMaxXdrOrder);
  }

  const bool show_progress = !o.quiet && isatty(STDERR_FILENO);
  FastaReader reader;
  if (!open_input(reader, coding_path)) {
    std::fprintf(stderr, "ERROR: couldn't get database \"%s\"\n", coding_path.c_str());
    return kExitFatal;
  }
  PassResult coding;
  if (int status = training_pass(reader, coding_path, true, tables, m, show_progress, coding);
      status >= 0) {
    return status;
  }
  if (!open_input(reader, noncoding_path)) {
    std::fprintf(stderr, "ERROR: couldn't get database \"%s\"\n", noncoding_path.c_str());
    return kExitFatal;
  }
  PassResult noncoding;
  if (int status =
          training_pass(reader, noncoding_path, false, tables, m, show_progress, noncoding);
      status >= 0) {
    return status;
  }

  calculate_probabilities(tables);
  // Prompts never share a stream with the matrix bytes.
  std::FILE* talk = to_stdout ? stderr : stdout;
  const HeaderTexts texts = get_user_fields(std::move(given), ask, stdin, talk, std::time(nullptr));
  const SaveResult saved =
      to_stdout ? save_to_stream(stdout, tables, texts) : output.finish(tables, texts);
  g_temp_path[0] = '\0';
  if (saved.status == SaveStatus::kOpenFailed) {
    std::fprintf(stderr, "ERROR: could not open \"%s\" for writing\n\n", output_path.c_str());
    return kExitFatal;
  }
  if (saved.status == SaveStatus::kWriteFailed) {
    std::fprintf(stderr, "ERROR: could not write \"%s\": %s\n", output_path.c_str(),
                 std::strerror(saved.error));
    return kExitFatal;
  }
  std::fputs("done.\n\n", talk);
  return kExitOk;
}

}  // namespace
}  // namespace seqtally

int main(int argc, char** argv) {
  try {
    return seqtally::run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR: out of memory\n");
    return seqtally::kExitFatal;
  }
}
