// The outputs of a run, checked together and put in place together.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cliapp.h"

namespace cliapp {

Outputs::Outputs(std::vector<std::string> inputs) : inputs_(std::move(inputs)) {
  for (const std::string& input : inputs_) {
    // An input that does not exist has no identity; reading it will fail in its own words.
    ids_.push_back(file_id(input).value_or(FileId{}));
  }
}

Outputs::~Outputs() {
  if (committed_) return;
  files_.clear();  // their temporary files go first, so that the folders can be empty
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) rmdir(it->c_str());
}

std::optional<std::string> Outputs::prefix(const std::string& given, const std::string& first_input,
                                           const std::string& option) {
  struct stat st {};
  if (stat(given.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    const char* what = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISFIFO(st.st_mode)                     ? "a FIFO"
                       : S_ISSOCK(st.st_mode)                     ? "a socket"
                                                                  : "a special file";
    error("%s \"%s\" names %s; give a prefix of file names (%s genome) or a folder (%s out/)",
          option.c_str(), given.c_str(), what, option.c_str(), option.c_str());
    return std::nullopt;
  }
  const std::string prefix = output_prefix(given, first_input);
  // The folder the files go into: everything before the last '/'.
  const std::size_t slash = prefix.rfind('/');
  if (slash == std::string::npos || slash == 0) return prefix;
  const std::filesystem::path folder = prefix.substr(0, slash);
  // Made one level at a time, outermost first, so that a failed run can take back what it made.
  std::filesystem::path partial;
  for (const std::filesystem::path& part : folder) {
    partial /= part;
    if (partial == "/" || partial.empty()) continue;
    if (mkdir(partial.c_str(), 0777) == 0) {
      made_.push_back(partial.string());
    } else if (errno != EEXIST) {
      error("could not make the folder \"%s\" of %s \"%s\": %s", partial.c_str(), option.c_str(),
            given.c_str(), std::strerror(errno));
      return std::nullopt;
    }
  }
  return prefix;
}

OutputFile* Outputs::open(const std::string& path) {
  auto file = std::make_unique<OutputFile>();
  std::string why;
  if (!file->open(path, ids_, why)) {
    if (file->clashing_input()) {
      error("output \"%s\" would overwrite the input \"%s\"", path.c_str(),
            inputs_[*file->clashing_input()].c_str());
    } else {
      error("%s", why.c_str());
    }
    return nullptr;
  }
  for (const std::unique_ptr<OutputFile>& other : files_) {
    if (file->same_target(*other)) {
      error("outputs \"%s\" and \"%s\" are the same file", other->path().c_str(), path.c_str());
      return nullptr;
    }
  }
  files_.push_back(std::move(file));
  return files_.back().get();
}

bool Outputs::commit() {
  std::vector<OutputFile*> all;
  for (const std::unique_ptr<OutputFile>& file : files_) all.push_back(file.get());
  std::string why;
  if (!all.empty() && !OutputFile::commit_all(all, why)) {
    error("%s", why.c_str());
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace cliapp
