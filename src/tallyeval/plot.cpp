// Drawing of the charts with cairo onto an SVG or PNG surface: a picture is a title and one or
// two panels, each a framed chart with its legend in a row above the frame, never over the data.
#include "plot.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace tallyeval {
namespace {

constexpr double kWidth = 720;
constexpr double kTitleBand = 36;     // the picture's title, above the panels
constexpr double kPanelHeight = 404;  // one panel with its legend, ticks and axis titles
constexpr double kLeft = 70, kRight = 20;
constexpr double kTitleSize = 15, kMinTitleSize = 8;

using pictures::Color;
using pictures::draw_legend;
using pictures::kBlue;
using pictures::kGreen;
using pictures::kGrey;
using pictures::kOrange;
using pictures::LegendItem;
using pictures::set_color;
using pictures::set_font;
using pictures::text_width;
using pictures::tick_step;
using pictures::ticks;
using Axis = pictures::Scale;

constexpr double kHistogramTint = 0.3;  // opacity of a histogram's fill
constexpr double kColumnTint = 0.15;    // opacity of the recommended order's column

// Where a panel draws, in pixels: `top` is its upper edge, the frame of its chart lies inside.
struct Panel {
  double top;
  bool heading;  // a line of its own above the legend
  double heading_baseline() const { return top + 16; }
  double legend_baseline() const { return top + (heading ? 38 : 14); }
  double frame_top() const { return legend_baseline() + 12; }
  double frame_bottom() const { return top + kPanelHeight - 54; }
  double bottom() const { return top + kPanelHeight; }
};

// Draws `s` with its baseline at y; align_x 0 puts its start at x, 0.5 its middle, 1 its end.
void text(cairo_t* cr, double x, double y, const std::string& s, double size, double align_x,
          bool bold = false) {
  pictures::draw_text(cr, x, y, s, size, align_x, bold);
}

// The picture's title, centred, in a smaller size when it is too wide for the picture.
void title_text(cairo_t* cr, const std::string& title) {
  double size = kTitleSize;
  while (size > kMinTitleSize && text_width(cr, title, size, true) > kWidth - 20) size -= 0.5;
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, kWidth / 2, 24, title, size, 0.5, true);
}

std::string number(double v, double step) { return pictures::tick_label(v, step); }

struct AxisTicks {
  std::vector<double> at;
  double step;                    // sets the decimals of the labels
  double bold_at = std::nan("");  // the value whose label is bold, if any
};

// Frame, ticks, tick labels and axis titles of one panel.
void axes(cairo_t* cr, const Panel& panel, const Axis& x, const Axis& y, const AxisTicks& x_ticks,
          const AxisTicks& y_ticks, const std::string& x_title, const std::string& y_title) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, x.pixel_lo, y.pixel_hi, x.pixel_hi - x.pixel_lo, y.pixel_lo - y.pixel_hi);
  cairo_stroke(cr);
  for (double v : x_ticks.at) {
    cairo_move_to(cr, x.at(v), y.pixel_lo);
    cairo_line_to(cr, x.at(v), y.pixel_lo + 5);
    cairo_stroke(cr);
    text(cr, x.at(v), y.pixel_lo + 19, number(v, x_ticks.step), 12, 0.5, v == x_ticks.bold_at);
  }
  for (double v : y_ticks.at) {
    cairo_move_to(cr, x.pixel_lo - 5, y.at(v));
    cairo_line_to(cr, x.pixel_lo, y.at(v));
    cairo_stroke(cr);
    text(cr, x.pixel_lo - 8, y.at(v) + 4, number(v, y_ticks.step), 12, 1.0);
  }
  text(cr, (x.pixel_lo + x.pixel_hi) / 2, panel.bottom() - 14, x_title, 13, 0.5);
  cairo_save(cr);
  cairo_translate(cr, 18, (y.pixel_lo + y.pixel_hi) / 2);
  cairo_rotate(cr, -M_PI / 2);
  text(cr, 0, 0, y_title, 13, 0.5);
  cairo_restore(cr);
}

// The items in one row above the frame, from its left edge.
void legend(cairo_t* cr, const Panel& panel, const std::vector<LegendItem>& items) {
  draw_legend(cr, kLeft, panel.legend_baseline(), items);
}

void heading(cairo_t* cr, const Panel& panel, const std::string& s) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, kLeft, panel.heading_baseline(), s, 13, 0.0, true);
}

