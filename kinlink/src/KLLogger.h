#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinlink {

// The library's logger. An entry belongs to a logging behaviour and is
// written only when that behaviour was enabled as the logger was made.
// Before an entry is printed every registered secret in it is replaced, and
// access tokens are removed by pattern as well ("access_token=..." in URLs
// and "access_token": "..." in JSON), whatever behaviours are enabled, so a
// token never reaches the log. Entries longer than 10,000 characters are cut.
class KLLogger {
public:
    static constexpr std::size_t kMaxEntryCharacters = 10000;
    static constexpr const char* kAccessTokenReplacement = "ACCESS_TOKEN_REMOVED";

    explicit KLLogger(std::string loggingBehavior);

    bool isActive() const { return isActive_; }
    const std::string& loggingBehavior() const { return loggingBehavior_; }
    // 0 when inactive.
    std::uint64_t loggerSerialNumber() const { return serialNumber_; }
    const std::string& contents() const { return contents_; }
    void setContents(std::string contents);

    void appendString(std::string_view text);
    // printf-style with the platform's conversions ("%@", "%d" ...).
    void appendFormat(std::string_view format, const fnd::Array& args);
    // "  key:\tvalue\n" when the value is not empty.
    void appendKey(std::string_view key, std::string_view value);
    // Prints the entry as "KLSDKLog: <text>" (redacted, cut) and empties it.
    void emitToNSLog();

    static std::uint64_t newSerialNumber();
    static void singleShotLogEntry(const std::string& behavior, std::string_view entry);
    static void singleShotLogEntry(const std::string& behavior, std::string_view format,
                                   const fnd::Array& args);
    // Notes the current time in milliseconds under `tag` while the behaviour is on.
    static void registerCurrentTime(const std::string& behavior, std::uint64_t tag);
    // Logs "<text><n> msec" with the time since the tag's noted start, and forgets it.
    static void singleShotLogEntry(const std::string& behavior, std::uint64_t timestampTag,
                                   std::string_view format, const fnd::Array& args);
    // Forgets a noted start time (an owner that goes away).
    static void forgetTimeWithTag(std::uint64_t tag);
    // Replaces `secret` by `replacement` in every later entry (nullopt removes
    // the replacement). Registered whatever behaviours are enabled.
    static void registerStringToReplace(const std::string& secret, std::optional<std::string> replacement);

    // The text as it would be printed: replacements, token patterns, cut.
    static std::string redactedEntry(std::string_view text);

private:
    std::string contents_;
    bool isActive_;
    std::string loggingBehavior_;
    std::uint64_t serialNumber_ = 0;
};

} // namespace kinlink
