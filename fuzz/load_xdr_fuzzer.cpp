// libFuzzer target: the loader on files of the XDR encoding.
#include "load_matrix_fuzz.h"

namespace {

using namespace std::string_literals;

// The string "XDRFORM", the form length (never used) and the string "TMAT".
const std::string kMagic = "\0\0\0\7XDRF"s;
const std::string kLead = "\0\0\0\7XDRFORM\0"s + "\0\0\0\0"s + "\0\0\0\4TMAT"s;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::load_matrix_input(data, size, kMagic, kLead);
}
