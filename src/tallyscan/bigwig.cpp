// The bigWig writer: blocks compressed as the intervals come, then the file front to back.
#include "bigwig.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace tallyscan {
namespace {

constexpr std::uint32_t kBigWigMagic = 0x888FFC26;
constexpr std::uint16_t kVersion = 4;
constexpr std::uint32_t kChromTreeMagic = 0x78CA8C91;
constexpr std::uint32_t kIndexMagic = 0x2468ACE0;
constexpr std::uint8_t kFixedStepSection = 3;
constexpr std::uint64_t kHeaderBytes = 64;
constexpr std::uint64_t kZoomHeaderBytes = 24;
constexpr std::uint64_t kSummaryBytes = 40;
constexpr std::uint64_t kChromTreeHeaderBytes = 32;
constexpr std::uint64_t kIndexHeaderBytes = 48;
constexpr std::uint64_t kNodeHeaderBytes = 4;
constexpr std::uint64_t kZoomRecordBytes = 32;
constexpr std::uint64_t kIndexLeafBytes = 32;
constexpr std::uint64_t kIndexBranchBytes = 24;

// Values of a data block and records of a zoom block. A reader inflates a whole block to reach
// one value of it: 4 KiB of values keep that cheap while blocks stay large enough to compress.
constexpr std::uint32_t kItemsPerBlock = 1024;
// Children of a node of either tree.
constexpr std::uint64_t kFanout = 256;
// Zoom levels: the first with about ten intervals a record, each next four times coarser, at
// most ten of them (what readers expect at most); finish() keeps those that at least halve the
// records below them.
constexpr std::uint64_t kFirstZoomSteps = 10;
constexpr std::uint64_t kZoomFactor = 4;
constexpr std::size_t kMaxZoomLevels = 10;

// Little-endian, whatever the machine: readers tell the byte order by the magic number, and
// this one is the common one.
void put_u8(std::string& out, std::uint8_t v) { out += static_cast<char>(v); }
void put_u16(std::string& out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
}
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
}
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
}
void put_float(std::string& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_u32(out, bits);
}
void put_double(std::string& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_u64(out, bits);
}

void put_summary(std::string& out, const BigWigSummary& s) {
  put_u64(out, s.bases);
  put_double(out, s.min);
  put_double(out, s.max);
  put_double(out, s.sum);
  put_double(out, s.squares);
}

// The nodes of each level of a tree over `items` leaf entries, up to `fanout` of them a node:
// level 0 the leaves, the last level the root alone. A tree without entries is one empty leaf.
std::vector<std::uint64_t> tree_levels(std::uint64_t items, std::uint64_t fanout) {
  std::vector<std::uint64_t> nodes;
  std::uint64_t n = items;
  do {
    n = std::max<std::uint64_t>(1, (n + fanout - 1) / fanout);
    nodes.push_back(n);
  } while (n > 1);
  return nodes;
}

// Where each level of a tree starts when the tree's nodes follow `at` from the root down, every
// node but the last of its level full. `entry_bytes(level)` is the size of an entry there.
template <typename EntryBytes>
std::vector<std::uint64_t> level_offsets(const std::vector<std::uint64_t>& nodes,
                                         std::uint64_t items, std::uint64_t at,
                                         EntryBytes entry_bytes) {
  std::vector<std::uint64_t> offsets(nodes.size());
  for (std::size_t l = nodes.size(); l-- > 0;) {
    offsets[l] = at;
    const std::uint64_t entries = l == 0 ? items : nodes[l - 1];
    at += kNodeHeaderBytes * nodes[l] + entries * entry_bytes(l);
  }
  return offsets;
}

// Walks the nodes of a tree from the root down, level by level, calling `node(level, entries)`
// at the start of each node and `entry(level, child)` for each of its entries, `child` the
// index of the entry's node at level - 1 (of the leaf entry at level 0).
template <typename Node, typename Entry>
void walk_tree(const std::vector<std::uint64_t>& nodes, std::uint64_t items, std::uint64_t fanout,
               Node node, Entry entry) {
  for (std::size_t l = nodes.size(); l-- > 0;) {
    const std::uint64_t entries = l == 0 ? items : nodes[l - 1];
    for (std::uint64_t j = 0; j < nodes[l]; ++j) {
      const std::uint64_t first = j * fanout;
      const std::uint64_t count = std::min(fanout, entries - std::min(entries, first));
      node(l, count);
      for (std::uint64_t i = 0; i < count; ++i) entry(l, first + i);
    }
  }
}

