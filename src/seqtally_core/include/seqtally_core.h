// The trainer core: screens and counts the records of FASTA training files (read by the sequence
// input library's FastaReader), estimates the Markov-chain probabilities of coding and
// non-coding DNA and writes them as a matrix file. The records may come from files or from
// memory; the file may go to a path or to any stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "matrixfile.h"
#include "seqio.h"
#include "seqtally_version.h"

namespace seqtally {

// The records the trainer takes, as the reader of training files gives them.
using seqio::FastaRecord;

// ---- Table memory --------------------------------------------------------------------------

// The largest Markov order that can be trained, the largest a matrix file may hold; its tables
// take 480 GiB.
inline constexpr int kMaxOrder = matrixfile::kMaxOrder;
static_assert(kMaxOrder == 15);

// Memory for a table of `bytes` bytes, zero-filled; throws std::bad_alloc when it cannot be had.
// Large tables are aligned to 2 MiB and offered transparent huge pages; their pages cost no
// memory until first written. Released only with free_table(p, bytes), the same byte count.
void* allocate_table(std::size_t bytes);
void free_table(void* p, std::size_t bytes);

// Allocator of the tables. An element constructed without a value is not written at all: the
// allocation is zero-filled, so resizing a fresh table leaves it zero without touching a page.
template <class T>
struct TableAllocator {
  static_assert(std::is_trivial_v<T>);
  using value_type = T;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_table(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { free_table(p, n * sizeof(T)); }
  template <class U>
  void construct(U*) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const TableAllocator&) const { return true; }
};
template <class T>
using Table = std::vector<T, TableAllocator<T>>;

// Bytes the tables of `order` (0 to kMaxOrder) take: 480 * 4^order.
std::uint64_t table_bytes(int order);

// Memory this process can still be given: the least of MemAvailable, the room left under the
// memory limits of its cgroups and under RLIMIT_AS. nullopt when none of them can be read.
std::optional<std::uint64_t> available_memory();

// ---- Count tables --------------------------------------------------------------------------

struct PendingCounts;  // counts not yet in the tables; only the counting code sees inside
struct PendingCountsDeleter {
  void operator()(PendingCounts* pending) const;
};

// The model under training, for order m. Table names read strand (d direct, c complementary),
// kind (c coding, n non-coding), table (i initial, t transition), content (c counts,
// p probabilities). Initial tables have n_initials = 4^m entries, one per context word; transition
// tables n_transitions = 4^(m+1), entry index(w) * 4 + index(x) for context w followed by x, with
// T=0 C=1 A=2 G=3. A coding family holds frames 0, 1 and 2 back to back: frame f starts at
// entry f * n. Moves, never copies; set up with init_counts().
struct CountTables {
  int order = 0;
  std::int64_t n_initials = 0;
  std::int64_t n_transitions = 0;
  Table<std::int64_t> dcic, ccic, dnic, cnic;  // initial counts
  Table<std::int64_t> dctc, cctc, dntc, cntc;  // transition counts, seeded with 1
  Table<float> dcip, ccip, dnip, cnip;         // initial probabilities
  Table<float> dctp, cctp, dntp, cntp;         // transition probabilities
  // Windows counted but not yet added to the transition counts; null once released.
  std::unique_ptr<PendingCounts, PendingCountsDeleter> pending;
};

// Sets the sizes for `order` (0 to kMaxOrder), allocates all tables zero-filled and sets every
// transition count to 1, so that no transition is ever estimated as impossible. Returns false,
// with `tables` unchanged, when the memory cannot be had.
[[nodiscard]] bool init_counts(CountTables& tables, int order);

// ---- Screening -----------------------------------------------------------------------------

// What becomes of a training record. The tests run in this order; the first that fails decides.
enum class Verdict : std::uint8_t {
  kAccepted,
  kNullSequence,  // no sequence at all
  kInternalStop,  // coding only: TAG or TAA in frame before the last codon
  kTooShort,      // coding: fewer than order + 7 letters; non-coding: fewer than order + 1
  kBadLength,     // coding only: not a whole number of codons
};

// The verdict on a coding or non-coding sequence for training at `order`; an empty sequence is
// a null one.
Verdict screen_coding(std::string_view sequence, int order);
Verdict screen_noncoding(std::string_view sequence, int order);
inline Verdict screen_coding(const FastaRecord& record, int order) {
  return screen_coding(record.sequence.view(), order);
}
inline Verdict screen_noncoding(const FastaRecord& record, int order) {
  return screen_noncoding(record.sequence.view(), order);
}

// Whether counting an accepted coding or non-coding sequence at `order` adds any window: order + 1
// letters in a row, each A, C, G, T or U, inside the part of the sequence that is counted.
bool coding_has_window(std::string_view sequence, int order);
bool noncoding_has_window(std::string_view sequence, int order);

// ---- Counting ------------------------------------------------------------------------------

// Adds a coding sequence of `length` letters at s to the transition counts of both strands, each
// window to the table of the frame of its start (positions count from 0 at the first letter of
// the strand; the complementary strand is the reverse complement). Only the nucleotides between
// the first and the last codon of a strand take part; a sequence of order + 6 nucleotides or
// fewer adds nothing. `order` must be the tables' order. The sequence is left holding its reverse
// complement. Counts show in the tables after calculate_probabilities().
void count_coding(CountTables& tables, char* s, std::size_t length, int order);
// The same for a record, whose sequence must be present.
void count_coding(CountTables& tables, FastaRecord& record, int order);

// Adds every window of a non-coding sequence to the transition counts of both strands; otherwise
// as count_coding().
void count_noncoding(CountTables& tables, char* s, std::size_t length, int order);
void count_noncoding(CountTables& tables, FastaRecord& record, int order);

// ---- Estimation ----------------------------------------------------------------------------

// Brings the transition counts up to date, then derives the initial counts from them and every
// initial and transition probability, each frame, strand and kind on its own, each quotient in
// double precision stored as a float. Calling it again gives the same tables. The pending counts
// are released: records counted afterwards go straight into the tables.
void calculate_probabilities(CountTables& tables);

// ---- The training pass ---------------------------------------------------------------------

// Which file a pass reads: coding records (three frames, the stop-codon screen) or non-coding.
enum class PassKind : std::uint8_t { kCoding, kNoncoding };

// What one pass took in.
struct PassResult {
  std::int64_t records = 0;  // every record met
  std::int64_t ignored = 0;  // turned away by the screening
  // Letters that take part in the counts: a coding sequence without its first and last codon,
  // a non-coding sequence whole.
  std::int64_t length = 0;
  bool windows = false;  // some window of order + 1 nucleotide letters was counted
  // Whether the pass gave the model anything: letters, and a window among them.
  bool counted() const { return length > 0 && windows; }
};

// Where a pass gets its records: fills `record` (its storage reused) and returns true, or
// returns false after the last one.
using RecordSource = std::function<bool(FastaRecord& record)>;
// What the pass says of each record the screening turns away.
using VerdictSink = std::function<void(const FastaRecord& record, Verdict verdict)>;

// One pass of the trainer over the records of one file: screens each record for `kind` at
// `order`, tells `rejected` of each one turned away, and counts each accepted one into `tables`
// (which must be of `order`), leaving its sequence reverse-complemented. `rejected` may be
// empty.
PassResult train_pass(const RecordSource& next, PassKind kind, CountTables& tables, int order,
                      const VerdictSink& rejected);

// ---- Training in memory --------------------------------------------------------------------

// What a training run took. A length counts the letters that took part: a coding sequence
// without its first and last codon, a non-coding sequence whole.
struct TrainSummary {
  std::int64_t coding_accepted = 0, coding_rejected = 0;
  std::int64_t noncoding_accepted = 0, noncoding_rejected = 0;
  std::int64_t coding_length = 0, noncoding_length = 0;
};

// Trains `tables` afresh at `order` on sequences held in memory: screens each one as the trainer
// screens records, counts the accepted ones (the caller's texts are not changed) and estimates
// the probabilities. Returns nullopt, with `tables` unchanged, when the memory cannot be had. A
// run without coding or non-coding length still estimates; the caller decides whether the model
// is of any use.
[[nodiscard]] std::optional<TrainSummary> train_from_memory(
    CountTables& tables, int order, std::span<const std::string_view> coding,
    std::span<const std::string_view> noncoding);

// ---- The matrix file -----------------------------------------------------------------------

// The creator text of every file written: program, version and a notice.
inline constexpr char kCreator[] =
    "seqtally " SEQTALLY_VERSION_TEXT "; Markov-chain gene-model trainer.";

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

// The prompts that get_user_fields() shows.
struct AskFor {
  bool name = true, author = true, copyright = true, note = true;
};
// The same for the texts in `ask` only; the others keep their value from `given` (whose date is
// replaced). Without any prompt, `in` is not read and nothing is written to `out`.
HeaderTexts get_user_fields(HeaderTexts given, const AskFor& ask, std::FILE* in, std::FILE* out,
                            std::time_t now);

// One answer line from `in`, as a prompt takes it: only its first kAnswerCut bytes count (fewer
// when the cut would split a UTF-8 character), the line ends around the text are dropped and the
// rest of a line longer than kAnswerBuffer - 1 bytes is read and discarded. nullopt for an
// empty answer or the end of input.
std::optional<std::string> read_answer(std::FILE* in);
// Notes from `in`, as the notes prompt takes them: lines up to one whose text is "." or the end
// of input, each kept line its text (carriage returns at its start included) and a line feed; no
// further line once the notes hold more than kNotesFull characters. nullopt when empty.
std::optional<std::string> read_notes(std::FILE* in);
// The same for a text given in advance, taken as if it had been typed, with a line end after
// it when it has none: a file made with these texts equals one made with them typed.
std::optional<std::string> answer_from_text(std::string_view typed);
std::optional<std::string> notes_from_text(std::string_view typed);

// Writes the complete matrix file of estimated `tables` to `file` from its current position, in
// one forward pass; any stream will do (open_memstream gives the bytes in memory). Returns false,
// with errno telling why, when a write fails or a table is too large for the encoding (EFBIG);
// the stream is left open and is not flushed.
[[nodiscard]] bool write_matrix(std::FILE* file, const CountTables& tables,
                                const HeaderTexts& texts);

enum class SaveStatus {
  kSaved,
  kWriteFailed,  // a write, the flush, the close or the final rename failed
};
struct SaveResult {
  SaveStatus status = SaveStatus::kSaved;
  int error = 0;  // errno of the failure
};

// Writes the matrix file to `file` (standard output, say) with large buffered writes and
// flushes it; the stream stays open. The stream must not have been used before.
[[nodiscard]] SaveResult save_to_stream(std::FILE* file, const CountTables& tables,
                                        const HeaderTexts& texts);

}  // namespace seqtally
