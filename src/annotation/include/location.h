// Feature locations of GenBank and EMBL flat files: complement, join, order, partial ends, single
// bases, sites between two bases and references to other records.
#pragma once

#include <string>
#include <string_view>

#include "annotation.h"

namespace annotation {

// Parses `text` (white space is ignored) and sets feature.parts in reading order on the
// feature's strand, reverse, partial_start, partial_end, order_location and unusable_location.
// Coordinates are checked for form only (from 1, low end not above high end); whether they fit
// the sequence is the caller's check. Returns false on malformed text, with the reason in `error`;
// the feature is then left in an unspecified state.
[[nodiscard]] bool parse_location(std::string_view text, Feature& feature, std::string& error);

// The location as output headers show it: "12-95(+)", "complement" parts as "(-)", joined parts
// "1-10,20-40(+)", 1-based and inclusive, parts in reading order; "?" when there are no parts.
std::string format_location(const Feature& feature);

}  // namespace annotation
