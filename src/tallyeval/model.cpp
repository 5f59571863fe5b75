// Model loading with the loader's messages silenced.
#include "model.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "score.h"

namespace tallyeval {
namespace {

// Points standard output and standard error at /dev/null while it lives. Used only before any
// thread starts, around a call that writes to both.
class QuietStreams {
 public:
  QuietStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) return;
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    if (saved_out_ >= 0) ::dup2(null, 1);
    if (saved_err_ >= 0) ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_out_ >= 0) {
      ::dup2(saved_out_, 1);
      ::close(saved_out_);
    }
    if (saved_err_ >= 0) {
      ::dup2(saved_err_, 2);
      ::close(saved_err_);
    }
  }
  QuietStreams(const QuietStreams&) = delete;
  QuietStreams& operator=(const QuietStreams&) = delete;

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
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
    QuietStreams quiet;
    result.model.reset(matrixfile::load_matrix(found.get(), kFloor));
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
