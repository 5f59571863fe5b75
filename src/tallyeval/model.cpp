// Model loading: the file resolved and opened once, loaded without a message, and the
// library's outcome turned into what the evaluator reports.
#include "model.h"

#include "score.h"

namespace tallyeval {
namespace {

constexpr float kFloor = 1e-6f;

}  // namespace

LoadedModel load_model(const std::string& name, const char* pathlist) {
  LoadedModel result;
  auto [path, file] = matrixfile::open_matrix_file(name.c_str(), pathlist);
  if (!path) return result;
  result.path = path.get();
  matrixfile::LoadResult loaded =
      matrixfile::try_load_matrix_from_stream(file.get(), path.get(), kFloor);
  result.order = loaded.order.value_or(0);
  // A file of a known order beyond the scorer's is named for its order, whether or not it
  // loaded: an XDR file of a higher order never does.
  if (loaded.order && *loaded.order > kMaxScoredOrder) {
    result.status = LoadStatus::kOrderTooHigh;
    return result;
  }
  if (!loaded.model) {
    result.status = LoadStatus::kNotLoadable;
    result.reason = std::move(loaded.reason);
    return result;
  }
  result.model = std::move(loaded.model);
  result.status = LoadStatus::kOk;
  return result;
}

}  // namespace tallyeval
