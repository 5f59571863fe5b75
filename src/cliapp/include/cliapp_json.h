// JSON text for every program's machine-readable output, through nlohmann-json.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace cliapp {

// The text of `value`, indented by `indent` spaces a level (-1: one line). Texts of inputs have
// no character set of their own: bytes that are not UTF-8 become U+FFFD instead of an exception.
template <class Json>
std::string json_text(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Prints `value` as one object indented by two spaces, and a line end, on standard output.
template <class Json>
void print_json(const Json& value) {
  std::printf("%s\n", json_text(value, 2).c_str());
}

}  // namespace cliapp
