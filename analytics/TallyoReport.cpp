#include "analytics/TallyoReport.h"

#include "analytics/TallyoDeviceIdentifier.h"
#include "analytics/TallyoImageCache.h"
#include "analytics/TallyoProtocolData.h"
#include "analytics/TallyoSession.h"
#include "analytics/TallyoSessionStore.h"
#include "analytics/TallyoUtil.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Environment.h"

#include <cstdlib>

namespace analytics {

fnd::Data TallyoReport::dataForSessions(const std::vector<fnd::Data>& records) {
    using P = TallyoProtocolData;
    std::size_t recordBytes = 0;
    for (const fnd::Data& record : records)
        recordBytes += record.size();
    fnd::Data out;
    out.reserve(512 + recordBytes);

    P::appendUshort(kFormat, out);
    P::appendUshort(0, out);
    if (const auto images = TallyoImageCache::instance()) {
        const std::vector<std::string> ids = images->storedIds();
        P::appendLong(images->cacheUpdateTimestamp(), out);
        P::appendUshort(static_cast<std::uint16_t>(ids.size()), out);
        for (const std::string& id : ids) {
            P::appendByte(1, out);
            P::appendLong(std::strtoll(id.c_str(), nullptr, 10), out);
        }
    } else {
        P::appendLong(0, out);
        P::appendUshort(0, out);
    }
    P::appendUshort(TallyoUtil::isIPad() ? kPlatformPad : kPlatformPhone, out);
    P::appendUshort(kAgentVersion, out);
    P::appendTimestamp(fnd::now(), out);

    const auto current = TallyoSession::currentSession();
    P::appendString(current ? current->apiKey() : std::string(), out);
    P::appendString(current ? current->appVersion() : std::string(), out);
    // Only the kept random identifier: none is derived from the hardware.
    const TallyoDeviceIdentifier::Identifier device = TallyoDeviceIdentifier::getCFUUIDBasedUIDAndStatus();
    P::appendUshort(1, out);
    P::appendUshort(3, out);
    P::appendString(device.uid, out);
    P::appendByte(device.status, out);
    P::appendTimestamp(TallyoSessionStore::initialTimestamp(), out);
    P::appendTimestamp(current ? std::optional<fnd::Date>(current->startTime()) : std::nullopt, out);

    const gfx::Rect screen = dev::Screen::main().bounds();
    const std::pair<const char*, std::string> properties[] = {
        {"device.model.1", TallyoSession::devicePlatform()},
        {"device.os.version", dev::Device::current().systemVersion()},
        {"scr.width", std::to_string(static_cast<long long>(screen.width()))},
        {"scr.height", std::to_string(static_cast<long long>(screen.height()))},
    };
    P::appendUshort(static_cast<std::uint16_t>(std::size(properties)), out);
    for (const auto& [key, value] : properties) {
        P::appendString(key, out);
        P::appendString(value, out);
    }

    std::uint16_t count = 0;
    for (const fnd::Data& record : records)
        count += record.empty() ? 0 : 1;
    P::appendUshort(count, out);
    for (const fnd::Data& record : records)
        out.insert(out.end(), record.begin(), record.end());
    P::appendInt(static_cast<std::int32_t>(TallyoUtil::dataChecksum(out)), out);
    return out;
}

} // namespace analytics
