// The frame plot of a region, drawn with cairo as SVG or PNG: six panels, one per frame, the
// direct strand's above the complementary one's, each with the frame's scores along the region,
// its stop codons and the annotated genes of the frame. The numbers come in ready-made.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pictures.h"  // PlotFormat
#include "scan.h"

namespace tallyscan {

struct FramePlot {
  std::string title;       // the region, say
  std::string subtitle;    // the model and the windows
  std::int64_t start = 0;  // the region drawn, [start, end), 0-based; the axis shows it 1-based
  std::int64_t end = 0;
  // Each window's centre (a position, 0-based, possibly between two letters) and its scores by
  // genome frame; a NaN score leaves a gap (a window without a scored letter).
  std::vector<double> centres;
  std::array<std::vector<double>, kFrames> bits;
  // Stop codons of each frame, as the lowest position of the codon's three.
  std::array<std::vector<std::int64_t>, kFrames> stops;
  struct Box {
    std::int64_t start = 0, end = 0;  // [start, end), 0-based
    int frame = 0;
    std::string name;
  };
  std::vector<Box> genes;  // annotated genes, drawn in their frame's panel
};

// Draws `plot`. Returns false when drawing or writing to `out` failed.
bool plot_frames(std::FILE* out, pictures::PlotFormat format, const FramePlot& plot);

}  // namespace tallyscan
