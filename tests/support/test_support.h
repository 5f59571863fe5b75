// Helpers for tests: run a built program with given input, temporary directories, environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number when the program was killed
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

struct RunOptions {
  std::string stdin_data;      // bytes fed to standard input, then end of input
  bool stdin_dev_null = false;  // standard input is /dev/null instead of a pipe
  // Environment changes for the child: a value sets the variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::filesystem::path cwd;  // working directory of the child; empty keeps ours
  // Standard output of the child opened on this path ("/dev/full", say) instead of a pipe;
  // RunResult::out stays empty then.
  std::filesystem::path stdout_path;
};

// Runs `exe` with `args` (argv[1..]) and waits for it. Never throws on a failing child.
RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const RunOptions& options = {});

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Describes the first difference of two byte strings ("" when equal), with a hex dump around it.
std::string first_difference(const std::string& want, const std::string& got);

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, removes) an environment variable and restores it when destroyed.
class EnvGuard {
 public:
  EnvGuard(std::string name, const std::optional<std::string>& value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The reverse complement of a text of A, C, G and T; any other byte becomes N.
inline std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) {
    switch (c) {
      case 'A':
        c = 'T';
        break;
      case 'T':
        c = 'A';
        break;
      case 'C':
        c = 'G';
        break;
      case 'G':
        c = 'C';
        break;
      default:
        c = 'N';
    }
  }
  return r;
}

}  // namespace test_support
