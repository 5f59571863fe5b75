// The public header stands alone: this file includes nothing else. (The format header is
// checked alone in header_only_format.cpp.)
#include "matrixfile.h"

int format_table_rows();  // header_only_format.cpp

int main() {
  matrixfile::MatrixPtr none{matrixfile::load_matrix("/nonexistent/model.mat", 1e-6f)};
  matrixfile::LoadResult result = matrixfile::try_load_matrix("/nonexistent/model.mat", 1e-6f);
  return none || result.status != matrixfile::LoadStatus::kCannotOpen || format_table_rows() != 8;
}
