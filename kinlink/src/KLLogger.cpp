/*
 * Buffers a log entry per logger instance, but only when the logger's behaviour was enabled at
 * construction; emitToNSLog then passes the text through redactedEntry before printing. The static
 * helpers share one process-wide LoggerState guarded by a single non-recursive mutex: the serial
 * counter, the registered secret replacements and the perf-timing start times. Redaction runs in a
 * fixed order: registered replacements first, then the URL token pattern, then the JSON token
 * pattern, and truncation last. Timing works in pairs: registerCurrentTime notes a start under a
 * tag, and the timestamped singleShotLogEntry consumes that start.
 */
#include "kinlink/src/KLLogger.h"

#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace kinlink {

namespace {

struct LoggerState {
    std::mutex mutex;
    // Serials count up from here, one per active logger.
    std::uint64_t nextSerial = 1111;
    std::vector<std::pair<std::string, std::string>> replacements;
    // Start times keyed by tag, in 32-bit milliseconds; a repeated tag overwrites the earlier
    // start.
    std::map<std::uint64_t, std::uint32_t> startTimes;
};

// A function-local static, so it is built once on first use and C++11 makes that initialisation
// thread-safe.
LoggerState& state() {
    static LoggerState s;
    return s;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern would match at every position and never advance.
    if (from.empty())
        return;
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again: "aXa" with "a"→"aa" gives "aaXaa".
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// access_token=<value> in URLs and form bodies.
void redactQueryTokens(std::string& text) {
    static const std::string marker = "access_token=";
    for (std::size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos)) {
        std::size_t start = pos + marker.size();
        std::size_t end = start;
        // The value ends at '&', '#', whitespace or the end of the text, so
        // "?access_token=abc&x=1" becomes "?access_token=ACCESS_TOKEN_REMOVED&x=1".
        while (end < text.size() && text[end] != '&' && text[end] != '#' && !isSpace(text[end]))
            ++end;
        // An empty value ("access_token=&") is left as it is.
        if (end > start)
            text.replace(start, end - start, KLLogger::kAccessTokenReplacement);
        // The search resumes at the value's start, so the same marker is not found twice.
        pos = start;
    }
}

// "access_token" : "<value>" in JSON text.
void redactJsonTokens(std::string& text) {
    static const std::string marker = "\"access_token\"";
    for (std::size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos)) {
        std::size_t p = pos + marker.size();
        // pos moves past the marker before the checks, so each continue goes on to the next
        // occurrence.
        pos = p;
        while (p < text.size() && isSpace(text[p]))
            ++p;
        // A key that is not followed by a colon and a quoted string, such as a number or null
        // value, is left untouched.
        if (p >= text.size() || text[p] != ':')
            continue;
        ++p;
        while (p < text.size() && isSpace(text[p]))
            ++p;
        if (p >= text.size() || text[p] != '"')
            continue;
        std::size_t start = ++p;
        while (p < text.size() && text[p] != '"')
            p += text[p] == '\\' ? 2 : 1;
        // A trailing backslash can step p past the end; an unterminated value is redacted up to
        // the end of the text.
        std::size_t end = std::min(p, text.size());
        text.replace(start, end - start, KLLogger::kAccessTokenReplacement);
    }
}

} // namespace

KLLogger::KLLogger(std::string loggingBehavior)
    : isActive_(KLSettings::isLoggingBehaviorEnabled(loggingBehavior)),
      loggingBehavior_(std::move(loggingBehavior)) {
    // Inactive loggers draw no serial and report 0.
    if (isActive_)
        serialNumber_ = newSerialNumber();
}

void KLLogger::setContents(std::string contents) {
    if (isActive_)
        contents_ = std::move(contents);
}

void KLLogger::appendString(std::string_view text) {
    if (isActive_)
        contents_ += text;
}

void KLLogger::appendFormat(std::string_view format, const fnd::Array& args) {
    if (isActive_)
        contents_ += fnd::formatString(format, args);
}

void KLLogger::appendKey(std::string_view key, std::string_view value) {
    if (!isActive_ || value.empty())
        return;
    contents_ += "  ";
    contents_ += key;
    contents_ += ":\t";
    contents_ += value;
    contents_ += '\n';
}

