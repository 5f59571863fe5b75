// A picture drawn with cairo and written to a stream as SVG or PNG: the one place where the
// programs' charts meet cairo's surfaces, streams and font caches.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// cairo's own declaration, so that users of this header need not see cairo's headers.
typedef struct _cairo cairo_t;

namespace tallyeval {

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

}  // namespace tallyeval
