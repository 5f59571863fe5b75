// Pictures written as SVG or PNG, and the drawing helpers of the charts.
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "pictures.h"

namespace pictures {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// A short write becomes an error status, which cairo keeps or returns, and so a full disk reaches
// write_picture's result.
cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                      : CAIRO_STATUS_WRITE_ERROR;
}

// cairo and fontconfig keep font caches for the life of the process; they are not lost memory
// but show as leaks under the sanitizers. A run draws one picture, so nothing is lost.
struct FontCacheRelease {
  ~FontCacheRelease() {
    // cairo goes first: its font caches hold fontconfig objects, which must be let go before
    // FcFini shuts that library down.
    cairo_debug_reset_static_data();
    FcFini();
  }
};

}  // namespace

std::optional<PlotFormat> plot_format(const std::string& path) {
  // Without this test the unsigned subtraction below would wrap for a short name and substr would
  // throw.
  if (path.size() < 4) return std::nullopt;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".svg") return PlotFormat::kSvg;
  if (ext == ".png") return PlotFormat::kPng;
  return std::nullopt;
}

bool write_picture(std::FILE* out, PlotFormat format, double width, double height,
                   const std::function<void(cairo_t*)>& draw) {
  const FontCacheRelease release;  // declared first: runs after the surface is gone
  SurfacePtr surface(format == PlotFormat::kSvg
                         ? cairo_svg_surface_create_for_stream(write_to_file, out, width, height)
                         : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                      static_cast<int>(height)));
  // cairo reports failure through an error surface, not a null pointer, so the status is what has
  // to be tested.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  {
    // The inner block destroys the context before the surface is encoded or finished.
    const ContextPtr cr(cairo_create(surface.get()));
    draw(cr.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  }
  if (format == PlotFormat::kPng &&
      cairo_surface_write_to_png_stream(surface.get(), write_to_file, out) !=
          CAIRO_STATUS_SUCCESS) {
    return false;
  }
  // Finishing pushes out what remains of an SVG, so the status is read only afterwards; left to
  // the deleter, a late write error would go unseen.
  cairo_surface_finish(surface.get());
  return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

void set_color(cairo_t* cr, Color c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void set_font(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double text_width(cairo_t* cr, const std::string& s, double size, bool bold) {
  set_font(cr, size, bold);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // The advance, unlike the inked width, counts leading and trailing spaces. The font stays
  // selected, and draw_text relies on that.
  return e.x_advance;
}

double draw_text(cairo_t* cr, double x, double y, const std::string& s, double size, double align_x,
                 bool bold) {
  const double width = text_width(cr, s, size, bold);
  cairo_move_to(cr, x - align_x * width, y);
  cairo_show_text(cr, s.c_str());
  return width;
}

// Rounds the raw step up to the next 1, 2 or 5: span 100 with want 6 gives raw 16.7, power 10 and
// step 20. A raw step of 7 passes all three and becomes 10. Both arguments must be positive.
double tick_step(double span, int want) {
  const double raw = span / want;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

std::vector<double> ticks(double lo, double hi, double step) {
  std::vector<double> out;
  // The slack keeps a bound that rounding has moved just past a multiple from losing its tick.
  // With lo 3, hi 10 and step 5 the ticks are 5 and 10. A step of zero or less must not be passed,
  // as v would never climb past hi.
  for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + 1e-9; v += step) out.push_back(v);
  return out;
}

std::string tick_label(double v, double step) {
  char buf[32];
  // A step of 0.05 gives 1.3, rounded up to 2 decimals; the slack stops an exact power such as
  // 0.001 from gaining a digit.
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  // Repeated adding can leave a tiny negative value where zero belongs, which would print as
  // "-0.0".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::abs(v) < step / 2 ? 0.0 : v);
  return buf;
}

std::string with_thousands(std::int64_t v) {
  std::string digits = std::to_string(v < 0 ? -v : v), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets them
    // before the 2 and the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return (v < 0 ? "-" : "") + out;
}

double draw_legend(cairo_t* cr, double x, double y, const std::vector<LegendItem>& items) {
  for (const LegendItem& item : items) {
    cairo_rectangle(cr, x + 0.5, y - 9.5, 14, 10);
    set_color(cr, item.color, item.alpha);
    if (item.outlined) {
      // Keeps the rectangle as the current path for the stroke; a plain fill would clear it.
      cairo_fill_preserve(cr);
      set_color(cr, item.color);
      cairo_set_line_width(cr, 1.0);
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
    // draw_text paints in the current source, which is still the swatch's colour here.
    cairo_set_source_rgb(cr, 0, 0, 0);
    draw_text(cr, x + 20, y, item.label, 12, 0.0);
    // A label 30 wide moves x by 68. The closing gap of 18 is part of the returned end too.
    x += 20 + text_width(cr, item.label, 12) + 18;
  }
  return x;
}

}  // namespace pictures
