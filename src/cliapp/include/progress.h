// The progress line of a long pass over an input on a terminal's standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace cliapp {

// One line on a terminal's standard error that tells how far a pass has come: bytes read, of
// how many when the size is known, the rate and the time left. Redrawn at most four times a
// second, and erased before a record's report and at the end of the pass.
class Progress {
 public:
  static constexpr std::uint64_t kLargeInput = 100'000'000;

  Progress(const std::string& label, std::optional<std::uint64_t> total)
      : label_(label), total_(total), start_(Clock::now()) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Bytes read so far; redraws the line when it is due.
  void update(std::uint64_t bytes);
  // Erases the line, if shown.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr unsigned kBlocksPerCheck = 4;

  void draw(std::uint64_t bytes, double seconds);

  std::string label_;
  std::optional<std::uint64_t> total_;
  Clock::time_point start_, drawn_;
  unsigned calls_ = 0;
  bool shown_ = false;
};

}  // namespace cliapp
