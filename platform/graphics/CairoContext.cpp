/*
 * Implements a two-dimensional drawing context on a Cairo ARGB32 image surface, which it either
 * allocates itself or builds over caller-supplied pixels. Impl owns the cairo_t and keeps a stack
 * of State records in step with cairo_save and cairo_restore. The CTM is held in points and
 * combined with the device scale before cairo sees it. Path calls go straight into the cairo path,
 * while fills, strokes, images, text and gradients pass through Impl::draw. Depending on state,
 * draw paints directly, composites a clipped group with alpha and mask, or renders offscreen to
 * add a blurred shadow. A clip box and nested ink collections are tracked in device pixels next to
 * cairo's own clip.
 */
#include "platform/graphics/CairoContext.h"

#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <pango/pangocairo.h>

namespace gfx {

namespace {

using SurfacePtr = std::shared_ptr<cairo_surface_t>;

// Hands ownership of a newly created surface to a shared_ptr, so the surface is destroyed when the
// last copy goes away.
SurfacePtr adopt(cairo_surface_t* s) {
    return SurfacePtr(s, cairo_surface_destroy);
}

// Path and draw entry points use this to ignore NaN or infinite coordinates, so such calls do
// nothing.
bool finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}
bool finite(const Rect& r) {
    return finite(r.origin) && std::isfinite(r.size.width) && std::isfinite(r.size.height);
}

// AffineTransform's a, b, c, d, tx, ty fill cairo's xx, yx, xy, yy, x0, y0 in the order
// cairo_matrix_init takes them.
cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// A cairo surface over an image's pixels (no copy). Valid while the image lives.
SurfacePtr surfaceFor(const Image& image) {
    // The stride is pixelWidth * 4, so the image's rows must be tightly packed. Here the surface
    // is only read as a source.
    return adopt(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels())), CAIRO_FORMAT_ARGB32,
        image.pixelWidth(), image.pixelHeight(), image.pixelWidth() * 4));
}

// Default, and any value not listed, gets CAIRO_FILTER_GOOD.
cairo_filter_t filterFor(InterpolationQuality q) {
    switch (q) {
    case InterpolationQuality::None:
        return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low:
        return CAIRO_FILTER_BILINEAR;
    case InterpolationQuality::High:
        return CAIRO_FILTER_BEST;
    default:
        return CAIRO_FILTER_GOOD;
    }
}

// Stop locations outside [0, 1] are clamped into it. Stops are added in the order the gradient
// lists them.
void addStops(cairo_pattern_t* p, const Gradient& g) {
    for (const auto& s : g.stops)
        cairo_pattern_add_color_stop_rgba(p, std::clamp(s.location, 0.0, 1.0), s.color.red, s.color.green,
                                          s.color.blue, s.color.alpha);
}

// Box blur of an 8-bit plane, run three times in each direction (close to a
// Gaussian of the given sigma).
void blurPlane(std::vector<uint8_t>& plane, int w, int h, double sigma) {
    // Below 0.5 the blur is too small to matter, and the caller skips this call in that case too.
    if (sigma < 0.5)
        return;
    // Three passes of a box of width 2r+1 have variance ((2r+1)^2-1)/4. Setting that equal to
    // sigma^2 gives this r. Example: sigma 2 gives sqrt(17) = 4.12, so (4.12-1)/2 = 1.56, which
    // rounds to r = 2, a window of 5.
    int r = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    if (r < 1)
        return;
    // These line buffers hold one row for the horizontal passes.
    int n = w;
    std::vector<uint8_t> line(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    const int window = 2 * r + 1;
    // Division by the window as a fixed-point multiply.
    const uint64_t reciprocal = (uint64_t(1) << 32) / uint64_t(window) + 1;
    auto average = [reciprocal](int sum) { return uint8_t((uint64_t(sum) * reciprocal) >> 32); };
    // Each pass is a running window centred on i. Samples beyond either end count as zero, so
    // edges fade toward transparent. The divisor stays the full window even at the edges.
    auto pass = [&](int len) {
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < len) ? line[size_t(i)] : 0;
        for (int i = 0; i < len; ++i) {
            out[size_t(i)] = average(sum);
            int add = i + r + 1, drop = i - r;
            // Slides the window one step by adding the sample entering on the right and dropping
            // the one leaving on the left.
            sum += (add < len ? line[size_t(add)] : 0) - (drop >= 0 ? line[size_t(drop)] : 0);
        }
        // Copies the result back so the next pass reads it.
        std::copy_n(out.begin(), len, line.begin());
    };
    // Horizontal direction: each row is blurred three times in place.
    for (int y = 0; y < h; ++y) {
        std::copy_n(plane.begin() + long(y) * w, w, line.begin());
        for (int k = 0; k < 3; ++k)
            pass(w);
        std::copy_n(line.begin(), w, plane.begin() + long(y) * w);
    }
    // Vertically with running sums per column, row by row (cache friendly).
    std::vector<uint8_t> other(plane.size());
    std::vector<int> sum(static_cast<size_t>(w));
    // Each of the three vertical passes starts the per-column sums over rows 0..r, since rows
    // above the top count as zero. It then slides the window down, writing into `other`.
    for (int k = 0; k < 3; ++k) {
        std::fill(sum.begin(), sum.end(), 0);
        // min(r, h-1) keeps the initial window inside planes shorter than the radius.
        for (int y = 0; y <= std::min(r, h - 1); ++y)
            for (int x = 0; x < w; ++x)
                sum[size_t(x)] += plane[size_t(y) * size_t(w) + size_t(x)];
        for (int y = 0; y < h; ++y) {
            uint8_t* dst = other.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x)
                dst[x] = average(sum[size_t(x)]);
            int add = y + r + 1, drop = y - r;
            if (add < h)
                for (int x = 0; x < w; ++x)
                    sum[size_t(x)] += plane[size_t(add) * size_t(w) + size_t(x)];
            if (drop >= 0)
                for (int x = 0; x < w; ++x)
                    sum[size_t(x)] -= plane[size_t(drop) * size_t(w) + size_t(x)];
        }
        // After the swap, `plane` holds the latest pass, ready for the next iteration and for the
        // caller.
        plane.swap(other);
    }
}

