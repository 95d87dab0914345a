#pragma once

// Images loaded by name from the resource bundle, and SVG rendering.

#include "platform/graphics/Image.h"

#include <filesystem>
#include <optional>
#include <string>

namespace gfx {

// The resource bundle folder: $MORVAINES_BUNDLE, else the build's bundle.
std::filesystem::path resourceBundlePath();

// Loads "name" (with or without ".png"; sub-folders allowed) from the bundle.
// At scale 2 "name@2x.png" is preferred, at scale 1 "name.png"; either file
// serves when the other is missing (with its own scale). Failing those,
// "name.svg" is rendered at the given scale: at pointSize when given, else at
// the size the SVG declares. Names that leave the bundle ("..", absolute
// paths) are refused. Results are cached; null when nothing is found.
ImagePtr loadImageResource(const std::string& name, double scale,
                           std::optional<Size> pointSize = std::nullopt);
// The same from another bundle folder.
ImagePtr loadImageResource(const std::filesystem::path& bundle, const std::string& name, double scale,
                           std::optional<Size> pointSize = std::nullopt);
void clearImageResourceCache();

// Renders SVG data at a point size and scale (premultiplied ARGB32 pixels).
// UnsupportedFormat for a size out of range, Corrupt for SVG that can't be
// read or drawn.
fnd::Result<ImagePtr> renderSVG(const std::vector<uint8_t>& svg, Size pointSize, double scale);
// The size an SVG document declares, in points (null when it declares none).
std::optional<Size> svgIntrinsicSize(const std::vector<uint8_t>& svg);
// The SVG renderer (librsvg and the libraries only it needs) is loaded when
// first used; this starts loading it on a thread of its own, so that a
// program about to draw its first images need not wait for it.
void preloadSVGRenderer();

} // namespace gfx
