// Finding and loading the model to evaluate, as the viewers do, with a clear reason when it
// cannot be scored.
#pragma once

#include <string>

#include "matrixfile.h"

namespace tallyeval {

enum class LoadStatus {
  kOk,
  kNotFound,      // no file of that name along the search path
  kNotLoadable,   // the loader refused the file; `reason` says why when it can
  kOrderTooHigh,  // a known order above kMaxScoredOrder (`order` tells which), loaded or not
};

struct LoadedModel {
  LoadStatus status = LoadStatus::kNotFound;
  matrixfile::MatrixPtr model;  // present when kOk
  std::string path;             // the resolved path, when found
  int order = 0;                // the model's order, when known
  std::string reason;           // why the loader refused the file, when it said; else ""
};

// Resolves `name` along `pathlist` (see matrixfile::build_path_list), opening the file once,
// and loads it with the floor the viewers use. The loader writes no message: the caller
// reports the outcome in one line, with the loader's reason when it gave one.
LoadedModel load_model(const std::string& name, const char* pathlist);

}  // namespace tallyeval
