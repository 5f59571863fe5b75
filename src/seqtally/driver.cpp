// The trainer's run, from the checks of its output to the matrix file.
#include "driver.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cliapp.h"
#include "matrixfile_format.h"
#include "progress.h"
#include "seqtally_core.h"

namespace seqtally {

using cliapp::Progress;
using seqio::FastaReader;
using seqio::ReaderFailure;

namespace {

using cliapp::kExitFailure;
using cliapp::kExitOk;
using cliapp::kExitUnreadable;

// The order as a whole decimal number, with an optional sign and blanks around it.
enum class OrderText { kNumber, kNotANumber, kOutOfRange };
// Writes `order` only when the result is kNumber. The check for trailing text comes before the
// range check, so "99999999999999999999x" is reported as not a number, not as out of range.
OrderText parse_order(const std::string& text, int& order) {
  const char* p = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // strtoll gives 0 without an error for text that holds no digits, so a digit is required here
  // first. An empty text, a lone "+" and "- 5" all stop at this test instead of passing as order
  // 0.
  const char* digits = p + (*p == '+' || *p == '-' ? 1 : 0);
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return OrderText::kNotANumber;
  // strtoll sets errno on overflow but leaves it alone on success, so an older ERANGE would
  // otherwise be taken for an overflow of this number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(p, &end, 10);
  const bool overflow = errno == ERANGE;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return OrderText::kNotANumber;
  // "-1" is a number out of range, while "-0" gives 0 and is accepted. The bound kMaxOrder is
  // checked before the cast, so the value is not narrowed unseen.
  if (overflow || value < 0 || value > kMaxOrder) return OrderText::kOutOfRange;
  order = static_cast<int>(value);
  return OrderText::kNumber;
}

bool is_stdin(const std::string& path) { return path == "-"; }

// Called once failure() is known not to be kNone. For damaged compressed input both the message
// and the exit status come from cliapp; the other failures return kExitUnreadable.
int reader_failed(const FastaReader& reader, const char* path) {
  switch (reader.failure()) {
    case ReaderFailure::kNoMemory:
      std::fprintf(stderr, "out of dynamic memory in the FASTA reader\n");
      break;
    case ReaderFailure::kCorrupt:
      return cliapp::report_reader_failure(reader, path);
    default:
      std::fprintf(stderr, "input in flex scanner failed\n");
  }
  return kExitUnreadable;
}

// Bytes in units of 2^30, for messages only: 1610612736 bytes give 1.5.
double gib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0); }

// Opens one training input: a path, or standard input for "-". False when it cannot be opened.
bool open_input(FastaReader& reader, const std::string& path, std::optional<std::uint64_t>& size) {
  cliapp::InputFile input;
  std::string why;
  if (!input.open(path, why)) return false;
  // The size and the standard input test are both taken while `input` still holds the stream,
  // before release() hands it to the reader.
  size = input.size();
  // The reader closes a file opened here, but standard input stays open because the reader does
  // not own it.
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

// One training pass over the file at `path`, opened in `reader`: counts its records into
// `tables` and reports those turned away. Returns an exit status when the run must end, else -1.
int training_pass(FastaReader& reader, const std::string& path, std::optional<std::uint64_t> total,
                  PassKind kind, CountTables& tables, int order, bool show_progress) {
  // Stays empty when no progress line is wanted, so the code below tests it before each clear.
  std::optional<Progress> progress;
  if (show_progress) {
    progress.emplace(path, total);
    // Installed only when `progress` holds a value, so the callback can use it untested. It
    // captures a local by reference and must be taken off the reader before this function returns.
    reader.set_progress([&progress](std::uint64_t bytes) { progress->update(bytes); });
  }
  // Still true after the pass when not a single record was fetched.
  bool first = true;
  // Hands train_pass one record per call; false ends the pass, whether the input ran out or
  // failed.
  auto next = [&](FastaRecord& record) {
    if (!reader.fetch_fasta(record)) return false;
    // The look at the start of the input waits for the first fetch. The progress line is cleared
    // first so that a warning does not land in the middle of it.
    if (first) {
      first = false;
      if (progress) progress->clear();
      check_start(reader, path);
    }
    return true;
  };
  auto rejected = [&progress](const FastaRecord& record, Verdict verdict) {
    if (progress) progress->clear();
    report(verdict, record.header.c_str());
  };
  const PassResult result = train_pass(next, kind, tables, order, rejected);
  // The reader outlives this call and serves the next pass too, so the callback must go before the
  // `progress` it refers to.
  reader.set_progress({});
  progress.reset();
  // To train_pass a failed read looks like the end of the input. Without this test the counts of a
  // half-read file would pass for complete ones.
  if (reader.failure() != ReaderFailure::kNone) return reader_failed(reader, path.c_str());
  // Input without a single record never reached the check in `next`, so it is made here.
  if (first) check_start(reader, path);
  if (!result.counted()) {
    std::fprintf(stderr,
                 kind == PassKind::kCoding
                     ? "ERROR: combined coding sequence in training: %lld\n"
                     : "ERROR: combined non-coding sequence in training: %lld\n",
                 static_cast<long long>(result.windows ? result.length : 0));
    return kExitFailure;
  }
  cliapp::warn_if_mostly_ignored(result.ignored, result.records, path);
  return -1;
}

}  // namespace

