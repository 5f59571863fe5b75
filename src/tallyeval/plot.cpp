// Drawing of the two charts with cairo onto an SVG or PNG surface.
#include "plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tallyeval {
namespace {

constexpr double kWidth = 720, kHeight = 440;
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 60;

struct Color {
  double r, g, b;
};
// Series colours, distinct for readers with the common colour-vision deficiencies.
constexpr Color kBlue = {0.0, 0.447, 0.698};
constexpr Color kOrange = {0.835, 0.369, 0.0};
constexpr Color kGreen = {0.0, 0.620, 0.451};
constexpr Color kGrey = {0.45, 0.45, 0.45};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                      : CAIRO_STATUS_WRITE_ERROR;
}

// Axis range [lo, hi] mapped onto the plot area.
struct Axis {
  double lo, hi;
  double pixel_lo, pixel_hi;
  double at(double v) const { return pixel_lo + (v - lo) / (hi - lo) * (pixel_hi - pixel_lo); }
};

void set_color(cairo_t* cr, Color c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void text(cairo_t* cr, double x, double y, const std::string& s, double size, double align_x,
          bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_move_to(cr, x - align_x * e.width - e.x_bearing, y);
  cairo_show_text(cr, s.c_str());
}

// A tick step of 1, 2 or 5 times a power of ten that gives about `want` ticks.
double tick_step(double span, int want) {
  const double raw = span / want;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

std::string number(double v, double step) {
  char buf[32];
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::abs(v) < step / 2 ? 0.0 : v);
  return buf;
}

// Frame, ticks, tick labels and axis titles.
void axes(cairo_t* cr, const Axis& x, const Axis& y, const std::string& x_title,
          const std::string& y_title, double x_step, double y_step) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, x.pixel_lo, y.pixel_hi, x.pixel_hi - x.pixel_lo, y.pixel_lo - y.pixel_hi);
  cairo_stroke(cr);
  for (double v = std::ceil(x.lo / x_step - 1e-9) * x_step; v <= x.hi + 1e-9; v += x_step) {
    cairo_move_to(cr, x.at(v), y.pixel_lo);
    cairo_line_to(cr, x.at(v), y.pixel_lo + 5);
    cairo_stroke(cr);
    text(cr, x.at(v), y.pixel_lo + 19, number(v, x_step), 12, 0.5);
  }
  for (double v = std::ceil(y.lo / y_step - 1e-9) * y_step; v <= y.hi + 1e-9; v += y_step) {
    cairo_move_to(cr, x.pixel_lo - 5, y.at(v));
    cairo_line_to(cr, x.pixel_lo, y.at(v));
    cairo_stroke(cr);
    text(cr, x.pixel_lo - 8, y.at(v) + 4, number(v, y_step), 12, 1.0);
  }
  text(cr, (x.pixel_lo + x.pixel_hi) / 2, kHeight - 15, x_title, 13, 0.5);
  cairo_save(cr);
  cairo_translate(cr, 18, (y.pixel_lo + y.pixel_hi) / 2);
  cairo_rotate(cr, -M_PI / 2);
  text(cr, 0, 0, y_title, 13, 0.5);
  cairo_restore(cr);
}

void legend(cairo_t* cr, double x, double y,
            const std::vector<std::pair<std::string, Color>>& items) {
  for (const auto& [label, color] : items) {
    set_color(cr, color);
    cairo_rectangle(cr, x, y - 10, 14, 10);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, x + 20, y, label, 12, 0.0);
    y += 18;
  }
}

