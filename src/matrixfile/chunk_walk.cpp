// The chunk walk both encodings share: each recognised chunk goes to the codec's reader of its
// kind, and what the codec says decides where the walk goes on.
#include <sys/types.h>

#include "loader_internal.h"

namespace matrixfile::internal {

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

TableTarget WalkState::target(const TableChunk& chunk) {
  const std::size_t row = table_index(chunk);
  return {chunk.member(model), entries[row], declared[row], chunk.frames};
}

namespace {

ChunkStep read_chunk(ChunkCodec& codec, ChunkKind kind, const ChunkHeader& header,
                     WalkState& state) {
  MatrixModel& m = state.model;
  switch (kind) {
    case ChunkKind::kName:
      return codec.read_text(header, m.name);
    case ChunkKind::kAuthor:
      return codec.read_text(header, m.author);
    case ChunkKind::kNote:
      return codec.read_text(header, m.note);
    case ChunkKind::kCopyright:
      return codec.read_text(header, m.copyright);
    case ChunkKind::kDcip:
    case ChunkKind::kCcip:
    case ChunkKind::kDnip:
    case ChunkKind::kCnip:
    case ChunkKind::kDctm:
    case ChunkKind::kCctm:
    case ChunkKind::kDntm:
    case ChunkKind::kCntm: {
      const TableChunk& chunk = *table_chunk(kind);
      return codec.read_tables(header, chunk, state.target(chunk));
    }
    case ChunkKind::kOrder:
      return codec.read_order(m.order);
    case ChunkKind::kGroup:
      return ChunkStep::kRead;  // its payload is walked as if it stood at the top level
    case ChunkKind::kCodonTable:
      return codec.read_codon_table(header, m);
    case ChunkKind::kEnd:
      break;
  }
  return ChunkStep::kPassOver;
}

}  // namespace

bool walk_chunks(const FileCursor& cursor, ChunkCodec& codec, WalkState& state) {
  if (std::feof(cursor.file)) return true;
  const std::int64_t end = cursor.size - 1;  // a single trailing byte is never a chunk
  for (;;) {
    std::int64_t at = cursor.position();
    if (at < 0 || at >= end) break;
    ChunkHeader header;
    if (!codec.read_header(header)) break;
    ChunkStep step = read_chunk(codec, chunk_kind(header.id), header, state);
    if (step == ChunkStep::kOutOfMemory) return false;
    if (step == ChunkStep::kStop) break;
    if (step == ChunkStep::kPassOver && !cursor.skip(header.length + (header.length & 1))) break;
    if (std::feof(cursor.file) || std::ferror(cursor.file)) break;
  }
  return true;
}

}  // namespace matrixfile::internal
