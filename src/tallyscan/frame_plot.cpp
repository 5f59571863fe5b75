// Drawing of the frame plot with cairo onto an SVG or PNG surface.
#include "frame_plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "tracks.h"

namespace tallyscan {
namespace {

constexpr double kWidth = 1200;
constexpr double kLeft = 78, kRight = 24, kTop = 64, kBottom = 56;
constexpr double kPanel = 82;      // height of a frame's panel
constexpr double kPanelGap = 6;    // between the panels of a strand
constexpr double kStrandGap = 22;  // between the strands
constexpr double kStopTick = 7;    // length of a stop codon's tick
constexpr double kGeneBand = 11;   // height of a gene's box
constexpr double kHeight = kTop + 6 * kPanel + 4 * kPanelGap + kStrandGap + kBottom;

using pictures::Rgb;
using pictures::text_width;
using pictures::tick_step;
using Scale = pictures::Scale;

void set_rgb(cairo_t* cr, Rgb c, double alpha = 1.0) {
  pictures::set_color(cr, pictures::color_of(c), alpha);
}

double text(cairo_t* cr, double x, double y, const std::string& s, double size, double align_x,
            bool bold = false) {
  return pictures::draw_text(cr, x, y, s, size, align_x, bold);
}

std::string position_text(std::int64_t v) { return pictures::with_thousands(v); }

std::string score_text(double v, double step) { return pictures::tick_label(v, step); }

double panel_top(int frame) {
  return kTop + frame * (kPanel + kPanelGap) + (frame >= 3 ? kStrandGap - kPanelGap : 0.0);
}

// The score range shared by the panels: every value, 0, and some room.
void score_range(const FramePlot& plot, double& lo, double& hi) {
  lo = -0.1;
  hi = 0.1;
  for (const std::vector<double>& frame : plot.bits) {
    for (double v : frame) {
      if (std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
  }
  const double room = (hi - lo) * 0.06;
  lo -= room;
  hi += room;
}

void draw(cairo_t* cr, const FramePlot& plot) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const Scale x{static_cast<double>(plot.start), static_cast<double>(plot.end), kLeft,
                kWidth - kRight};
  double lo = 0, hi = 0;
  score_range(plot, lo, hi);
  const double y_step = tick_step(hi - lo, 3);

  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, kLeft, 24, plot.title, 15, 0.0, true);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  text(cr, kLeft, 44, plot.subtitle, 12, 0.0);

  for (int f = 0; f < kFrames; ++f) {
    const double top = panel_top(f);
    const double bottom = top + kPanel;
    const Scale y{lo, hi, bottom, top + kStopTick + 3};
    const Rgb color = frame_color(f);
    cairo_save(cr);
    cairo_rectangle(cr, x.pixel_lo, top, x.pixel_hi - x.pixel_lo, kPanel);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.975, 0.975, 0.975);
    cairo_paint(cr);

    // Genes: a light shade over their span, a box along the bottom with the name if it fits.
    for (const FramePlot::Box& g : plot.genes) {
      if (g.frame != f) continue;
      const double a = x.at(static_cast<double>(g.start)), b = x.at(static_cast<double>(g.end));
      set_rgb(cr, color, 0.10);
      cairo_rectangle(cr, a, top, b - a, kPanel);
      cairo_fill(cr);
      set_rgb(cr, color, 0.55);
      cairo_rectangle(cr, a, bottom - kGeneBand, b - a, kGeneBand);
      cairo_fill(cr);
      if (!g.name.empty() && text_width(cr, g.name, 9) + 4 < b - a) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        text(cr, (std::max(a, x.pixel_lo) + std::min(b, x.pixel_hi)) / 2, bottom - 2.5, g.name, 9,
             0.5);
      }
    }

    // Zero and the grid of scores.
    cairo_set_line_width(cr, 0.6);
    for (double v = std::ceil(lo / y_step - 1e-9) * y_step; v <= hi + 1e-9; v += y_step) {
      cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
      if (std::abs(v) < y_step / 2) cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
      cairo_move_to(cr, x.pixel_lo, y.at(v));
      cairo_line_to(cr, x.pixel_hi, y.at(v));
      cairo_stroke(cr);
    }

