#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ui {
class View;
}

namespace analytics {

// Process-wide helpers of the analytics agent: its log switches and the
// handler every guarded operation hands its exceptions to, the system version
// number that picks file locations, backup exclusion, the reports' CRC-32,
// and small device, screen, string and byte helpers.
class TallyoUtil {
public:
    // --- logging ---------------------------------------------------------------------
    // Debug lines of the agent are written only while the debug log is on;
    // caught exceptions only while both switches are on. Both start off.
    static void setDebugLogEnabled(bool enabled) { debugLog_.store(enabled, std::memory_order_relaxed); }
    static bool isDebugLogEnabled() { return debugLog_.load(std::memory_order_relaxed); }
    static void setShowErrorInLogEnabled(bool enabled) {
        errorLog_.store(enabled, std::memory_order_relaxed);
    }
    static bool isShowErrorInLogEnabled() { return errorLog_.load(std::memory_order_relaxed); }

    // One line made of the arguments, written only in debug mode (nothing is
    // formatted otherwise).
    template <typename... Args> static void debugLog(const Args&... args) {
        if (isDebugLogEnabled())
            fnd::logValues(fnd::LogLevel::Debug, args...);
    }
    // A line written whatever the switches say.
    static void log(std::string_view line);
    // An API key as it may appear in a log: its first 4 characters, then "…".
    static std::string maskedKey(std::string_view key);

    // Runs `work`, handing anything it throws to handleException(); never
    // throws itself.
    template <typename Work> static void guarded(Work&& work) noexcept {
        try {
            work();
        } catch (...) {
            handleException(std::current_exception());
        }
    }
    // Logs what was caught (a std::exception, an fnd::Error or anything else)
    // when the debug and error logs are both on; never rethrows.
    static void handleException(std::exception_ptr caught) noexcept;

    // --- system ----------------------------------------------------------------------
    // The device's system version as major × 10000 + minor × 100 + patch,
    // computed once and kept ("6.1" gives 60100).
    static int getSystemVersionAsAnInteger();
    // The same number for a version string ("5.0.1" gives 50001, "7" 70000).
    static int systemVersionNumber(std::string_view version);
    // Excludes a file from backups (an extended attribute) on systems above
    // 5.0; true when the attribute was set.
    static bool addSkipBackupAttributeToItemAtURL(const std::filesystem::path& path);

    // --- checksum --------------------------------------------------------------------
    // The CRC-32 of zlib and ISO 3309 (reflected polynomial 0xEDB88320,
    // initial value 0xFFFFFFFF, final complement); 0 for no bytes.
    static std::uint32_t dataChecksum(const std::uint8_t* bytes, std::size_t length);
    static std::uint32_t dataChecksum(const fnd::Data& bytes) {
        return dataChecksum(bytes.data(), bytes.size());
    }

    // --- device and screen -----------------------------------------------------------
    static bool isIPad();
    // "portrait", "portraitUpsideDown", "landscapeRight", "landscapeLeft" for
    // the orientations 1 to 4; nullopt otherwise.
    static std::optional<std::string> getOrientationStrFromInterfaceOrientation(int orientation);
    // Whether the orientation named (letter case ignored) is landscape right,
    // landscape left, either, or upside down; an empty name asks the status bar.
    static bool canvasInLandscapeRight(std::string_view orientation = {});
    static bool canvasInLandscapeLeft(std::string_view orientation = {});
    static bool canvasInLandscape(std::string_view orientation = {});
    static bool canvasInPortraitUpsideDown(std::string_view orientation = {});
    // "landscapeRight", "landscapeLeft", "portraitUpsideDown" or "portrait".
    static std::string getCanvasOrientation();
    // The status bar's orientation (the device reports no other).
    static int currentInterfaceOrientation();
    // The main screen at (0, 0): width × (height + 0.1) in portrait, (height +
    // 0.1) × width in landscape; an empty name asks the status bar.
    static gfx::Rect screenBounds(std::string_view orientation = {});
    // The view is in the key window, not hidden, and the centre of its
    // rectangle (in window coordinates) lies inside the window (in
    // morvaines_analytics_views, the client's view side).
    static bool viewIsVisible(const ui::View& view);

    // --- text and bytes --------------------------------------------------------------
    // The number a decimal number reading of the whole text gives, or nullopt.
    static std::optional<double> convertStrToNum(std::string_view text);
    static std::string decodeFromPercentEscapeString(std::string_view text);
    // Percent-escapes everything but letters, digits and "-._~" as UTF-8
    // (so also !*'();:@&=+$,/?%#[]).
    static std::string encodeToPercentEscapeString(std::string_view text);
    // Splits "header?k=v&k2=v2": `header` gets the part before the first "?"
    // (the whole text when there is none, and the answer is nullopt),
    // `keyValues` the part after it; the answer maps each key to its value (a
    // later key wins; a piece without "=" maps to "").
    static std::optional<fnd::Dictionary>
    createParamKeysDictFromUrlParams(std::string_view text, std::string* header, std::string* keyValues);
    // Location and length of the first occurrence of `pattern` in `data`;
    // (0, 0) when absent or when either is empty.
    static std::pair<std::size_t, std::size_t> tallyoRangeOfData(const fnd::Data& pattern,
                                                                 const fnd::Data& data);

private:
    friend class TallyoTestApi; // tests forget the kept system version

    static inline std::atomic<bool> debugLog_{false};
    static inline std::atomic<bool> errorLog_{false};
    static inline std::atomic<int> systemVersion_{0}; // 0 until first asked
};

} // namespace analytics
