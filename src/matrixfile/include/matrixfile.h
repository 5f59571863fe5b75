// The matrix library: loads transition-matrix files of either encoding into a MatrixModel,
// writes them in the XDR encoding, holds the codon tables, and finds matrix files along a
// directory list. The bytes of the format are named in matrixfile_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace matrixfile {

// Releases a block taken from the C allocator; every owned block of this library is one.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

// Closes a stream this library opened and handed over.
struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A NUL-terminated text owned by its holder; null stands for "absent", "" for "empty".
using Text = std::unique_ptr<char[], FreeDeleter>;
// One probability table of single-precision floats.
using Table = std::unique_ptr<float[], FreeDeleter>;
// One 64-byte codon table, indexed by codon (16*x + 4*y + z with T=0 C=1 A=2 G=3).
using CodonTable = std::unique_ptr<std::uint8_t[], FreeDeleter>;

inline constexpr int kCodonCount = 64;
inline constexpr int kMaxOrder = 15;  // the largest Markov order a loaded model may have
// The floor every program loads with: no probability is taken as less than this, so that every
// log ratio is finite (at most 20 bits).
inline constexpr float kProbabilityFloor = 1e-6f;

// Codon flag bits: the low half concerns the direct strand, the high half the reverse
// complement of the codon (the codon as seen from the complementary strand).
inline constexpr std::uint8_t kFlagStart = 1;
inline constexpr std::uint8_t kFlagRareStart = 2;
inline constexpr std::uint8_t kFlagStop = 4;
inline constexpr std::uint8_t kFlagComplementStart = 16;
inline constexpr std::uint8_t kFlagComplementRareStart = 32;
inline constexpr std::uint8_t kFlagComplementStop = 64;

// The two encodings of a matrix file: the XDR encoding the trainer writes, and the older
// big-endian chunked one.
enum class Encoding : std::uint8_t { kXdr, kBigEndian };

// One loaded matrix file. After a successful load_matrix() every table below is present and
// holds at least n_initials() (initial tables) or n_transitions() (transition tables) entries,
// each already prepared: a transition entry is 4 * max(p, floor), an initial entry
// 4^order * max(p, floor), p being the probability stored in the file. Entries are indexed by
// oligonucleotide index; a transition entry by index(context) * 4 + index(next nucleotide).
struct MatrixModel {
  Text path;       // copy of the path given to load_matrix()
  Text name;       // from "NAME"; null when the file has none
  Text author;     // from "AUTH"; null when the file has none
  Text note;       // from "ANNO", lines separated by line feeds; null when the file has none
  Text copyright;  // from "(C) " or "(c) "; null when the file has none
  Text date;       // from "DATE", the creation date as the trainer wrote it; null when absent
  Text creator;    // from "FVER", the program and version that wrote the file; null when absent
  Encoding encoding = Encoding::kXdr;
  std::int32_t order = 0;    // Markov order, 0 to kMaxOrder; 0 when the file has no "ORDM"
  std::int64_t mask = 0;     // 4^order - 1: the largest index of an initial table
  Table dcip[3];             // direct strand, coding, initial; frames 0, 1, 2
  Table dctp[3];             // direct strand, coding, transition; frames 0, 1, 2
  Table ccip[3];             // complementary strand, coding, initial
  Table cctp[3];             // complementary strand, coding, transition
  Table dnip;                // direct strand, non-coding, initial
  Table dntp;                // direct strand, non-coding, transition
  Table cnip;                // complementary strand, non-coding, initial
  Table cntp;                // complementary strand, non-coding, transition
  CodonTable codon_letters;  // amino-acid letter of each codon, '*' for stop; no NUL
  CodonTable codon_flags;    // kFlag* bits of each codon

  std::int64_t n_initials() const { return mask + 1; }           // 4^order
  std::int64_t n_transitions() const { return (mask + 1) * 4; }  // 4^(order + 1)
};

/// The two streams the library writes its messages to: `out` for what a program shows on its
/// standard output, `err` for refusals and the texts of a loaded model. A null member discards
/// the messages meant for it.
struct MessageTargets {
  std::FILE* out;
  std::FILE* err;
};

/// Sends every later message of the library to `targets` and returns the targets it replaces,
/// so that the caller can restore them. The targets are {stdout, stderr} until first set.
/// The streams are borrowed: each must stay open while it is a target. The targets are shared
/// by the whole process and not synchronised: set them while no other thread uses the library.
MessageTargets set_message_targets(MessageTargets targets);

