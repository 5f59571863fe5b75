// Building the directory list and finding matrix files along it.
#include <cstdio>
#include <cstring>

#include "alloc_internal.h"
#include "loader_internal.h"

#ifndef MATRIX_DIR
#error "MATRIX_DIR must name the installation directory of matrix files"
#endif

namespace matrixfile {
namespace {

constexpr char kDefaultPathList[] = MATRIX_DIR ":.";

constexpr char kPathSeparator = ':';

// Opens a candidate: for a probe that is closed at once (`keep` null), or for the load that
// follows, the stream then going to `keep`.
bool opens_for_reading(const char* candidate, FilePtr* keep) {
  if (keep != nullptr) {
    *keep = internal::open_for_reading(candidate);
    return *keep != nullptr;
  }
  std::FILE* probe = std::fopen(candidate, "r");
  if (probe == nullptr) return false;
  std::fclose(probe);
  return true;
}

// The name of the first candidate that opens; with `keep`, its stream too.
Text resolve(const char* filename, const char* pathlist, FilePtr* keep) {
  if (filename == nullptr) return nullptr;
  const std::size_t name_length = std::strlen(filename);
  if (pathlist != nullptr && filename[0] != '/') {
    // Entries are taken in place; every candidate is built in one buffer large enough for
    // the longest entry, a slash and the name.
    const std::size_t list_length = std::strlen(pathlist);
    Text candidate = internal::new_text(list_length + 1 + name_length);
    if (!candidate) return nullptr;
    for (const char* entry = pathlist; *entry != '\0';) {
      const char* stop = std::strchr(entry, kPathSeparator);
      std::size_t entry_length =
          stop != nullptr ? static_cast<std::size_t>(stop - entry) : std::strlen(entry);
      if (entry_length > 0) {
        std::memcpy(candidate.get(), entry, entry_length);
        std::size_t at = entry_length;
        if (entry[entry_length - 1] != '/') candidate[at++] = '/';
        std::memcpy(candidate.get() + at, filename, name_length + 1);
        if (opens_for_reading(candidate.get(), keep)) return internal::copy_text(candidate.get());
      }
      if (stop == nullptr) break;
      entry = stop + 1;
    }
  }
  if (!opens_for_reading(filename, keep)) return nullptr;
  return internal::copy_text(filename);
}

}  // namespace

const char* default_path_list() { return kDefaultPathList; }

Text build_path_list(const char* matpath) {
  if (matpath == nullptr) return internal::copy_text(kDefaultPathList);
  std::size_t head = std::strlen(matpath);
  Text list = internal::new_text(head + 1 + sizeof(kDefaultPathList) - 1);
  if (!list) return nullptr;
  std::memcpy(list.get(), matpath, head);
  list[head] = kPathSeparator;
  std::memcpy(list.get() + head + 1, kDefaultPathList, sizeof(kDefaultPathList));
  return list;
}

Text find_matrix_file(const char* filename, const char* pathlist) {
  return resolve(filename, pathlist, nullptr);
}

FoundMatrix open_matrix_file(const char* filename, const char* pathlist) {
  FoundMatrix found;
  found.path = resolve(filename, pathlist, &found.file);
  if (!found.path) found.file.reset();  // memory ran out for the name
  return found;
}

}  // namespace matrixfile