// The chromosome tree: a B+ tree of the names in byte order, each with its index and length.
std::string chrom_tree(std::span<const std::string> names, std::span<const std::uint32_t> lengths,
                       std::uint64_t at) {
  std::vector<std::uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  std::size_t key_bytes = 1;
  for (const std::string& n : names) key_bytes = std::max(key_bytes, n.size());
  const std::uint64_t items = names.size();
  const std::uint64_t fanout = std::clamp<std::uint64_t>(items, 1, kFanout);
  const std::uint64_t entry_bytes = key_bytes + 8;
  std::string out;
  put_u32(out, kChromTreeMagic);
  put_u32(out, static_cast<std::uint32_t>(fanout));
  put_u32(out, static_cast<std::uint32_t>(key_bytes));
  put_u32(out, 8);  // bytes of a leaf's value: index and length
  put_u64(out, items);
  put_u64(out, 0);
  const std::vector<std::uint64_t> nodes = tree_levels(items, fanout);
  const std::vector<std::uint64_t> level_at = level_offsets(
      nodes, items, at + kChromTreeHeaderBytes, [&](std::size_t) { return entry_bytes; });
  // The leaf entries under the node `child` of level `l` start at child fanout^l.
  std::vector<std::uint64_t> span(nodes.size(), 1);
  for (std::size_t l = 1; l < nodes.size(); ++l) span[l] = span[l - 1] * fanout;
  const auto put_key = [&](std::uint32_t sequence) {
    out += names[sequence];
    out.append(key_bytes - names[sequence].size(), '\0');
  };
  walk_tree(
      nodes, items, fanout,
      [&](std::size_t l, std::uint64_t count) {
        put_u8(out, l == 0);
        put_u8(out, 0);
        put_u16(out, static_cast<std::uint16_t>(count));
      },
      [&](std::size_t l, std::uint64_t child) {
        if (l == 0) {
          put_key(order[child]);
          put_u32(out, order[child]);
          put_u32(out, lengths[order[child]]);
        } else {
          put_key(order[child * span[l]]);
          put_u64(out, level_at[l - 1] + child * (kNodeHeaderBytes + fanout * entry_bytes));
        }
      });
  return out;
}

// The index of `blocks` (R tree), each block at offsets[i] in the file, the blocks ending at
// `blocks_end` and the index placed at `at`.
std::string block_index(std::span<const BigWigWriter::Block> blocks,
                        std::span<const std::uint64_t> offsets, std::uint64_t blocks_end,
                        std::uint64_t at, std::uint32_t items_per_block) {
  const std::uint64_t items = blocks.size();
  std::string out;
  put_u32(out, kIndexMagic);
  put_u32(out, static_cast<std::uint32_t>(kFanout));
  put_u64(out, items);
  const BigWigWriter::Block none{};
  const BigWigWriter::Block& first = items > 0 ? blocks.front() : none;
  const BigWigWriter::Block& last = items > 0 ? blocks.back() : none;
  put_u32(out, first.first_sequence);
  put_u32(out, first.start);
  put_u32(out, last.last_sequence);
  put_u32(out, last.end);
  put_u64(out, blocks_end);
  put_u32(out, items_per_block);
  put_u32(out, 0);
  const std::vector<std::uint64_t> nodes = tree_levels(items, kFanout);
  const auto entry_bytes = [](std::size_t l) {
    return l == 0 ? kIndexLeafBytes : kIndexBranchBytes;
  };
  const std::vector<std::uint64_t> level_at =
      level_offsets(nodes, items, at + kIndexHeaderBytes, entry_bytes);
  std::vector<std::uint64_t> span(nodes.size(), 1);
  for (std::size_t l = 1; l < nodes.size(); ++l) span[l] = span[l - 1] * kFanout;
  walk_tree(
      nodes, items, kFanout,
      [&](std::size_t l, std::uint64_t count) {
        put_u8(out, l == 0);
        put_u8(out, 0);
        put_u16(out, static_cast<std::uint16_t>(count));
      },
      [&](std::size_t l, std::uint64_t child) {
        // Blocks come in the order of their bases and do not overlap, so a node's blocks span
        // from the start of its first to the end of its last.
        const std::uint64_t lo = child * span[l];
        const std::uint64_t hi = std::min(items, lo + span[l]);
        put_u32(out, blocks[lo].first_sequence);
        put_u32(out, blocks[lo].start);
        put_u32(out, blocks[hi - 1].last_sequence);
        put_u32(out, blocks[hi - 1].end);
        if (l == 0) {
          put_u64(out, offsets[child]);
          put_u64(out, blocks[child].bytes);
        } else {
          put_u64(out, level_at[l - 1] + child * (kNodeHeaderBytes + kFanout * entry_bytes(l - 1)));
        }
      });
  return out;
}

