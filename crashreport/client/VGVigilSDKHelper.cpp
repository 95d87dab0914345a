#include "crashreport/client/VGVigilSDKHelper.h"

#include "platform/device/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/ImageResources.h"
#include "platform/net/URL.h"

#include <cmath>
#include <mutex>
#include <unicode/uchar.h>

namespace vigil {

namespace {

std::mutex gBundleMutex;
std::optional<std::optional<std::filesystem::path>> gBundleOverride;

// The code point at `i` of valid UTF-8 text, and the byte after it.
char32_t codePointAt(std::string_view s, std::size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < s.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    return c;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text before its first letter (all of it when it has none).
std::string beforeFirstLetter(const std::string& text) {
    const std::string valid = fnd::makeValidUtf8(text);
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t at = i;
        if (u_isalpha(static_cast<UChar32>(codePointAt(valid, i))))
            return valid.substr(0, at);
    }
    return valid;
}

double screenScale() {
    return std::max(1.0, dev::Screen::main().scale());
}

} // namespace

std::optional<std::filesystem::path> sdkResourceBundle() {
    std::lock_guard lock(gBundleMutex);
    if (gBundleOverride)
        return *gBundleOverride;
    static const std::optional<std::filesystem::path> bundle = []() -> std::optional<std::filesystem::path> {
        const std::filesystem::path folder = fnd::Bundle::main().path() / kVigilSDKResourcesBundle;
        if (!fnd::FileManager::isDirectory(folder))
            return std::nullopt;
        return folder;
    }();
    return bundle;
}

void sdkOverrideResourceBundle(std::optional<std::optional<std::filesystem::path>> bundle) {
    std::lock_guard lock(gBundleMutex);
    gBundleOverride = std::move(bundle);
}

std::string sdkLocalizedString(std::string_view key) {
    const auto bundle = sdkResourceBundle();
    if (!bundle)
        return std::string(key);
    return fnd::localizedStringInBundle(*bundle, key, {}, kVigilSDKStringsTable);
}

std::string sdkLocalizedFormat(std::string_view key, const std::vector<std::string>& arguments) {
    fnd::Array values(arguments.begin(), arguments.end());
    return fnd::formatString(sdkLocalizedString(key), values);
}

std::string sdkPercentEscaped(std::string_view text) {
    return net::URL::encodeComponent(text);
}

VGComparisonResult sdkNumericCompare(std::string_view a, std::string_view b) {
    const std::string x = fnd::makeValidUtf8(a), y = fnd::makeValidUtf8(b);
    std::size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            std::size_t ei = i, ej = j;
            while (ei < x.size() && isDigit(x[ei]))
                ++ei;
            while (ej < y.size() && isDigit(y[ej]))
                ++ej;
            std::size_t si = i, sj = j;
            while (si + 1 < ei && x[si] == '0')
                ++si;
            while (sj + 1 < ej && y[sj] == '0')
                ++sj;
            const std::string_view runX(x.data() + si, ei - si), runY(y.data() + sj, ej - sj);
            if (runX.size() != runY.size())
                return runX.size() < runY.size() ? VGComparisonResult::Ascending
                                                 : VGComparisonResult::Descending;
            if (const int c = runX.compare(runY); c != 0)
                return c < 0 ? VGComparisonResult::Ascending : VGComparisonResult::Descending;
            i = ei;
            j = ej;
            continue;
        }
        const char32_t cx = codePointAt(x, i), cy = codePointAt(y, j);
        if (cx != cy)
            return cx < cy ? VGComparisonResult::Ascending : VGComparisonResult::Descending;
    }
    if (i < x.size())
        return VGComparisonResult::Descending;
    if (j < y.size())
        return VGComparisonResult::Ascending;
    return VGComparisonResult::Same;
}

VGComparisonResult sdkCompareVersions(const std::optional<std::string>& a,
                                      const std::optional<std::string>& b) {
    const std::string whole1 = a.value_or(""), whole2 = b.value_or("");
    const VGComparisonResult parts = sdkNumericCompare(beforeFirstLetter(whole1), beforeFirstLetter(whole2));
    if (parts != VGComparisonResult::Same)
        return parts;
    return sdkNumericCompare(whole1, whole2);
}

gfx::ImagePtr sdkImageEnsuringAlpha(const gfx::ImagePtr& image) {
    if (!image || image->hasAlpha())
        return image;
    const std::vector<uint32_t> pixels(image->pixels(), image->pixels() + std::size_t(image->pixelWidth()) *
                                                                              image->pixelHeight());
    return gfx::Image::create(image->pixelWidth(), image->pixelHeight(), pixels, image->scale(),
                              image->orientation(), true);
}