// An A8 surface from a plane of 8-bit values.
SurfacePtr alphaSurface(const std::vector<uint8_t>& plane, int w, int h) {
    // A8 rows may be padded to cairo's stride, so each row is copied on its own rather than in one
    // block.
    SurfacePtr s = adopt(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
    // Flush before writing the pixels directly, and mark dirty afterwards, so cairo sees the new
    // contents.
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < h; ++y)
        std::memcpy(data + size_t(y) * size_t(stride), plane.data() + size_t(y) * size_t(w), size_t(w));
    cairo_surface_mark_dirty(s.get());
    return s;
}

// The path of a cairo context, kept aside while something else uses it.
class PathKeeper {
public:
    // Copies the current path and clears it, so the holder can build its own path without losing
    // the caller's.
    explicit PathKeeper(cairo_t* cr) : cr_(cr), path_(cairo_copy_path(cr)) { cairo_new_path(cr); }
    // Puts back the saved path in place of whatever the holder left. If the copy had failed, the
    // path is left empty. Copied paths are in user space, so cairo's matrix should match the one
    // in force at construction when this runs.
    ~PathKeeper() {
        cairo_new_path(cr_);
        if (path_->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(cr_, path_);
        cairo_path_destroy(path_);
    }

private:
    cairo_t* cr_;
    cairo_path_t* path_;
};

} // namespace

// Private state behind CairoContext: the surface, its cairo_t, the graphics-state stack and open
// ink collections, plus the routines that paint through them.
struct CairoContext::Impl {
    // One entry per saveGState level, copied on save. Line width, dash, antialias and clip live in
    // cairo's own saved state instead.
    struct State {
        AffineTransform ctm;
        bool degenerate = false; // a transform that cannot be inverted: nothing draws
        Color fill = Color::black();
        Color stroke = Color::black();
        ImagePtr pattern;
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        std::optional<Shadow> shadow;
        InterpolationQuality interpolation = InterpolationQuality::Default;
        SurfacePtr mask;                         // device-sized A8 mask from clipToMask
        Rect clipBox = CairoContext::kUnbounded; // device pixels, see clipBox()
    };

    // Logical size in points. scale converts points to device pixels, and pw and ph are the
    // surface size in pixels.
    Size size;
    double scale;
    int pw, ph;
    cairo_surface_t* surface;
    cairo_t* cr;
    // Starts with one default state. restoreGState never pops the last one, so state() always has
    // an element.
    std::vector<State> states{1};
    // Open ink collections (device pixels), the innermost last.
    std::vector<Rect> inks;

    State& state() { return states.back(); }

