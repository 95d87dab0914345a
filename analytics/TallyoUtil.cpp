#include "analytics/TallyoUtil.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TypeName.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cxxabi.h>
#include <sys/xattr.h>

namespace analytics {

namespace {

// Slicing-by-8 tables: the first is the byte-wise table of the reflected
// polynomial; table k advances a byte k more positions.
struct CrcTables {
    CrcTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (std::uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    std::array<std::array<std::uint32_t, 256>, 8> t;
};

const CrcTables& crcTables() {
    static const CrcTables tables;
    return tables;
}

std::string demangledCurrentExceptionType() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? fnd::demangledTypeName(*type) : std::string("unknown");
}

const char* const kOrientationNames[] = {"portrait", "portraitUpsideDown", "landscapeRight", "landscapeLeft"};

// The orientation number (1 to 4) a name stands for; the status bar's for an empty name.
int orientationFor(std::string_view name) {
    if (name.empty())
        return TallyoUtil::currentInterfaceOrientation();
    for (int i = 0; i < 4; ++i)
        if (fnd::equalsIgnoringAsciiCase(name, kOrientationNames[i]))
            return i + 1;
    return 0;
}

} // namespace

void TallyoUtil::log(std::string_view line) {
    fnd::log(fnd::LogLevel::Info, line);
}

std::string TallyoUtil::maskedKey(std::string_view key) {
    if (key.size() <= 4)
        return std::string(key) + "…";
    return std::string(key.substr(0, 4)) + "…";
}

void TallyoUtil::handleException(std::exception_ptr caught) noexcept {
    if (!caught || !isDebugLogEnabled() || !isShowErrorInLogEnabled())
        return;
    try {
        try {
            std::rethrow_exception(caught);
        } catch (const fnd::Error& error) {
            log("Tallyo: Caught Error in Tallyo Analytics Code");
            log("Tallyo: -----------------------------------------");
            log("Tallyo: Code:" + std::to_string(error.code) + " Domain:" + error.domain);
            log("Tallyo: " + fnd::Value(error.userInfo).description());
        } catch (const std::exception& exception) {
            log("Tallyo: Caught Exception in Tallyo Analytics Code");
            log("Tallyo: -----------------------------------------");
            log("Tallyo: Name:" + demangledCurrentExceptionType() + " Reason:" + exception.what());
            log("Tallyo: {}");
        } catch (...) {
            log("Tallyo: Caught Error in Tallyo Analytics Code");
            log("Tallyo: " + demangledCurrentExceptionType());
        }
    } catch (...) {
        // Logging itself failed (out of memory): nothing more to do.
    }
}

int TallyoUtil::systemVersionNumber(std::string_view version) {
    int number = 0;
    const int weights[] = {10000, 100, 1};
    for (int part = 0; part < 3 && !version.empty(); ++part) {
        const std::size_t dot = version.find('.');
        const std::string_view piece = version.substr(0, dot);
        int value = 0;
        std::from_chars(piece.data(), piece.data() + piece.size(), value);
        number += value * weights[part];
        version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
    }
    return number;
}

int TallyoUtil::getSystemVersionAsAnInteger() {
    int kept = systemVersion_.load(std::memory_order_relaxed);
    if (kept == 0) {
        kept = systemVersionNumber(dev::Device::current().systemVersion());
        systemVersion_.store(kept, std::memory_order_relaxed);
    }
    return kept;
}

bool TallyoUtil::addSkipBackupAttributeToItemAtURL(const std::filesystem::path& path) {
    if (getSystemVersionAsAnInteger() < 50001)
        return false;
    const char flag = 1;
    return ::setxattr(path.c_str(), "user.com.apple.MobileBackup", &flag, 1, 0) == 0;
}

std::uint32_t TallyoUtil::dataChecksum(const std::uint8_t* p, std::size_t n) {
    const auto& t = crcTables().t;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (; n >= 8; n -= 8, p += 8) {
        const std::uint32_t low = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                         std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p)
        crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool TallyoUtil::isIPad() {
    return dev::isPad();
}

std::optional<std::string> TallyoUtil::getOrientationStrFromInterfaceOrientation(int orientation) {
    if (orientation < 1 || orientation > 4)
        return std::nullopt;
    return std::string(kOrientationNames[orientation - 1]);
}

bool TallyoUtil::canvasInLandscapeRight(std::string_view orientation) {
    return orientationFor(orientation) == 3;
}

bool TallyoUtil::canvasInLandscapeLeft(std::string_view orientation) {
    return orientationFor(orientation) == 4;
}

bool TallyoUtil::canvasInLandscape(std::string_view orientation) {
    const int o = orientationFor(orientation);
    return o == 3 || o == 4;
}

bool TallyoUtil::canvasInPortraitUpsideDown(std::string_view orientation) {
    return orientationFor(orientation) == 2;
}

std::string TallyoUtil::getCanvasOrientation() {
    if (canvasInLandscapeRight())
        return "landscapeRight";
    if (canvasInLandscapeLeft())
        return "landscapeLeft";
    if (canvasInPortraitUpsideDown())
        return "portraitUpsideDown";
    return "portrait";
}

int TallyoUtil::currentInterfaceOrientation() {
    return dev::Screen::main().interfaceOrientation();
}

gfx::Rect TallyoUtil::screenBounds(std::string_view orientation) {
    const gfx::Rect screen = dev::Screen::main().bounds();
    if (canvasInLandscape(orientation))
        return {0, 0, screen.height() + 0.1, screen.width()};
    return {0, 0, screen.width(), screen.height() + 0.1};
}

std::optional<double> TallyoUtil::convertStrToNum(std::string_view text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.remove_suffix(1);
    if (trimmed.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (ec != std::errc() || end != trimmed.data() + trimmed.size())
        return std::nullopt;
    return value;
}

std::string TallyoUtil::decodeFromPercentEscapeString(std::string_view text) {
    return fnd::percentDecode(text);
}

std::string TallyoUtil::encodeToPercentEscapeString(std::string_view text) {
    return fnd::percentEncode(text);
}

std::optional<fnd::Dictionary> TallyoUtil::createParamKeysDictFromUrlParams(std::string_view text,
                                                                            std::string* header,
                                                                            std::string* keyValues) {
    const std::size_t question = text.find('?');
    if (question == std::string_view::npos) {
        if (header)
            *header = std::string(text);
        return std::nullopt;
    }
    if (header)
        *header = std::string(text.substr(0, question));
    const std::string_view rest = text.substr(question + 1);
    if (keyValues)
        *keyValues = std::string(rest);
    fnd::Dictionary params;
    for (const std::string& piece : fnd::splitString(rest, "&")) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos)
            params.set(piece, "");
        else
            params.set(piece.substr(0, equals), piece.substr(equals + 1));
    }
    return params;
}

std::pair<std::size_t, std::size_t> TallyoUtil::tallyoRangeOfData(const fnd::Data& pattern,
                                                                  const fnd::Data& data) {
    if (pattern.empty() || data.empty() || pattern.size() > data.size())
        return {0, 0};
    const auto it = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
    if (it == data.end())
        return {0, 0};
    return {static_cast<std::size_t>(it - data.begin()), pattern.size()};
}

} // namespace analytics
