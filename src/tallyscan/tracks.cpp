// The tracks' scale, the spool of the windows, the two formats written from it, and the IGV
// session beside them.
#include "tracks.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

#include "bigwig.h"

namespace tallyscan {
namespace {

// Collects the scores of a scan's windows and writes them out as six tracks that share one scale.
// FrameTracks appends each scored window to a temporary spool and counts its scores in a
// ScoreSpread; once all are in, write() takes the scale from those counts and has worker threads
// replay the spool, one output file per frame. The calls must come in the order open(), then
// begin_sequence() before the windows of each sequence, then write(). The session functions at the
// end are independent of the spool and reuse the same names, colours and limit text.
constexpr const char* kStrandNames[2] = {"direct", "complementary"};

// A model name fit for a quoted track attribute.
std::string quoted_text(std::string text) {
  // The cast matters: where char is signed, bytes of 0x80 and above are negative and would compare
  // below 0x20, so UTF-8 letters would turn into blanks. A double quote would end the attribute
  // early, and a line feed the track line.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"') c = ' ';
  }
  return text;
}

void append_number(std::string& out, std::int64_t v) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room and its error code needs no test.
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

std::string rgb_text(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

}  // namespace

Rgb frame_color(int frame) {
  // The index is not checked, so frame must be 0 to 5. Entries 0 to 2 are the direct strand, which
  // matches the frame / 3 that picks the strand's name in track_line().
  static constexpr Rgb kColors[kFrames] = {
      {0, 60, 150},  {40, 120, 210}, {100, 180, 240},  // direct: dark to light blue
      {150, 20, 20}, {215, 60, 40},  {240, 130, 90},   // complementary: dark to light red
  };
  return kColors[frame];
}

std::string track_name(int frame, const TrackLabel& label) {
  return quoted_text(label.model) + " " + scoring::kFrameNames[frame];
}

std::string track_line(int frame, const TrackLabel& label, double limit) {
  const std::string model = quoted_text(label.model);
  const std::string color = rgb_text(frame_color(frame));
  const std::string l = format_limit(limit);
  // Frame 4, for example, reads "complementary frame 1": 4 / 3 picks the strand and 4 % 3 the
  // frame within it. altColor repeats color so that bars below 0 keep the frame's colour.
  return "track type=bedGraph name=\"" + track_name(frame, label) + "\" description=\"" + model +
         ": " + kStrandNames[frame / 3] + " frame " + std::to_string(frame % 3) +
         ", bits per nucleotide in windows of " + std::to_string(label.settings.window) +
         " every " + std::to_string(label.settings.step) + "\" color=" + color +
         " altColor=" + color + " visibility=full autoScale=off viewLimits=-" + l + ":" + l +
         " yLineMark=0 yLineOnOff=on\n";
}

// The result points into the caller's buffer, so it lasts until that buffer is reused. The 32
// characters hold a sign, 24 digits, the point and six decimals, far more than a score in bits per
// nucleotide needs.
std::string_view format_score(double bits, char (&buffer)[32]) {
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, bits, std::chars_format::fixed, 6);
  return std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

std::string format_limit(double limit) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", limit);
  return buffer;
}

// ---- the scale ------------------------------------------------------------------------------

void ScoreSpread::add(float bits) {
  // Exact zeros are left out so that many empty scores cannot pull the percentile down; a NaN has
  // no place on a scale.
  if (bits == 0 || std::isnan(bits)) return;
  std::uint32_t pattern;
  std::memcpy(&pattern, &bits, sizeof pattern);
  // Dropping the sign bit and the low 16 bits leaves the exponent and 7 mantissa bits, a number
  // below kBins that grows with the magnitude. A score of 1.0 has the pattern 0x3f800000 and lands
  // in bin 0x3f80; the next bin starts at 1 + 1/128.
  const std::size_t bin = (pattern & 0x7fffffffu) >> 16;
  (bits > 0 ? positive_ : negative_)[bin] += 1;
}