    // A scale that is not positive, or not finite, becomes 1.
    Impl(Size s, double sc) : size(s), scale(sc > 0 && std::isfinite(sc) ? sc : 1) {
        // The small epsilon stops rounding noise from adding a pixel. Example: 33.333333333333336
        // pt * 3 = 100.00000000000001 gives 100 pixels, not 101. Each side is at least 1 pixel.
        pw = std::max(1, int(std::ceil(std::max(0.0, s.width) * scale - 1e-9)));
        ph = std::max(1, int(std::ceil(std::max(0.0, s.height) * scale - 1e-9)));
        // Cairo's limit per side; a surface that cannot be made (out of
        // memory) falls back to one pixel rather than leaving a broken context.
        pw = std::min(pw, 32767);
        ph = std::min(ph, 32767);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            pw = ph = 1;
            surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        }
        // Creating the cairo_t and then applyMatrix leaves the device scale in place before any
        // drawing.
        cr = cairo_create(surface);
        applyMatrix();
    }

    // Draws directly into caller-owned pixels with a stride in bytes. The pixels are not copied
    // and must outlive the context. The logical size follows from the scale: 300 pixels at scale 2
    // is 150 points.
    Impl(uint32_t* pixels, int width, int height, int stride, double sc)
        : scale(sc > 0 && std::isfinite(sc) ? sc : 1), pw(std::max(1, width)), ph(std::max(1, height)) {
        size = Size(pw / scale, ph / scale);
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                      CAIRO_FORMAT_ARGB32, pw, ph, stride);
        cr = cairo_create(surface);
        applyMatrix();
    }

    ~Impl() {
        // The cairo_t is destroyed before the surface it draws on.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    AffineTransform deviceMatrix() const {
        // Maps user points by the CTM first and then by the device scale. In this code,
        // x.concat(y) applies x and then y.
        return states.back().ctm.concat(AffineTransform::scaling(scale, scale));
    }

    // A non-invertible or non-finite device matrix sets `degenerate` instead of being handed to
    // cairo. Cairo then keeps the previous matrix, and path and draw calls check the flag and do
    // nothing.
    void applyMatrix() {
        AffineTransform m = deviceMatrix();
        State& s = state();
        s.degenerate = !m.isInvertible() || !std::isfinite(m.tx) || !std::isfinite(m.ty);
        if (!s.degenerate) {
            cairo_matrix_t cm = toCairo(m);
            cairo_set_matrix(cr, &cm);
        }
    }

    void setTransform(const AffineTransform& t) {
        state().ctm = t;
        applyMatrix();
    }

    // Sets the fill (colour or tiled image) as the source of c.
    void setFillSource(cairo_t* c) {
        const State& s = state();
        if (!s.pattern) {
            cairo_set_source_rgba(c, s.fill.red, s.fill.green, s.fill.blue, s.fill.alpha);
            return;
        }
        SurfacePtr surf = surfaceFor(*s.pattern);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(surf.get());
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(p, filterFor(s.interpolation));
        // Pattern space: the image's pixels laid from the base space origin.
        cairo_matrix_t user;
        cairo_get_matrix(c, &user);
        AffineTransform userToDevice{user.xx, user.yx, user.xy, user.yy, user.x0, user.y0};
        AffineTransform deviceToPattern =
            AffineTransform::scaling(s.pattern->scale() / scale, s.pattern->scale() / scale);
        cairo_matrix_t m = toCairo(userToDevice.concat(deviceToPattern));
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(c, p);
        // cairo_set_source keeps its own reference to the pattern, and the pattern keeps the
        // surface, so both local references can be dropped here.
        cairo_pattern_destroy(p);
    }

    void setStrokeSource(cairo_t* c) {
        const Color& k = state().stroke;
        cairo_set_source_rgba(c, k.red, k.green, k.blue, k.alpha);
    }

    // The device rect of a user-space rect.
    Rect toDevice(const Rect& user) const { return deviceMatrix().apply(user); }

    // Switches to the identity matrix so cairo reports the clip in device pixels. The result is
    // returned as x, y, width, height.
    Rect clipDeviceExtents() {
        double x0, y0, x1, y1;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        cairo_restore(cr);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // Paints the group pattern onto the surface with the global alpha and the mask.
    void composite(cairo_pattern_t* group) {
        State& s = state();
        cairo_save(cr);
        cairo_pattern_t* source = group;
        cairo_pattern_reference(source);
        if (s.mask && s.alpha < 1) {
            cairo_push_group(cr);
            cairo_set_source(cr, group);
            cairo_paint_with_alpha(cr, s.alpha);
            cairo_pattern_destroy(source);
            source = cairo_pop_group(cr);
        }
        cairo_set_source(cr, source);
        if (s.mask) {
            // The mask is device-sized, so under the identity matrix at offset 0,0 it lines up
            // pixel for pixel.
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, s.mask.get(), 0, 0);
        } else if (s.alpha < 1) {
            cairo_paint_with_alpha(cr, s.alpha);
        } else {
            cairo_paint(cr);
        }
        cairo_pattern_destroy(source);
        cairo_restore(cr);
    }

    // Adds the device pixels an operation may touch (`touched`, without its
    // shadow) to the open ink collection.
    void noteInk(Rect touched) {
        const State& s = state();
        if (inks.empty() || touched.isNull())
            return;
        if (s.shadow && s.shadow->color.alpha > 0 && s.alpha > 0 && s.blend != BlendMode::Clear) {
            // As far as drawWithShadow blurs and offsets it.
            const double sigma = std::max(0.0, s.shadow->blur) * scale / 2;
            const double margin = std::ceil(3 * sigma) + 1;
            const double dx = s.shadow->offset.width * scale, dy = s.shadow->offset.height * scale;
            touched = touched.unionWith(touched.offsetBy(dx, dy).insetBy(-margin, -margin));
        }
        touched = touched.integral().intersection(s.clipBox);
        if (!touched.isEmpty())
            inks.back() = inks.back().unionWith(touched);
    }

    // Runs a drawing operation with the state's alpha, blend mode, shadow and
    // mask. The operation sets up its own path and source on the cairo_t it is
    // given. deviceBounds: where it may draw, in device pixels; ink: the
    // pixels it touches (without its shadow), for ink collections.
    void draw(const std::function<void(cairo_t*)>& op, Rect deviceBounds, const Rect& ink) {
        State& s = state();
        if (s.degenerate)
            return;
        noteInk(ink);
        if (s.blend == BlendMode::Clear) {
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            op(cr);
            // The operator goes back to OVER, which this context keeps set on the cairo_t outside
            // save/restore pairs.
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            return;
        }
        bool shadow = s.shadow && s.shadow->color.alpha > 0 && s.alpha > 0;
        if (!shadow && s.alpha >= 1 && !s.mask) {
            op(cr);
            return;
        }
        if (shadow) {
            drawWithShadow(op, deviceBounds);
            return;
        }
        // A group only as large as the operation can reach.
        cairo_save(cr);
        clipToDevice(deviceBounds);
        cairo_push_group(cr);
        op(cr);
        cairo_pattern_t* group = cairo_pop_group(cr);
        composite(group);
        cairo_pattern_destroy(group);
        cairo_restore(cr);
    }

    // Narrows the clip to a device rect (the CTM is kept).
    void clipToDevice(const Rect& device) {
        if (device.isNull())
            return;
        Rect r = device.integral().intersection(Rect(0, 0, pw, ph));
        if (r.isNull())
            r = Rect(0, 0, 0, 0);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        cairo_clip(cr);
        cairo_set_matrix(cr, &m);
    }

    // Renders the operation into an offscreen ARGB surface covering just the region that can
    // matter. Its alpha, blurred if needed, becomes the mask for the shadow colour painted at the
    // offset. The drawing itself is then laid over the shadow, in a group when alpha or a mask
    // must still apply. The blur is in points and sigma is half of it in pixels. The margin of
    // 3*sigma+1 covers the blur's tail. Example: blur 6 at scale 1 gives sigma 3 and margin 10.
    void drawWithShadow(const std::function<void(cairo_t*)>& op, Rect bounds) {
        State& s = state();
        double sigma = std::max(0.0, s.shadow->blur) * scale / 2;
        double margin = std::ceil(3 * sigma) + 1;
        double dx = s.shadow->offset.width * scale, dy = s.shadow->offset.height * scale;
        // Only what can reach the surface matters: the shape itself or its shadow.
        Rect reach = Rect(0, 0, pw, ph).insetBy(-(std::fabs(dx) + margin), -(std::fabs(dy) + margin));
        // Nor can anything whose shape and shadow both fall outside the clip.
        Rect clip = clipDeviceExtents().insetBy(-(std::fabs(dx) + margin), -(std::fabs(dy) + margin));
        reach = reach.intersection(clip);
        // Null bounds mean the operation's extent is unknown, so the whole reachable area is
        // rendered.
        Rect region = bounds.isNull() ? reach : bounds.insetBy(-margin, -margin).intersection(reach);
        if (region.isNull() || region.isEmpty())
            return;
        region = region.integral();
        int x0 = int(region.x()), y0 = int(region.y()), w = int(region.width()), h = int(region.height());

        SurfacePtr off = adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        cairo_t* o = cairo_create(off.get());
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // Shifts the device origin so device pixel (x0, y0) lands at (0, 0) of the offscreen
        // surface.
        m.x0 -= x0;
        m.y0 -= y0;
        cairo_set_matrix(o, &m);
        // The offscreen context starts with default line state. It copies antialias, width, cap,
        // join and dash from cr so strokes match what a direct draw would produce.
        cairo_set_antialias(o, cairo_get_antialias(cr));
        cairo_set_line_width(o, cairo_get_line_width(cr));
        cairo_set_line_cap(o, cairo_get_line_cap(cr));
        cairo_set_line_join(o, cairo_get_line_join(cr));
        int dashes = cairo_get_dash_count(cr);
        if (dashes > 0) {
            std::vector<double> d(static_cast<size_t>(dashes));
            double phase;
            cairo_get_dash(cr, d.data(), &phase);
            cairo_set_dash(o, d.data(), dashes, phase);
        }
        op(o);
        cairo_destroy(o);
        // Flushes so the drawn pixels can be read directly.
        cairo_surface_flush(off.get());

        // Without blur the drawing's own alpha is the shadow's mask.
        SurfacePtr shadowMask = off;
        if (sigma >= 0.5) {
            // The top byte of each ARGB32 pixel is its alpha, and the stride is converted from
            // bytes to pixels.
            const uint32_t* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(off.get()));
            int stride = cairo_image_surface_get_stride(off.get()) / 4;
            std::vector<uint8_t> plane(size_t(w) * size_t(h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    plane[size_t(y) * size_t(w) + size_t(x)] =
                        uint8_t(px[size_t(y) * size_t(stride) + size_t(x)] >> 24);
            blurPlane(plane, w, h, sigma);
            shadowMask = alphaSurface(plane, w, h);
        }

        cairo_save(cr);
        cairo_identity_matrix(cr);
        // Clips to the region and its shifted copy. The one-pixel growth covers the fractional
        // part of the offset that floor drops.
        Rect both = region.unionWith(region.offsetBy(std::floor(dx), std::floor(dy))).insetBy(-1, -1);
        clipToDevice(both);
        bool group = s.alpha < 1 || s.mask;
        if (group)
            cairo_push_group(cr);
        const Color& c = s.shadow->color;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        // Under the identity matrix these offsets are device pixels. A fractional shadow offset is
        // passed through to cairo as it is.
        cairo_mask_surface(cr, shadowMask.get(), x0 + dx, y0 + dy);
        // Fills the region with the offscreen drawing, placing the shape over its shadow.
        cairo_set_source_surface(cr, off.get(), x0, y0);
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_fill(cr);
        if (group) {
            cairo_pattern_t* pattern = cairo_pop_group(cr);
            composite(pattern);
            cairo_pattern_destroy(pattern);
        }
        cairo_restore(cr);
    }

    // Device extents of the current path (filled or stroked).
    Rect pathExtents(bool stroke) {
        double x0, y0, x1, y1;
        if (stroke)
            cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        else
            cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        return toDevice(Rect(x0, y0, x1 - x0, y1 - y0));
    }

    // Paints the pattern over the whole clip, keeping the caller's path aside. clipBand, when set,
    // narrows where the pattern shows. Its clip stays inside the save/restore pair. Ink is taken
    // as the full clip box.
    void paintGradient(cairo_pattern_t* pattern, const std::function<void(cairo_t*)>& clipBand) {
        PathKeeper keep(cr);
        Rect bounds = clipDeviceExtents();
        draw(
            [&](cairo_t* c) {
                cairo_save(c);
                if (clipBand)
                    clipBand(c);
                cairo_set_source(c, pattern);
                cairo_paint(c);
                cairo_restore(c);
            },
            bounds, state().clipBox);
    }

    // Draws an image's stored pixels so that they fill the user-space rect upright.
    void paintImage(cairo_t* c, const Image& image, const Rect& rect) {
        Size os = image.orientedPixelSize();
        AffineTransform storedToUser =
            image.orientationTransform()
                .concat(AffineTransform::scaling(rect.width() / os.width, rect.height() / os.height))
                .concat(AffineTransform::translation(rect.x(), rect.y()));
        // A zero-sized rect or image gives a non-invertible transform and draws nothing.
        if (!storedToUser.isInvertible())
            return;
        SurfacePtr surf = surfaceFor(image);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(surf.get());
        // PAD repeats edge pixels, so filtering at the rect's border does not fade into
        // transparency.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(p, filterFor(state().interpolation));
        cairo_matrix_t m = toCairo(storedToUser.inverted());
        cairo_pattern_set_matrix(p, &m);
        cairo_save(c);
        cairo_set_source(c, p);
        cairo_rectangle(c, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_fill(c);
        cairo_restore(c);
        cairo_pattern_destroy(p);
    }

    // Nine pieces: the corners kept, the edges and the middle stretched.
    void paintStretched(cairo_t* c, const Image& source, const Rect& rect) {
        ImagePtr up = source.orientation() == Image::Orientation::Up ? nullptr : source.upright();
        const Image& image = up ? *up : source;
        EdgeInsets caps = source.capInsets();
        double s = image.scale();
        double W = image.pixelWidth(), H = image.pixelHeight();
        double sl = std::clamp(caps.left * s, 0.0, W), sr = std::clamp(caps.right * s, 0.0, W - sl);
        double st = std::clamp(caps.top * s, 0.0, H), sb = std::clamp(caps.bottom * s, 0.0, H - st);
        double dl = sl / s, dr = sr / s, dt = st / s, db = sb / s;
        // Caps wider than the rect are squeezed proportionally.
        if (dl + dr > rect.width() && dl + dr > 0) {
            double k = rect.width() / (dl + dr);
            dl *= k;
            dr *= k;
        }
        if (dt + db > rect.height() && dt + db > 0) {
            double k = rect.height() / (dt + db);
            dt *= k;
            db *= k;
        }
        // Four edges per axis, in source pixels and in user space, split the image into a 3x3
        // grid.
        double sx[4] = {0, sl, W - sr, W}, sy[4] = {0, st, H - sb, H};
        double dx[4] = {rect.minX(), rect.minX() + dl, rect.maxX() - dr, rect.maxX()};
        double dy[4] = {rect.minY(), rect.minY() + dt, rect.maxY() - db, rect.maxY()};
        SurfacePtr surf = surfaceFor(image);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                double sw = sx[i + 1] - sx[i], sh = sy[j + 1] - sy[j];
                double dw = dx[i + 1] - dx[i], dh = dy[j + 1] - dy[j];
                // Empty pieces, such as zero caps or a squeezed-out middle, are skipped.
                if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
                    continue;
                // A sub-surface over the piece's pixels, so PAD extends that piece's own edge and
                // not its neighbour's.
                SurfacePtr piece =
                    adopt(cairo_surface_create_for_rectangle(surf.get(), sx[i], sy[j], sw, sh));
                cairo_pattern_t* p = cairo_pattern_create_for_surface(piece.get());
                cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
                cairo_pattern_set_filter(p, filterFor(state().interpolation));
                AffineTransform pieceToUser = AffineTransform::scaling(dw / sw, dh / sh)
                                                  .concat(AffineTransform::translation(dx[i], dy[j]));
                cairo_matrix_t m = toCairo(pieceToUser.inverted());
                cairo_pattern_set_matrix(p, &m);
                cairo_save(c);
                cairo_set_source(c, p);
                cairo_rectangle(c, dx[i], dy[j], dw, dh);
                cairo_fill(c);
                cairo_restore(c);
                cairo_pattern_destroy(p);
            }
    }
};