// Offsets of `blocks` laid one after the other from `at`; returns the end.
std::uint64_t lay_out(std::span<const BigWigWriter::Block> blocks, std::uint64_t at,
                      std::vector<std::uint64_t>& offsets) {
  offsets.clear();
  for (const BigWigWriter::Block& b : blocks) {
    offsets.push_back(at);
    at += b.bytes;
  }
  return at;
}

bool write_all(std::FILE* out, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// Copies `blocks` from the file `fd` to `out`, in order.
bool copy_blocks(int fd, std::span<const BigWigWriter::Block> blocks, std::FILE* out,
                 std::string& buffer) {
  for (const BigWigWriter::Block& b : blocks) {
    buffer.resize(b.bytes);
    std::size_t done = 0;
    while (done < b.bytes) {
      const ssize_t n =
          pread(fd, buffer.data() + done, b.bytes - done, static_cast<off_t>(b.offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    if (!write_all(out, buffer)) return false;
  }
  return true;
}

}  // namespace

std::FILE* unnamed_temporary_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/.tallyscan.XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  unlink(pattern.c_str());
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    const int e = errno;
    close(fd);
    errno = e;
  }
  return file;
}

void BigWigSummary::add(const BigWigSummary& other) {
  if (other.bases == 0) return;
  if (bases == 0) {
    *this = other;
    return;
  }
  bases += other.bases;
  min = std::min(min, other.min);
  max = std::max(max, other.max);
  sum += other.sum;
  squares += other.squares;
}

BigWigWriter::BigWigWriter(std::uint32_t step) : step_(step) {
  std::uint64_t reduction = kFirstZoomSteps * std::max<std::uint64_t>(step, 1);
  for (std::size_t l = 0; l < kMaxZoomLevels && reduction <= UINT32_MAX; ++l) {
    zooms_.emplace_back();
    zooms_.back().reduction = reduction;
    reduction *= kZoomFactor;
  }
  run_values_.reserve(kItemsPerBlock);
}

BigWigWriter::~BigWigWriter() {
  if (zlib_ready_) deflateEnd(&zlib_);
  if (blocks_ != nullptr) std::fclose(blocks_);
}

bool BigWigWriter::open(std::string& why) {
  blocks_ = unnamed_temporary_file();
  if (blocks_ == nullptr) {
    why = std::string("could not make a temporary file for a bigWig file: ") + std::strerror(errno);
    return false;
  }
  // Floats hardly compress: the default level saves 0.2 % of a file for half again the time.
  if (deflateInit(&zlib_, Z_BEST_SPEED) != Z_OK) {
    why = "could not start zlib for a bigWig file";
    return false;
  }
  zlib_ready_ = true;
  return true;
}

void BigWigWriter::put_block(const std::string& raw, Block bounds, std::vector<Block>& blocks) {
  if (failed_) return;
  largest_block_ = std::max(largest_block_, static_cast<std::uint32_t>(raw.size()));
  compressed_.resize(deflateBound(&zlib_, static_cast<uLong>(raw.size())));
  deflateReset(&zlib_);
  zlib_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zlib_.avail_in = static_cast<uInt>(raw.size());
  zlib_.next_out = reinterpret_cast<Bytef*>(compressed_.data());
  zlib_.avail_out = static_cast<uInt>(compressed_.size());
  if (deflate(&zlib_, Z_FINISH) != Z_STREAM_END) {
    failed_ = true;
    return;
  }
  const std::size_t bytes = zlib_.total_out;
  if (std::fwrite(compressed_.data(), 1, bytes, blocks_) != bytes) {
    failed_ = true;
    error_ = errno;
    return;
  }
  bounds.offset = written_;
  bounds.bytes = static_cast<std::uint32_t>(bytes);
  written_ += bytes;
  blocks.push_back(bounds);
}

void BigWigWriter::add(std::uint32_t sequence, std::uint32_t start, std::uint32_t end,
                       float value) {
  assert(end > start);
  const std::uint32_t span = end - start;
  if (!run_values_.empty() &&
      (sequence != run_sequence_ || span != run_span_ || start != run_last_ + step_ ||
       run_values_.size() == kItemsPerBlock)) {
    end_run();
  }
  if (run_values_.empty()) {
    run_sequence_ = sequence;
    run_start_ = start;
    run_span_ = span;
  }
  run_last_ = start;
  run_values_.push_back(value);
  ++values_;

  const double v = value;
  const BigWigSummary all{span, v, v, v * span, v * v * span};
  total_.add(all);
  if (zooms_.empty()) return;
  // An interval may straddle bins of the finest level; each gets the bases that fall in it.
  const std::uint64_t r = zooms_[0].reduction;
  for (std::uint64_t bin = start / r; bin * r < end; ++bin) {
    const auto lo = static_cast<std::uint32_t>(std::max<std::uint64_t>(start, bin * r));
    const auto hi = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, (bin + 1) * r));
    const double bases = hi - lo;
    zoom_merge(0, sequence, bin, lo, hi, {hi - lo, v, v, v * bases, v * v * bases});
  }
}

