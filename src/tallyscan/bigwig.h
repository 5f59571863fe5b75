// One bigWig file (UCSC's format, version 4) written from intervals handed over in order: the
// values in runs of fixed steps, zoom levels whose records summarise every base they cover, the
// indexes of both, and the summary of the whole file.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tallyscan {

// An open file without a name in TMPDIR (default /tmp), which the system removes when it is
// closed: nothing is left behind whatever ends the run. Null with errno set when none can be
// made.
std::FILE* unnamed_temporary_file();

// What a bigWig keeps of the values over some bases: `bases` counts the bases covered, and
// every base adds its value to `sum` and its square to `squares`.
struct BigWigSummary {
  std::uint64_t bases = 0;
  double min = 0, max = 0, sum = 0, squares = 0;
  void add(const BigWigSummary& other);
};

// A bigWig file under way. The data and the zoom levels are compressed into blocks (zlib) as
// the intervals come and wait in an unnamed temporary file (in TMPDIR, default /tmp); memory
// holds one index entry per block. finish() writes the file front to back, so that the output
// may be a FIFO or a device.
class BigWigWriter {
 public:
  // Intervals `step` bases apart, of one width, make a run: one value per interval in the file.
  explicit BigWigWriter(std::uint32_t step);
  ~BigWigWriter();
  BigWigWriter(const BigWigWriter&) = delete;
  BigWigWriter& operator=(const BigWigWriter&) = delete;

  // Prepares the temporary file; false with the reason in `why`.
  [[nodiscard]] bool open(std::string& why);
  // The value of [start, end) of sequence `sequence`, an index into the names finish() is
  // given. Intervals come ordered by sequence and then by start, are not empty and do not
  // overlap. Errors show in finish().
  void add(std::uint32_t sequence, std::uint32_t start, std::uint32_t end, float value);
  // Writes the whole file into `out`, named `out_name` in messages: sequence i is names[i],
  // lengths[i] bases long (the two spans are of one size, the names distinct and not empty).
  // False with the reason in `why`.
  [[nodiscard]] bool finish(std::span<const std::string> names,
                            std::span<const std::uint32_t> lengths, std::FILE* out,
                            const std::string& out_name, std::string& why);

  // A block in the temporary file, and the bases it holds: from (first sequence, start) to
  // (last sequence, end).
  struct Block {
    std::uint32_t first_sequence = 0, start = 0, last_sequence = 0, end = 0;
    std::uint64_t offset = 0;  // in the temporary file
    std::uint32_t bytes = 0;   // compressed
  };
  // A zoom level: records of `reduction` bases, each over the bases of one bin
  // [k reduction, (k + 1) reduction) of a sequence that hold values, from the first to the end
  // of the last.
  struct ZoomLevel {
    std::uint64_t reduction = 0;
    bool filling = false;  // a record is under way
    std::uint32_t sequence = 0;
    std::uint64_t bin = 0;
    std::uint32_t start = 0, end = 0;
    BigWigSummary summary;
    std::string pending;  // records of the block under way, as written
    Block pending_bounds;
    std::uint64_t records = 0;
    std::vector<Block> blocks;
  };

 private:
  void end_run();
  void zoom_merge(std::size_t level, std::uint32_t sequence, std::uint64_t bin, std::uint32_t start,
                  std::uint32_t end, const BigWigSummary& summary);
  void zoom_close(std::size_t level);
  void zoom_end_block(ZoomLevel& level);
  // Compresses `raw` into the temporary file as a block of the given bounds.
  void put_block(const std::string& raw, Block bounds, std::vector<Block>& blocks);

  std::uint32_t step_;
  std::FILE* blocks_ = nullptr;
  std::uint64_t written_ = 0;  // bytes in blocks_
  bool failed_ = false;
  int error_ = 0;  // errno of the failure, 0 for none known
  z_stream zlib_{};
  bool zlib_ready_ = false;
  std::string compressed_;
  std::uint32_t largest_block_ = 0;  // uncompressed bytes

  // The run under way: `run_values_` values from `run_start_`, `run_span_` bases each.
  std::uint32_t run_sequence_ = 0, run_start_ = 0, run_span_ = 0, run_last_ = 0;
  std::vector<float> run_values_;
  std::vector<Block> data_blocks_;
  std::uint64_t values_ = 0;
  std::string raw_;

  std::vector<ZoomLevel> zooms_;
  BigWigSummary total_;
};

}  // namespace tallyscan