/// Releases a model and everything it owns. Null is accepted and ignored.
void free_matrix(MatrixModel* model);

struct MatrixDeleter {
  void operator()(MatrixModel* m) const noexcept { free_matrix(m); }
};
using MatrixPtr = std::unique_ptr<MatrixModel, MatrixDeleter>;  // what callers hold

/// Why a load gave no model. Each refusal of a file that opened has one "ERROR:" line of
/// load_matrix(), given in LoadResult::reason.
enum class LoadStatus : std::uint8_t {
  kOk,
  kCannotOpen,      // the file could not be opened, or no bytes were given; no message
  kReadError,       // a stream that cannot seek failed while it was read into memory
  kStreamTooLarge,  // such a stream holds more than the largest file that can load from it
  kNotMatrixFile,   // neither encoding's leading bytes, or a form that is no transition matrix
  kCutShort,        // the file ends inside a table
  kTableMissing,    // one of the eight tables never came
  kOrderTooHigh,    // an XDR table too large to decode because the order is above kMaxXdrOrder
  kArrayTooLarge,   // an XDR table too large to decode in a file of a loadable order
  kBadCodonTable,   // a codon table chunk that cannot be decoded
  kBadOrder,        // an order outside 0..kMaxOrder
  kTableTooShort,   // a table with fewer values than its order needs
  kNoMemory,        // memory ran out; no message
};

/// The outcome of one load.
struct LoadResult {
  LoadStatus status = LoadStatus::kCannotOpen;
  MatrixPtr model;  // the model, owned by the holder, when status is kOk; else null
  // The refusal as load_matrix() reports it, without "ERROR: " and the line feed: "'<path>' is
  // not a transition matrix file.", say. Empty for kOk, kCannotOpen and kNoMemory.
  std::string reason;
  // The Markov order, when known: always for kOk (0 for a file without "ORDM"), and for a
  // refused file once its "ORDM" chunk was read (a file refused for its order says which).
  std::optional<std::int32_t> order;
  int error = 0;  // errno of kCannotOpen and kReadError, else 0
};

/// Loads one matrix file, in either encoding, floors and scales its tables, and returns the
/// outcome without writing any message. A file that cannot seek (a pipe, a terminal) is read
/// into memory first and refused when it holds more than the largest loadable file. Refused
/// are files that cannot be opened, are not matrix files, lack a table, end inside a table, have
/// an XDR array too large to decode, an order outside 0..kMaxOrder or a table too short for
/// their order, and loads that run out of memory (see LoadStatus).
[[nodiscard]] LoadResult try_load_matrix(const char* path, float floor);

/// try_load_matrix() of the matrix file open as `file`, read from its start when it can seek
/// and else from where it stands to its end; `path` names it in the model and the reason. The
/// stream is borrowed: the caller closes it. A stream the caller has read from is accepted.
[[nodiscard]] LoadResult try_load_matrix_from_stream(std::FILE* file, const char* path,
                                                     float floor);

/// try_load_matrix() of a file holding the `size` bytes at `bytes`, which are only read and not
/// kept; `path` names it. kCannotOpen when `bytes` is null while `size` is not 0.
[[nodiscard]] LoadResult try_load_matrix_from_memory(const void* bytes, std::size_t size,
                                                     const char* path, float floor);

/// Loads one matrix file as try_load_matrix() does and reports the outcome: returns the model,
/// owned by the caller (release it with free_matrix()), or null. Every refusal of a file that
/// opened is reported by one "ERROR: <reason>" line on the error target of
/// set_message_targets() (standard error unless set); a table array that cannot be decoded from
/// a "CCTM" or "DNTM" chunk is reported there too, as it is met. On success the matrix's name,
/// author and note are written there. A file that cannot be opened gives null silently.
[[nodiscard]] MatrixModel* load_matrix(const char* path, float floor);

/// load_matrix() of the matrix file open as `file` (see try_load_matrix_from_stream()): same
/// model, same refusals, same messages. The stream is borrowed: the caller closes it.
[[nodiscard]] MatrixModel* load_matrix_from_stream(std::FILE* file, const char* path, float floor);