std::string KLLogger::redactedEntry(std::string_view entry) {
    std::string text(entry);
    {
        LoggerState& s = state();
        // The lock covers only the replacement list; the pattern passes need no shared state.
        std::lock_guard lock(s.mutex);
        for (const auto& [from, to] : s.replacements)
            replaceAll(text, from, to);
    }
    redactQueryTokens(text);
    redactJsonTokens(text);
    // Length is counted in UTF-16 units, and the kept prefix is 10,000 units plus the "TRUNCATED:
    // " prefix.
    if (fnd::utf16Length(text) > kMaxEntryCharacters)
        text = "TRUNCATED: " + fnd::prefixByUtf16Units(text, kMaxEntryCharacters);
    return text;
}

void KLLogger::emitToNSLog() {
    if (!isActive_)
        return;
    fnd::log(fnd::LogLevel::Info, "KLSDKLog: " + redactedEntry(contents_));
    contents_.clear();
}

std::uint64_t KLLogger::newSerialNumber() {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    return s.nextSerial++;
}

void KLLogger::singleShotLogEntry(const std::string& behavior, std::string_view entry) {
    // The behaviour is checked before a logger is built so a disabled behaviour costs no serial.
    if (!KLSettings::isLoggingBehaviorEnabled(behavior))
        return;
    KLLogger logger(behavior);
    logger.appendString(entry);
    logger.emitToNSLog();
}

void KLLogger::singleShotLogEntry(const std::string& behavior, std::string_view format,
                                  const fnd::Array& args) {
    if (!KLSettings::isLoggingBehaviorEnabled(behavior))
        return;
    singleShotLogEntry(behavior, fnd::formatString(format, args));
}

void KLLogger::registerCurrentTime(const std::string& behavior, std::uint64_t tag) {
    if (!KLSettings::isLoggingBehaviorEnabled(behavior))
        return;
    bool tooMany;
    {
        LoggerState& s = state();
        std::lock_guard lock(s.mutex);
        tooMany = s.startTimes.size() > 999;
    }
    // The lock is released first because logging builds a KLLogger, whose newSerialNumber takes
    // the same non-recursive mutex. The start time is still recorded after the warning.
    if (tooMany)
        singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                           "Unexpectedly large number of outstanding perf logging "
                           "start times, something is likely wrong.");
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    s.startTimes[tag] = KLUtility::currentTimeInMilliseconds();
}

void KLLogger::singleShotLogEntry(const std::string& behavior, std::uint64_t timestampTag,
                                  std::string_view format, const fnd::Array& args) {
    if (!KLSettings::isLoggingBehaviorEnabled(behavior))
        return;
    std::uint32_t start;
    {
        LoggerState& s = state();
        std::lock_guard lock(s.mutex);
        auto it = s.startTimes.find(timestampTag);
        // An unknown or already consumed tag logs nothing, so a second call with the same tag is
        // silent.
        if (it == s.startTimes.end())
            return;
        start = it->second;
        s.startTimes.erase(it);
    }
    // Unsigned 32-bit subtraction stays right across the clock's wrap.
    std::uint32_t elapsed = KLUtility::currentTimeInMilliseconds() - start;
    // The formatted text is followed directly by the count, so "load took " and 42 give "load took
    // 42 msec".
    singleShotLogEntry(behavior,
                       fnd::formatString("%@%lu msec", {fnd::Value(fnd::formatString(format, args)),
                                                        fnd::Value(static_cast<std::int64_t>(elapsed))}));
}

void KLLogger::forgetTimeWithTag(std::uint64_t tag) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    s.startTimes.erase(tag);
}

void KLLogger::registerStringToReplace(const std::string& secret, std::optional<std::string> replacement) {
    // An empty secret is ignored.
    if (secret.empty())
        return;
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    auto it = std::find_if(s.replacements.begin(), s.replacements.end(),
                           [&](const auto& entry) { return entry.first == secret; });
    // Replacements apply in registration order, so a later secret can match text produced by an
    // earlier replacement; updating a secret keeps its place in that order.
    if (!replacement) {
        if (it != s.replacements.end())
            s.replacements.erase(it);
    } else if (it != s.replacements.end()) {
        it->second = std::move(*replacement);
    } else {
        s.replacements.emplace_back(secret, std::move(*replacement));
    }
}

} // namespace kinlink
