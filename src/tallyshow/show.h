// The viewer's text: every probability of a loaded model, as a table per strand and kind.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "matrixfile.h"

namespace tallyshow {

// Writes the file, name, author and order lines and the four blocks of probabilities of
// `model` to `out`, `resolved` being the name the file was found under. Returns false when
// writing failed.
bool print_model(const matrixfile::MatrixModel& model, const char* resolved, std::FILE* out);

// The header row of the tab-separated form; returns false when writing failed.
bool print_tsv_header(std::FILE* out);

// Writes one tab-separated row per probability of `model` to `out`, in the order print_model()
// shows them: section ("transition" or "initial"), strand ("+" or "-"), context, next
// nucleotide (empty in an initial row), frames 0, 1 and 2 and non-coding, each value printed
// with "%.9g" so that it reads back as the same float. Returns false when writing failed.
bool print_model_tsv(const matrixfile::MatrixModel& model, std::FILE* out);

// The whole run over the names given: each resolved along MATPATH, the installation's matrix
// directory and the current directory, loaded (the loader telling on standard error why a file
// does not load) and shown, as text or with `tsv` as rows. A name not found is told of and the
// next one shown. Returns the exit status: failure when a name was not found or not loaded, or
// standard output could not be written.
int show_files(const std::vector<std::string>& files, bool tsv);

}  // namespace tallyshow