// Runs the stages in a fixed order: options, memory, output, coding pass, non-coding pass,
// probabilities, header texts, save. Both passes count into the same `tables`, which init_counts
// must have set up and which calculate_probabilities turns into the estimate only after both. Each
// failure returns at once, so no later stage sees half-done tables.
int train_and_write(const TrainerRun& run) {
  if (!run.no_note) {
    std::fprintf(stderr,
                 "NOTE: This system can create only XDR-format matrices.\nSome older versions of "
                 "Quorvane may not be able to read\nthis newer file format.\n\n");
  }
  const std::string& coding_path = run.coding_path;
  const std::string& noncoding_path = run.noncoding_path;
  const std::string& output_path = run.output_path;

  int m = 0;
  switch (parse_order(run.order_text, m)) {
    case OrderText::kNumber:
      break;
    case OrderText::kNotANumber:
      std::fprintf(stderr, "ERROR: order \"%s\" is not a whole number\n", run.order_text.c_str());
      return kExitFailure;
    case OrderText::kOutOfRange:
      std::fprintf(stderr, "ERROR: order %s out of range\n", run.order_text.c_str());
      return kExitFailure;
  }

  // The header texts given as options, and which are still to be asked for.
  const bool texts_given = run.name || run.author || run.copyright || run.notes || run.notes_file;
  // Either notes option settles the notes. With all four texts given nothing is asked, even
  // without --batch.
  const bool all_given = run.name && run.author && run.copyright && (run.notes || run.notes_file);
  // Both passes would read the same stream, and the first would leave nothing for the second.
  if (is_stdin(coding_path) && is_stdin(noncoding_path)) {
    std::fprintf(stderr, "ERROR: only one input can be standard input (\"-\")\n");
    return kExitFailure;
  }
  const bool input_on_stdin = is_stdin(coding_path) || is_stdin(noncoding_path);
  // One given text is enough to go on: with "-" as input and only --name, the other three are left
  // out without a prompt.
  if (input_on_stdin && !run.batch && !texts_given) {
    std::fprintf(stderr,
                 "ERROR: input \"-\" is standard input, where the answers to the prompts would be "
                 "read: give the texts as options (--name, --author, --copyright, --notes) or use "
                 "--batch\n");
    return kExitFailure;
  }
  // Standard input holds the sequences: the texts not given are left out.
  const bool prompt = !run.batch && !all_given && !input_on_stdin;
  HeaderTexts given;
  // All four start alike, and each text given below turns off its own prompt. With only --name on
  // a run that prompts, the flags become false, true, true, true.
  AskFor ask{prompt, prompt, prompt, prompt};
  // The comma joins both assignments into the one statement governed by the `if`; a semicolon in
  // its place would turn the prompt off for every run.
  if (run.name) given.name = answer_from_text(*run.name), ask.name = false;
  if (run.author) given.author = answer_from_text(*run.author), ask.author = false;
  if (run.copyright) given.copyright = answer_from_text(*run.copyright), ask.copyright = false;
  if (run.notes) given.note = notes_from_text(*run.notes), ask.note = false;
  // Comes after --notes, so the file's text replaces that option's when both are given.
  if (run.notes_file) {
    ask.note = false;
    std::FILE* file = std::fopen(run.notes_file->c_str(), "r");
    if (file == nullptr) {
      std::fprintf(stderr, "ERROR: couldn't get notes file \"%s\"\n", run.notes_file->c_str());
      return kExitFailure;
    }
    given.note = read_notes(file);
    const bool failed = std::ferror(file) != 0;
    // Copied before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    if (failed) {
      std::fprintf(stderr, "ERROR: could not read notes file \"%s\": %s\n", run.notes_file->c_str(),
                   std::strerror(error));
      return kExitUnreadable;
    }
  }

  // Refuse before any input is read rather than be killed half-way by the out-of-memory killer.
  const std::uint64_t need = table_bytes(m);
  // When the available memory is not known this test is skipped and init_counts alone decides. A
  // need exactly equal to what is available passes.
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
  // The notes file is an input too, so the output must not overwrite it either.
  if (run.notes_file) inputs.push_back(*run.notes_file);
  std::vector<cliapp::FileId> input_ids;
  // Maps a position in `input_ids` back to `inputs`, as an input without an id leaves a gap. If
  // inputs[0] has none, input_of_id is {1, 2} with a notes file, and a clash at 0 names inputs[1].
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
      cliapp::error("output \"%s\" would overwrite the input \"%s\"", output_path.c_str(),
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
  // Only a warning: the run goes on and writes the file.
  if (m > matrixfile::kMaxXdrOrder) {
    std::fprintf(stderr,
                 "WARNING: a matrix file of order %d cannot be loaded by tallyshow or tallyhead "
                 "(orders 0 to %d)\n",
                 m, matrixfile::kMaxXdrOrder);
  }

  const bool show_progress = !run.quiet && isatty(STDERR_FILENO);
  FastaReader reader;
  std::optional<std::uint64_t> size;
  if (!open_input(reader, coding_path, size)) {
    std::fprintf(stderr, "ERROR: couldn't get database \"%s\"\n", coding_path.c_str());
    return kExitFailure;
  }
  // training_pass returns -1 to go on; any status from 0 up ends the run with that value.
  if (int status =
          training_pass(reader, coding_path, size, PassKind::kCoding, tables, m, show_progress);
      status >= 0) {
    return status;
  }
  // The same reader is used again, and `size` now holds the value for the second input.
  if (!open_input(reader, noncoding_path, size)) {
    std::fprintf(stderr, "ERROR: couldn't get database \"%s\"\n", noncoding_path.c_str());
    return kExitFailure;
  }
  if (int status = training_pass(reader, noncoding_path, size, PassKind::kNoncoding, tables, m,
                                 show_progress);
      status >= 0) {
    return status;
  }

  // Needs the counts of both passes, and must come before the save.
  calculate_probabilities(tables);
  // Prompts never share a stream with the matrix bytes.
  std::FILE* talk = to_stdout ? stderr : stdout;
  // The time is taken after the training and before any prompt is answered.
  const HeaderTexts texts = get_user_fields(std::move(given), ask, stdin, talk, std::time(nullptr));
  // The matrix file goes out whole or not at all: a failed write leaves the path as it was.
  std::string why;
  std::FILE* stream = output.stream(why);
  if (stream == nullptr) {
    std::fprintf(stderr, "ERROR: could not open \"%s\" for writing\n\n", output_path.c_str());
    return kExitFailure;
  }
  const SaveResult saved = save_to_stream(stream, tables, texts);
  // commit() is tried only after a complete save, so a failed one is never put in place.
  if (saved.status != SaveStatus::kSaved || !output.commit(why)) {
    // The error comes from the step that failed: the save if it did not succeed, otherwise the
    // commit.
    const int error = saved.status != SaveStatus::kSaved ? saved.error : output.error();
    if (to_stdout) {
      cliapp::report_stdout_failure(error);
    } else {
      std::fprintf(stderr, "ERROR: could not write \"%s\": %s\n", output_path.c_str(),
                   std::strerror(error));
    }
    return kExitFailure;
  }
  // Printed only once the commit has succeeded, and to `talk`, so it never ends up behind the
  // matrix bytes on standard output.
  std::fputs("done.\n\n", talk);
  return kExitOk;
}

}  // namespace seqtally
