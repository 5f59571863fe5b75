// The progress line.
#include "progress.h"

#include <cstdio>

namespace cliapp {

// Takes the running total of bytes, not the size of the latest block.
void Progress::update(std::uint64_t bytes) {
  // Reading the clock once every few blocks keeps this out of the profile.
  if (++calls_ % kBlocksPerCheck != 1) return;
  // A known total decides for the whole pass; without one, the line first appears once more than
  // 100,000,000 bytes are read.
  if (total_ ? *total_ <= kLargeInput : bytes <= kLargeInput) return;
  const Clock::time_point now = Clock::now();
  // The wait applies only while a line is shown, so the first draw, or one after clear(), is not
  // held back by it.
  if (shown_ && now - drawn_ < std::chrono::milliseconds(250)) return;
  drawn_ = now;
  draw(bytes, std::chrono::duration<double>(now - start_).count());
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  shown_ = false;
}

void Progress::draw(std::uint64_t bytes, double seconds) {
  const double mb = static_cast<double>(bytes) / 1e6;
  const double rate = seconds > 0 ? mb / seconds : 0;
  char line[512];
  int n = std::snprintf(line, sizeof line, "\r%s: %.1f", label_.c_str(), mb);
  // snprintf returns the length it wanted, which a long label can push past the buffer. Each
  // append checks this first, or the remaining size would wrap around.
  if (total_ && n > 0 && static_cast<std::size_t>(n) < sizeof line) {
    const double total = static_cast<double>(*total_) / 1e6;
    const double percent = total > 0 ? 100.0 * mb / total : 100.0;
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " of %.1f MB (%.0f%%)",
                       total, percent);
  } else if (n > 0 && static_cast<std::size_t>(n) < sizeof line) {
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " MB");
  }
  if (n > 0 && static_cast<std::size_t>(n) < sizeof line) {
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %.1f MB/s", rate);
  }
  if (total_ && rate > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof line) {
    // The subtraction is unsigned, so a pass that outgrows its total counts as 0 left.
    const double left_mb = static_cast<double>(*total_ > bytes ? *total_ - bytes : 0) / 1e6;
    // Rounded to whole seconds: 150 MB at 2 MB/s is 75, shown as 1:15.
    const auto left = static_cast<long long>(left_mb / rate + 0.5);
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %lld:%02lld left",
                       left / 60, left % 60);
  }
  // The closing escape wipes the tail of a longer earlier line.
  std::fprintf(stderr, "%s\033[K", line);
  shown_ = true;
}

}  // namespace cliapp