CairoContext::CairoContext(Size size, double scale) : impl_(std::make_unique<Impl>(size, scale)) {}

// Wraps caller pixels. See the matching Impl constructor for the stride and lifetime rules.
CairoContext::CairoContext(uint32_t* pixels, int pixelWidth, int pixelHeight, int strideBytes, double scale)
    : impl_(std::make_unique<Impl>(pixels, pixelWidth, pixelHeight, strideBytes, scale)) {}
CairoContext::~CairoContext() = default;

int CairoContext::pixelWidth() const {
    return impl_->pw;
}
int CairoContext::pixelHeight() const {
    return impl_->ph;
}

// Coordinates off the surface give 0. Flushing first makes pending drawing visible in memory. The
// value is premultiplied ARGB32 in native byte order.
uint32_t CairoContext::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= impl_->pw || y >= impl_->ph)
        return 0;
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    int stride = cairo_image_surface_get_stride(impl_->surface);
    uint32_t p;
    std::memcpy(&p, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
    return p;
}

// Divides out the premultiplied alpha. Example: 0x80400000 has alpha 128/255 = 0.502 and red
// 64/255/0.502 = 0.498. Fully transparent pixels return clear, which also avoids dividing by zero.
Color CairoContext::colorAtPixel(int x, int y) const {
    uint32_t p = pixel(x, y);
    double a = (p >> 24) / 255.0;
    if (a == 0)
        return Color::clear();
    return {(p >> 16 & 255) / 255.0 / a, (p >> 8 & 255) / 255.0 / a, (p & 255) / 255.0 / a, a};
}

