// The public header stands alone: this file includes nothing else.
#include "matrixfile.h"

int main() {
  matrixfile::MatrixPtr none{matrixfile::load_matrix("/nonexistent/model.mat", 1e-6f)};
  return none ? 1 : 0;
}
