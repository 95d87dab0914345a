/*
 * Finds image resources by name in a bundle directory, loading a PNG at 1x or 2x or else rendering
 * an SVG, and keeps each result in a process-wide map guarded by cacheMutex. loadImageResource
 * checks the name, looks up the key, loads without holding the lock and inserts afterwards.
 * loadUncached tries the PNG files, then a pixel cache kept under the application's caches, then
 * librsvg. librsvg is opened with the dynamic loader on first use through svgLibrary, whose one
 * function-local instance all SVG calls share and which preloadSVGRenderer can build ahead on
 * another thread.
 */
#include "platform/graphics/ImageResources.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/graphics/FontConfiguration.h"
#include "platform/graphics/SVGPixelCache.h"
#include "platform/system/DynamicLibrary.h"

#if __has_include("platform/foundation/Bundle.h")
#include "platform/foundation/Bundle.h"
#endif

#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <librsvg/rsvg.h>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>

#ifndef MORVAINES_DEFAULT_BUNDLE
#define MORVAINES_DEFAULT_BUNDLE "bundle"
#endif

namespace gfx {

namespace fs = std::filesystem;

// Uses the Bundle class when its header exists; otherwise MORVAINES_BUNDLE when it is set and
// non-empty, else the compile-time default, a relative path taken from the working directory.
fs::path resourceBundlePath() {
#if __has_include("platform/foundation/Bundle.h")
    return fnd::Bundle::main().path();
#else
    const char* env = std::getenv("MORVAINES_BUNDLE");
    if (env && *env)
        return env;
    return MORVAINES_DEFAULT_BUNDLE;
#endif
}

namespace {

// Reads a whole file as bytes; returns false only when the file can't be opened.
bool readAll(const fs::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A resource name must stay inside the bundle.
bool safeName(const std::string& name) {
    // Rejects names that could leave the bundle once joined to it: absolute paths, root names and
    // any '..' component. Components are compared whole, so 'a..b' passes while 'x/../y' fails.
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    fs::path p(name);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory())
        return false;
    for (const auto& part : p)
        if (part == "..")
            return false;
    return true;
}

// Orders by all fields in turn so it can key a std::map. width and height are -1 when no point
// size is asked for, which keeps those entries apart from sized ones.
struct CacheKey {
    std::string bundle;
    std::string name;
    double scale;
    double width;
    double height;
    bool operator<(const CacheKey& o) const {
        return std::tie(bundle, name, scale, width, height) <
               std::tie(o.bundle, o.name, o.scale, o.width, o.height);
    }
};

std::mutex cacheMutex;
// A function-local static made on first call; every caller here holds cacheMutex while using it.
std::map<CacheKey, ImagePtr>& cache() {
    static std::map<CacheKey, ImagePtr> images;
    return images;
}

// Whether the SVG renderer is loaded (waiting for it while it loads).
bool svgRendererLoaded();

ImagePtr loadUncached(const fs::path& bundle, const std::string& name, double scale,
                      std::optional<Size> pointSize) {
    // Only a .png or .svg extension is split off; any other name is taken whole as the base, so
    // 'icon' and 'icon.jpg' look for 'icon.png' and 'icon.jpg.png'.
    std::string base = name;
    std::string ext = ".png";
    fs::path given(name);
    if (given.has_extension() && (given.extension() == ".png" || given.extension() == ".svg")) {
        ext = given.extension().string();
        base = name.substr(0, name.size() - ext.size());
    }
    if (ext == ".png") {
        fs::path one = bundle / (base + ".png");
        fs::path two = bundle / (base + "@2x.png");
        // 1x is tried first, except at scale 2 or more, where @2x goes first. Each file is decoded
        // at its own scale, so a missing @2x falls back to the 1x file with scale 1.
        const fs::path* order[2] = {&one, &two};
        if (scale >= 2)
            std::swap(order[0], order[1]);
        for (const fs::path* candidate : order) {
            std::vector<uint8_t> data;
            if (!readAll(*candidate, data))
                continue;
            if (auto img = Image::decode(data, candidate == &two ? 2 : 1))
                return (*img)->withName(name);
        }
    }
    // Reached for .svg names and for .png names whose files are missing or don't decode.
    std::vector<uint8_t> svg;
    if (!readAll(bundle / (base + ".svg"), svg))
        return nullptr;
    // Only scales 1 and 2 are drawn; key.scale is already one of them.
    const double drawScale = scale >= 2 ? 2 : 1;
    // Pictures drawn before are read back from the application's caches.
    const SVGPixelCache kept(fnd::AppHome::isSet() ? fnd::AppHome::caches() / "SVGPixels" : fs::path());
    // The renderer key is empty when librsvg can't be loaded; svgRendererLoaded waits for a load
    // already in progress.
    const std::string renderer = svgRendererLoaded() ? SVGPixelCache::rendererKey(svg) : std::string();
    if (ImagePtr image = kept.find(svg, pointSize, drawScale, renderer))
        return image->withName(name);
    // Without a requested size the SVG's own size in points is used; when it has none, no image
    // results.
    std::optional<Size> size = pointSize ? pointSize : svgIntrinsicSize(svg);
    if (!size)
        return nullptr;
    auto img = renderSVG(svg, *size, drawScale);
    if (!img)
        return nullptr;
    // Stores the fresh pixels for later lookups under the same data, size, scale and renderer key.
    kept.keep(svg, pointSize, drawScale, renderer, **img);
    return (*img)->withName(name);
}

} // namespace

ImagePtr loadImageResource(const std::string& name, double scale, std::optional<Size> pointSize) {
    return loadImageResource(resourceBundlePath(), name, scale, pointSize);
}

ImagePtr loadImageResource(const fs::path& bundle, const std::string& name, double scale,
                           std::optional<Size> pointSize) {
    if (!safeName(name))
        return nullptr;
    // Scales fold to 1 or 2, so e.g. 3 and 2 share one entry; a missing point size is keyed as -1
    // by -1.
    CacheKey key{bundle.string(), name, scale >= 2 ? 2.0 : 1.0, pointSize ? pointSize->width : -1,
                 pointSize ? pointSize->height : -1};
    {
        // The lock is dropped while loading, so slow reads and SVG rendering don't block other
        // lookups. Two threads may then load the same key; emplace keeps whichever was inserted
        // first, and the other thread still returns its own image.
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = cache().find(key);
        if (it != cache().end())
            return it->second;
    }
    ImagePtr img = loadUncached(bundle, name, key.scale, pointSize);
    if (img) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        cache().emplace(key, img);
    }
    return img;
}