// Releases the font caches of cairo and fontconfig, which otherwise live until the process ends
// and show as leaks under the sanitizers. A run draws one picture, so nothing is lost.
struct FontCacheRelease {
  ~FontCacheRelease() {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

// Creates the surface, lets `draw` paint on it, and writes it out.
template <class Draw>
bool render(std::FILE* out, PlotFormat format, Draw&& draw) {
  const FontCacheRelease release;  // declared first: runs after the surface is gone
  SurfacePtr surface(format == PlotFormat::kSvg
                         ? cairo_svg_surface_create_for_stream(write_to_file, out, kWidth, kHeight)
                         : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth),
                                                      static_cast<int>(kHeight)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  {
    const ContextPtr cr(cairo_create(surface.get()));
    draw(cr.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  }
  if (format == PlotFormat::kPng) {
    if (cairo_surface_write_to_png_stream(surface.get(), write_to_file, out) !=
        CAIRO_STATUS_SUCCESS) {
      return false;
    }
  }
  cairo_surface_finish(surface.get());
  return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<PlotFormat> plot_format(const std::string& path) {
  if (path.size() < 4) return std::nullopt;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".svg") return PlotFormat::kSvg;
  if (ext == ".png") return PlotFormat::kPng;
  return std::nullopt;
}

bool plot_scores(std::FILE* out, PlotFormat format, std::span<const double> coding,
                 std::span<const double> noncoding, const std::string& title) {
  double lo = 0.0, hi = 0.0;
  for (auto set : {coding, noncoding}) {
    for (double v : set) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  const double x_step = tick_step(std::max(hi - lo, 1e-3), 8);
  lo = std::floor(lo / x_step) * x_step;
  hi = std::ceil(hi / x_step) * x_step;
  if (hi <= lo) hi = lo + x_step;
  constexpr std::size_t kBins = 60;
  // Shares rather than counts, so that sets of different sizes compare.
  auto shares = [&](std::span<const double> values) {
    std::vector<std::size_t> counts = histogram(values, lo, hi, kBins);
    std::vector<double> s(kBins);
    for (std::size_t i = 0; i < kBins; ++i) {
      s[i] = values.empty() ? 0.0 : static_cast<double>(counts[i]) / values.size();
    }
    return s;
  };
  const std::vector<double> c = shares(coding), n = shares(noncoding);
  const double top =
      std::max(*std::max_element(c.begin(), c.end()), *std::max_element(n.begin(), n.end()));
  const double y_step = tick_step(std::max(top, 0.01), 5);
  const Axis x{lo, hi, kLeft, kWidth - kRight};
  const Axis y{0.0, std::ceil(top / y_step) * y_step, kHeight - kBottom, kTop};
  return render(out, format, [&](cairo_t* cr) {
    axes(cr, x, y, "best-frame score (bits per nucleotide)", "share of records", x_step, y_step);
    const double width = (hi - lo) / kBins;
    for (const auto& [values, color] : {std::pair{&n, kOrange}, std::pair{&c, kBlue}}) {
      // Filled lightly, outlined as a step line, so overlapping bars stay readable.
      cairo_move_to(cr, x.at(lo), y.at(0));
      for (std::size_t i = 0; i < kBins; ++i) {
        cairo_line_to(cr, x.at(lo + i * width), y.at((*values)[i]));
        cairo_line_to(cr, x.at(lo + (i + 1) * width), y.at((*values)[i]));
      }
      cairo_line_to(cr, x.at(hi), y.at(0));
      cairo_close_path(cr);
      set_color(cr, color, 0.3);
      cairo_fill_preserve(cr);
      set_color(cr, color);
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_dash(cr, std::array<double, 2>{4, 3}.data(), 2, 0);
    cairo_move_to(cr, x.at(0), y.pixel_lo);
    cairo_line_to(cr, x.at(0), y.pixel_hi);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    text(cr, kWidth / 2, 24, title, 15, 0.5, true);
    legend(cr, x.pixel_hi - 170, kTop + 20,
           {{"coding (" + std::to_string(coding.size()) + ")", kBlue},
            {"non-coding (" + std::to_string(noncoding.size()) + ")", kOrange}});
  });
}

bool plot_orders(std::FILE* out, PlotFormat format, const OrderSeries& series,
                 const std::string& title) {
  if (series.orders.empty()) return false;
  double lo = 1.0;
  for (auto set : {series.auc, series.coding_accuracy, series.noncoding_accuracy}) {
    for (const MeanSd& v : set) lo = std::min(lo, v.mean - v.sd);
  }
  const double y_step = tick_step(std::max(1.0 - lo, 0.01), 6);
  lo = std::max(0.0, std::floor(lo / y_step) * y_step);
  if (lo >= 1.0) lo = 1.0 - y_step;
  const double first = series.orders.front(), last = series.orders.back();
  const Axis x{first - 0.5, last + 0.5, kLeft, kWidth - kRight};
  const Axis y{lo, 1.0, kHeight - kBottom, kTop};
  return render(out, format, [&](cairo_t* cr) {
    axes(cr, x, y, "Markov order", "mean over the folds (bar: one sd)", 1.0, y_step);
    // The recommended order as a shaded column behind the series.
    set_color(cr, kGrey, 0.15);
    cairo_rectangle(cr, x.at(series.recommended - 0.4), y.pixel_hi,
                    x.at(series.recommended + 0.4) - x.at(series.recommended - 0.4),
                    y.pixel_lo - y.pixel_hi);
    cairo_fill(cr);
    const std::pair<std::span<const MeanSd>, Color> sets[] = {{series.auc, kBlue},
                                                              {series.coding_accuracy, kGreen},
                                                              {series.noncoding_accuracy, kOrange}};
    double offset = -0.08;  // side by side, so the bars of one order do not hide each other
    for (const auto& [values, color] : sets) {
      set_color(cr, color);
      cairo_set_line_width(cr, 2.0);
      for (std::size_t i = 0; i < values.size(); ++i) {
        const double px = x.at(series.orders[i] + offset);
        const double py = y.at(std::max(values[i].mean, lo));
        if (i == 0) {
          cairo_move_to(cr, px, py);
        } else {
          cairo_line_to(cr, px, py);
        }
      }
      cairo_stroke(cr);
      cairo_set_line_width(cr, 1.2);
      for (std::size_t i = 0; i < values.size(); ++i) {
        const double px = x.at(series.orders[i] + offset);
        cairo_move_to(cr, px, y.at(std::clamp(values[i].mean - values[i].sd, lo, 1.0)));
        cairo_line_to(cr, px, y.at(std::clamp(values[i].mean + values[i].sd, lo, 1.0)));
        cairo_stroke(cr);
        cairo_arc(cr, px, y.at(std::max(values[i].mean, lo)), 3.5, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      offset += 0.08;
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, kWidth / 2, 24, title, 15, 0.5, true);
    text(cr, x.at(series.recommended), y.pixel_hi + 14, "recommended", 11, 0.5);
    legend(cr, x.pixel_lo + 15, y.pixel_lo - 60,
           {{"AUC", kBlue}, {"coding accuracy", kGreen}, {"non-coding accuracy", kOrange}});
  });
}

}  // namespace tallyeval
