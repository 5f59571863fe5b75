// Models for scoring: found as a shell finds a command, loaded once without a message, trained in
// memory exactly as the trainer would write them, and one wording for every refusal.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "scoring.h"

namespace scoring {

LoadedModel load_model(const std::string& name, const char* pathlist) {
  LoadedModel result;
  // A name with a slash names its file, as a shell takes "./x" or "dir/x": no directory of the
  // search path may stand in for it.
  const bool is_path = name.find('/') != std::string::npos;
  auto [path, file] = matrixfile::open_matrix_file(name.c_str(), is_path ? "" : pathlist);
  if (!path) return result;
  result.path = path.get();
  matrixfile::LoadResult loaded = matrixfile::try_load_matrix_from_stream(
      file.get(), path.get(), matrixfile::kProbabilityFloor);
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

std::string load_failure_text(const LoadedModel& loaded, const std::string& name) {
  switch (loaded.status) {
    case LoadStatus::kNotFound:
      return "matrix \"" + name + "\" not found";
    case LoadStatus::kNotLoadable:
      if (!loaded.reason.empty()) return loaded.reason;
      return "\"" + loaded.path + "\" is not a matrix file that can be loaded";
    case LoadStatus::kOrderTooHigh:
      return "model \"" + loaded.path + "\" has order " + std::to_string(loaded.order) +
             "; models of order 0 to " + std::to_string(kMaxScoredOrder) + " can be scored";
    case LoadStatus::kOk:
      break;
  }
  return "";
}

bool load_scorer(const std::string& name, const char* pathlist, LoadedModel& loaded,
                 std::optional<Scorer>& scorer, std::string& why) {
  loaded = load_model(name, pathlist);
  if (loaded.status != LoadStatus::kOk) {
    why = load_failure_text(loaded, name);
    return false;
  }
  scorer.emplace(*loaded.model);
  if (!scorer->finite()) {
    scorer.reset();
    why = "model \"" + loaded.path + "\" holds a probability that is not a finite number";
    return false;
  }
  return true;
}

std::optional<TrainedModel> train_model(int order, std::span<const std::string_view> coding,
                                        std::span<const std::string_view> noncoding,
                                        const seqtally::HeaderTexts& texts) {
  std::optional<TrainedModel> result;
  {
    seqtally::CountTables tables;
    if (!seqtally::train_from_memory(tables, order, coding, noncoding)) return result;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (stream == nullptr) return result;
    const bool written = seqtally::write_matrix(stream, tables, texts);
    // The buffer and size are only valid after the stream is closed.
    const bool closed = std::fclose(stream) == 0;
    std::unique_ptr<char, matrixfile::FreeDeleter> owned(buffer);
    if (!written || !closed) return result;
    result.emplace();
    result->bytes.assign(buffer, size);
  }
  // The tables are released before loading, so that one job holds only one copy of the model.
  // Quietly: models are trained on several threads, and a refusal is told by the null model.
  result->model =
      matrixfile::try_load_matrix_from_memory(result->bytes.data(), result->bytes.size(),
                                              "(trained in memory)", matrixfile::kProbabilityFloor)
          .model;
  if (!result->model) result.reset();
  return result;
}

}  // namespace scoring
