// load_matrix and free_matrix: recognise the encoding, walk the chunks, check what the walk
// gave, then floor and scale the tables.
#include <sys/types.h>

#include <cstring>
#include <new>
#include <optional>

#include "alloc_internal.h"
#include "codon_internal.h"
#include "loader_internal.h"

namespace matrixfile {
namespace internal {

std::int64_t FileCursor::position() const { return ftello(file); }

std::int64_t FileCursor::remaining() const {
  std::int64_t at = position();
  return at < 0 || at >= size ? 0 : size - at;
}

bool FileCursor::skip(std::int64_t bytes) const {
  if (bytes > remaining()) return false;
  return fseeko(file, static_cast<off_t>(bytes), SEEK_CUR) == 0;
}

std::size_t FileCursor::read(void* into, std::size_t bytes) const {
  return bytes == 0 ? 0 : std::fread(into, 1, bytes, file);
}

TableTarget WalkState::target(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::kDcip:
      return {model.dcip, dcip_n, dcip_d, 3};
    case ChunkKind::kCcip:
      return {model.ccip, ccip_n, ccip_d, 3};
    case ChunkKind::kDctm:
      return {model.dctp, dctp_n, dctp_d, 3};
    case ChunkKind::kCctm:
      return {model.cctp, cctp_n, cctp_d, 3};
    case ChunkKind::kDnip:
      return {&model.dnip, &dnip_n, &dnip_d, 1};
    case ChunkKind::kCnip:
      return {&model.cnip, &cnip_n, &cnip_d, 1};
    case ChunkKind::kDntm:
      return {&model.dntp, &dntp_n, &dntp_d, 1};
    default:
      return {&model.cntp, &cntp_n, &cntp_d, 1};
  }
}

Text* text_field(MatrixModel& model, ChunkKind kind) {
  switch (kind) {
    case ChunkKind::kName:
      return &model.name;
    case ChunkKind::kAuthor:
      return &model.author;
    case ChunkKind::kNote:
      return &model.note;
    default:
      return &model.copyright;
  }
}

}  // namespace internal

