// load_matrix and its kin: recognise the encoding, walk the chunks, check what the walk gave,
// then floor and scale the tables. The try_load_* calls return the outcome; the others report it.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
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
using internal::WalkState;

// One load under way: the file's name, whether its notices are written as they come, and the
// outcome so far.
struct Load {
  const char* path;
  bool announce;
  LoadResult result{};

  // Records a refusal and its reason, the text of its "ERROR: " line. Returns false, so that a
  // check can end with it.
  [[gnu::format(printf, 3, 4)]] bool refuse(LoadStatus status, const char* format, ...);
};

bool Load::refuse(LoadStatus status, const char* format, ...) {
  result.status = status;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    try {
      result.reason.resize(static_cast<std::size_t>(length));
      std::vsnprintf(result.reason.data(), result.reason.size() + 1, format, again);
    } catch (const std::bad_alloc&) {
      result.reason.clear();  // the status still tells why
    }
  }
  va_end(again);
  return false;
}

// Reading whole blocks of table data a few kilobytes at a time would cost a system call for
// every few hundred floats; a larger stdio buffer serves the decoder and the seeks alike.
constexpr std::size_t kFileBufferBytes = 1 << 16;

// Frame 0 of every coding table, every non-coding table and both codon tables; the other
// frames always come with frame 0. Says which is missing, and why when the walk knows.
bool complete(Load& load, const WalkState& state) {
  const MatrixModel& m = state.model;
  for (const TableChunk& chunk : kTableChunks) {
    if (tables_of(chunk, m)[0]) continue;
    const std::uint32_t values = state.too_large[table_index(chunk)];
    if (values == 0) {
      return load.refuse(LoadStatus::kTableMissing, "'%s' lacks its %s table.", load.path,
                         chunk.tag);
    }
    if (m.order > kMaxXdrOrder) {
      return load.refuse(
          LoadStatus::kOrderTooHigh,
          "'%s' cannot be loaded: order %d is beyond the loadable orders 0 to %d (its %s table has %u values, more than the %u an XDR array may hold).",
          load.path, m.order, kMaxXdrOrder, chunk.tag, values, kXdrMaxFloats);
    }
    return load.refuse(LoadStatus::kArrayTooLarge,
                       "'%s' has a %s table of %u values, more than the %u an XDR array may hold.",
                       load.path, chunk.tag, values, kXdrMaxFloats);
  }
  if (!m.codon_letters || !m.codon_flags) {
    return load.refuse(LoadStatus::kBadCodonTable, "'%s' has a codon table that cannot be decoded.",
                       load.path);
  }
  return true;
}

