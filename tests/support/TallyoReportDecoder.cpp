#include "tests/support/TallyoReportDecoder.h"

#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace testsupport {

namespace {

struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A cursor over big-endian fields.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::size_t offset() const { return at_; }
    bool atEnd() const { return at_ == bytes_.size(); }

    std::uint8_t u8(const char* what) {
        need(1, what);
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    std::uint64_t unsignedOf(int width, const char* what) {
        need(static_cast<std::size_t>(width), what);
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | static_cast<std::uint8_t>(bytes_[at_++]);
        return v;
    }
    std::uint16_t u16(const char* what) { return static_cast<std::uint16_t>(unsignedOf(2, what)); }
    std::int32_t i32(const char* what) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(unsignedOf(4, what)));
    }
    std::int64_t i64(const char* what) { return static_cast<std::int64_t>(unsignedOf(8, what)); }
    bool boolean(const char* what) {
        const std::uint8_t b = u8(what);
        if (b > 1)
            throw Malformed(std::string(what) + ": boolean byte " + std::to_string(b));
        return b == 1;
    }
    float f32(const char* what) {
        const auto bits = static_cast<std::uint32_t>(unsignedOf(4, what));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    double f64(const char* what) {
        const std::uint64_t bits = unsignedOf(8, what);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    std::string string(const char* what) {
        const std::uint16_t n = u16(what);
        need(n, what);
        std::string s(bytes_.substr(at_, n));
        at_ += n;
        return s;
    }
    std::vector<std::uint8_t> shortData(const char* what) {
        const std::uint16_t n = u16(what);
        need(n, what);
        std::vector<std::uint8_t> d(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                    bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return d;
    }

private:
    void need(std::size_t n, const char* what) const {
        if (bytes_.size() - at_ < n)
            throw Malformed(std::string("truncated at ") + what + " (offset " + std::to_string(at_) + ")");
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

// A count, then that many (string, string) pairs.
std::vector<std::pair<std::string, std::string>> readStringPairs(Reader& r, const char* count, const char* key,
                                                                 const char* value) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::uint16_t n = r.u16(count);
    for (std::uint16_t i = 0; i < n; ++i) {
        std::string k = r.string(key);
        pairs.emplace_back(std::move(k), r.string(value));
    }
    return pairs;
}

DecodedEvent readEvent(Reader& r) {
    DecodedEvent e;
    e.number = r.u16("event number");
    e.name = r.string("event name");
    e.parameters = readStringPairs(r, "parameter count", "parameter key", "parameter value");
    e.offset = r.i64("event offset");
    e.duration = r.i64("event duration");
    return e;
}

DecodedSession readSession(Reader& r) {
    DecodedSession s;
    s.serializationVersion = r.u16("serialization version");
    s.appVersion = r.string("session application version");
    s.start = r.i64("session start");
    s.length = r.i64("session length");
    s.pauses = r.i64("session pauses");
    s.locale = r.string("locale");
    s.timeZone = r.string("time zone");
    s.network = r.u8("network");
    if (s.network != 0 && s.network != 2 && s.network != 3)
        throw Malformed("network status " + std::to_string(s.network));
    s.user = r.string("user");
    s.locationPresent = r.boolean("location present");
    s.latitude = r.f64("latitude");
    s.longitude = r.f64("longitude");
    s.accuracy = r.f32("accuracy");
    s.pageViews = r.i32("page views");
    s.field15 = r.u8("field 15");
    s.field16 = r.u8("field 16");
    s.gender = r.u8("gender");
    if (s.gender != 0 && s.gender != 1 && s.gender != 0xFF)
        throw Malformed("gender " + std::to_string(s.gender));
    if (r.boolean("age present"))
        s.age = r.i64("age");
    const std::uint16_t names = r.u16("event name count");
    for (std::uint16_t i = 0; i < names; ++i) {
        std::string name = r.string("counted name");
        s.eventCounts.emplace_back(std::move(name), r.i32("event count"));
    }
    const std::uint16_t events = r.u16("event count");
    for (std::uint16_t i = 0; i < events; ++i)
        s.events.push_back(readEvent(r));
    s.eventLogComplete = r.boolean("event log complete");
    s.totalErrors = r.i32("total errors");
    const std::uint16_t errors = r.u16("error count");
    for (std::uint16_t i = 0; i < errors; ++i) {
        DecodedError e;
        e.number = r.u16("error number");
        e.time = r.i64("error time");
        e.identifier = r.string("error identifier");
        e.message = r.string("error message");
        e.detail = r.string("error detail");
        s.errors.push_back(std::move(e));
    }
    s.reserved1 = r.u16("reserved 1");
    s.reserved2 = r.u16("reserved 2");
    return s;
}

DecodedReport readReport(std::string_view bytes) {
    if (bytes.size() < 4)
        throw Malformed("shorter than its checksum");
    const std::string_view body = bytes.substr(0, bytes.size() - 4);
    Reader r(bytes);
    DecodedReport report;
    report.format = r.u16("format");
    report.reserved = r.u16("reserved");
    report.imageCacheTime = r.i64("image cache time");
    const std::uint16_t images = r.u16("image count");
    for (std::uint16_t i = 0; i < images; ++i) {
        if (r.u8("image marker") != 1)
            throw Malformed("image marker is not 1");
        report.imageIds.push_back(r.i64("image identifier"));
    }
    report.platform = r.u16("platform");
    report.agentVersion = r.u16("agent version");
    report.reportTime = r.i64("report time");
    report.apiKey = r.string("api key");
    report.appVersion = r.string("application version");
    const std::uint16_t identifiers = r.u16("identifier count");
    for (std::uint16_t i = 0; i < identifiers; ++i) {
        DecodedIdentifier id;
        id.kind = r.u16("identifier kind");
        if (id.kind == 2 || id.kind == 4) {
            id.digest = r.shortData("identifier digest");
        } else if (id.kind == 3) {
            id.uid = r.string("device identifier");
            id.status = r.u8("device identifier status");
        } else {
            throw Malformed("identifier kind " + std::to_string(id.kind));
        }
        report.identifiers.push_back(std::move(id));
    }
    report.firstUse = r.i64("first use");
    report.sessionStart = r.i64("session start");
    report.properties = readStringPairs(r, "property count", "property key", "property value");
    const std::uint16_t sessions = r.u16("record count");
    for (std::uint16_t i = 0; i < sessions; ++i)
        report.sessions.push_back(readSession(r));
    if (r.offset() != body.size())
        throw Malformed("records end at " + std::to_string(r.offset()) + ", the checksum starts at " +
                        std::to_string(body.size()));
    report.checksum = static_cast<std::uint32_t>(r.i32("checksum"));
    const auto expected = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    if (report.checksum != expected)
        throw Malformed("checksum mismatch");
    return report;
}

} // namespace

std::vector<std::string> DecodedEvent::parameterNames() const {
    std::vector<std::string> names;
    for (const auto& [name, value] : parameters)
        names.push_back(name);
    return names;
}

std::optional<std::int32_t> DecodedSession::countOf(std::string_view name) const {
    for (const auto& [n, count] : eventCounts)
        if (n == name)
            return count;
    return std::nullopt;
}

const DecodedEvent* DecodedSession::event(std::string_view name) const {
    for (const DecodedEvent& e : events)
        if (e.name == name)
            return &e;
    return nullptr;
}

std::string DecodedReport::property(std::string_view key) const {
    for (const auto& [k, v] : properties)
        if (k == key)
            return v;
    return {};
}

const DecodedIdentifier* DecodedReport::deviceIdentifier() const {
    for (const DecodedIdentifier& id : identifiers)
        if (id.kind == 3)
            return &id;
    return nullptr;
}

std::optional<DecodedReport> decodeTallyoReport(std::string_view bytes, std::string* error) {
    try {
        return readReport(bytes);
    } catch (const Malformed& malformed) {
        if (error)
            *error = malformed.what();
        return std::nullopt;
    }
}

} // namespace testsupport
