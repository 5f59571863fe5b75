// load_matrix, load_matrix_from_memory and free_matrix: recognise the encoding, walk the chunks,
// check what the walk gave, then floor and scale the tables.
#include <sys/types.h>

#include <cstring>
#include <new>
#include <optional>

#include "alloc_internal.h"
#include "codon_internal.h"
#include "loader_internal.h"
#include "report_internal.h"

namespace matrixfile {
namespace {

using internal::FileCursor;
using internal::report;
using internal::ReportStream;
using internal::Section;
using internal::TableChunk;
using internal::WalkState;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Guard for an XDR held by value; never owns the FILE.
class XdrStream {
 public:
  XdrStream(std::FILE* f, xdr_op op) { xdrstdio_create(&xdrs_, f, op); }
  ~XdrStream() { xdr_destroy(&xdrs_); }  // the macro is a bare `if`: keep it alone
  XdrStream(const XdrStream&) = delete;
  XdrStream& operator=(const XdrStream&) = delete;
  XDR* get() { return &xdrs_; }

 private:
  XDR xdrs_;
};

// Reading whole blocks of table data a few kilobytes at a time would cost a system call for
// every few hundred floats; a larger stdio buffer serves the decoder and the seeks alike.
constexpr std::size_t kFileBufferBytes = 1 << 16;

// Frame 0 of every coding table, every non-coding table and both codon tables; the other
// frames always come with frame 0.
bool complete(const MatrixModel& m) {
  for (const TableChunk& chunk : internal::kTableChunks) {
    if (!internal::tables_of(chunk, m)[0]) return false;
  }
  return m.codon_letters && m.codon_flags;
}

// A table whose chunk the end of the file cut short keeps zeros in its missing entries, which
// the floor then raises; it is completed up to this many entries (the largest table of order 8,
// the highest order an XDR file can have), so that a small file cannot claim much more memory.
constexpr std::int64_t kMaxZeroFilledEntries = std::int64_t{1} << 18;

enum class FitResult : std::uint8_t { kFits, kTooShort, kOutOfMemory };

// Completes a table cut short by the end of the file with zeros, when its chunk declared
// enough entries for the order and the completion stays small.
FitResult complete_cut_table(internal::TableTarget target, int f, std::int64_t needed) {
  if (target.declared[f] < needed || needed > kMaxZeroFilledEntries) return FitResult::kTooShort;
  Table table = internal::new_table(static_cast<std::size_t>(needed));
  if (!table) return FitResult::kOutOfMemory;
  std::memcpy(table.get(), target.tables[f].get(),
              static_cast<std::size_t>(target.entries[f]) * sizeof(float));
  target.tables[f] = std::move(table);
  target.entries[f] = needed;
  return FitResult::kFits;
}

// A table shorter than the order needs would be read past its end by every user of the model.
FitResult long_enough(const char* path, WalkState& state) {
  const MatrixModel& m = state.model;
  for (const TableChunk& chunk : internal::kTableChunks) {
    internal::TableTarget target = state.target(chunk);
    long long needed = chunk.section == Section::kTransition ? m.n_transitions() : m.n_initials();
    for (int f = 0; f < target.frames; ++f) {
      long long held = target.entries[f];
      if (held >= needed) continue;
      FitResult fit = complete_cut_table(target, f, needed);
      if (fit == FitResult::kFits) continue;
      if (fit == FitResult::kOutOfMemory) return fit;
      if (target.frames == 1) {
        report(
            ReportStream::kErr,
            "ERROR: '%s' has order %d, but its %s table holds %lld of the %lld values it needs.\n",
            path, m.order, chunk.tag, held, needed);
      } else {
        report(
            ReportStream::kErr,
            "ERROR: '%s' has order %d, but frame %d of its %s table holds %lld of the %lld values it needs.\n",
            path, m.order, f, chunk.tag, held, needed);
      }
      return FitResult::kTooShort;
    }
  }
  return FitResult::kFits;
}

void floor_and_scale(float* table, std::int64_t entries, float floor, float scale) {
  for (std::int64_t i = 0; i < entries; ++i) {
    if (table[i] < floor) table[i] = floor;  // a NaN compares false and stays
  }
  for (std::int64_t i = 0; i < entries; ++i) table[i] *= scale;
}

// Floors every entry, then divides it by its value under equal nucleotide frequencies: 1/4 for
// a transition, 4^-order for an initial word.
void prepare(MatrixModel& m, float floor) {
  const auto initial_scale = static_cast<float>(m.n_initials());  // 4^m, exact up to m = 15
  for (const TableChunk& chunk : internal::kTableChunks) {
    const bool transition = chunk.section == Section::kTransition;
    const std::int64_t entries = transition ? m.n_transitions() : m.n_initials();
    Table* tables = chunk.member(m);
    for (int f = 0; f < chunk.frames; ++f) {
      floor_and_scale(tables[f].get(), entries, floor, transition ? 4.0f : initial_scale);
    }
  }
}

MatrixPtr new_model(const char* path) {
  void* raw = internal::allocate_zeroed(1, sizeof(MatrixModel));
  if (raw == nullptr) return nullptr;
  MatrixPtr model(new (raw) MatrixModel{});
  model->path = internal::copy_text(path);
  model->codon_letters = internal::new_codon_table();
  model->codon_flags = internal::new_codon_table();
  if (!model->path || !model->codon_letters || !model->codon_flags) return nullptr;
  std::memcpy(model->codon_letters.get(), internal::kDefaultCodonLetters, kCodonCount);
  std::memcpy(model->codon_flags.get(), internal::kDefaultCodonFlags.data(), kCodonCount);
  return model;
}

bool same_start(const char* a, const char* b) {
  return std::memcmp(a, b, internal::kMagicCompared) == 0;
}

// Loads the matrix file open as `file`, at its start; `path` names it in the model and in
// messages. The caller closes the file.
MatrixModel* load_open_file(std::FILE* file, MatrixPtr model, const char* path, float floor) {
  {
    FileCursor cursor{file, 0};
    if (fseeko(file, 0, SEEK_END) == 0) cursor.size = std::max<std::int64_t>(0, ftello(file));
    fseeko(file, 0, SEEK_SET);

    char magic[4] = {};
    char type[internal::kXdrTagMaxChars + 1] = {};
    std::optional<XdrStream> xdr;  // destroyed before the caller closes the file
    std::optional<internal::IffCodec> iff;
    std::optional<internal::XdrCodec> xdr_codec;
    internal::ChunkCodec* codec = nullptr;
    if (cursor.read(magic, 4) == 4 && same_start(magic, internal::kFormMagic)) {
      codec = &iff.emplace(cursor);
      iff->read_form_type(type);
    } else {
      fseeko(file, 0, SEEK_SET);
      xdr.emplace(file, XDR_DECODE);
      codec = &xdr_codec.emplace(cursor, xdr->get());
      char lead[internal::kXdrLeadMaxChars + 1] = {};
      xdr_codec->read_lead(lead);
      if (!same_start(lead, internal::kXdrMagic)) {
        report(ReportStream::kErr, "ERROR: '%s' is not a valid IFF file.\n", path);
        return nullptr;
      }
      xdr_codec->read_form(type);
    }
    if (!same_start(type, internal::kFormType)) {
      report(ReportStream::kErr, "ERROR: '%s' is not a transition matrix file.\n", path);
      return nullptr;
    }
    WalkState state{*model};
    if (!internal::walk_chunks(cursor, *codec, state)) return nullptr;
    if (!complete(*model)) return nullptr;
    if (model->order < 0 || model->order > kMaxOrder) {
      report(ReportStream::kErr, "ERROR: '%s' has order %d; only orders 0 to %d can be loaded.\n",
             path, model->order, kMaxOrder);
      return nullptr;
    }
    model->mask = (std::int64_t{1} << (2 * model->order)) - 1;
    if (long_enough(path, state) != FitResult::kFits) return nullptr;
  }  // the decoder ends here, before the tables are prepared
  prepare(*model, floor);
  if (model->name) report(ReportStream::kErr, "Matrix:\n\t%s\n", model->name.get());
  if (model->author) report(ReportStream::kErr, "Created by:\n\t%s\n", model->author.get());
  if (model->note) report(ReportStream::kErr, "---\n%s\n\n", model->note.get());
  return model.release();
}

}  // namespace

MatrixModel* load_matrix(const char* path, float floor) {
  MatrixPtr model = new_model(path);
  if (!model) return nullptr;
  FilePtr file(std::fopen(path, "rb"));
  if (!file) return nullptr;
  std::setvbuf(file.get(), nullptr, _IOFBF, kFileBufferBytes);
  return load_open_file(file.get(), std::move(model), path, floor);
}

MatrixModel* load_matrix_from_memory(const void* bytes, std::size_t size, const char* path,
                                     float floor) {
  if (bytes == nullptr && size > 0) return nullptr;
  MatrixPtr model = new_model(path);
  if (!model) return nullptr;
  // Given no buffer, fmemopen would allocate one of its own; an empty image reads from this.
  static char no_bytes[1];
  // Opened for reading only, the stream never writes through the pointer.
  FilePtr file(fmemopen(size == 0 ? no_bytes : const_cast<void*>(bytes), size, "rb"));
  if (!file) return nullptr;
  return load_open_file(file.get(), std::move(model), path, floor);
}

void free_matrix(MatrixModel* model) {
  if (model == nullptr) return;
  model->~MatrixModel();
  std::free(model);
}

}  // namespace matrixfile
