// JSON text for every program's machine-readable output, through nlohmann-json.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace cliapp {

// The text of `value`, indented by `indent` spaces a level (-1: one line). Texts of inputs have
// no character set of their own: bytes that are not UTF-8 become U+FFFD instead of an exception.
template <class Json>
std::string json_text(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace cliapp
