#pragma once

#include "platform/graphics/Image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gfx {

// Pictures drawn from SVG kept as their pixels, one file each in a folder
// (the application's caches), for the next start: drawing the launch image
// takes tens of millions of instructions, reading its pixels back a few
// hundred thousand. An entry holds everything its pixels depend on and is
// used only when all of it is as now:
// - the SVG's bytes, whole, and the point size and scale asked for;
// - the code that draws: the path and GNU build identifier of every ELF
//   object in the process (the SVG renderer, Cairo, pixman, the program),
//   read once the renderer is loaded;
// - for an SVG with text, the fonts: the language settings of the
//   environment and the font folders of the program's font configuration
//   (programFontConfig()), each by its modification time, size and inode
//   (the test fontconfig itself makes of its caches).
// A file cut short, of another format or with any of these different is
// passed over and written anew.
class SVGPixelCache {
public:
    explicit SVGPixelCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The pixels kept for the SVG at the point size (none: the size it
    // declares) and scale, for the drawing code and fonts described by
    // `renderer` (rendererKey()).
    ImagePtr find(const std::vector<std::uint8_t>& svg, std::optional<Size> pointSize, double scale,
                  const std::string& renderer) const;
    // Keeps the picture drawn for them (a failure to write is passed over).
    void keep(const std::vector<std::uint8_t>& svg, std::optional<Size> pointSize, double scale,
              const std::string& renderer, const Image& image) const;

    // What the pixels of `svg` depend on beside its bytes, size and scale,
    // in this process now.
    static std::string rendererKey(const std::vector<std::uint8_t>& svg);

private:
    std::filesystem::path fileFor(const std::vector<std::uint8_t>& svg, std::optional<Size> pointSize,
                                  double scale) const;
    static std::string entryHeader(const std::vector<std::uint8_t>& svg, std::optional<Size> pointSize,
                                   double scale, const std::string& renderer);

    std::filesystem::path folder_;
};

} // namespace gfx
