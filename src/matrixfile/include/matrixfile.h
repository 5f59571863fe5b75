// The matrix library: loads transition-matrix files of either encoding into a MatrixModel,
// holds the codon tables, and finds matrix files along a directory list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

namespace matrixfile {

// Releases a block taken from the C allocator; every owned block of this library is one.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

// A NUL-terminated text owned by its holder; null stands for "absent", "" for "empty".
using Text = std::unique_ptr<char[], FreeDeleter>;
// One probability table of single-precision floats.
using Table = std::unique_ptr<float[], FreeDeleter>;
// One 64-byte codon table, indexed by codon (16*x + 4*y + z with T=0 C=1 A=2 G=3).
using CodonTable = std::unique_ptr<std::uint8_t[], FreeDeleter>;

inline constexpr int kCodonCount = 64;
inline constexpr int kMaxOrder = 15;  // the largest Markov order a loaded model may have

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

/// Loads one matrix file, in either encoding, floors and scales its tables. Returns null when
/// the file cannot be opened, is not a matrix file, lacks a table, ends inside a table, has an
/// XDR array too large to decode, an order outside 0..kMaxOrder or a table too short for its
/// order, or memory runs out. A file that cannot seek (a pipe, a terminal) is read into memory
/// first and refused when it holds more than the largest loadable file. Every refusal of a file
/// that opened is reported by one "ERROR: '<path>' ..." line on the error target of
/// set_message_targets() (standard error unless set); a table array that cannot be decoded from
/// a "CCTM" or "DNTM" chunk is reported there too. On success the matrix's name, author and
/// note are written there. The caller owns the model and releases it with free_matrix().
[[nodiscard]] MatrixModel* load_matrix(const char* path, float floor);

/// Loads a matrix file from the `size` bytes at `bytes` exactly as load_matrix() loads a file
/// holding them: same model, same refusals, same messages, `path` standing for the file's name
/// in the model and in every message. The bytes are only read, and not kept. Returns null
/// where load_matrix() would, and when `bytes` is null while `size` is not 0. The caller owns
/// the model and releases it with free_matrix().
[[nodiscard]] MatrixModel* load_matrix_from_memory(const void* bytes, std::size_t size,
                                                   const char* path, float floor);

/// Releases a model and everything it owns. Null is accepted and ignored.
void free_matrix(MatrixModel* model);

struct MatrixDeleter {
  void operator()(MatrixModel* m) const noexcept { free_matrix(m); }
};
using MatrixPtr = std::unique_ptr<MatrixModel, MatrixDeleter>;  // what callers hold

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
/// runs out. `pathlist` may be null: then only `filename` itself is tried.
[[nodiscard]] Text find_matrix_file(const char* filename, const char* pathlist);

}  // namespace matrixfile
