// Inputs opened once, and outputs checked before the work and written whole or not at all.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "cliapp.h"

namespace cliapp {
namespace {

// ---- Temporary files removed on a signal ---------------------------------------------------

// A fixed table, so that the handler touches no allocator: a run has a handful of outputs.
constexpr int kSlots = 16;
constexpr std::size_t kSlotBytes = PATH_MAX + 64;
char g_temporary[kSlots][kSlotBytes];
volatile sig_atomic_t g_used[kSlots];
bool g_handlers_installed = false;

extern "C" void remove_temporaries_and_end(int signal_number) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i]) unlink(g_temporary[i]);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void install_handlers() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_end;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    // A signal ignored when the run started stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      sigaction(s, &action, nullptr);
    }
  }
}

int take_slot(const std::string& path) {
  if (path.size() >= kSlotBytes) return -1;
  install_handlers();
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i]) continue;
    std::memcpy(g_temporary[i], path.c_str(), path.size() + 1);
    g_used[i] = 1;
    return i;
  }
  return -1;
}

void free_slot(int& slot) {
  if (slot >= 0) g_used[slot] = 0;
  slot = -1;
}

// ---- Paths ---------------------------------------------------------------------------------

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// The file that `path` finally names through symbolic links, which need not exist yet (a link
// to a file still to be made). `path` itself when it is no link or the chain cannot be read.
std::string final_target(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(current.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return path;
    link.resize(static_cast<std::size_t>(n));
    current = link[0] == '/' ? link : directory_of(current) + link;
  }
  return path;
}

std::string in_quotes(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

std::string output_prefix(const std::string& given, const std::string& first_input) {
  std::error_code ec;
  const bool folder = given.back() == '/' || std::filesystem::is_directory(given, ec);
  if (!folder) return given;
  std::string stem = first_input == "-" ? "stdin" : first_input;
  if (const std::size_t slash = stem.rfind('/'); slash != std::string::npos) {
    stem.erase(0, slash + 1);
  }
  auto drop = [&stem](const char* suffix) {
    const std::string s = suffix;
    if (stem.size() > s.size() && stem.compare(stem.size() - s.size(), s.size(), s) == 0) {
      stem.resize(stem.size() - s.size());
      return true;
    }
    return false;
  };
  drop(".gz");
  for (const char* ext : {".gbk", ".gb", ".gbff", ".genbank", ".embl", ".gff3", ".gff", ".fasta",
                          ".fna", ".fas", ".fa"}) {
    if (drop(ext)) break;
  }
  return given + (given.back() == '/' ? "" : "/") + stem;
}

// ---- OutputFile ----------------------------------------------------------------------------

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (stream_ != nullptr && kind_ != Kind::kStdout) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  free_slot(slot_);
}

std::string OutputFile::failure(const char* verb, int error) {
  error_ = error;
  return std::string("could not ") + verb + " " + in_quotes(path_) + ": " + std::strerror(error);
}

