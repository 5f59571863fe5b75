// Finding and loading the model to evaluate, as the viewers do, with a clear reason when it
// cannot be scored.
#pragma once

#include <string>

#include "matrixfile.h"

namespace tallyeval {

enum class LoadStatus {
  kOk,
  kNotFound,      // no file of that name along the search path
  kNotLoadable,   // the file is not a matrix file or lacks a table
  kOrderTooHigh,  // order above kMaxScoredOrder (`order` tells which)
};

struct LoadedModel {
  LoadStatus status = LoadStatus::kNotFound;
  matrixfile::MatrixPtr model;  // present when kOk
  std::string path;             // the resolved path, when found
  int order = 0;                // the model's order, when known
  std::string reason;           // why the loader refused the file, when it said; else ""
};

// Resolves `name` along `pathlist` (see matrixfile::build_path_list) and loads it with the
// floor the viewers use. The loader's own messages are kept off both standard streams: the
// caller reports the outcome in one line, with the loader's reason when it gave one.
LoadedModel load_model(const std::string& name, const char* pathlist);

// The order recorded in an XDR matrix file as the trainer writes it ("ORDM" first), or -1.
// Lets a file the loader refuses for its size be named for its order.
int peek_xdr_order(const std::string& path);

}  // namespace tallyeval
