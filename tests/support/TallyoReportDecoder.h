#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// A reading of the analytics report, made from its format description alone
// (it shares no code with the agent), for the fake analytics service and the
// tests that look at what reached it.

struct DecodedEvent {
    std::uint16_t number = 0;
    std::string name;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::int64_t offset = 0;   // ms after the session's start
    std::int64_t duration = 0; // ms

    // The parameters' keys, in the order they were written.
    std::vector<std::string> parameterNames() const;
};

struct DecodedError {
    std::uint16_t number = 0;
    std::int64_t time = 0; // ms since 1970
    std::string identifier;
    std::string message;
    std::string detail;
};

struct DecodedSession {
    std::uint16_t serializationVersion = 0;
    std::string appVersion;
    std::int64_t start = 0;  // ms since 1970
    std::int64_t length = 0; // ms; -1 while running
    std::int64_t pauses = 0; // ms
    std::string locale;
    std::string timeZone;
    std::uint8_t network = 0;
    std::string user;
    bool locationPresent = false;
    double latitude = 0;
    double longitude = 0;
    float accuracy = 0;
    std::int32_t pageViews = 0;
    std::uint8_t field15 = 0;
    std::uint8_t field16 = 0;
    std::uint8_t gender = 0;         // 1, 0 or 0xFF
    std::optional<std::int64_t> age; // ms since 1970
    std::vector<std::pair<std::string, std::int32_t>> eventCounts;
    std::vector<DecodedEvent> events;
    bool eventLogComplete = false;
    std::int32_t totalErrors = 0;
    std::vector<DecodedError> errors;
    std::uint16_t reserved1 = 0;
    std::uint16_t reserved2 = 0;

    std::optional<std::int32_t> countOf(std::string_view name) const;
    const DecodedEvent* event(std::string_view name) const;
};

struct DecodedIdentifier {
    std::uint16_t kind = 0;
    std::vector<std::uint8_t> digest; // kinds 2 and 4
    std::string uid;                  // kind 3
    std::uint8_t status = 0;          // kind 3
};

struct DecodedReport {
    std::uint16_t format = 0;
    std::uint16_t reserved = 0;
    std::int64_t imageCacheTime = 0;
    std::vector<std::int64_t> imageIds;
    std::uint16_t platform = 0;
    std::uint16_t agentVersion = 0;
    std::int64_t reportTime = 0;
    std::string apiKey;
    std::string appVersion;
    std::vector<DecodedIdentifier> identifiers;
    std::int64_t firstUse = 0;
    std::int64_t sessionStart = 0;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<DecodedSession> sessions;
    std::uint32_t checksum = 0;

    // The value of a device property ("" when absent).
    std::string property(std::string_view key) const;
    // The kind-3 identifier, when there is one.
    const DecodedIdentifier* deviceIdentifier() const;
};

// Reads a whole report. Fails (with a reason in `error`) on a truncated
// report, a field value the format does not allow, bytes left over, or a
// checksum that is not the CRC-32 of the bytes before it (checked with zlib).
std::optional<DecodedReport> decodeTallyoReport(std::string_view bytes, std::string* error = nullptr);

} // namespace testsupport