double ScoreSpread::view_limit() const {
  std::uint64_t positive = 0, negative = 0;
  for (std::size_t i = 0; i < kBins; ++i) {
    positive += positive_[i];
    negative += negative_[i];
  }
  // A single positive score is enough to leave the negative ones out of the percentile; they count
  // only when there is no positive one.
  const bool use_positive = positive > 0;
  const std::uint64_t total = use_positive ? positive : positive + negative;
  if (total == 0) return 1;
  // The bin of the 99th percentile, taken at its lower edge: a percentile that is a round
  // number stays one.
  const std::uint64_t wanted = total - total / 100;
  // With 250 scores, wanted is 250 - 2 = 248, so the loop stops at the bin holding the 248th
  // smallest. Below 100 scores nothing is subtracted and the largest score decides.
  std::uint64_t seen = 0;
  std::size_t bin = 0;
  for (; bin + 1 < kBins; ++bin) {
    seen += positive_[bin] + (use_positive ? 0 : negative_[bin]);
    if (seen >= wanted) break;
  }
  // Bin 0x7f7f is the last one with finite values; the clamp keeps an infinite score from making
  // the scale infinite.
  const std::uint32_t edge = static_cast<std::uint32_t>(std::min<std::size_t>(bin, 0x7f7f)) << 16;
  float top;
  std::memcpy(&top, &edge, sizeof top);
  // Bin 0 has the lower edge 0, whose logarithm is minus infinity; the smallest normal float keeps
  // the power below finite.
  top = std::max(top, FLT_MIN);
  // Rounded up to a number an axis reads at a glance.
  const double power = std::pow(10.0, std::floor(std::log10(static_cast<double>(top))));
  // A top of 0.2295 gives a power of 0.1; 0.1, 0.15 and 0.2 are too small, so the limit is 0.25.
  // The tolerance stops a rounding error in m * power from skipping a step that equals top, and
  // the trip through text makes the number exactly the one that gets printed.
  for (double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
    if (m * power >= top * (1 - 1e-9)) return std::stod(format_limit(m * power));
  }
  return std::stod(format_limit(10 * power));
}

// ---- the spool ------------------------------------------------------------------------------

namespace {

// One scored window as it waits in the spool; its interval ends shown_width_ letters on. The
// bedGraph text is written from the scores themselves, so that it equals the evaluator's to
// the last digit; a bigWig holds floats, and so does its spool.
template <typename Value>
struct Spooled {
  // An index into names_ and lengths_, which keeps records at a fixed size whatever the length of
  // a name.
  std::uint32_t sequence;
  std::int64_t start;
  Value values[kFrames];
};

// Windows read back from the spool at a time.
constexpr std::size_t kBatch = 1 << 14;
// bedGraph text kept for each file before it is written.
constexpr std::size_t kBufferBytes = 1 << 16;

}  // namespace

// The spool stores only where a window starts, so the width is taken once, from the window at 0.
// This relies on every shown interval of a scan having the same width.
FrameTracks::FrameTracks(TrackFormat format, const TrackLabel& label)
    : format_(format), label_(label) {
  std::int64_t start = 0, end = 0;
  shown_interval(label.settings, 0, start, end);
  shown_width_ = end - start;
}

FrameTracks::~FrameTracks() {
  // The pointer is null when open() was never called or failed.
  if (spool_ != nullptr) std::fclose(spool_);
}

