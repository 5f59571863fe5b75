// The viewer's text: every probability of a loaded model, as a table per strand and kind.
#pragma once

#include <cstdio>

#include "matrixfile.h"

namespace tallyshow {

// Writes the file, name, author and order lines and the four blocks of probabilities of
// `model` to `out`, `resolved` being the name the file was found under. Returns false when
// writing failed.
bool print_model(const matrixfile::MatrixModel& model, const char* resolved, std::FILE* out);

}  // namespace tallyshow