// A point maps to the device pixel containing it. Example: at scale 2, point (1.7, 0.2) reads
// pixel (3, 0).
Color CairoContext::colorAt(Point p) const {
    return colorAtPixel(int(std::floor(p.x * impl_->scale)), int(std::floor(p.y * impl_->scale)));
}

// Copies the surface, dropping any stride padding, into a new image with this context's pixel size
// and scale.
ImagePtr CairoContext::makeImage(Image::Orientation orientation) const {
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    int stride = cairo_image_surface_get_stride(impl_->surface);
    // Copied row by row into reserved space: no zero fill first.
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(impl_->pw) * size_t(impl_->ph));
    for (int y = 0; y < impl_->ph; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        pixels.insert(pixels.end(), row, row + impl_->pw);
    }
    return Image::create(impl_->pw, impl_->ph, std::move(pixels), impl_->scale, orientation, true);
}

// Encodes a fresh snapshot from makeImage.
std::vector<uint8_t> CairoContext::pngData() const {
    return makeImage()->pngData();
}

fnd::Status CairoContext::writePNG(const std::filesystem::path& path) const {
    return makeImage()->writePNG(path);
}

// Gives the underlying cairo_t. Drawing through it directly does not update the tracked state, the
// clip box or ink collections.
void* CairoContext::nativeHandle() const {
    return impl_->cr;
}

