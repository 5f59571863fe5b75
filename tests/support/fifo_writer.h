// The writer end of a named pipe, as a program feeding a reader would hold it: a thread that
// opens the FIFO without blocking as soon as a reader has it open, then writes all its bytes.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace test_support {

class FifoWriter {
 public:
  // Starts writing `bytes` to the FIFO at `path` once a reader opens it.
  FifoWriter(std::string path, std::string bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)), thread_([this] { run(); }) {}
  ~FifoWriter() {
    if (thread_.joinable()) thread_.join();
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  // Waits for the writer; true when every byte went into the pipe.
  bool finish() {
    if (thread_.joinable()) thread_.join();
    return wrote_all_;
  }

 private:
  // Opening for writing without blocking succeeds only while a reader has the FIFO open (or is
  // blocked opening it).
  int open_when_read(std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > deadline) return fd;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

  void run() {
    // A reader that goes away gives EPIPE instead of killing the test with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = open_when_read(std::chrono::seconds(20));
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::size_t done = 0;
    while (done < bytes_.size()) {
      const ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    wrote_all_ = done == bytes_.size();
    // A reader that lost this writer may be waiting to open the FIFO again: one more open and
    // close lets it read an empty pipe and fail, instead of waiting for ever.
    if (!wrote_all_) {
      if (const int again = open_when_read(std::chrono::seconds(2)); again >= 0) ::close(again);
    }
  }

  std::string path_;
  std::string bytes_;
  bool wrote_all_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace test_support
