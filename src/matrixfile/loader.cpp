// load_matrix, load_matrix_from_memory and free_matrix: recognise the encoding, walk the chunks,
// check what the walk gave, then floor and scale the tables.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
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
// frames always come with frame 0. Says which is missing, and why when the walk knows.
bool complete(const char* path, const WalkState& state) {
  const MatrixModel& m = state.model;
  for (const TableChunk& chunk : internal::kTableChunks) {
    if (internal::tables_of(chunk, m)[0]) continue;
    const std::uint32_t values = state.too_large[internal::table_index(chunk)];
    if (values == 0) {
      report(ReportStream::kErr, "ERROR: '%s' lacks its %s table.\n", path, chunk.tag);
    } else if (m.order > internal::kMaxXdrOrder) {
      report(
          ReportStream::kErr,
          "ERROR: '%s' cannot be loaded: order %d is beyond the loadable orders 0 to %d (its %s table has %u values, more than the %u an XDR array may hold).\n",
          path, m.order, internal::kMaxXdrOrder, chunk.tag, values, internal::kXdrMaxFloats);
    } else {
      report(ReportStream::kErr,
             "ERROR: '%s' has a %s table of %u values, more than the %u an XDR array may hold.\n",
             path, chunk.tag, values, internal::kXdrMaxFloats);
    }
    return false;
  }
  if (!m.codon_letters || !m.codon_flags) {
    report(ReportStream::kErr, "ERROR: '%s' has a codon table that cannot be decoded.\n", path);
    return false;
  }
  return true;
}

// A table shorter than the order needs would be read past its end by every user of the model.
bool long_enough(const char* path, WalkState& state) {
  const MatrixModel& m = state.model;
  for (const TableChunk& chunk : internal::kTableChunks) {
    internal::TableTarget target = state.target(chunk);
    long long needed = chunk.section == Section::kTransition ? m.n_transitions() : m.n_initials();
    for (int f = 0; f < target.frames; ++f) {
      long long held = target.entries[f];
      if (held >= needed) continue;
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
      return false;
    }
  }
  return true;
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
      model->encoding = Encoding::kBigEndian;
      codec = &iff.emplace(cursor);
      iff->read_form_type(type);
    } else {
      fseeko(file, 0, SEEK_SET);
      model->encoding = Encoding::kXdr;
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
    // A table cut short would show invented values where the copy lost the file's.
    if (state.cut != nullptr) {
      report(ReportStream::kErr, "ERROR: '%s' ends inside its %s table: the file is cut short.\n",
             path, state.cut->tag);
      return nullptr;
    }
    if (!complete(path, state)) return nullptr;
    if (model->order < 0 || model->order > kMaxOrder) {
      report(ReportStream::kErr, "ERROR: '%s' has order %d; only orders 0 to %d can be loaded.\n",
             path, model->order, kMaxOrder);
      return nullptr;
    }
    model->mask = (std::int64_t{1} << (2 * model->order)) - 1;
    if (!long_enough(path, state)) return nullptr;
  }  // the decoder ends here, before the tables are prepared
  prepare(*model, floor);
  if (model->name) report(ReportStream::kErr, "Matrix:\n\t%s\n", model->name.get());
  if (model->author) report(ReportStream::kErr, "Created by:\n\t%s\n", model->author.get());
  if (model->note) report(ReportStream::kErr, "---\n%s\n\n", model->note.get());
  return model.release();
}

// Reads a stream that cannot seek (a pipe, a terminal) into memory, then loads the bytes as a
// file holding them. One block of the largest loadable size, plus the byte that tells a larger
// stream: the system gives its pages only as they are written.
MatrixModel* load_stream(std::FILE* file, const char* path, float floor) {
  const auto capacity = static_cast<std::size_t>(internal::kMaxStreamBytes) + 1;
  std::unique_ptr<char, FreeDeleter> bytes(
      static_cast<char*>(internal::allocate_zeroed(capacity, 1)));
  if (!bytes) return nullptr;
  std::size_t size = 0;
  while (size < capacity) {
    std::size_t got = std::fread(bytes.get() + size, 1, capacity - size, file);
    size += got;
    if (got == 0) break;
  }
  if (std::ferror(file)) {
    report(ReportStream::kErr, "ERROR: '%s' could not be read: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  if (size == capacity) {
    report(
        ReportStream::kErr,
        "ERROR: '%s' holds more than %lld bytes, the size of the largest matrix file that loads from a stream (order %d in the XDR encoding).\n",
        path, static_cast<long long>(internal::kMaxStreamBytes), internal::kMaxXdrOrder);
    return nullptr;
  }
  return load_matrix_from_memory(bytes.get(), size, path, floor);
}

}  // namespace

MatrixModel* load_matrix(const char* path, float floor) {
  FilePtr file(std::fopen(path, "rb"));
  if (!file) return nullptr;
  if (lseek(fileno(file.get()), 0, SEEK_CUR) < 0) return load_stream(file.get(), path, floor);
  MatrixPtr model = new_model(path);
  if (!model) return nullptr;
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