bool OutputFile::open(const std::string& path, std::span<const FileId> inputs, std::string& why) {
  discard();
  path_ = path;
  target_ = path;
  kind_ = Kind::kNone;
  clashing_input_.reset();
  error_ = 0;
  if (path.empty()) {
    why = "an output file name is empty";
    return false;
  }
  struct stat out_st {};
  const bool to_stdout = path == "-";
  bool exists = to_stdout ? fstat(STDOUT_FILENO, &out_st) == 0 : stat(path.c_str(), &out_st) == 0;
  if (!to_stdout && !exists && errno != ENOENT) {
    why = failure("write", errno);
    return false;
  }
  if (exists && !S_ISCHR(out_st.st_mode)) {
    // Writing a file that is also read would destroy the input. Devices are exempt: /dev/null
    // may be both.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (inputs[i].device == out_st.st_dev && inputs[i].inode == out_st.st_ino) {
        clashing_input_ = i;
        why = "the output " + in_quotes(path) + " is one of the input files";
        return false;
      }
    }
  }
  if (to_stdout) {
    kind_ = Kind::kStdout;
    stream_ = stdout;
    return true;
  }
  if (exists) {
    struct stat std_out {};
    if (fstat(STDOUT_FILENO, &std_out) == 0 && std_out.st_dev == out_st.st_dev &&
        std_out.st_ino == out_st.st_ino && !S_ISREG(out_st.st_mode)) {
      // /dev/stdout, /dev/fd/1 and the like: the stream already open.
      kind_ = Kind::kStdout;
      stream_ = stdout;
      return true;
    }
    if (S_ISDIR(out_st.st_mode)) {
      why = failure("write", EISDIR);
      return false;
    }
    if (!S_ISREG(out_st.st_mode)) {
      // A device, a FIFO or a socket is written in place, never replaced.
      if (access(path.c_str(), W_OK) != 0) {
        why = failure("write", errno);
        return false;
      }
      kind_ = Kind::kDirect;
      return true;
    }
    // Renaming over a file ignores the file's own permission, so that is asked for here as
    // opening it for writing would; it is not truncated.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      why = failure("write", errno);
      return false;
    }
    ::close(fd);
  }
  target_ = final_target(path);
  // A short name beside the target, so that any name the folder takes works.
  std::string name = directory_of(target_) + "." + program_name() + ".XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    why = failure("write", errno);
    return false;
  }
  temporary_ = name;
  slot_ = take_slot(temporary_);
  // The mode a rewritten file keeps, or the one a new file gets under the umask.
  mode_t mode = out_st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
    why = failure("write", errno);
    ::close(fd);
    discard();
    return false;
  }
  kind_ = Kind::kTemporary;
  return true;
}

std::FILE* OutputFile::stream(std::string& why) {
  if (stream_ == nullptr && kind_ == Kind::kDirect) {
    stream_ = std::fopen(path_.c_str(), "wb");
    if (stream_ == nullptr) why = failure("write", errno);
  }
  if (stream_ == nullptr && kind_ == Kind::kNone) why = "the output is not open";
  return stream_;
}

bool OutputFile::finish_writing(std::string& why) {
  if (kind_ == Kind::kNone) {
    why = "the output is not open";
    return false;
  }
  if (kind_ == Kind::kStdout) {
    if (!flush_stdout()) {
      why = "";  // said already, once for the process
      return false;
    }
    return true;
  }
  if (stream_ == nullptr && kind_ == Kind::kDirect && this->stream(why) == nullptr) return false;
  errno = 0;
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int error = errno != 0 ? errno : EIO;
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  stream_ = nullptr;
  if (!ok) {
    why = failure("write", error);
    discard();
  }
  return ok;
}

bool OutputFile::publish(std::string& why) {
  if (kind_ != Kind::kTemporary) return true;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    why = failure("write", errno);
    discard();
    return false;
  }
  temporary_.clear();
  free_slot(slot_);
  return true;
}

bool OutputFile::commit(std::string& why) { return finish_writing(why) && publish(why); }

bool OutputFile::commit_all(std::span<OutputFile* const> files, std::string& why) {
  bool ok = true;
  for (OutputFile* f : files) ok = ok && f->finish_writing(why);
  if (!ok) {
    for (OutputFile* f : files) f->discard();
    return false;
  }
  for (OutputFile* f : files) {
    if (!f->publish(why)) return false;
  }
  return true;
}

bool OutputFile::same_target(const OutputFile& other) const {
  if (kind_ == Kind::kStdout || other.kind_ == Kind::kStdout) {
    return kind_ == other.kind_;
  }
  std::error_code a_error, b_error;
  const std::filesystem::path a = std::filesystem::weakly_canonical(target_, a_error);
  const std::filesystem::path b = std::filesystem::weakly_canonical(other.target_, b_error);
  if (a_error || b_error) return target_ == other.target_;
  return a == b;
}

}  // namespace cliapp
