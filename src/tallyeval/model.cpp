// Model loading with the loader's messages kept off the terminal.
#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "score.h"

namespace tallyeval {
namespace {

// Sends the loader's messages to memory while it lives, so that a refusal can be told in one
// line of ours and the texts of a model that loads stay off the terminal. Used only before any
// thread starts.
class LoaderMessages {
 public:
  LoaderMessages() : stream_(open_memstream(&text_, &size_)) {
    previous_ = matrixfile::set_message_targets({nullptr, stream_});
  }
  ~LoaderMessages() {
    matrixfile::set_message_targets(previous_);
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
  }
  LoaderMessages(const LoaderMessages&) = delete;
  LoaderMessages& operator=(const LoaderMessages&) = delete;

  // The first "ERROR: " line the loader wrote, without its prefix and line end; "" when none.
  std::string reason() {
    if (stream_ == nullptr || std::fflush(stream_) != 0 || text_ == nullptr) return "";
    const std::string all(text_, size_);
    const std::string prefix = "ERROR: ";
    const std::size_t at = all.rfind(prefix, 0) == 0 ? 0 : all.find("\n" + prefix);
    if (at == std::string::npos) return "";
    const std::size_t from = at == 0 ? prefix.size() : at + 1 + prefix.size();
    return all.substr(from, all.find('\n', from) - from);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
  matrixfile::MessageTargets previous_{};
};

constexpr float kFloor = 1e-6f;

}  // namespace

int peek_xdr_order(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  unsigned char b[40];
  const std::size_t got = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  // "XDRFORM" as an XDR string (length 7, padded to 8), the form length, "TMAT", then the
  // "ORDM" chunk: tag, length 4, the order.
  static const unsigned char kHead[] = {0, 0, 0, 7, 'X', 'D', 'R', 'F', 'O', 'R', 'M'};
  static const unsigned char kOrdm[] = {0, 0, 0, 4, 'O', 'R', 'D', 'M', 0, 0, 0, 4};
  if (got < sizeof b || std::memcmp(b, kHead, sizeof kHead) != 0 ||
      std::memcmp(b + 24, kOrdm, sizeof kOrdm) != 0) {
    return -1;
  }
  const std::uint32_t order =
      std::uint32_t{b[36]} << 24 | std::uint32_t{b[37]} << 16 | std::uint32_t{b[38]} << 8 | b[39];
  return order > 1000 ? -1 : static_cast<int>(order);
}

LoadedModel load_model(const std::string& name, const char* pathlist) {
  LoadedModel result;
  matrixfile::Text found = matrixfile::find_matrix_file(name.c_str(), pathlist);
  if (!found) return result;
  result.path = found.get();
  {
    LoaderMessages messages;
    result.model.reset(matrixfile::load_matrix(found.get(), kFloor));
    if (!result.model) result.reason = messages.reason();
  }
  if (!result.model) {
    result.order = peek_xdr_order(result.path);
    result.status =
        result.order > kMaxScoredOrder ? LoadStatus::kOrderTooHigh : LoadStatus::kNotLoadable;
    return result;
  }
  result.order = result.model->order;
  if (result.order > kMaxScoredOrder) {
    result.model.reset();
    result.status = LoadStatus::kOrderTooHigh;
    return result;
  }
  result.status = LoadStatus::kOk;
  return result;
}

}  // namespace tallyeval