void BigWigWriter::end_run() {
  if (run_values_.empty()) return;
  raw_.clear();
  const auto count = static_cast<std::uint32_t>(run_values_.size());
  const std::uint32_t end = run_last_ + run_span_;
  put_u32(raw_, run_sequence_);
  put_u32(raw_, run_start_);
  put_u32(raw_, end);
  put_u32(raw_, step_);
  put_u32(raw_, run_span_);
  put_u8(raw_, kFixedStepSection);
  put_u8(raw_, 0);
  put_u16(raw_, static_cast<std::uint16_t>(count));
  for (float v : run_values_) put_float(raw_, v);
  put_block(raw_, {run_sequence_, run_start_, run_sequence_, end, 0, 0}, data_blocks_);
  run_values_.clear();
}

// Each bin of a level is four bins of the level below, so a level's records are made of the
// finished records below it, summed in double precision: no level rounds the sums of another.
void BigWigWriter::zoom_merge(std::size_t level, std::uint32_t sequence, std::uint64_t bin,
                              std::uint32_t start, std::uint32_t end,
                              const BigWigSummary& summary) {
  ZoomLevel& z = zooms_[level];
  if (z.filling && (z.sequence != sequence || z.bin != bin)) zoom_close(level);
  if (!z.filling) {
    z.filling = true;
    z.sequence = sequence;
    z.bin = bin;
    z.start = start;
    z.summary = summary;
  } else {
    z.summary.add(summary);
  }
  z.end = end;
}

void BigWigWriter::zoom_close(std::size_t level) {
  ZoomLevel& z = zooms_[level];
  z.filling = false;
  if (z.pending.empty()) {
    z.pending_bounds.first_sequence = z.sequence;
    z.pending_bounds.start = z.start;
  }
  z.pending_bounds.last_sequence = z.sequence;
  z.pending_bounds.end = z.end;
  put_u32(z.pending, z.sequence);
  put_u32(z.pending, z.start);
  put_u32(z.pending, z.end);
  put_u32(z.pending, static_cast<std::uint32_t>(z.summary.bases));
  put_float(z.pending, static_cast<float>(z.summary.min));
  put_float(z.pending, static_cast<float>(z.summary.max));
  put_float(z.pending, static_cast<float>(z.summary.sum));
  put_float(z.pending, static_cast<float>(z.summary.squares));
  ++z.records;
  if (z.pending.size() == kItemsPerBlock * kZoomRecordBytes) zoom_end_block(z);
  if (level + 1 < zooms_.size()) {
    zoom_merge(level + 1, z.sequence, z.bin / kZoomFactor, z.start, z.end, z.summary);
  }
}

