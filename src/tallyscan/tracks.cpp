// bedGraph text written as the windows come, and bigWig files written at the end from a spool.
#include "tracks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// The packaged library is built with curl, whose header only its network reading needs; without
// it the library's types differ in a union of pointers alone, which keeps its size.
#define NOCURL
#include <bigWig.h>

namespace tallyscan {
namespace {

constexpr const char* kStrandNames[2] = {"direct", "complementary"};

// A model name fit for a quoted track attribute.
std::string quoted_text(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"') c = ' ';
  }
  return text;
}

void append_number(std::string& out, std::int64_t v) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

}  // namespace

Rgb frame_color(int frame) {
  static constexpr Rgb kColors[kFrames] = {
      {0, 60, 150},  {40, 120, 210}, {100, 180, 240},  // direct: dark to light blue
      {150, 20, 20}, {215, 60, 40},  {240, 130, 90},   // complementary: dark to light red
  };
  return kColors[frame];
}

std::string track_line(int frame, const TrackLabel& label) {
  const std::string model = quoted_text(label.model);
  const Rgb c = frame_color(frame);
  const std::string color =
      std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  return "track type=bedGraph name=\"" + model + " " + scoring::kFrameNames[frame] +
         "\" description=\"" + model + ": " + kStrandNames[frame / 3] + " frame " +
         std::to_string(frame % 3) + ", bits per nucleotide in windows of " +
         std::to_string(label.settings.window) + " every " + std::to_string(label.settings.step) +
         "\" color=" + color + " altColor=" + color + " visibility=full\n";
}

std::string_view format_score(double bits, char (&buffer)[32]) {
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, bits, std::chars_format::fixed, 6);
  return std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

// ---- bedGraph --------------------------------------------------------------------------------

BedGraphTracks::BedGraphTracks(const std::array<std::FILE*, kFrames>& files,
                               const TrackLabel& label)
    : files_(files) {
  for (int f = 0; f < kFrames; ++f) {
    buffers_[static_cast<std::size_t>(f)].reserve(kBufferBytes + 256);
    buffers_[static_cast<std::size_t>(f)] = track_line(f, label);
  }
}

BedGraphTracks::~BedGraphTracks() = default;

void BedGraphTracks::add(std::string_view sequence, std::span<const WindowScores> windows) {
  for (const WindowScores& window : windows) {
    if (window.totals.scored > 0) add(sequence, window);
  }
}

void BedGraphTracks::add(std::string_view sequence, const WindowScores& window) {
  const scoring::FrameScores scores = scoring::scores_of(window.totals);
  char number[32];
  for (std::size_t f = 0; f < kFrames; ++f) {
    std::string& out = buffers_[f];
    out.append(sequence);
    out += '\t';
    append_number(out, window.shown_start);
    out += '\t';
    append_number(out, window.shown_end);
    out += '\t';
    out.append(format_score(scores.bits[f], number));
    out += '\n';
    if (out.size() >= kBufferBytes) {
      std::fwrite(out.data(), 1, out.size(), files_[f]);
      out.clear();
    }
  }
}

bool BedGraphTracks::flush() {
  bool ok = true;
  for (std::size_t f = 0; f < kFrames; ++f) {
    std::string& out = buffers_[f];
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), files_[f]) != out.size()) ok = false;
    out.clear();
    if (std::ferror(files_[f])) ok = false;
  }
  return ok;
}

// ---- bigWig ----------------------------------------------------------------------------------

// One window as it waits in the spool.
struct BigWigTracks::Spooled {
  std::uint32_t sequence;
  std::uint32_t start, end;
  float values[kFrames];
};

namespace {

// An open file without a name in TMPDIR, removed by the system when closed: nothing is left
// behind whatever ends the run. -1 with errno set when none can be made.
int unnamed_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/.tallyscan.XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

}  // namespace

