// The six frame tracks of a scan as files a genome browser loads: bedGraph text, or bigWig
// through libBigWig.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictures.h"
#include "scan.h"

namespace tallyscan {

using pictures::Rgb;
// The colour of a frame (0 to 5) in tracks and pictures: blues for the direct strand, reds for
// the complementary one, darkest for frame 0.
Rgb frame_color(int frame);

// What a track line says of the scan behind it.
struct TrackLabel {
  std::string model;  // the model's name (or file name), shown in the browser
  ScanSettings settings;
};

// The UCSC track line of `frame` (0 to 5), ending in a line feed: type=bedGraph, a name of the
// model and the frame, a description with window and step, and a colour of the frame's strand
// (blues for direct frames, reds for complementary ones). Quotes and control bytes of the model's
// name become blanks.
std::string track_line(int frame, const TrackLabel& label);

// A score as the tracks and the evaluator's --tsv write it: fixed, six decimals.
std::string_view format_score(double bits, char (&buffer)[32]);

// Six bedGraph files written as the windows come: per sequence, the windows' shown intervals in
// order (0-based, half-open), each with its frame's score; windows without a scored letter are
// left out. Errors of the streams show when the files are committed.
class BedGraphTracks {
 public:
  BedGraphTracks(const std::array<std::FILE*, kFrames>& files, const TrackLabel& label);
  ~BedGraphTracks();
  BedGraphTracks(const BedGraphTracks&) = delete;
  BedGraphTracks& operator=(const BedGraphTracks&) = delete;

  void add(std::string_view sequence, std::span<const WindowScores> windows);
  // Writes what is buffered; false when a stream failed.
  [[nodiscard]] bool flush();

 private:
  void add(std::string_view sequence, const WindowScores& window);
  static constexpr std::size_t kBufferBytes = 1 << 16;
  std::array<std::FILE*, kFrames> files_;
  std::array<std::string, kFrames> buffers_;
};

// Six bigWig files of the same intervals. A bigWig names every sequence with its length before
// its first value, so the values wait in an unnamed temporary file (in TMPDIR, default /tmp)
// until the genome has been read; memory holds the names and lengths only.
class BigWigTracks {
 public:
  // Windows `step` letters apart.
  explicit BigWigTracks(std::int64_t step);
  ~BigWigTracks();
  BigWigTracks(const BigWigTracks&) = delete;
  BigWigTracks& operator=(const BigWigTracks&) = delete;

  // Loads libBigWig and prepares the temporary file; false with the reason in `why`.
  [[nodiscard]] bool open(std::string& why);
  // A sequence of the genome, before its windows. False when it cannot be held in a bigWig
  // (longer than 2^32 - 1 letters).
  [[nodiscard]] bool begin_sequence(std::string_view name, std::int64_t length, std::string& why);
  void add(std::span<const WindowScores> windows);
  // Writes the six files into `out` (streams ready to write, in frame order). False with the
  // reason in `why`.
  [[nodiscard]] bool write(const std::array<std::FILE*, kFrames>& out, std::string& why);

  struct Library;

 private:
  struct Spooled;
  std::uint32_t step_;
  const Library* library_ = nullptr;
  std::FILE* spool_ = nullptr;
  std::vector<std::string> names_;
  std::vector<std::uint32_t> lengths_;
};

}  // namespace tallyscan
