// The six frame tracks of a scan as files a genome browser loads: bedGraph text or bigWig, all
// six on one scale, and an IGV session that opens them named and coloured.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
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

// The name a browser shows for the track of `frame`: the model's name and the frame's, quotes
// and control bytes of the model's name made blanks.
std::string track_name(int frame, const TrackLabel& label);

// The UCSC track line of `frame` (0 to 5), ending in a line feed: type=bedGraph, track_name(),
// a description with window and step, a colour of the frame's strand (blues for direct frames,
// reds for complementary ones), and the scale: from -limit to +limit, a line at 0.
std::string track_line(int frame, const TrackLabel& label, double limit);

// A score as the tracks and the evaluator's --tsv write it: fixed, six decimals.
std::string_view format_score(double bits, char (&buffer)[32]);

// A scale limit as track lines and sessions write it: at most three significant digits.
std::string format_limit(double limit);

// Where the scores of a scan lie, for the scale of its tracks.
class ScoreSpread {
 public:
  void add(float bits);
  // The half-height of the scale every track is drawn on, from -limit to +limit: the 99th
  // percentile of the positive scores (of the magnitudes, when none is positive), within 0.8 %,
  // rounded up to 1, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten. 1 when every score is 0.
  double view_limit() const;

 private:
  // Counts by the top 16 bits of a float's magnitude: bins 0.8 % wide at any size.
  static constexpr std::size_t kBins = 1 << 15;
  std::vector<std::uint64_t> positive_ = std::vector<std::uint64_t>(kBins);
  std::vector<std::uint64_t> negative_ = std::vector<std::uint64_t>(kBins);
};

enum class TrackFormat { kBedGraph, kBigWig };

// The six tracks of a scan. Both formats need every score before their first byte (a bedGraph
// its track line's scale, a bigWig the names and lengths of all sequences), so the windows
// wait in an unnamed temporary file (in TMPDIR, default /tmp) until the genome has been read;
// memory holds the sequences' names and lengths. Per sequence, the tracks hold the windows'
// shown intervals (0-based, half-open) in order, each with its frame's score; a window without
// a scored letter is a gap.
class FrameTracks {
 public:
  FrameTracks(TrackFormat format, const TrackLabel& label);
  ~FrameTracks();
  FrameTracks(const FrameTracks&) = delete;
  FrameTracks& operator=(const FrameTracks&) = delete;

  // Prepares the temporary file; false with the reason in `why`.
  [[nodiscard]] bool open(std::string& why);
  // A sequence of the genome, before its windows. False with the reason in `why` when a bigWig
  // cannot hold it (longer than 2^32 - 1 letters).
  [[nodiscard]] bool begin_sequence(std::string_view name, std::int64_t length, std::string& why);
  void add(std::span<const WindowScores> windows);
  // The half-height of the scale of all six tracks (ScoreSpread::view_limit()).
  double view_limit() const { return spread_.view_limit(); }
  // Writes the six files into `out` (streams ready to write, in frame order), named `paths` in
  // messages. False with the reason in `why`.
  [[nodiscard]] bool write(const std::array<std::FILE*, kFrames>& out,
                           const std::array<std::string, kFrames>& paths, std::string& why);

 private:
  template <typename Value>
  void spool(std::span<const WindowScores> windows);
  // The file of frame `f` into `out`; safe to call for several frames at once.
  bool write_bedgraph(std::size_t f, std::FILE* out, const std::string& path, double limit,
                      std::string& why) const;
  bool write_bigwig(std::size_t f, std::FILE* out, const std::string& path, std::string& why) const;
  // Reads the spool from its start, handing `each` a batch at a time; safe to call from several
  // threads at once.
  template <typename Value, typename Each>
  bool replay(Each each, std::string& why) const;

  TrackFormat format_;
  TrackLabel label_;
  std::int64_t shown_width_;
  std::FILE* spool_ = nullptr;
  std::vector<std::string> names_;
  std::vector<std::int64_t> lengths_;
  ScoreSpread spread_;
};

// An IGV session that opens the six tracks, each named as its track line names it, coloured
// as it is, drawn as bars from -limit to +limit around a line at 0.
struct IgvSession {
  std::array<std::string, kFrames> tracks;  // file names, relative to the session's folder
  std::optional<std::string> genome;        // a path relative to the session's folder, if any
  std::string locus;                        // what the session shows first; empty for none
  TrackLabel label;
  double limit = 1;
};

// The genome as the session at `session` names it: `genome` relative to the session's folder,
// when it is a file of a kind IGV opens as a genome by its name alone; nullopt otherwise.
std::optional<std::string> igv_genome(const std::string& genome, const std::string& session);

// The session as XML text. Bytes of the names that are not UTF-8 or not allowed in XML become
// U+FFFD or blanks.
std::string igv_session_xml(const IgvSession& session);

}  // namespace tallyscan