// Images already handed out stay alive through their shared pointers; only the map's references
// are dropped.
void clearImageResourceCache() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache().clear();
}

namespace {

// librsvg's functions, from the library loaded when first needed: it and
// the libraries only it brings (an image decoder, an XML parser) are tens
// of thousands of relocations, which a program that loaded them with itself
// would pay before its first instruction.
struct SVGLibrary {
    decltype(&rsvg_handle_new_from_data) newFromData = nullptr;
    decltype(&rsvg_handle_set_dpi) setDpi = nullptr;
    decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsicSizeInPixels = nullptr;
    decltype(&rsvg_handle_render_document) renderDocument = nullptr;
    std::string failure; // why it could not be loaded; empty when it was
};

// librsvg's soname (ABI 2, the one the headers describe).
constexpr const char* kSVGLibraryName = "librsvg-2.so.2";

// RTLD_NOW resolves every symbol while opening, and RTLD_LOCAL keeps librsvg's symbols out of the
// global namespace. failure names only the first function that couldn't be bound, which is enough
// for openSVG and svgRendererLoaded to refuse.
SVGLibrary loadSVGLibrary() {
    SVGLibrary l;
    // Never closed: its types stay registered with GObject until the process ends.
    void* library = sys::DynamicLibrary::open(kSVGLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        l.failure =
            std::string(kSVGLibraryName) + " could not be loaded: " + (reason ? reason : "unknown error");
        return l;
    }
    auto bind = [&](auto& function, const char* name) {
        if (!sys::DynamicLibrary::bind(library, function, name) && l.failure.empty())
            l.failure = std::string(kSVGLibraryName) + " has no " + name;
    };
    bind(l.newFromData, "rsvg_handle_new_from_data");
    bind(l.setDpi, "rsvg_handle_set_dpi");
    bind(l.intrinsicSizeInPixels, "rsvg_handle_get_intrinsic_size_in_pixels");
    bind(l.renderDocument, "rsvg_handle_render_document");
    return l;
}

const SVGLibrary& svgLibrary() {
    // Allocated and never deleted, so no destructor runs at exit; the static is initialised once
    // even when several threads arrive first together.
    static const SVGLibrary* library = new SVGLibrary(loadSVGLibrary()); // lives as long as the process
    return *library;
}

// A handle the caller unrefs, or a Corrupt error saying why the data can't be read.
fnd::Result<RsvgHandle*> openSVG(const std::vector<uint8_t>& svg) {
    const SVGLibrary& rsvg = svgLibrary();
    // A load failure is reported as a Corrupt error carrying the loader's reason.
    if (!rsvg.failure.empty())
        return fnd::Error(kImageErrorDomain, int(ImageErrorCode::Corrupt),
                          "cannot read SVG: " + rsvg.failure);
    GError* err = nullptr;
    RsvgHandle* handle = rsvg.newFromData(svg.data(), gsize(svg.size()), &err);
    if (handle)
        return handle;
    // The GError's message is copied into the error before the GError is freed.
    fnd::Error error(kImageErrorDomain, int(ImageErrorCode::Corrupt),
                     std::string("cannot read SVG: ") + (err ? err->message : "bad SVG"));
    if (err)
        g_error_free(err);
    return error;
}

bool svgRendererLoaded() {
    return svgLibrary().failure.empty();
}

} // namespace