    // Stop codons: a short tick at the top, one per pixel column at most.
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_set_line_width(cr, 1.0);
    double last = -1;
    for (std::int64_t p : plot.stops[static_cast<std::size_t>(f)]) {
      const double px = std::floor(x.at(static_cast<double>(p) + 1.5)) + 0.5;
      if (px == last) continue;
      last = px;
      cairo_move_to(cr, px, top);
      cairo_line_to(cr, px, top + kStopTick);
    }
    cairo_stroke(cr);

    // The scores: one line, broken where a window had no scored letter; windows closer than a
    // pixel share one point, their mean.
    set_rgb(cr, color);
    cairo_set_line_width(cr, 1.4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const std::vector<double>& values = plot.bits[static_cast<std::size_t>(f)];
    bool drawing = false;
    for (std::size_t i = 0; i < values.size();) {
      const double column = std::floor(x.at(plot.centres[i]));
      double sum = 0, centre = 0;
      std::size_t n = 0, j = i;
      bool gap = false;
      for (; j < values.size() && std::floor(x.at(plot.centres[j])) == column; ++j) {
        if (!std::isfinite(values[j])) {
          gap = true;
          continue;
        }
        sum += values[j];
        centre += plot.centres[j];
        ++n;
      }
      if (n > 0) {
        const double px = x.at(centre / static_cast<double>(n)),
                     py = y.at(sum / static_cast<double>(n));
        if (drawing) {
          cairo_line_to(cr, px, py);
        } else {
          cairo_move_to(cr, px, py);
        }
        drawing = true;
      }
      if (gap || n == 0) {
        if (drawing) cairo_stroke(cr);
        drawing = false;
      }
      i = j;
    }
    if (drawing) cairo_stroke(cr);
    cairo_restore(cr);

    // Frame of the panel, its name and the score ticks.
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_set_line_width(cr, 0.8);
    cairo_rectangle(cr, x.pixel_lo, top, x.pixel_hi - x.pixel_lo, kPanel);
    cairo_stroke(cr);
    set_rgb(cr, color);
    text(cr, 8, top + kPanel / 2 + 5, scoring::kFrameNames[f], 14, 0.0, true);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    for (double v = std::ceil(lo / y_step - 1e-9) * y_step; v <= hi + 1e-9; v += y_step) {
      text(cr, x.pixel_lo - 5, y.at(v) + 3.5, score_text(v, y_step), 10, 1.0);
    }
  }

  // The strands, and the positions along the bottom.
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  for (int strand = 0; strand < 2; ++strand) {
    cairo_save(cr);
    cairo_translate(cr, 46, (panel_top(3 * strand) + panel_top(3 * strand + 2) + kPanel) / 2);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, strand == 0 ? "direct strand (bits/nt)" : "complementary strand (bits/nt)", 11,
         0.5);
    cairo_restore(cr);
  }
  const double axis = panel_top(5) + kPanel;
  const double x_step = tick_step(x.hi - x.lo, 8);
  cairo_set_line_width(cr, 1.0);
  for (double v = std::ceil((x.lo + 1) / x_step - 1e-9) * x_step; v <= x.hi + 1e-9; v += x_step) {
    // Position v (1-based) is the letter [v - 1, v).
    const double px = x.at(v - 0.5);
    cairo_move_to(cr, px, axis);
    cairo_line_to(cr, px, axis + 5);
    cairo_stroke(cr);
    text(cr, px, axis + 18, position_text(static_cast<std::int64_t>(v)), 11, 0.5);
  }
  text(cr, (x.pixel_lo + x.pixel_hi) / 2, kHeight - 12,
       "position; stop codons are the ticks at the top of each panel, annotated genes the boxes",
       11, 0.5);
}

}  // namespace

bool plot_frames(std::FILE* out, pictures::PlotFormat format, const FramePlot& plot) {
  if (plot.end <= plot.start) return false;
  return pictures::write_picture(out, format, kWidth, kHeight,
                                 [&](cairo_t* cr) { draw(cr, plot); });
}

}  // namespace tallyscan
