/*
 * Turns a caller's drawing callback into an SVG or PNG on an already open stdio stream.
 * write_picture() creates the surface, lends the callback a context, then completes the output,
 * giving up at the first cairo error. Both formats reach the stream through write_to_file(). The
 * stream is neither opened nor closed here, so it must stay open for the whole call.
 */
#include "picture.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tallyeval {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// A short write becomes an error status, which cairo passes on through the surface's status or the
// PNG call's result.
cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                      : CAIRO_STATUS_WRITE_ERROR;
}

// cairo and fontconfig keep font caches for the life of the process; they are not lost memory
// but show as leaks under the sanitizers. A run draws one picture, so nothing is lost.
struct FontCacheRelease {
  ~FontCacheRelease() {
    // cairo's caches go first, since they can hold fontconfig objects.
    cairo_debug_reset_static_data();
    FcFini();
  }
};

}  // namespace

std::optional<PlotFormat> plot_format(const std::string& path) {
  // Keeps size() - 4 from wrapping around on short paths.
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
  // The image surface takes whole pixels, so a width of 720.9 is cut to 720; SVG keeps the
  // fraction.
  SurfacePtr surface(format == PlotFormat::kSvg
                         ? cairo_svg_surface_create_for_stream(write_to_file, out, width, height)
                         : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                      static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  {
    const ContextPtr cr(cairo_create(surface.get()));
    draw(cr.get());
    // A cairo context keeps its first error, so one check covers all of the callback's drawing
    // calls.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  }
  if (format == PlotFormat::kPng &&
      cairo_surface_write_to_png_stream(surface.get(), write_to_file, out) !=
          CAIRO_STATUS_SUCCESS) {
    return false;
  }
  // Finishing an SVG surface can still write to `out`, so the status is read only afterwards.
  cairo_surface_finish(surface.get());
  return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace tallyeval