void preloadSVGRenderer() {
    // The function-local static's first use blocks any other until it is
    // made, so a render that comes first waits for this load, never repeats it.
    fnd::PlatformThread::start([] { svgLibrary(); }).detach();
}

std::optional<Size> svgIntrinsicSize(const std::vector<uint8_t>& svg) {
    auto opened = openSVG(svg);
    if (!opened)
        return std::nullopt;
    RsvgHandle* handle = *opened;
    // One CSS pixel is one point here.
    svgLibrary().setDpi(handle, 96);
    double w = 0, h = 0;
    // The handle is released whether or not a size was found; a zero or negative size counts as
    // none.
    bool ok = svgLibrary().intrinsicSizeInPixels(handle, &w, &h);
    g_object_unref(handle);
    if (!ok || w <= 0 || h <= 0)
        return std::nullopt;
    return Size{w, h};
}

fnd::Result<ImagePtr> renderSVG(const std::vector<uint8_t>& svg, Size pointSize, double scale) {
    // Pixel size is the point size times scale, rounded; e.g. 24×24 points at scale 2 give 48×48.
    // Zero, negative or over 16384 pixels in either direction is refused.
    int pw = int(std::lround(pointSize.width * scale)), ph = int(std::lround(pointSize.height * scale));
    if (pw <= 0 || ph <= 0 || pw > 16384 || ph > 16384)
        return fnd::Error(kImageErrorDomain, int(ImageErrorCode::UnsupportedFormat), "bad SVG size");
    RsvgHandle* handle = FND_TRY(openSVG(svg));
    svgLibrary().setDpi(handle, 96);
    // Zeroed pixels are transparent black, so whatever the SVG leaves undrawn stays clear. cairo's
    // ARGB32 is premultiplied native-endian 0xAARRGGBB, the layout Image uses, and the stride pw*4
    // matches the vector's tightly packed rows.
    std::vector<uint32_t> pixels(size_t(pw) * size_t(ph), 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, pw, ph, pw * 4);
    cairo_t* cr = cairo_create(surface);
    // The viewport is the whole surface, so the document is fitted to the requested pixel size.
    RsvgRectangle viewport{0, 0, double(pw), double(ph)};
    GError* err = nullptr;
    // Its text finds its faces as the program's other text does.
    programFontConfig();
    bool ok = svgLibrary().renderDocument(handle, cr, &viewport, &err);
    // The context is destroyed and the surface flushed before the vector is moved into the Image,
    // so every drawn pixel has landed in it.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    if (!ok) {
        fnd::Error error(kImageErrorDomain, int(ImageErrorCode::Corrupt),
                         std::string("cannot render SVG: ") + (err ? err->message : ""));
        if (err)
            g_error_free(err);
        return error;
    }
    // Stored with the drawing scale, so the image's size in points comes back to pointSize.
    return Image::create(pw, ph, std::move(pixels), scale, Image::Orientation::Up, true);
}

} // namespace gfx
