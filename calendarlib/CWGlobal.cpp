#include "calendarlib/CWGlobal.h"

#include "platform/device/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/ImageResources.h"
#include "platform/security/Crypto.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>

namespace cw {

std::filesystem::path CWGlobal::fullBundlePath(std::string_view relativePath) {
    return fnd::Bundle::main().path() / std::filesystem::path(std::string(relativePath));
}

std::string localizedStringCW(std::string_view englishText) {
    return fnd::localizedStringInBundle(CWGlobal::fullBundlePath(kCWBundleName), englishText, englishText);
}

void addSubviewToBack(ui::View& parent, const std::shared_ptr<ui::View>& view) {
    parent.insertSubview(view, 0);
}

void roundOffFrame(ui::View& view) {
    gfx::Rect f = view.frame();
    view.setFrame(
        gfx::Rect(std::trunc(f.x()), std::trunc(f.y()), std::trunc(f.width()), std::trunc(f.height())));
}

gfx::ImagePtr imageNamedCW(const std::string& name) {
    double scale = dev::Screen::main().scale();
    if (scale <= 0) {
        scale = 1;
    }
    // The image resources prefer "name@2x.png" at scale 2 and "name.png" at
    // scale 1, and render the bundle's "name.svg" at the scale when neither exists.
    gfx::ImagePtr image = gfx::loadImageResource(fnd::Bundle::main().path(), name, scale);
    if (!image) {
        return nullptr;
    }
    return image->withOrientation(gfx::Image::Orientation::Up);
}

gfx::ImagePtr calendarImage(const std::string& fileName) {
    return imageNamedCW(std::string(kCWCalendarImagesFolder) + fileName);
}

gfx::ImagePtr imageCroppedToRect(const gfx::Image& image, const gfx::Rect& pixelRect) {
    return image.cropped(pixelRect);
}

gfx::ImagePtr squareImage(const gfx::Image& image) {
    int side = std::min(image.pixelWidth(), image.pixelHeight());
    return image.cropped(gfx::Rect(0, 0, side, side));
}

bool isEmail(std::string_view text) {
    if (text.size() > 254) {
        return false;
    }
    // The widely published RFC 5322 address pattern, in lower case.
    static const std::regex pattern(
        R"((?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*|)"
        R"("(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*"))"
        R"(@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|)"
        R"(\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|)"
        R"([a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))",
        std::regex::ECMAScript | std::regex::optimize);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return std::regex_match(lower, pattern);
}

std::string URLEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '&':
            entity = "&amp;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            break;
        }
        if (entity) {
            out.append(text.substr(runStart, i - runStart));
            out += entity;
            runStart = i + 1;
        }
    }
    out.append(text.substr(runStart));
    return out;
}

std::string unescapeHTML(std::string_view text) {
    static const std::pair<std::string_view, std::string_view> entities[] = {
        {"&lt;", "<"},  {"&gt;", ">"},  {"&quot;", "\""},
        {"&#39;", "'"}, {"&amp;", "&"}, {"&hellip;", "\xE2\x80\xA6"},
    };
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        if (amp == std::string_view::npos) {
            out.append(rest);
            break;
        }
        out.append(rest.substr(0, amp));
        rest.remove_prefix(amp);
        bool matched = false;
        for (const auto& [entity, replacement] : entities) {
            if (rest.substr(0, entity.size()) == entity) {
                out.append(replacement);
                rest.remove_prefix(entity.size());
                matched = true;
                break;
            }
        }
        if (!matched) {
            out += '&';
            rest.remove_prefix(1);
        }
    }
    return out;
}

std::string stringByRemovingHTML(std::string_view text) {
    std::string result(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) {
            break;
        }
        std::size_t gt = text.find('>', lt);
        std::size_t end = gt == std::string_view::npos ? text.size() : gt;
        std::string tag(end - lt + 1, '>');
        text.copy(tag.data(), end - lt, lt);
        std::string replaced;
        replaced.reserve(result.size());
        std::size_t from = 0;
        for (std::size_t at = result.find(tag); at != std::string::npos; at = result.find(tag, from)) {
            replaced.append(result, from, at - from);
            replaced.push_back(' ');
            from = at + tag.size();
        }
        replaced.append(result, from, std::string::npos);
        result.swap(replaced);
        pos = end;
    }
    return result;
}

std::string md5sum(std::string_view text) {
    return sec::hexDigest(sec::DigestKind::MD5, text);
}

std::string sha256sum(std::string_view text) {
    return sec::hexDigest(sec::DigestKind::SHA256, text);
}

bool hasString(std::string_view text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string_view::npos;
}

gfx::Color colorWithHex(std::uint32_t hex) {
    return colorWithHex(hex, 1.0f);
}

gfx::Color colorWithHex(std::uint32_t hex, float alpha) {
    return gfx::Color(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha);
}

gfx::Color randomColor() {
    thread_local std::mt19937 generator{std::random_device{}()};
    auto channel = [] { return double(generator() % 255) / 255.0; };
    double r = channel();
    double g = channel();
    double b = channel();
    return gfx::Color(r, g, b, 1.0);
}

} // namespace cw