namespace {

using internal::ChunkHeader;
using internal::ChunkKind;
using internal::ChunkStep;
using internal::FileCursor;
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

enum class WalkResult : std::uint8_t { kDone, kOutOfMemory };

// Walks the chunks from the current position. `xdrs` is null for the big-endian encoding.
WalkResult walk_chunks(const FileCursor& cursor, XDR* xdrs, WalkState& state) {
  if (std::feof(cursor.file)) return WalkResult::kDone;
  const std::int64_t end = cursor.size - 1;  // a single trailing byte is never a chunk
  for (;;) {
    std::int64_t at = cursor.position();
    if (at < 0 || at >= end) break;
    ChunkHeader header;
    bool have_header = xdrs != nullptr ? internal::xdr_read_header(xdrs, header)
                                       : internal::iff_read_header(cursor, header);
    if (!have_header) break;
    ChunkKind kind = internal::chunk_kind(header.id);
    ChunkStep step = ChunkStep::kPassOver;
    if (kind != ChunkKind::kEnd) {
      step = xdrs != nullptr ? internal::xdr_read_chunk(cursor, xdrs, kind, header, state)
                             : internal::iff_read_chunk(cursor, kind, header, state);
    }
    if (step == ChunkStep::kOutOfMemory) return WalkResult::kOutOfMemory;
    if (step == ChunkStep::kStop) break;
    if (step == ChunkStep::kPassOver && !cursor.skip(header.length + (header.length & 1))) break;
    if (std::feof(cursor.file) || std::ferror(cursor.file)) break;
  }
  return WalkResult::kDone;
}

// Frame 0 of every coding table, every non-coding table and both codon tables; the other
// frames always come with frame 0.
bool complete(const MatrixModel& m) {
  return m.dcip[0] && m.ccip[0] && m.dnip && m.cnip && m.dctp[0] && m.cctp[0] && m.dntp && m.cntp &&
         m.codon_letters && m.codon_flags;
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
  static constexpr struct {
    ChunkKind kind;
    const char* tag;
    bool transition;
  } kTables[] = {
      {ChunkKind::kDcip, "DCIP", false}, {ChunkKind::kCcip, "CCIP", false},
      {ChunkKind::kDnip, "DNIP", false}, {ChunkKind::kCnip, "CNIP", false},
      {ChunkKind::kDctm, "DCTM", true},  {ChunkKind::kCctm, "CCTM", true},
      {ChunkKind::kDntm, "DNTM", true},  {ChunkKind::kCntm, "CNTM", true},
  };
  for (const auto& t : kTables) {
    internal::TableTarget target = state.target(t.kind);
    long long needed = t.transition ? m.n_transitions() : m.n_initials();
    for (int f = 0; f < target.frames; ++f) {
      long long held = target.entries[f];
      if (held >= needed) continue;
      FitResult fit = complete_cut_table(target, f, needed);
      if (fit == FitResult::kFits) continue;
      if (fit == FitResult::kOutOfMemory) return fit;
      if (target.frames == 1) {
        std::fprintf(
            stderr,
            "ERROR: '%s' has order %d, but its %s table holds %lld of the %lld values it needs.\n",
            path, m.order, t.tag, held, needed);
      } else {
        std::fprintf(
            stderr,
            "ERROR: '%s' has order %d, but frame %d of its %s table holds %lld of the %lld values it needs.\n",
            path, m.order, f, t.tag, held, needed);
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

// Floors every entry, then divides it by its value under equal nucleotide frequencies.
void prepare(MatrixModel& m, float floor) {
  const std::int64_t nt = m.n_transitions();
  const std::int64_t ni = m.n_initials();
  for (Table* t :
       {&m.dctp[0], &m.dctp[1], &m.dctp[2], &m.cctp[0], &m.cctp[1], &m.cctp[2], &m.dntp, &m.cntp}) {
    floor_and_scale(t->get(), nt, floor, 4.0f);
  }
  const auto initial_scale = static_cast<float>(ni);  // 4^m, exact up to m = 15
  for (Table* t :
       {&m.dcip[0], &m.dcip[1], &m.dcip[2], &m.ccip[0], &m.ccip[1], &m.ccip[2], &m.dnip, &m.cnip}) {
    floor_and_scale(t->get(), ni, floor, initial_scale);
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

}  // namespace

MatrixModel* load_matrix(const char* path, float floor) {
  MatrixPtr model = new_model(path);
  if (!model) return nullptr;
  {
    FilePtr file(std::fopen(path, "rb"));
    if (!file) return nullptr;
    std::setvbuf(file.get(), nullptr, _IOFBF, kFileBufferBytes);
    FileCursor cursor{file.get(), 0};
    if (fseeko(file.get(), 0, SEEK_END) == 0)
      cursor.size = std::max<std::int64_t>(0, ftello(file.get()));
    fseeko(file.get(), 0, SEEK_SET);

    char magic[4] = {};
    char type[internal::kXdrTagMaxChars + 1] = {};
    std::optional<XdrStream> xdr;  // declared after `file`, so destroyed before it
    if (cursor.read(magic, 4) == 4 && same_start(magic, internal::kFormMagic)) {
      internal::iff_read_form_type(cursor, type);
    } else {
      fseeko(file.get(), 0, SEEK_SET);
      xdr.emplace(file.get(), XDR_DECODE);
      char lead[internal::kXdrLeadMaxChars + 1] = {};
      internal::xdr_read_lead(xdr->get(), lead);
      if (!same_start(lead, internal::kXdrMagic)) {
        std::fprintf(stderr, "ERROR: '%s' is not a valid IFF file.\n", path);
        return nullptr;
      }
      internal::xdr_read_form(xdr->get(), type);
    }
    if (!same_start(type, internal::kFormType)) {
      std::fprintf(stderr, "ERROR: '%s' is not a transition matrix file.\n", path);
      return nullptr;
    }
    WalkState state{*model};
    if (walk_chunks(cursor, xdr ? xdr->get() : nullptr, state) == WalkResult::kOutOfMemory) {
      return nullptr;
    }
    if (!complete(*model)) return nullptr;
    if (model->order < 0 || model->order > kMaxOrder) {
      std::fprintf(stderr, "ERROR: '%s' has order %d; only orders 0 to %d can be loaded.\n", path,
                   model->order, kMaxOrder);
      return nullptr;
    }
    model->mask = (std::int64_t{1} << (2 * model->order)) - 1;
    if (long_enough(path, state) != FitResult::kFits) return nullptr;
  }  // the decoder ends and the file closes here, before the tables are prepared
  prepare(*model, floor);
  if (model->name) std::fprintf(stderr, "Matrix:\n\t%s\n", model->name.get());
  if (model->author) std::fprintf(stderr, "Created by:\n\t%s\n", model->author.get());
  if (model->note) std::fprintf(stderr, "---\n%s\n\n", model->note.get());
  return model.release();
}

void free_matrix(MatrixModel* model) {
  if (model == nullptr) return;
  model->~MatrixModel();
  std::free(model);
}

}  // namespace matrixfile