// The functions of libBigWig this program calls. The library is loaded when bigWig files are
// asked for: it brings a network stack (curl, TLS, Kerberos, LDAP) whose loading and start-up
// added 20 ms to every run.
struct BigWigTracks::Library {
  decltype(&bwOpen) open;
  decltype(&bwCreateHdr) create_header;
  decltype(&bwCreateChromList) create_chrom_list;
  decltype(&bwWriteHdr) write_header;
  decltype(&bwAddIntervalSpanSteps) add_interval_span_steps;
  decltype(&bwClose) close;
};

namespace {

// The library once loaded, for the files' closer.
const BigWigTracks::Library* bigwig_library = nullptr;

// The library, loaded once; null with the reason in `why` when it cannot be.
const BigWigTracks::Library* load_bigwig(std::string& why) {
  static BigWigTracks::Library library;
  static std::string failure;
  static const bool loaded = [] {
    void* handle = dlopen(TALLYSCAN_BIGWIG_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      failure = reason != nullptr ? reason : TALLYSCAN_BIGWIG_SONAME " did not load";
      return false;
    }
    bool all = true;
    const auto bind = [&](auto& function, const char* name) {
      void* symbol = dlsym(handle, name);
      if (symbol == nullptr) {
        failure = std::string(TALLYSCAN_BIGWIG_SONAME " lacks ") + name;
        all = false;
      }
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
    bind(library.open, "bwOpen");
    bind(library.create_header, "bwCreateHdr");
    bind(library.create_chrom_list, "bwCreateChromList");
    bind(library.write_header, "bwWriteHdr");
    bind(library.add_interval_span_steps, "bwAddIntervalSpanSteps");
    bind(library.close, "bwClose");
    if (all) bigwig_library = &library;
    return all;
  }();
  if (!loaded) {
    why = "--bigwig needs libBigWig, which could not be loaded: " + failure;
    return nullptr;
  }
  return &library;
}

struct BigWigCloser {
  void operator()(bigWigFile_t* bw) const { bigwig_library->close(bw); }
};
using BigWigPtr = std::unique_ptr<bigWigFile_t, BigWigCloser>;

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// Copies the whole file behind `fd` to `out`.
bool copy_file(int fd, std::FILE* out) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
      return false;
    }
  }
}

// Zoom levels of each file: what lets a browser show a whole genome without reading every value.
constexpr int kZoomLevels = 10;
// Windows handed to the library at a time.
constexpr std::size_t kBatch = 1 << 14;

}  // namespace

BigWigTracks::BigWigTracks(std::int64_t step) : step_(static_cast<std::uint32_t>(step)) {}

BigWigTracks::~BigWigTracks() {
  if (spool_ != nullptr) std::fclose(spool_);
}

