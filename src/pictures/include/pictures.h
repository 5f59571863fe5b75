// Pictures drawn with cairo and written to a stream as SVG or PNG, by the extension of the name
// they are given: the one place where the programs' charts meet cairo's surfaces, streams and font
// caches, and the drawing helpers every chart uses (colours, text, ticks, legends).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// cairo's own declaration, so that users of this header need not see cairo's headers.
typedef struct _cairo cairo_t;

namespace pictures {

// ---- Files ---------------------------------------------------------------------------------

enum class PlotFormat { kSvg, kPng };

// The format named by the extension of `path` (".svg" or ".png", any case); nullopt otherwise.
std::optional<PlotFormat> plot_format(const std::string& path);

// Makes a surface of `width` x `height` pixels (a transparent start: `draw` paints what it
// wants), lets `draw` paint on it and writes it to `out` in `format`. False when cairo fails to
// make, draw or write the picture (a failed write included); what reached `out` is then not a
// whole picture. Releases cairo's and fontconfig's static caches afterwards, so that a program
// that draws one picture leaves nothing behind for the leak checkers.
[[nodiscard]] bool write_picture(std::FILE* out, PlotFormat format, double width, double height,
                                 const std::function<void(cairo_t*)>& draw);

// ---- Drawing -------------------------------------------------------------------------------

// A colour of channels from 0 to 1, as cairo takes them.
struct Color {
  double r = 0, g = 0, b = 0;
};
// A colour of 8-bit channels, as track files name them.
struct Rgb {
  int r = 0, g = 0, b = 0;
};
constexpr Color color_of(Rgb c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0}; }

// Colours that readers with the common colour-vision deficiencies tell apart.
inline constexpr Color kBlue = {0.0, 0.447, 0.698};
inline constexpr Color kOrange = {0.835, 0.369, 0.0};
inline constexpr Color kGreen = {0.0, 0.620, 0.451};
inline constexpr Color kGrey = {0.45, 0.45, 0.45};

void set_color(cairo_t* cr, Color c, double alpha = 1.0);

// Selects the sans-serif face in `size` points, bold or not.
void set_font(cairo_t* cr, double size, bool bold = false);
// The width of `s` in that font.
double text_width(cairo_t* cr, const std::string& s, double size, bool bold = false);
// Draws `s` with its baseline at y; align_x 0 puts its start at x, 0.5 its middle, 1 its end.
// Returns its width.
double draw_text(cairo_t* cr, double x, double y, const std::string& s, double size, double align_x,
                 bool bold = false);

// A range of values [lo, hi] mapped onto pixels [pixel_lo, pixel_hi].
struct Scale {
  double lo = 0, hi = 1;
  double pixel_lo = 0, pixel_hi = 1;
  double at(double v) const { return pixel_lo + (v - lo) / (hi - lo) * (pixel_hi - pixel_lo); }
};

// A tick step of 1, 2 or 5 times a power of ten that gives about `want` ticks over `span`.
double tick_step(double span, int want);
// The multiples of `step` within [lo, hi].
std::vector<double> ticks(double lo, double hi, double step);
// A tick's label: as many decimals as the step needs, and 0 for what rounds to it.
std::string tick_label(double v, double step);
// A whole number with thousands separators, as genome browsers show positions.
std::string with_thousands(std::int64_t v);

struct LegendItem {
  std::string label;
  Color color;
  double alpha = 1.0;     // of the swatch's fill
  bool outlined = false;  // a swatch of a light tint gets an outline of its colour
};
// Draws the items in one row from x, their labels' baseline at y; returns where the row ends.
double draw_legend(cairo_t* cr, double x, double y, const std::vector<LegendItem>& items);

}  // namespace pictures