gfx::ImagePtr sdkImageFittedToSize(const gfx::ImagePtr& image, double width, double height,
                                   bool honourScale) {
    if (!image || width <= 0 || height <= 0)
        return nullptr;
    const double scale = honourScale ? image->scale() : 1;
    const gfx::Size source(image->size().width * scale, image->size().height * scale);
    if (source.width <= 0 || source.height <= 0)
        return nullptr;
    const double ratio = source.width / source.height;
    gfx::Size fitted;
    if (ratio <= width / height)
        fitted = {std::round(ratio * height), height};
    else
        fitted = {width, std::round(width / ratio)};
    gfx::CairoContext context(fitted, honourScale ? screenScale() : 1);
    context.drawImage(image, gfx::Rect(0, 0, fitted.width, fitted.height));
    return context.makeImage();
}

void sdkAppendRoundedRectPath(const gfx::Rect& rect, gfx::Context& context, double ovalWidth,
                              double ovalHeight) {
    if (ovalWidth == 0 || ovalHeight == 0) {
        context.addRect(rect);
        return;
    }
    context.saveGState();
    context.translate(rect.x(), rect.y());
    context.scaleBy(ovalWidth, ovalHeight);
    const double w = rect.width() / ovalWidth, h = rect.height() / ovalHeight;
    context.moveTo({w, h / 2});
    context.addArcToPoint({w, h}, {w / 2, h}, 1);
    context.addArcToPoint({0, h}, {0, h / 2}, 1);
    context.addArcToPoint({0, 0}, {w / 2, 0}, 1);
    context.addArcToPoint({w, 0}, {w, h / 2}, 1);
    context.closePath();
    context.restoreGState();
}

gfx::ImagePtr sdkImageWithRoundedCorners(const gfx::ImagePtr& image, int cornerSize, int borderSize) {
    if (!image)
        return nullptr;
    const gfx::Size size = image->size();
    gfx::CairoContext context(size, screenScale());
    context.beginPath();
    sdkAppendRoundedRectPath(
        gfx::Rect(borderSize, borderSize, size.width - 2.0 * borderSize, size.height - 2.0 * borderSize),
        context, cornerSize, cornerSize);
    context.clip();
    context.drawImage(image, gfx::Rect(0, 0, size.width, size.height));
    return context.makeImage();
}

gfx::ImagePtr sdkImageReflection(const gfx::ImagePtr& image, int height, double fromAlpha, double toAlpha) {
    if (!image || height <= 0)
        return nullptr;
    const double width = std::floor(image->size().width);
    if (width <= 0)
        return nullptr;
    // The mask: one column of grey running from the far end's opacity at
    // the bottom to the image's at the top, without alpha (its brightness masks).
    gfx::CairoContext maskContext(gfx::Size(1, height), 1);
    maskContext.drawLinearGradient(gfx::Gradient::make({gfx::Color(toAlpha, toAlpha, toAlpha, 1),
                                                        gfx::Color(fromAlpha, fromAlpha, fromAlpha, 1)}),
                                   {0, double(height)}, {0, 0},
                                   gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd);
    gfx::ImagePtr snapshot = maskContext.makeImage();
    const std::vector<uint32_t> grey(snapshot->pixels(), snapshot->pixels() + height);
    const gfx::ImagePtr mask = gfx::Image::create(1, height, grey, 1, gfx::Image::Orientation::Up, false);

    gfx::CairoContext context(gfx::Size(width, height), screenScale());
    context.clipToMask(gfx::Rect(0, 0, width, height), mask);
    // The image upside down, its lower edge at the top.
    context.translate(0, image->size().height);
    context.scaleBy(1, -1);
    context.drawImage(image, gfx::Rect(0, 0, width, image->size().height));
    return context.makeImage();
}

gfx::ImagePtr sdkLoadImageFile(const std::filesystem::path& path) {
    std::filesystem::path chosen = path;
    if (std::lround(dev::Screen::main().scale()) == 2) {
        const std::filesystem::path retina =
            path.parent_path() / (path.stem().string() + "@2x" + path.extension().string());
        std::error_code ec;
        if (std::filesystem::exists(retina, ec))
            chosen = retina;
    }
    return gfx::Image::fromFile(chosen).valueOr(nullptr);
}

gfx::ImagePtr sdkBundleImage(const std::string& fileName, const std::string& bundleName) {
    const std::filesystem::path file = fnd::Bundle::main().path() / bundleName / fileName;
    if (gfx::ImagePtr image = sdkLoadImageFile(file))
        return image;
    return gfx::loadImageResource(fnd::Bundle::main().path() / bundleName, fileName, screenScale());
}

} // namespace vigil
