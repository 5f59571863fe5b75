// Helpers for tests: a child process with pipes, temporary directories, environment guards.
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

// Runs a child program on three pipes, feeding its input while collecting its output and error,
// and turns its end into one status number; smaller helpers handle files, byte comparison,
// temporary directories and environment variables. Pipes are close-on-exec, so the child keeps
// only the copies dup2 makes on descriptors 0, 1 and 2. One poll loop serves all three, since
// serving them in turn could leave parent and child waiting for each other.
void set_cloexec_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

}  // namespace

RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const RunOptions& options) {
  int in[2], out[2], err[2];
  set_cloexec_pipe(in);
  set_cloexec_pipe(out);
  set_cloexec_pipe(err);

  std::vector<std::string> argv_text{exe};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into argv_text, which must not change before execv.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A child that stops reading early must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // An ignored signal stays ignored across execv, so the default is put back for the program.
    std::signal(SIGPIPE, SIG_DFL);
    if (options.stdin_dev_null) {
      int fd = open("/dev/null", O_RDONLY);
      dup2(fd, 0);
    } else {
      dup2(in[0], 0);
    }
    // Opened before the chdir below, so a relative path is taken from the parent's directory,
    // while a relative exe is resolved from options.cwd.
    if (!options.stdout_path.empty()) {
      int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    for (const auto& [name, value] : options.env) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // If the parent kept a write end of out or err, read would never return 0 and the loop below
  // would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (options.stdin_dev_null) {
    close(in[1]);
    in[1] = -1;
  } else {
    // A blocking write of a large input could stall here while the child stalls on a full output
    // pipe.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }

  RunResult result;
  size_t written = 0;
  if (in[1] >= 0 && options.stdin_data.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  int open_outputs = 2;
  char buffer[65536];
  while (open_outputs > 0 || in[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    int out_slot = -1, err_slot = -1, in_slot = -1;
    if (out[0] >= 0) { fds[n] = {out[0], POLLIN, 0}; out_slot = n++; }
    if (err[0] >= 0) { fds[n] = {err[0], POLLIN, 0}; err_slot = n++; }
    if (in[1] >= 0) { fds[n] = {in[1], POLLOUT, 0}; in_slot = n++; }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int slot, int& fd, std::string& sink) {
      // A hang-up can come without POLLIN, so any event leads to a read, whose 0 marks the end of
      // output.
      if (slot < 0 || fds[slot].revents == 0) return;
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        sink.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
        --open_outputs;
      }
    };
    drain(out_slot, out[0], result.out);
    drain(err_slot, err[0], result.err);
    if (in_slot >= 0 && fds[in_slot].revents != 0) {
      ssize_t put = write(in[1], options.stdin_data.data() + written,
                          options.stdin_data.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // EAGAIN and EINTR are retried on a later pass; another error, such as EPIPE from a child
      // that stopped reading, drops the rest of the input.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == options.stdin_data.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 gives 137.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string first_difference(const std::string& want, const std::string& got) {
  if (want == got) return "";
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  auto dump = [at](const std::string& bytes) {
    std::string text;
    // With the difference at byte 20 the dump covers bytes 4 to 35. When one string is a prefix of
    // the other, the shorter one's dump has no bracketed byte.
    size_t from = at >= 16 ? at - 16 : 0;
    for (size_t i = from; i < bytes.size() && i < at + 16; ++i) {
      char cell[8];
      std::snprintf(cell, sizeof cell, i == at ? "[%02X]" : "%02X ",
                    static_cast<unsigned char>(bytes[i]));
      text += cell;
    }
    return text;
  };
  std::ostringstream message;
  message << "first difference at byte " << at << " (want " << want.size() << " bytes, got "
          << got.size() << ")\n  want: " << dump(want) << "\n  got:  " << dump(got);
  return message.str();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "seqtally-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

EnvGuard::EnvGuard(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied before setenv, which may invalidate getenv's pointer. An empty old_ means the variable
  // was unset, so the destructor removes it.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) setenv(name_.c_str(), value->c_str(), 1);
  else unsetenv(name_.c_str());
}

EnvGuard::~EnvGuard() {
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
}

}  // namespace test_support
