// I/O faults met by the built trainer: output that cannot be created, input that shrinks while
// it is read, reads interrupted by signals. Each failure gives its message and exit status and
// leaves an earlier file at the output path as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "matrix_bytes.h"
#include "test_support.h"

namespace {

using test_support::first_difference;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::write_file;

const std::string kPrompts =
    "--- Enter matrix name --------------------------------- up to 80 characters ---\n"
    "--- Enter matrix author(s) ---------------------------- up to 80 characters ---\n"
    "--- Enter matrix copyright notice --------------------- up to 80 characters ---\n"
    "--- Enter matrix notes ----------------- (end with '.' on a line by itself) ---\n";
// Signals go through a descriptor of the process, so none can reach another process that took
// its number after it ended.
int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_send_signal(int pidfd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

const std::string kEarlier = "an earlier matrix file";
constexpr char kSetpriv[] = "/usr/bin/setpriv";

std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The environment that loads the fault library into the program. A sanitizer runtime that is
// not first among the libraries would refuse to start, so it is told not to check.
RunOptions with_faults(std::vector<std::pair<std::string, std::string>> faults) {
  RunOptions options;
  options.stdin_data = "\n\n\n.\n";
  options.env.emplace_back("LD_PRELOAD", IO_FAULT_PRELOAD);
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.emplace_back("ASAN_OPTIONS",
                           std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
  for (auto& [name, value] : faults) options.env.emplace_back(name, value);
  return options;
}

class IoFaults : public testing::Test {
 protected:
  void SetUp() override {
    write_file(path("c.fa"), "ATGAAACCCTAA\n");
    write_file(path("n.fa"), ">n\nACGTN\n");
  }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> args(const std::string& coding, const std::string& noncoding,
                                const std::string& output) const {
    return {"-x", path(coding).string(), path(noncoding).string(), "0", path(output).string()};
  }

  test_support::TempDir dir_;
};

// The trainer, or with `unprivileged` the trainer run as an unprivileged user, for whom
// permissions are not bypassed as they are for root. Sets `skip` when that cannot be done.
RunResult run_trainer(const std::vector<std::string>& args, bool unprivileged, std::string& skip) {
  RunOptions options;
  options.stdin_data = "\n\n\n.\n";
  if (!unprivileged || geteuid() != 0) return run_program(SEQTALLY_EXE, args, options);
  std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        SEQTALLY_EXE};
  as_nobody.insert(as_nobody.end(), args.begin(), args.end());
  if (access(kSetpriv, X_OK) != 0) {
    skip = "setpriv is not installed";
    return {};
  }
  // The probe runs the trainer without arguments: its usage text shows it could be started.
  const RunResult probe = run_program(kSetpriv, {as_nobody.begin(), as_nobody.begin() + 4});
  if (probe.status != 1 || probe.err.find("USAGE: seqtally") == std::string::npos) {
    skip = "cannot run the trainer as user 65534: " + probe.err;
    return {};
  }
  return run_program(kSetpriv, as_nobody, options);
}

// The output path cannot be written: the prompts are answered, then the file cannot be opened.
TEST_F(IoFaults, OutputThatCannotBeCreated) {
  struct Case {
    const char* name;
    const char* output;
    bool unprivileged;
  };
  const Case kCases[] = {
      {"the output path is a directory", "out.mat", false},
      {"a directory without write permission", "locked/o.mat", true},
  };
  // The unprivileged user must reach the inputs and the program.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
  std::filesystem::create_directory(path("out.mat"));
  write_file(path("out.mat") / "inside", kEarlier);
  std::filesystem::create_directory(path("locked"));
  write_file(path("locked/o.mat"), kEarlier);
  std::filesystem::permissions(path("locked"), std::filesystem::perms(0555));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string skip;
    const RunResult r = run_trainer(args("c.fa", "n.fa", c.output), c.unprivileged, skip);
    if (!skip.empty()) {
      std::printf("skipped \"%s\": %s\n", c.name, skip.c_str());
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // the output is checked before any input is read: no prompts
    EXPECT_EQ(r.err, "ERROR: could not open \"" + path(c.output).string() + "\" for writing\n\n");
  }
  EXPECT_EQ(entries(path("out.mat")), std::vector<std::string>{"inside"});
  EXPECT_EQ(read_file(path("out.mat") / "inside"), kEarlier);
  EXPECT_EQ(entries(path("locked")), std::vector<std::string>{"o.mat"});
  EXPECT_EQ(read_file(path("locked/o.mat")), kEarlier);
  std::filesystem::permissions(path("locked"), std::filesystem::perms(0755));
}

// A regular input file that ends before the size it had when it was opened was cut while being
// read: a read error, not a smaller training set. The file is larger than one read of the
// trainer and is cut after its first read.
TEST_F(IoFaults, InputThatShrinksWhileRead) {
  std::string coding;
  for (int i = 0; coding.size() < (std::size_t{5} << 20); ++i) {
    coding += ">gene " + std::to_string(i) + "\nATG" + std::string(3 * 300, 'C') + "TAA\n";
  }
  write_file(path("big-c.fa"), coding);
  write_file(path("big-n.fa"), std::string(coding.size(), 'A'));
  struct Case {
    const char* name;
    const char* shrinking;  // the file that is cut
    std::size_t size;       // its size after the cut
  };
  const Case kCases[] = {
      {"coding file emptied", "big-c.fa", 0},
      {"coding file cut short", "big-c.fa", std::size_t{3} << 20},
      {"non-coding file cut short", "big-n.fa", std::size_t{2} << 20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    write_file(path("o.mat"), kEarlier);
    const std::string full = read_file(path(c.shrinking));
    const RunResult r = run_program(
        SEQTALLY_EXE, args("big-c.fa", "big-n.fa", "o.mat"),
        with_faults(
            {{"SEQTALLY_TEST_SHRINK", std::to_string(c.size) + ":" + path(c.shrinking).string()}}));
    EXPECT_EQ(std::filesystem::file_size(path(c.shrinking)), c.size) << "the file was cut";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "input in flex scanner failed\n");
    EXPECT_EQ(read_file(path("o.mat")), kEarlier);
    write_file(path(c.shrinking), full);
  }
}

// Reads from a pipe that a signal interrupts are asked again: the run gives the same file as
// one that reads the same bytes from a regular file.
TEST_F(IoFaults, ReadsInterruptedBySignalsOnAPipe) {
  const std::string coding = read_file(EXAMPLES_DIR "/example-coding.fa");
  const std::string noncoding = EXAMPLES_DIR "/example-noncoding.fa";
  write_file(path("c.fa"), coding);
  RunOptions plain;
  plain.stdin_data = "\n\n\n.\n";
  const RunResult want =
      run_program(SEQTALLY_EXE,
                  {"-x", path("c.fa").string(), noncoding, "2", path("want.mat").string()}, plain);
  ASSERT_EQ(want.status, 0) << want.err;

  ASSERT_EQ(mkfifo(path("c.fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(path("signals"));
  std::thread writer([this, &coding] {
    // Opening waits for the trainer to open the FIFO; by then its signal handler is installed.
    const int fifo = open(path("c.fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const int pid = std::stoi(read_file(path("signals/pid")));
    const int pidfd = pidfd_open(pid);
    ASSERT_GE(pidfd, 0);
    // Small pieces with pauses, so that the trainer mostly waits in a read when a signal comes.
    constexpr std::size_t kPiece = 4096;
    for (std::size_t at = 0; at < coding.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, coding.size() - at);
      ASSERT_EQ(write(fifo, coding.data() + at, n), static_cast<ssize_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_EQ(pidfd_send_signal(pidfd, SIGUSR1), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(pidfd);
    close(fifo);
  });
  const RunResult r = run_program(
      SEQTALLY_EXE, {"-x", path("c.fifo").string(), noncoding, "2", path("o.mat").string()},
      with_faults({{"SEQTALLY_TEST_SIGNALS", path("signals").string()}}));
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_GT(std::stoi(read_file(path("signals/interrupted"))), 0) << "no read was interrupted";
  EXPECT_EQ(first_difference(seqtally_test::mask_date(read_file(path("want.mat"))),
                             seqtally_test::mask_date(read_file(path("o.mat")))),
            "");
}

}  // namespace
