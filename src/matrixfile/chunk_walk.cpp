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
  return {chunk.member(model), entries[row], &too_large[row], chunk.frames};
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
      ChunkStep step = codec.read_tables(header, chunk, state.target(chunk));
      if (step == ChunkStep::kStop) state.cut = &chunk;
      return step;
    }
    case ChunkKind::kOrder: {
      ChunkStep step = codec.read_order(m.order);
      if (step == ChunkStep::kRead) state.order_read = true;
      return step;
    }
    case ChunkKind::kGroup:
      return ChunkStep::kRead;  // its payload is walked as if it stood at the top level
    case ChunkKind::kCodonTable:
      return codec.read_codon_table(header, m);
    case ChunkKind::kEnd:
      break;
  }
  return ChunkStep::kPassOver;
}

// The creator text and the date are only shown, never needed to load: they are read where the
// payload starts, and the walk then goes on from where passing over the chunk leads, so that
// they change nothing about what else is read.
ChunkStep read_shown_text(const FileCursor& cursor, ChunkCodec& codec, const ChunkHeader& header,
                          Text& field) {
  const std::int64_t payload = cursor.position();
  if (payload < 0) return ChunkStep::kStop;
  ChunkStep step = codec.read_text(header, field);
  if (step == ChunkStep::kOutOfMemory) return step;
  if (fseeko(cursor.file, static_cast<off_t>(payload), SEEK_SET) != 0) return ChunkStep::kStop;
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
    ChunkStep step;
    if (header.id == ID_DATE) {
      step = read_shown_text(cursor, codec, header, state.model.date);
    } else if (header.id == ID_FVER) {
      step = read_shown_text(cursor, codec, header, state.model.creator);
    } else {
      step = read_chunk(codec, chunk_kind(header.id), header, state);
    }
    if (step == ChunkStep::kOutOfMemory) return false;
    if (step == ChunkStep::kStop) break;
    if (step == ChunkStep::kPassOver && !cursor.skip(header.length + (header.length & 1))) break;
    if (std::feof(cursor.file) || std::ferror(cursor.file)) break;
  }
  return true;
}

}  // namespace matrixfile::internal
