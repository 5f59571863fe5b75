// libFuzzer target: the loader on files of the big-endian chunked encoding.
#include "load_matrix_fuzz.h"

namespace {

using namespace std::string_literals;

// "FORM", the form size (never used) and the form type.
const std::string kMagic = "FORM";
const std::string kLead = "FORM"s + "\0\0\0\0"s + "TMAT";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::load_matrix_input(data, size, kMagic, kLead);
}
