// Text of the viewer's numbers, byte for byte what printf gives for "%5.3f" and "%e", without
// going through printf for the values a matrix file holds.
#pragma once

#include <cstddef>

namespace tallyshow {

// Room for the longest text either function writes: "%5.3f" of the largest double has 309
// integer digits; "%e" needs 14 bytes. No NUL is written.
inline constexpr std::size_t kMaxNumberChars = 320;

// Writes x as "%5.3f" would; returns the number of bytes written.
std::size_t format_fixed3(double x, char* out);

// Writes x as "%e" would; returns the number of bytes written.
std::size_t format_exponent(double x, char* out);

}  // namespace tallyshow