// Must succeed before add() or write(), which use spool_ without testing it.
bool FrameTracks::open(std::string& why) {
  spool_ = unnamed_temporary_file();
  if (spool_ == nullptr) {
    why = std::string("could not make a temporary file for the tracks: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool FrameTracks::begin_sequence(std::string_view name, std::int64_t length, std::string& why) {
  // The refusal comes before anything is stored, so names_ and lengths_ stay parallel. It is also
  // what lets write_bigwig() narrow starts and lengths to 32 bits.
  if (format_ == TrackFormat::kBigWig && length > static_cast<std::int64_t>(UINT32_MAX)) {
    why = "sequence \"" + std::string(name) + "\" has " + std::to_string(length) +
          " letters; a bigWig holds at most 4294967295";
    return false;
  }
  names_.emplace_back(name);
  lengths_.push_back(length);
  return true;
}

template <typename Value>
void FrameTracks::spool(std::span<const WindowScores> windows) {
  Spooled<Value> batch[64];
  std::size_t n = 0;
  for (const WindowScores& window : windows) {
    // Leaving the record out is what makes the gap in the tracks; a score of 0 would be drawn as a
    // value.
    if (window.totals.scored == 0) continue;
    const scoring::FrameScores scores = scoring::scores_of(window.totals);
    Spooled<Value>& s = batch[n++];
    // The current sequence is the last one begun, so begin_sequence() must have been called; with
    // no names the index would wrap around.
    s.sequence = static_cast<std::uint32_t>(names_.size() - 1);
    s.start = window.shown_start;
    for (std::size_t f = 0; f < kFrames; ++f) {
      s.values[f] = static_cast<Value>(scores.bits[f]);
      // The spread gets floats in both formats, so a bedGraph and a bigWig of the same scan come
      // out on the same scale.
      spread_.add(static_cast<float>(scores.bits[f]));
    }
    if (n == std::size(batch)) {
      // The result is not tested here because a failed write sets the stream's error flag, which
      // stays set until write() asks ferror(). Records go out as raw memory, which works since the
      // same process reads them back.
      std::fwrite(batch, sizeof batch[0], n, spool_);
      n = 0;
    }
  }
  if (n > 0) std::fwrite(batch, sizeof batch[0], n, spool_);
}

void FrameTracks::add(std::span<const WindowScores> windows) {
  // The type chosen here must be the one that write_bedgraph() and write_bigwig() pass to
  // replay(), or the records would be read with the wrong size.
  if (format_ == TrackFormat::kBigWig) {
    spool<float>(windows);
  } else {
    spool<double>(windows);
  }
}

template <typename Value, typename Each>
bool FrameTracks::replay(Each each, std::string& why) const {
  const int fd = fileno(spool_);
  std::vector<Spooled<Value>> batch(kBatch);
  const std::size_t want = batch.size() * sizeof batch[0];
  for (std::uint64_t at = 0;;) {
    // Each frame reads the spool at offsets of its own, so that frames are written side by side.
    std::size_t got = 0;
    while (got < want) {
      // pread() leaves the descriptor's shared position alone, which lets threads read at once. It
      // may return less than asked for, so the loop goes on until the batch is full or the file
      // ends.
      const ssize_t n = pread(fd, reinterpret_cast<char*>(batch.data()) + got, want - got,
                              static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why =
            std::string("could not read the temporary file of the tracks: ") + std::strerror(errno);
        return false;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    at += got;
    const std::size_t windows = got / sizeof batch[0];
    // When `each` returns false it has to have set the reason itself, since replay() adds none.
    if (windows > 0 && !each(std::span<const Spooled<Value>>(batch.data(), windows))) return false;
    // A short batch means the end of the file. If the spool fills its last batch exactly, one more
    // round reads nothing and ends here.
    if (got < want) return true;
  }
}

bool FrameTracks::write(const std::array<std::FILE*, kFrames>& out,
                        const std::array<std::string, kFrames>& paths, std::string& why) {
  // Cleared so that an earlier write error, remembered only by the stream's flag, is not explained
  // with an unrelated errno.
  errno = 0;
  // The flush is needed because replay() reads through the descriptor and would miss records still
  // in the stdio buffer.
  if (std::fflush(spool_) != 0 || std::ferror(spool_)) {
    why = std::string("could not write the temporary file of the tracks") +
          (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
  }
  const double limit = view_limit();
  const auto write_frame = [&](std::size_t f, std::string& frame_why) {
    return format_ == TrackFormat::kBigWig ? write_bigwig(f, out[f], paths[f], frame_why)
                                           : write_bedgraph(f, out[f], paths[f], limit, frame_why);
  };
  // The six files are independent: each is written by a worker of its own, as many workers as
  // the machine has cores. Compressing a bigWig file takes most of the time of a run.
  std::array<bool, kFrames> ok{};
  // Each worker touches only the elements of the frame it has drawn, so neither array needs a
  // lock.
  std::array<std::string, kFrames> whys;
  std::atomic<std::size_t> next = 0;
  const auto worker = [&] {
    // The atomic increment hands out each frame once. Workers that draw a number past the last
    // frame stop.
    for (std::size_t f; (f = next++) < kFrames;) {
      try {
        ok[f] = write_frame(f, whys[f]);
      } catch (const std::exception& e) {
        whys[f] = e.what();
      }
    }
  };
  // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that one
  // worker. The calling thread is one of them, so the loop below starts at 1.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, unsigned{kFrames});
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < workers; ++i) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  // Looked at only after the joins. When several frames fail, the reason given is that of the
  // lowest one.
  for (std::size_t f = 0; f < kFrames; ++f) {
    if (!ok[f]) {
      why = whys[f];
      return false;
    }
  }
  return true;
}

bool FrameTracks::write_bedgraph(std::size_t f, std::FILE* out, const std::string& path,
                                 double limit, std::string& why) const {
  // The track line opens the buffer, so it leads the file and is written even when the scan had no
  // scored window.
  std::string text = track_line(static_cast<int>(f), label_, limit);
  text.reserve(kBufferBytes + 256);
  bool written = true;
  const auto put = [&] {
    // After a failed write the text is only dropped, which keeps the first reason; returning
    // `written` then ends the replay at the next batch.
    if (written && std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
      why = "could not write \"" + path + "\": " + std::strerror(errno);
      written = false;
    }
    text.clear();
  };
  const bool read = replay<double>(
      [&](std::span<const Spooled<double>> windows) {
        char number[32];
        for (const Spooled<double>& s : windows) {
          text.append(names_[s.sequence]);
          text += '\t';
          append_number(text, s.start);
          text += '\t';
          append_number(text, s.start + shown_width_);
          text += '\t';
          text.append(format_score(s.values[f], number));
          text += '\n';
          if (text.size() >= kBufferBytes) put();
        }
        return written;
      },
      why);
  if (!read) return false;
  // Writes what is left below kBufferBytes.
  put();
  return written;
}

bool FrameTracks::write_bigwig(std::size_t f, std::FILE* out, const std::string& path,
                               std::string& why) const {
  BigWigWriter file(static_cast<std::uint32_t>(label_.settings.step));
  if (!file.open(why)) return false;
  const bool read = replay<float>(
      [&](std::span<const Spooled<float>> windows) {
        for (const Spooled<float>& s : windows) {
          // The sequence is passed as its index, so names_ and lengths must go to finish() in the
          // order of begin_sequence().
          file.add(s.sequence, static_cast<std::uint32_t>(s.start),
                   static_cast<std::uint32_t>(s.start + shown_width_), s.values[f]);
        }
        return true;
      },
      why);
  if (!read) return false;
  const std::vector<std::uint32_t> lengths(lengths_.begin(), lengths_.end());
  return file.finish(names_, lengths, out, path, why);
}

// ---- the IGV session --------------------------------------------------------------------------

namespace {

// `text` as XML attribute text: the five special characters as entities, other characters that
// XML does not allow (control bytes) as blanks, and bytes that are not UTF-8 as U+FFFD.
std::string xml_text(std::string_view text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          out += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A sequence of 2 to 4 bytes, not overlong, no surrogate, at most U+10FFFF.
    std::size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                         : c >= 0xe0 && c <= 0xef ? 3
                         : c >= 0xf0 && c <= 0xf4 ? 4
                                                  : 0;
    // The length is compared with what is left before the following bytes are read, so a sequence
    // cut off at the end of the text is invalid and not read past.
    bool valid = length > 0 && i + length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) valid = (p[i + k] & 0xc0) == 0x80;
    // The second byte settles the rest: after E0 a low one is overlong, and after ED a high one is
    // a surrogate. After F0 and F4 it marks overlong forms and values above U+10FFFF.
    if (valid && length == 3) {
      valid = !(c == 0xe0 && p[i + 1] < 0xa0) && !(c == 0xed && p[i + 1] >= 0xa0);
    }
    if (valid && length == 4) {
      valid = !(c == 0xf0 && p[i + 1] < 0x90) && !(c == 0xf4 && p[i + 1] >= 0x90);
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      // Only one byte is skipped, so that a valid character right after a stray byte survives. The
      // surrogate ED A0 80 thus becomes three replacement characters.
      ++i;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> igv_genome(const std::string& genome, const std::string& session) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (genome == "-" || !fs::is_regular_file(genome, ec)) return std::nullopt;
  // IGV picks a genome's reader by the file's ending and reads FASTA uncompressed only (it
  // indexes it on first opening); its GenBank reader names sequences by LOCUS, where this
  // program names them ACCESSION.VERSION.
  std::string ending = fs::path(genome).extension().string();
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ending != ".fa" && ending != ".fasta" && ending != ".fna" && ending != ".fas") {
    return std::nullopt;
  }
  // The ending may mislead, as with a gzip file named .fa, so the first byte must be the '>' of a
  // FASTA header. A file that cannot be opened leaves 0 and fails the same test.
  char first = 0;
  if (std::FILE* f = std::fopen(genome.c_str(), "rb")) {
    first = static_cast<char>(std::fgetc(f));
    std::fclose(f);
  }
  if (first != '>') return std::nullopt;
  const fs::path from = fs::absolute(session, ec).parent_path();
  const fs::path to = fs::absolute(genome, ec);
  if (ec) return std::nullopt;
  // A session in /a/tracks and a genome /a/lepto.fa give "../lepto.fa". The paths are compared as
  // text, without following links; where no relative path exists the result is empty and the
  // absolute one is used.
  const fs::path relative = to.lexically_normal().lexically_relative(from.lexically_normal());
  return relative.empty() ? to.string() : relative.string();
}

std::string igv_session_xml(const IgvSession& session) {
  const std::string limit = format_limit(session.limit);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<Session";
  if (session.genome) out += " genome=\"" + xml_text(*session.genome) + "\"";
  out += " hasGeneTrack=\"false\" hasSequenceTrack=\"true\"";
  if (!session.locus.empty()) out += " locus=\"" + xml_text(session.locus) + "\"";
  out += " version=\"8\">\n  <Resources>\n";
  for (const std::string& path : session.tracks) {
    out += "    <Resource path=\"" + xml_text(path) + "\"/>\n";
  }
  out += "  </Resources>\n  <Panel name=\"DataPanel\">\n";
  for (int f = 0; f < kFrames; ++f) {
    // The same escaped path serves as Resource path, attributeKey and id, which keeps a track tied
    // to its file. Escaping is still needed for the track's name below, since track_name() blanks
    // quotes but leaves & and < alone.
    const std::string path = xml_text(session.tracks[static_cast<std::size_t>(f)]);
    const std::string color = rgb_text(frame_color(f));
    out += "    <Track attributeKey=\"" + path +
           "\" autoScale=\"false\" clazz=\"org.broad.igv.track.DataSourceTrack\" color=\"" + color +
           "\" altColor=\"" + color + "\" fontSize=\"10\" id=\"" + path + "\" name=\"" +
           xml_text(track_name(f, session.label)) +
           "\" renderer=\"BAR_CHART\" visible=\"true\" windowFunction=\"mean\">\n"
           "      <DataRange baseline=\"0.0\" drawBaseline=\"true\" flipAxis=\"false\" "
           "maximum=\"" +
           limit + "\" minimum=\"-" + limit + "\" type=\"LINEAR\"/>\n    </Track>\n";
  }
  out += "  </Panel>\n</Session>\n";
  return out;
}

}  // namespace tallyscan