void BigWigWriter::zoom_end_block(ZoomLevel& z) {
  if (z.pending.empty()) return;
  put_block(z.pending, z.pending_bounds, z.blocks);
  z.pending.clear();
}

bool BigWigWriter::finish(std::span<const std::string> names,
                          std::span<const std::uint32_t> lengths, std::FILE* out,
                          const std::string& out_name, std::string& why) {
  assert(names.size() == lengths.size());
  end_run();
  for (std::size_t l = 0; l < zooms_.size(); ++l) {
    if (zooms_[l].filling) zoom_close(l);
    zoom_end_block(zooms_[l]);
  }
  errno = 0;
  if (!failed_ && std::fflush(blocks_) != 0) {
    failed_ = true;
    error_ = errno;
  }
  if (failed_) {
    why = std::string("could not write the temporary file of a bigWig file") +
          (error_ != 0 ? std::string(": ") + std::strerror(error_) : std::string());
    return false;
  }

  // A zoom level earns its place when it holds at most half the records of the finer one below
  // it (or the values, below the first): past the longest sequence every level would repeat
  // the one before.
  std::vector<const ZoomLevel*> kept;
  std::uint64_t below = values_;
  for (const ZoomLevel& z : zooms_) {
    if (z.records * 2 > below) continue;
    kept.push_back(&z);
    below = z.records;
  }

  // Where everything goes.
  const std::uint64_t summary_at = kHeaderBytes + kZoomHeaderBytes * kept.size();
  const std::uint64_t tree_at = summary_at + kSummaryBytes;
  const std::string tree = chrom_tree(names, lengths, tree_at);
  const std::uint64_t data_at = tree_at + tree.size();
  std::vector<std::uint64_t> offsets;
  const std::uint64_t data_end = lay_out(data_blocks_, data_at + 8, offsets);
  const std::string data_index =
      block_index(data_blocks_, offsets, data_end, data_end, kItemsPerBlock);
  std::uint64_t at = data_end + data_index.size();
  struct Placed {
    std::uint64_t data_at, index_at;
    std::string index;
  };
  std::vector<Placed> zooms;
  for (const ZoomLevel* z : kept) {
    Placed p;
    p.data_at = at;
    const std::uint64_t end = lay_out(z->blocks, at + 4, offsets);
    p.index_at = end;
    p.index = block_index(z->blocks, offsets, end, end, kItemsPerBlock);
    at = end + p.index.size();
    zooms.push_back(std::move(p));
  }

  std::string head;
  put_u32(head, kBigWigMagic);
  put_u16(head, kVersion);
  put_u16(head, static_cast<std::uint16_t>(kept.size()));
  put_u64(head, tree_at);
  put_u64(head, data_at);
  put_u64(head, data_end);  // the data's index follows the data
  put_u16(head, 0);         // fields: none in a bigWig
  put_u16(head, 0);
  put_u64(head, 0);  // no autoSql
  put_u64(head, summary_at);
  put_u32(head, largest_block_);
  put_u64(head, 0);  // no extension
  assert(head.size() == kHeaderBytes);
  for (std::size_t l = 0; l < kept.size(); ++l) {
    put_u32(head, static_cast<std::uint32_t>(kept[l]->reduction));
    put_u32(head, 0);
    put_u64(head, zooms[l].data_at);
    put_u64(head, zooms[l].index_at);
  }
  put_summary(head, total_);
  head += tree;
  put_u64(head, data_blocks_.size());

  const int fd = fileno(blocks_);
  std::string buffer;
  bool ok = write_all(out, head) && copy_blocks(fd, data_blocks_, out, buffer) &&
            write_all(out, data_index);
  for (std::size_t l = 0; ok && l < kept.size(); ++l) {
    std::string count;
    put_u32(count, static_cast<std::uint32_t>(kept[l]->records));
    ok = write_all(out, count) && copy_blocks(fd, kept[l]->blocks, out, buffer) &&
         write_all(out, zooms[l].index);
  }
  // The magic number again at the end: readers take a file without it as cut short.
  std::string trailer;
  put_u32(trailer, kBigWigMagic);
  if (!ok || !write_all(out, trailer)) {
    why = "could not write \"" + out_name + "\"" +
          (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
  }
  return true;
}

}  // namespace tallyscan