namespace {

// Clips to the whole device pixels of `rects`; returns the box holding them
// (Rect::null(): none).
Rect clipToDevicePixels(cairo_t* cr, const std::vector<Rect>& rects) {
    PathKeeper keep(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    Rect all = Rect::null();
    for (const Rect& r : rects) {
        const Rect box = r.integral();
        if (!box.isEmpty()) {
            cairo_rectangle(cr, box.x(), box.y(), box.width(), box.height());
            all = all.unionWith(box);
        }
    }
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
    return all;
}

} // namespace

// Narrows cairo's clip only, leaving clipBox unchanged, unlike clipToPixels.
void CairoContext::limitToPixels(const std::vector<Rect>& rects) {
    clipToDevicePixels(impl_->cr, rects);
}

// In device pixels. It stays kUnbounded until a clip narrows it.
Rect CairoContext::clipBox() const {
    return impl_->state().clipBox;
}

// Combines cairo's actual clip extents with the tracked box.
Rect CairoContext::reachableBox() const {
    return impl_->clipDeviceExtents().intersection(impl_->state().clipBox);
}

AffineTransform CairoContext::deviceTransform() const {
    return impl_->deviceMatrix();
}

// Collections nest, and drawing adds to the innermost one.
void CairoContext::beginInk() {
    impl_->inks.push_back(Rect::null());
}

// Merges the closed collection into the enclosing one, so outer collections include inner ones.
// Called with none open, it returns null.
Rect CairoContext::endInk() {
    if (impl_->inks.empty())
        return Rect::null();
    const Rect ink = impl_->inks.back();
    impl_->inks.pop_back();
    addInk(ink);
    return ink;
}

// The box is in device pixels and is added without any clipping.
void CairoContext::addInk(const Rect& box) {
    if (!impl_->inks.empty() && !box.isEmpty())
        impl_->inks.back() = impl_->inks.back().unionWith(box);
}

// Copies pixels one to one at device position (x, y) with the SOURCE operator, replacing the
// destination including its alpha. The CTM, alpha, shadow, blend and mask are ignored, but cairo's
// clip still applies. Example: a 20x20 image at (10, 5) limited to (0, 0, 15, 100) touches (10, 5,
// 5, 20).
void CairoContext::copyPixels(const Image& image, int x, int y, const Rect& only) {
    const Rect touched = Rect(x, y, image.pixelWidth(), image.pixelHeight()).intersection(only.integral());
    if (touched.isEmpty())
        return;
    addInk(touched.intersection(impl_->state().clipBox));
    cairo_t* cr = impl_->cr;
    PathKeeper keep(cr);
    SurfacePtr surface = surfaceFor(image);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface.get(), x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, touched.x(), touched.y(), touched.width(), touched.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// No usable rect makes the clip box empty. Otherwise the box is narrowed to the union's bounds.
void CairoContext::clipToPixels(const std::vector<Rect>& rects) {
    const Rect all = clipToDevicePixels(impl_->cr, rects);
    Rect& clip = impl_->state().clipBox;
    clip = all.isNull() ? Rect(0, 0, 0, 0) : clip.intersection(all);
}

Size CairoContext::size() const {
    return impl_->size;
}
double CairoContext::scale() const {
    return impl_->scale;
}

// Cairo's state and the State stack are pushed together. restoreGState pops both, so each call
// needs a matching restore.
void CairoContext::saveGState() {
    cairo_save(impl_->cr);
    impl_->states.push_back(impl_->state());
}

void CairoContext::restoreGState() {
    // An unbalanced restore is ignored: Cairo would fail for good otherwise.
    if (impl_->states.size() <= 1)
        return;
    impl_->states.pop_back();
    cairo_restore(impl_->cr);
}

// These transform calls apply their change in current user space, before the existing CTM.
void CairoContext::translate(double tx, double ty) {
    impl_->setTransform(impl_->state().ctm.translated(tx, ty));
}
void CairoContext::scaleBy(double sx, double sy) {
    impl_->setTransform(impl_->state().ctm.scaled(sx, sy));
}
void CairoContext::rotate(double angle) {
    impl_->setTransform(impl_->state().ctm.rotated(angle));
}
void CairoContext::concat(const AffineTransform& t) {
    // t is applied before the CTM, so t acts in the current user space.
    impl_->setTransform(t.concat(impl_->state().ctm));
}
AffineTransform CairoContext::ctm() const {
    return impl_->states.back().ctm;
}

// A solid colour replaces any fill pattern.
void CairoContext::setFillColor(const Color& c) {
    impl_->state().fill = c;
    impl_->state().pattern = nullptr;
}

void CairoContext::setStrokeColor(const Color& c) {
    impl_->state().stroke = c;
}
// The fill colour is kept, to be used again after setFillColor clears the pattern.
void CairoContext::setFillPattern(const ImagePtr& image) {
    impl_->state().pattern = image;
}

void CairoContext::setLineWidth(double w) {
    // A negative width becomes 0, and a non-finite one becomes 1.
    cairo_set_line_width(impl_->cr, std::isfinite(w) ? std::max(0.0, w) : 1.0);
}

// A list that is empty, contains negative or non-finite lengths, or is all zeros turns dashing off
// instead of reaching cairo.
void CairoContext::setLineDash(double phase, const std::vector<double>& lengths) {
    bool usable = !lengths.empty() && std::isfinite(phase);
    bool anyPositive = false;
    for (double l : lengths) {
        usable = usable && std::isfinite(l) && l >= 0;
        anyPositive = anyPositive || l > 0;
    }
    if (usable && anyPositive)
        cairo_set_dash(impl_->cr, lengths.data(), int(lengths.size()), phase);
    else
        cairo_set_dash(impl_->cr, nullptr, 0, 0);
}

void CairoContext::setAlpha(double a) {
    // Clamped into [0, 1]. A non-finite value becomes opaque.
    impl_->state().alpha = std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 1.0;
}
void CairoContext::setBlendMode(BlendMode mode) {
    impl_->state().blend = mode;
}
void CairoContext::setShadow(const std::optional<Shadow>& shadow) {
    impl_->state().shadow = shadow;
}

// Antialias lives in cairo's own state, so saveGState and restoreGState keep it.
void CairoContext::setShouldAntialias(bool on) {
    cairo_set_antialias(impl_->cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CairoContext::setInterpolationQuality(InterpolationQuality q) {
    impl_->state().interpolation = q;
}

void CairoContext::beginPath() {
    cairo_new_path(impl_->cr);
}

// Ignored for non-finite points or a degenerate transform. The same rule applies to the other path
// builders below.
void CairoContext::moveTo(Point p) {
    if (finite(p) && !impl_->state().degenerate)
        cairo_move_to(impl_->cr, p.x, p.y);
}

void CairoContext::addLineTo(Point p) {
    if (!finite(p) || impl_->state().degenerate)
        return;
    // Without a current point, the line only moves there.
    if (cairo_has_current_point(impl_->cr))
        cairo_line_to(impl_->cr, p.x, p.y);
    else
        cairo_move_to(impl_->cr, p.x, p.y);
}

void CairoContext::addArc(Point c, double radius, double a0, double a1, ArcDirection dir) {
    if (!finite(c) || !std::isfinite(radius) || !std::isfinite(a0) || !std::isfinite(a1) ||
        impl_->state().degenerate)
        return;
    // Angles are in radians. A negative radius is treated as 0.
    radius = std::max(0.0, radius);
    if (dir == ArcDirection::Increasing)
        cairo_arc(impl_->cr, c.x, c.y, radius, a0, a1);
    else
        cairo_arc_negative(impl_->cr, c.x, c.y, radius, a0, a1);
}

// Adds a line to the first tangent point, then an arc of the given radius tangent to both legs,
// ending at the second tangent point rather than at p2. Example: current point (0, 10), p1 = (0,
// 0), p2 = (10, 0), radius 2. The angle is 90 degrees and each tangent point is 2 along its leg:
// (0, 2) and (2, 0). The centre lies 2*sqrt(2) along the bisector at (2, 2).
void CairoContext::addArcToPoint(Point p1, Point p2, double radius) {
    cairo_t* cr = impl_->cr;
    if (!finite(p1) || !finite(p2) || !std::isfinite(radius) || impl_->state().degenerate)
        return;
    // With no current point there is nothing to join from, so the path only moves to p1.
    if (!cairo_has_current_point(cr)) {
        cairo_move_to(cr, p1.x, p1.y);
        return;
    }
    double x0, y0;
    cairo_get_current_point(cr, &x0, &y0);
    double ux = x0 - p1.x, uy = y0 - p1.y, vx = p2.x - p1.x, vy = p2.y - p1.y;
    double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    double cross = ux * vy - uy * vx;
    // A zero radius, a zero-length leg or collinear legs reduce the join to a straight line to p1.
    if (radius <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12 * lu * lv) {
        cairo_line_to(cr, p1.x, p1.y);
        return;
    }
    ux /= lu;
    uy /= lu;
    vx /= lv;
    vy /= lv;
    double cosTheta = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
    double theta = std::acos(cosTheta); // angle at p1 between the two legs
    double tangent = radius / std::tan(theta / 2);
    double t1x = p1.x + ux * tangent, t1y = p1.y + uy * tangent;
    double t2x = p1.x + vx * tangent, t2y = p1.y + vy * tangent;
    double bx = ux + vx, by = uy + vy, lb = std::hypot(bx, by);
    double centre = radius / std::sin(theta / 2);
    double cx = p1.x + bx / lb * centre, cy = p1.y + by / lb * centre;
    double a0 = std::atan2(t1y - cy, t1x - cx), a1 = std::atan2(t2y - cy, t2x - cx);
    cairo_line_to(cr, t1x, t1y);
    // Travelling p0 -> p1 -> p2 turns one way; the arc follows that turn.
    double turn = (p1.x - x0) * (p2.y - p1.y) - (p1.y - y0) * (p2.x - p1.x);
    if (turn > 0)
        cairo_arc(cr, cx, cy, radius, a0, a1);
    else
        cairo_arc_negative(cr, cx, cy, radius, a0, a1);
}

void CairoContext::addRect(const Rect& r) {
    if (finite(r) && !impl_->state().degenerate)
        cairo_rectangle(impl_->cr, r.x(), r.y(), r.width(), r.height());
}

void CairoContext::addEllipseInRect(const Rect& rect) {
    // Standardizing handles negative widths and heights. Empty ellipses add nothing.
    Rect r = rect.standardized();
    if (!finite(r) || r.width() <= 0 || r.height() <= 0 || impl_->state().degenerate)
        return;
    cairo_t* cr = impl_->cr;
    // A new sub-path keeps the ellipse from being joined by a line to the previous point.
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, r.midX(), r.midY());
    // Cairo stores path points in device space, so the scale shapes the unit circle, and the
    // restore keeps it from affecting later calls.
    cairo_scale(cr, r.width() / 2, r.height() / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_close_path(cr);
}

void CairoContext::closePath() {
    cairo_close_path(impl_->cr);
}

// Takes the extents, then moves the path out of cr so the cairo_t that draw uses starts clean. The
// op appends the copy onto whichever cairo_t it gets. The copy is in user space, so it also lines
// up on the shifted offscreen context. The fill rule is reset to winding afterwards.
void CairoContext::fillPath(FillRule rule) {
    cairo_t* cr = impl_->cr;
    const Rect extents = impl_->pathExtents(false);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    impl_->draw(
        [&](cairo_t* c) {
            cairo_new_path(c);
            cairo_append_path(c, path);
            impl_->setFillSource(c);
            cairo_set_fill_rule(c, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                             : CAIRO_FILL_RULE_WINDING);
            cairo_fill(c);
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        },
        extents.insetBy(-1, -1), extents);
    cairo_path_destroy(path);
}

// Same flow as fillPath, using stroke extents, which include the line width.
void CairoContext::strokePath() {
    cairo_t* cr = impl_->cr;
    const Rect extents = impl_->pathExtents(true);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    impl_->draw(
        [&](cairo_t* c) {
            cairo_new_path(c);
            cairo_append_path(c, path);
            impl_->setStrokeSource(c);
            cairo_stroke(c);
        },
        extents.insetBy(-1, -1), extents);
    cairo_path_destroy(path);
}

// The caller's current path survives. Only the rect is filled.
void CairoContext::fillRect(const Rect& r) {
    PathKeeper keep(impl_->cr);
    addRect(r);
    fillPath(FillRule::NonZero);
}

void CairoContext::strokeRect(const Rect& r) {
    PathKeeper keep(impl_->cr);
    addRect(r);
    strokePath();
}

// Clears straight to transparent with cairo's CLEAR operator, ignoring alpha, shadow and mask but
// obeying the clip.
void CairoContext::clearRect(const Rect& r) {
    if (!finite(r) || impl_->state().degenerate)
        return;
    cairo_t* cr = impl_->cr;
    impl_->noteInk(impl_->toDevice(r.standardized()));
    PathKeeper keep(cr);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// Under a degenerate transform the path is dropped and the clip left as it is. Otherwise the clip
// box is narrowed to the path's rounded-out bounding box, coarser than the shape itself, and
// cairo_clip consumes the path.
void CairoContext::clip(FillRule rule) {
    cairo_t* cr = impl_->cr;
    if (impl_->state().degenerate) {
        cairo_new_path(cr);
        return;
    }
    Rect& box = impl_->state().clipBox;
    box = box.intersection(impl_->pathExtents(false).integral());
    cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void CairoContext::clipToRect(const Rect& r) {
    PathKeeper keep(impl_->cr);
    addRect(r);
    clip(FillRule::NonZero);
}

// Draws the mask image at rect under the current matrix into a device-sized surface, then turns
// that into an 8-bit coverage plane. An image without alpha uses brightness, and one with alpha
// uses its alpha. The plane is multiplied into any existing mask and stored in the state, so
// restoreGState undoes it. It takes effect through composite. Cairo's clip is not changed, but the
// clip box is narrowed to the rect.
void CairoContext::clipToMask(const Rect& rect, const ImagePtr& mask) {
    if (!mask || !finite(rect) || impl_->state().degenerate)
        return;
    int w = impl_->pw, h = impl_->ph;
    SurfacePtr drawn = adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_t* m = cairo_create(drawn.get());
    cairo_matrix_t matrix;
    cairo_get_matrix(impl_->cr, &matrix);
    cairo_set_matrix(m, &matrix);
    impl_->paintImage(m, *mask, rect.standardized());
    cairo_destroy(m);
    cairo_surface_flush(drawn.get());
    const uint32_t* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn.get()));
    int stride = cairo_image_surface_get_stride(drawn.get()) / 4;
    std::vector<uint8_t> plane(size_t(w) * size_t(h));
    bool luminance = !mask->hasAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = px[size_t(y) * size_t(stride) + size_t(x)];
            uint32_t v = p >> 24;
            if (luminance) // premultiplied, so this is brightness times coverage
                v = ((p >> 16 & 255) * 77 + (p >> 8 & 255) * 150 + (p & 255) * 29 + 128) >> 8;
            plane[size_t(y) * size_t(w) + size_t(x)] = uint8_t(v);
        }
    if (impl_->state().mask) {
        cairo_surface_t* old = impl_->state().mask.get();
        cairo_surface_flush(old);
        const unsigned char* od = cairo_image_surface_get_data(old);
        int os = cairo_image_surface_get_stride(old);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t& v = plane[size_t(y) * size_t(w) + size_t(x)];
                // Masks intersect by multiplying. Example: 128 and 128 give (16384+127)/255 = 64.
                v = uint8_t((v * od[size_t(y) * size_t(os) + size_t(x)] + 127) / 255);
            }
    }
    impl_->state().mask = alphaSurface(plane, w, h);
    Rect& box = impl_->state().clipBox;
    box = box.intersection(impl_->toDevice(rect.standardized()).integral());
}

// A zero-length axis or an empty stop list draws nothing. With either flag set, PAD extends the
// end colours. When only one is set, the band clips away the side that is not wanted. With neither
// set, NONE leaves everything beyond the ends transparent.
void CairoContext::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options) {
    if (!finite(start) || !finite(end) || g.stops.empty())
        return;
    double dx = end.x - start.x, dy = end.y - start.y, len = std::hypot(dx, dy);
    bool before = options & GradientDrawsBeforeStart, after = options & GradientDrawsAfterEnd;
    if (len == 0)
        return;
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(p, g);
    cairo_pattern_set_extend(p, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    std::function<void(cairo_t*)> band;
    if (before != after) {
        band = [=](cairo_t* c) {
            // A half plane bounded by the line through the start or the end.
            double x0, y0, x1, y1;
            cairo_clip_extents(c, &x0, &y0, &x1, &y1);
            // The half-length is made at least the clip's diagonal plus its corner's distance from
            // the start plus the axis length, so the band's quad covers the whole clip.
            double reach = std::hypot(x1 - x0, y1 - y0) + std::hypot(x0 - start.x, y0 - start.y) + len + 10;
            double t0 = before ? -reach / len : 0, t1 = after ? reach / len : 1;
            double ux = dx / len, uy = dy / len;
            // at(t, s) is the point a fraction t along the axis (0 at start, 1 at end) moved s
            // across it.
            auto at = [&](double t, double s) {
                return Point{start.x + dx * t - uy * s, start.y + dy * t + ux * s};
            };
            Point q[4] = {at(t0, -reach), at(t1, -reach), at(t1, reach), at(t0, reach)};
            cairo_new_path(c);
            cairo_move_to(c, q[0].x, q[0].y);
            for (int i = 1; i < 4; ++i)
                cairo_line_to(c, q[i].x, q[i].y);
            cairo_close_path(c);
            cairo_clip(c);
        };
    }
    impl_->paintGradient(p, band);
    cairo_pattern_destroy(p);
}

void CairoContext::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1,
                                      unsigned options) {
    if (!finite(c0) || !finite(c1) || !std::isfinite(r0) || !std::isfinite(r1) || g.stops.empty())
        return;
    r0 = std::max(0.0, r0);
    r1 = std::max(0.0, r1);
    bool before = options & GradientDrawsBeforeStart, after = options & GradientDrawsAfterEnd;
    cairo_pattern_t* p = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
    addStops(p, g);
    cairo_pattern_set_extend(p, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    std::function<void(cairo_t*)> band;
    // Padding only before the start shows the gradient and the start colour inside the end circle,
    // nothing outside it.
    if (before && !after) {
        band = [=](cairo_t* c) { // inside the end circle only
            cairo_new_path(c);
            cairo_arc(c, c1.x, c1.y, r1, 0, 2 * M_PI);
            cairo_clip(c);
        };
    } else if (after && !before && r0 > 0) {
        band = [=](cairo_t* c) { // outside the start circle only
            double x0, y0, x1, y1;
            cairo_clip_extents(c, &x0, &y0, &x1, &y1);
            cairo_new_path(c);
            cairo_rectangle(c, x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
            cairo_new_sub_path(c);
            cairo_arc(c, c0.x, c0.y, r0, 0, 2 * M_PI);
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_clip(c);
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        };
    }
    impl_->paintGradient(p, band);
    cairo_pattern_destroy(p);
}

// Stretchable images are drawn in nine pieces, and others are scaled whole into the rect. Bounds
// are grown a pixel for filtering at the edges.
void CairoContext::drawImage(const ImagePtr& image, const Rect& rect) {
    if (!image || !finite(rect))
        return;
    Rect r = rect.standardized();
    if (r.isEmpty())
        return;
    PathKeeper keep(impl_->cr);
    impl_->draw(
        [&](cairo_t* c) {
            if (image->isStretchable())
                impl_->paintStretched(c, *image, r);
            else
                impl_->paintImage(c, *image, r);
        },
        impl_->toDevice(r).insetBy(-1, -1), impl_->toDevice(r));
}

// Shows the layout with its top-left at origin, filled with the current fill. A positive clipWidth
// limits it horizontally to [origin.x, origin.x + clipWidth], keeping the full height of the ink
// and logical rects plus a pixel each way. Bounds are grown 2 pixels and the ink 1 pixel beyond
// the layout's ink rect.
void CairoContext::drawTextLayout(const TextLayout& layout, Point origin) {
    if (!finite(origin))
        return;
    PathKeeper keep(impl_->cr);
    Rect ink = layout.inkRect().offsetBy(origin.x, origin.y);
    double clipWidth = layout.clipWidth();
    Rect logical = layout.logicalRect().offsetBy(origin.x, origin.y);
    impl_->draw(
        [&](cairo_t* c) {
            cairo_save(c);
            if (clipWidth > 0) {
                Rect area = ink.unionWith(logical);
                cairo_rectangle(c, origin.x, area.y() - 1, clipWidth, area.height() + 2);
                cairo_clip(c);
            }
            impl_->setFillSource(c);
            cairo_move_to(c, origin.x, origin.y);
            pango_cairo_show_layout(c, static_cast<PangoLayout*>(layout.nativeLayout()));
            // Clears any path left on c so nothing from showing the layout remains.
            cairo_new_path(c);
            cairo_restore(c);
        },
        impl_->toDevice(ink).insetBy(-2, -2), impl_->toDevice(ink).insetBy(-1, -1));
}

} // namespace gfx