// A table shorter than the order needs would be read past its end by every user of the model.
bool long_enough(Load& load, WalkState& state) {
  const MatrixModel& m = state.model;
  for (const TableChunk& chunk : kTableChunks) {
    internal::TableTarget target = state.target(chunk);
    long long needed = chunk.section == Section::kTransition ? m.n_transitions() : m.n_initials();
    for (int f = 0; f < target.frames; ++f) {
      long long held = target.entries[f];
      if (held >= needed) continue;
      if (target.frames == 1) {
        return load.refuse(
            LoadStatus::kTableTooShort,
            "'%s' has order %d, but its %s table holds %lld of the %lld values it needs.",
            load.path, m.order, chunk.tag, held, needed);
      }
      return load.refuse(
          LoadStatus::kTableTooShort,
          "'%s' has order %d, but frame %d of its %s table holds %lld of the %lld values it needs.",
          load.path, m.order, f, chunk.tag, held, needed);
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
  for (const TableChunk& chunk : kTableChunks) {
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
  std::memcpy(model->codon_letters.get(), internal::kDefaultCodonLetters.data(), kCodonCount);
  std::memcpy(model->codon_flags.get(), internal::kDefaultCodonFlags.data(), kCodonCount);
  return model;
}

bool same_start(const char* a, const char* b) {
  return std::memcmp(a, b, internal::kMagicCompared) == 0;
}

// Walks and checks the matrix file open as `file`, which can seek, from its start, into
// `model`. False, with the refusal recorded, when the file does not load.
bool read_tables(std::FILE* file, MatrixModel& model, Load& load) {
  FileCursor cursor{file, 0};
  if (fseeko(file, 0, SEEK_END) == 0) cursor.size = std::max<std::int64_t>(0, ftello(file));
  fseeko(file, 0, SEEK_SET);

  char magic[4] = {};
  char type[internal::kXdrTagMaxChars + 1] = {};
  std::optional<internal::XdrStream> xdr;  // destroyed before the caller closes the file
  std::optional<internal::IffCodec> iff;
  std::optional<internal::XdrCodec> xdr_codec;
  internal::ChunkCodec* codec = nullptr;
  if (cursor.read(magic, 4) == 4 && same_start(magic, kFormMagic)) {
    model.encoding = Encoding::kBigEndian;
    codec = &iff.emplace(cursor);
    iff->read_form_type(type);
  } else {
    fseeko(file, 0, SEEK_SET);
    model.encoding = Encoding::kXdr;
    xdr.emplace(file, XDR_DECODE);
    codec = &xdr_codec.emplace(cursor, xdr->get(), load.announce);
    char lead[internal::kXdrLeadMaxChars + 1] = {};
    xdr_codec->read_lead(lead);
    if (!same_start(lead, kXdrMagic)) {
      return load.refuse(LoadStatus::kNotMatrixFile, "'%s' is not a valid IFF file.", load.path);
    }
    xdr_codec->read_form(type);
  }
  if (!same_start(type, kFormType)) {
    return load.refuse(LoadStatus::kNotMatrixFile, "'%s' is not a transition matrix file.",
                       load.path);
  }
  WalkState state{model};
  const bool walked = internal::walk_chunks(cursor, *codec, state);
  if (state.order_read) load.result.order = model.order;
  if (!walked) {
    load.result.status = LoadStatus::kNoMemory;
    return false;
  }
  // A table cut short would show invented values where the copy lost the file's.
  if (state.cut != nullptr) {
    return load.refuse(LoadStatus::kCutShort,
                       "'%s' ends inside its %s table: the file is cut short.", load.path,
                       state.cut->tag);
  }
  if (!complete(load, state)) return false;
  if (model.order < 0 || model.order > kMaxOrder) {
    return load.refuse(LoadStatus::kBadOrder,
                       "'%s' has order %d; only orders 0 to %d can be loaded.", load.path,
                       model.order, kMaxOrder);
  }
  model.mask = (std::int64_t{1} << (2 * model.order)) - 1;
  return long_enough(load, state);
}

// Loads the matrix file open as `file`, which can seek, from its start. The caller closes the
// file.
void load_seekable(std::FILE* file, Load& load, float floor) {
  MatrixPtr model = new_model(load.path);
  if (!model) {
    load.result.status = LoadStatus::kNoMemory;
    return;
  }
  if (!read_tables(file, *model, load)) return;  // the decoder has ended here
  prepare(*model, floor);
  load.result.status = LoadStatus::kOk;
  load.result.order = model->order;
  load.result.model = std::move(model);
}

void load_memory(const void* bytes, std::size_t size, Load& load, float floor) {
  if (bytes == nullptr && size > 0) {
    load.result.status = LoadStatus::kCannotOpen;
    load.result.error = EINVAL;
    return;
  }
  // Given no buffer, fmemopen would allocate one of its own; an empty image reads from this.
  static char no_bytes[1];
  // Opened for reading only, the stream never writes through the pointer.
  FilePtr file(fmemopen(size == 0 ? no_bytes : const_cast<void*>(bytes), size, "rb"));
  if (!file) {
    load.result.status = LoadStatus::kNoMemory;
    return;
  }
  load_seekable(file.get(), load, floor);
}

// Reads a stream that cannot seek (a pipe, a terminal) into memory, then loads the bytes as a
// file holding them. One block of the largest loadable size, plus the byte that tells a larger
// stream: the system gives its pages only as they are written.
void load_unseekable(std::FILE* file, Load& load, float floor) {
  const auto capacity = static_cast<std::size_t>(internal::kMaxStreamBytes) + 1;
  std::unique_ptr<char, FreeDeleter> bytes(
      static_cast<char*>(internal::allocate_zeroed(capacity, 1)));
  if (!bytes) {
    load.result.status = LoadStatus::kNoMemory;
    return;
  }
  std::size_t size = 0;
  while (size < capacity) {
    std::size_t got = std::fread(bytes.get() + size, 1, capacity - size, file);
    size += got;
    if (got == 0) break;
  }
  if (std::ferror(file)) {
    load.result.error = errno;
    load.refuse(LoadStatus::kReadError, "'%s' could not be read: %s", load.path,
                std::strerror(load.result.error));
    return;
  }
  if (size == capacity) {
    load.refuse(
        LoadStatus::kStreamTooLarge,
        "'%s' holds more than %lld bytes, the size of the largest matrix file that loads from a stream (order %d in the XDR encoding).",
        load.path, static_cast<long long>(internal::kMaxStreamBytes), kMaxXdrOrder);
    return;
  }
  load_memory(bytes.get(), size, load, floor);
}

void load_stream(std::FILE* file, Load& load, float floor) {
  if (lseek(fileno(file), 0, SEEK_CUR) < 0) {
    load_unseekable(file, load, floor);
  } else {
    load_seekable(file, load, floor);
  }
}

void load_path(const char* path, Load& load, float floor) {
  FilePtr file = internal::open_for_reading(path);
  if (!file) {
    load.result.status = LoadStatus::kCannotOpen;
    load.result.error = errno;
    return;
  }
  load_stream(file.get(), load, floor);
}

// What the printing calls write once a load is over: the refusal, or the texts of the model.
MatrixModel* announce(Load& load) {
  if (MatrixModel* m = load.result.model.get()) {
    if (m->name) report(ReportStream::kErr, "Matrix:\n\t%s\n", m->name.get());
    if (m->author) report(ReportStream::kErr, "Created by:\n\t%s\n", m->author.get());
    if (m->note) report(ReportStream::kErr, "---\n%s\n\n", m->note.get());
  } else if (!load.result.reason.empty()) {
    report(ReportStream::kErr, "ERROR: %s\n", load.result.reason.c_str());
  }
  return load.result.model.release();
}

}  // namespace

namespace internal {

FilePtr open_for_reading(const char* path) {
  FilePtr file(std::fopen(path, "rb"));
  if (file) std::setvbuf(file.get(), nullptr, _IOFBF, kFileBufferBytes);
  return file;
}

}  // namespace internal

LoadResult try_load_matrix(const char* path, float floor) {
  Load load{path, false};
  load_path(path, load, floor);
  return std::move(load.result);
}

LoadResult try_load_matrix_from_stream(std::FILE* file, const char* path, float floor) {
  Load load{path, false};
  load_stream(file, load, floor);
  return std::move(load.result);
}

LoadResult try_load_matrix_from_memory(const void* bytes, std::size_t size, const char* path,
                                       float floor) {
  Load load{path, false};
  load_memory(bytes, size, load, floor);
  return std::move(load.result);
}

MatrixModel* load_matrix(const char* path, float floor) {
  Load load{path, true};
  load_path(path, load, floor);
  return announce(load);
}

MatrixModel* load_matrix_from_stream(std::FILE* file, const char* path, float floor) {
  Load load{path, true};
  load_stream(file, load, floor);
  return announce(load);
}

MatrixModel* load_matrix_from_memory(const void* bytes, std::size_t size, const char* path,
                                     float floor) {
  Load load{path, true};
  load_memory(bytes, size, load, floor);
  return announce(load);
}

void free_matrix(MatrixModel* model) {
  if (model == nullptr) return;
  model->~MatrixModel();
  std::free(model);
}

}  // namespace matrixfile