// The score histograms of `scores` in `panel`.
void draw_scores(cairo_t* cr, const Panel& panel, const ScoreSets& scores) {
  double lo = 0.0, hi = 0.0;
  for (auto set : {scores.coding, scores.noncoding}) {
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
  auto shares = [&](std::span<const double> values) {
    std::vector<std::size_t> counts = histogram(values, lo, hi, kBins);
    std::vector<double> s(kBins);
    for (std::size_t i = 0; i < kBins; ++i) {
      s[i] = values.empty() ? 0.0 : static_cast<double>(counts[i]) / values.size();
    }
    return s;
  };
  const std::vector<double> c = shares(scores.coding), n = shares(scores.noncoding);
  const double top =
      std::max(*std::max_element(c.begin(), c.end()), *std::max_element(n.begin(), n.end()));
  const double y_step = tick_step(std::max(top, 0.01), 5);
  const double y_hi = std::ceil(top / y_step) * y_step;
  const Axis x{lo, hi, kLeft, kWidth - kRight};
  const Axis y{0.0, y_hi, panel.frame_bottom(), panel.frame_top()};
  axes(cr, panel, x, y, {ticks(lo, hi, x_step), x_step}, {ticks(0.0, y_hi, y_step), y_step},
       "best-frame score (bits per nucleotide)", "share of records");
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
    set_color(cr, color, kHistogramTint);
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
  legend(cr, panel,
         {{"coding (" + std::to_string(scores.coding.size()) + ")", kBlue, kHistogramTint, true},
          {"non-coding (" + std::to_string(scores.noncoding.size()) + ")", kOrange, kHistogramTint,
           true}});
}

// The measures of `series` against the order in `panel`.
void draw_orders(cairo_t* cr, const Panel& panel, const OrderSeries& series) {
  double lo = 1.0;
  for (auto set : {series.auc, series.coding_accuracy, series.noncoding_accuracy}) {
    for (const MeanSd& v : set) lo = std::min(lo, v.mean - v.sd);
  }
  const double y_step = tick_step(std::max(1.0 - lo, 0.01), 6);
  lo = std::max(0.0, std::floor(lo / y_step) * y_step);
  if (lo >= 1.0) lo = 1.0 - y_step;
  const OrderRange range = order_range(series.orders.front(), series.orders.back());
  const Axis x{range.lo, range.hi, kLeft, kWidth - kRight};
  const Axis y{lo, 1.0, panel.frame_bottom(), panel.frame_top()};
  // Ticks only at the orders measured, the recommended one's label in bold.
  AxisTicks x_ticks{{}, 1.0, static_cast<double>(series.recommended)};
  for (int order : series.orders) x_ticks.at.push_back(order);
  axes(cr, panel, x, y, x_ticks, {ticks(lo, 1.0, y_step), y_step}, "Markov order",
       "mean over the folds (bar: one sd)");
  // The recommended order as a shaded column behind the series.
  set_color(cr, kGrey, kColumnTint);
  cairo_rectangle(cr, x.at(series.recommended - 0.4), y.pixel_hi,
                  x.at(series.recommended + 0.4) - x.at(series.recommended - 0.4),
                  y.pixel_lo - y.pixel_hi);
  cairo_fill(cr);
  const std::pair<std::span<const MeanSd>, Color> sets[] = {
      {series.auc, kBlue}, {series.coding_accuracy, kGreen}, {series.noncoding_accuracy, kOrange}};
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
  legend(cr, panel,
         {{"AUC", kBlue},
          {"coding accuracy", kGreen},
          {"non-coding accuracy", kOrange},
          {"recommended order", kGrey, kColumnTint, true}});
}

// A white picture of `height` pixels on which `draw` paints, written out.
bool render(std::FILE* out, PlotFormat format, double height,
            const std::function<void(cairo_t*)>& draw) {
  return pictures::write_picture(out, format, kWidth, height, [&](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    draw(cr);
  });
}

// Length of the valid UTF-8 sequence at s[i] of a printable character, or 0.
std::size_t printable_utf8(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7f ? 1 : 0;
  std::size_t n = 0;
  unsigned char min = 0x80, max = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
    if (lead == 0xc2) min = 0xa0;  // U+0080 to U+009F are control characters
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    if (lead == 0xe0) min = 0xa0;  // no overlong forms
    if (lead == 0xed) max = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    if (lead == 0xf0) min = 0x90;
    if (lead == 0xf4) max = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size() || byte(i + 1) < min || byte(i + 1) > max) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  }
  return n;
}

}  // namespace

std::string title_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos && slash + 1 < path.size()) path.remove_prefix(slash + 1);
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t n = printable_utf8(path, i);
    characters.emplace_back(n == 0 ? std::string_view("?") : path.substr(i, n));
    i += n == 0 ? 1 : n;
  }
  if (characters.size() > kMaxTitleName) {
    // More of the end than of the start: names often differ only in their ending.
    const std::size_t head = (kMaxTitleName - 1) / 2 - 1;
    const std::size_t tail = kMaxTitleName - 1 - head;
    characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(head),
                     characters.end() - static_cast<std::ptrdiff_t>(tail));
    characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(head), "\u2026");
  }
  std::string out;
  for (const std::string& c : characters) out += c;
  return out;
}

std::string model_title(std::string_view model, int order, std::string_view coding,
                        std::string_view noncoding) {
  return title_name(model) + " (order " + std::to_string(order) + ") on " + title_name(coding) +
         " / " + title_name(noncoding);
}

std::string cv_title(int folds, std::string_view coding, std::string_view noncoding) {
  return std::to_string(folds) + "-fold cross-validation of " + title_name(coding) + " / " +
         title_name(noncoding);
}

OrderRange order_range(int first, int last) {
  OrderRange r{first - 0.5, last + 0.5};
  if (r.hi - r.lo < kMinOrderSpan) {
    const double middle = (first + last) / 2.0;
    r = {middle - kMinOrderSpan / 2, middle + kMinOrderSpan / 2};
  }
  return r;
}

bool plot_scores(std::FILE* out, PlotFormat format, const ScoreSets& scores,
                 const std::string& title) {
  return render(out, format, kTitleBand + kPanelHeight, [&](cairo_t* cr) {
    title_text(cr, title);
    draw_scores(cr, Panel{kTitleBand, false}, scores);
  });
}

bool plot_cross_validation(std::FILE* out, PlotFormat format, const OrderSeries& series,
                           const ScoreSets& held_out, const std::string& title) {
  if (series.orders.empty()) return false;
  return render(out, format, kTitleBand + 2 * kPanelHeight, [&](cairo_t* cr) {
    title_text(cr, title);
    const Panel orders{kTitleBand, true};
    heading(cr, orders, "Separation by Markov order");
    draw_orders(cr, orders, series);
    const Panel scores{orders.bottom(), true};
    heading(cr, scores,
            "Held-out scores of order " + std::to_string(series.recommended) +
                ", every record scored by the model of the other folds");
    draw_scores(cr, scores, held_out);
  });
}

}  // namespace tallyeval
