// The format header stands alone: this file includes nothing else.
#include "matrixfile_format.h"

int format_table_rows() {
  return static_cast<int>(sizeof matrixfile::kTableChunks / sizeof matrixfile::kTableChunks[0]);
}