/// Loads a matrix file from the `size` bytes at `bytes` exactly as load_matrix() loads a file
/// holding them: same model, same refusals, same messages, `path` standing for the file's name
/// in the model and in every message. The bytes are only read, and not kept. Returns null
/// where load_matrix() would, and when `bytes` is null while `size` is not 0. The caller owns
/// the model and releases it with free_matrix().
[[nodiscard]] MatrixModel* load_matrix_from_memory(const void* bytes, std::size_t size,
                                                   const char* path, float floor);

/// The contents of a matrix file as write_matrix_xdr() takes them. Texts are NUL-terminated; a
/// null text has no chunk in the file. Tables hold probabilities as estimated (not floored or
/// scaled), indexed as in MatrixModel; a coding family holds frames 0, 1 and 2 back to back
/// (3 * 4^order initial or 3 * 4^(order + 1) transition values), a non-coding one one table.
/// Sizes are written as given, not checked against the order.
struct MatrixContents {
  std::int32_t order = 0;
  const char* creator = nullptr;    // "FVER": the program and version that writes the file
  const char* copyright = nullptr;  // "(C) "
  const char* name = nullptr;       // "NAME"
  const char* author = nullptr;     // "AUTH"
  const char* note = nullptr;       // "ANNO": lines, each ended by a line feed
  const char* date = nullptr;       // "DATE"
  std::span<const float> dcip, ccip, dnip, cnip;  // initial probabilities
  std::span<const float> dctp, cctp, dntp, cntp;  // transition probabilities
};

/// Writes `contents` as a complete matrix file in the XDR encoding to `file`, from its current
/// position, in one forward pass; any stream will do (open_memstream gives the bytes in memory).
/// The chunks come in this order: "ORDM", "FVER", "(C) ", "NAME", "AUTH", "ANNO", "DATE", then
/// the eight tables in the order of kTableChunks. Returns false, with errno telling why, when a
/// write fails or a table holds more values than an XDR array can carry (EFBIG); the stream is
/// left open and is not flushed. Writes no message.
[[nodiscard]] bool write_matrix_xdr(std::FILE* file, const MatrixContents& contents);

/// Completes a 64-byte flag table in place: for every codon c with reverse complement r, the
/// low half of c and the high half of r both end as the union of what they held, and likewise
/// the low half of r and the high half of c. Flags are only added. The meaningless bits 8 and
/// 128 pair up the same way (8 of c with 128 of r).
void complement_codon_flags(std::span<std::uint8_t, kCodonCount> flags);

/// True when both codon tables of `model` hold the built-in standard code and flags, as in a
/// file without a codon table chunk.
[[nodiscard]] bool has_default_codon_tables(const MatrixModel& model);

/// The directory list used when MATPATH is not set: the installation directory, then ".".
const char* default_path_list();

/// Builds the directory list a program searches, once at start-up: `matpath` (the value of
/// MATPATH, or null when it is not set), ":" and default_path_list(); only the default list
/// when `matpath` is null. Returns null when memory runs out (errno is then ENOMEM). The
/// caller owns the result.
[[nodiscard]] Text build_path_list(const char* matpath);

/// Resolves a matrix file name. A name not beginning with "/" is tried under every non-empty
/// entry of `pathlist` (directories separated by ":"), in order, as entry + "/" + filename
/// (no second "/" after an entry ending in one); the first candidate that opens for reading
/// wins. Failing that, or for an absolute name, `filename` itself is tried. Returns the name
/// that opened, owned by the caller, or null when none opened, `filename` is null or memory
/// runs out. `pathlist` may be null: then only `filename` itself is tried. The file that
/// opened is closed again: a reader of a FIFO is better served by open_matrix_file().
[[nodiscard]] Text find_matrix_file(const char* filename, const char* pathlist);

/// A matrix file found along a directory list, and the stream that opened it.
struct FoundMatrix {
  Text path;     // the name that opened; null when none did
  FilePtr file;  // open for reading, nothing read yet; null when none opened
};

/// Resolves `filename` along `pathlist` exactly as find_matrix_file() does (same candidates,
/// same order, same name) and keeps the stream of the candidate that opened, so that the file
/// is opened once: a FIFO's writer never sees its reader go away between a probe and the load.
/// Both members are null when find_matrix_file() would return null; then no file stays open.
[[nodiscard]] FoundMatrix open_matrix_file(const char* filename, const char* pathlist);

}  // namespace matrixfile