bool BigWigTracks::open(std::string& why) {
  library_ = load_bigwig(why);
  if (library_ == nullptr) return false;
  const int fd = unnamed_file();
  if (fd < 0 || (spool_ = fdopen(fd, "w+b")) == nullptr) {
    why = std::string("could not make a temporary file for the bigWig values: ") +
          std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  return true;
}

bool BigWigTracks::begin_sequence(std::string_view name, std::int64_t length, std::string& why) {
  if (length > static_cast<std::int64_t>(UINT32_MAX)) {
    why = "sequence \"" + std::string(name) + "\" has " + std::to_string(length) +
          " letters; a bigWig holds at most 4294967295";
    return false;
  }
  names_.emplace_back(name);
  lengths_.push_back(static_cast<std::uint32_t>(length));
  return true;
}

void BigWigTracks::add(std::span<const WindowScores> windows) {
  for (const WindowScores& window : windows) {
    if (window.totals.scored == 0) continue;
    const scoring::FrameScores scores = scoring::scores_of(window.totals);
    Spooled s{};
    s.sequence = static_cast<std::uint32_t>(names_.size() - 1);
    s.start = static_cast<std::uint32_t>(window.shown_start);
    s.end = static_cast<std::uint32_t>(window.shown_end);
    for (std::size_t f = 0; f < kFrames; ++f) {
      s.values[f] = static_cast<float>(scores.bits[f]);
    }
    std::fwrite(&s, sizeof s, 1, spool_);
  }
}

bool BigWigTracks::write(const std::array<std::FILE*, kFrames>& out, std::string& why) {
  auto fail = [&why](const std::string& what) {
    why = what + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
  };
  errno = 0;
  if (std::fflush(spool_) != 0 || std::ferror(spool_)) {
    return fail("could not write the temporary file of the bigWig values");
  }
  std::rewind(spool_);
  std::vector<const char*> names;
  for (const std::string& n : names_) names.push_back(n.c_str());

  // The library writes each file by name and moves about in it, which a FIFO or standard output
  // would not allow: it writes into an unnamed file, which is then copied to the output.
  std::array<FdCloser, kFrames> files;
  const Library& lib = *library_;
  std::array<BigWigPtr, kFrames> bw;
  for (std::size_t f = 0; f < kFrames; ++f) {
    errno = 0;
    files[f].fd = unnamed_file();
    if (files[f].fd < 0) return fail("could not make a temporary bigWig file");
    const std::string path = "/proc/self/fd/" + std::to_string(files[f].fd);
    bw[f].reset(lib.open(path.c_str(), nullptr, "w"));
    if (!bw[f] || lib.create_header(bw[f].get(), kZoomLevels) != 0) {
      return fail("could not start a bigWig file");
    }
    bw[f]->cl =
        lib.create_chrom_list(names.data(), lengths_.data(), static_cast<int64_t>(names.size()));
    if (bw[f]->cl == nullptr || lib.write_header(bw[f].get()) != 0) {
      return fail("could not write the head of a bigWig file");
    }
  }

  // Windows come as runs of intervals of one width a step apart, broken only where a window had
  // no scored letter: each run is one block of fixed steps, four bytes a value.
  std::vector<Spooled> batch(kBatch);
  std::array<std::vector<float>, kFrames> run;
  Spooled first{}, last{};
  auto flush = [&]() -> bool {
    for (std::size_t f = 0; f < kFrames && !run[f].empty(); ++f) {
      if (lib.add_interval_span_steps(bw[f].get(), names[first.sequence], first.start,
                                      first.end - first.start, step_, run[f].data(),
                                      static_cast<std::uint32_t>(run[f].size())) != 0) {
        return false;
      }
      run[f].clear();
    }
    return true;
  };
  for (;;) {
    const std::size_t got = std::fread(batch.data(), sizeof(Spooled), kBatch, spool_);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      const Spooled& s = batch[i];
      if (run[0].empty() || s.sequence != first.sequence || s.start != last.start + step_) {
        if (!flush()) return fail("could not add values to a bigWig file");
        first = s;
      }
      for (std::size_t f = 0; f < kFrames; ++f) run[f].push_back(s.values[f]);
      last = s;
    }
  }
  if (!flush()) return fail("could not add values to a bigWig file");
  if (std::ferror(spool_)) return fail("could not read the temporary file of the bigWig values");
  for (std::size_t f = 0; f < kFrames; ++f) {
    errno = 0;
    bw[f].reset();  // writes the index and the zoom levels
    // The library does not report failures to write: a file that does not read back is one.
    const std::string path = "/proc/self/fd/" + std::to_string(files[f].fd);
    BigWigPtr check(lib.open(path.c_str(), nullptr, "r"));
    if (!check || check->cl == nullptr || check->cl->nKeys != static_cast<int64_t>(names.size())) {
      return fail("could not write a bigWig file (is the temporary folder full?)");
    }
    check.reset();
    errno = 0;
    if (!copy_file(files[f].fd, out[f])) return fail("could not copy a bigWig file");
  }
  return true;
}

}  // namespace tallyscan
