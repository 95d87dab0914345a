#include "analytics/TallyoSession.h"

#include "analytics/Tallyo.h"
#include "analytics/TallyoAutoIncrement.h"
#include "analytics/TallyoNetworkUtil.h"
#include "analytics/TallyoOptions.h"
#include "analytics/TallyoProtocolData.h"
#include "analytics/TallyoSessionStore.h"
#include "analytics/TallyoUploader.h"
#include "analytics/TallyoUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/TypeName.h"

#include <cmath>
#include <cstdlib>
#include <sys/utsname.h>
#include <typeinfo>

namespace analytics {

namespace {

std::mutex gCurrentMutex;
std::shared_ptr<TallyoSession> gCurrent;

std::string describe(std::optional<fnd::Date> date) {
    return date ? fnd::Value(*date).description() : std::string("(null)");
}

// Degrees or metres cut to three decimals (toward zero, through a 32-bit number).
double reduceLocationPrecision(double value) {
    const double scaled = std::trunc(value * 1000.0);
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0))
        return 0;
    return static_cast<std::int32_t>(scaled) / 1000.0;
}

constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";

// An option slot read as a count.
std::size_t limit(TallyoOptions::Slot slot) {
    return static_cast<std::size_t>(std::max(0, TallyoOptions::value(slot)));
}

fnd::Error archiveError(std::string description) {
    return fnd::Error(fnd::kKeyedArchiveErrorDomain, fnd::kKeyedArchiveCorrupt, std::move(description));
}

} // namespace

TallyoSession::TallyoSession(std::string apiKey, std::string appVersion)
    : apiKey_(std::move(apiKey)), appVersion_(std::move(appVersion)), startTime_(fnd::now()),
      locale_(fnd::currentLocaleIdentifier()), timeZone_(fnd::currentTimeZoneName()) {}

TallyoSession::TallyoSession(Restored, std::string apiKey, std::string appVersion, fnd::Date startTime)
    : apiKey_(std::move(apiKey)), appVersion_(std::move(appVersion)), startTime_(startTime) {}

TallyoSession::~TallyoSession() = default;

// --- the current session -----------------------------------------------------------------

std::shared_ptr<TallyoSession> TallyoSession::createActiveTallyoSession(const std::string& apiKey) {
    TallyoSessionStore::setFileKey(apiKey);
    if (const auto left = TallyoSessionStore::readCurrentSession()) {
        auto former = fromArchivedData(*left);
        if (former) {
            // A session an earlier process never ended (killed or crashed).
            (*former)->setCrashed(true);
            TallyoSessionStore::addToSavedSessions(**former);
            TallyoUtil::debugLog("TallyoSession: Add crashed former session");
        }
    }
    TallyoSessionStore::removeCurrentSession();

    std::string appVersion = Tallyo::appVersion().value_or(fnd::Bundle::main().version());
    auto session = std::make_shared<TallyoSession>(apiKey, std::move(appVersion));
    session->saveToDisk();
    TallyoUtil::debugLog("TallyoSession: Initialized session from scratch with startTime[",
                         describe(session->startTime()), "]");
    setCurrentSession(session);
    TallyoUtil::debugLog("TallyoSession: Created active session with API[", TallyoUtil::maskedKey(apiKey),
                         "]");
    return session;
}

std::shared_ptr<TallyoSession> TallyoSession::currentSession() {
    std::lock_guard lock(gCurrentMutex);
    return gCurrent;
}

void TallyoSession::setCurrentSession(std::shared_ptr<TallyoSession> session) {
    std::shared_ptr<TallyoSession> old;
    std::lock_guard lock(gCurrentMutex);
    old = std::exchange(gCurrent, std::move(session));
}

std::string TallyoSession::getAgentVersion() {
    return "95";
}

std::string TallyoSession::devicePlatform() {
    utsname name{};
    if (::uname(&name) != 0)
        return {};
    return name.machine;
}

void TallyoSession::setMaxSessions(int maximum) {
    TallyoOptions::setValue(TallyoOptions::MaxSavedSessions, maximum);
}

// --- life-cycle --------------------------------------------------------------------------

void TallyoSession::pauseSession() {
    const fnd::Date now = fnd::now();
    {
        std::lock_guard lock(mutex_);
        pauseTime_ = now;
    }
    saveToDisk();
    TallyoUtil::debugLog("TallyoSession: Pause session with pauseTime[", describe(now), "]");
}

void TallyoSession::resumeSession() {
    const fnd::Date now = fnd::now();
    {
        std::lock_guard lock(mutex_);
        if (!pauseTime_)
            return;
        totalPauseIntervalMillis_ += TallyoProtocolData::timeIntervalFrom(*pauseTime_, now);
        pauseTime_.reset();
    }
    saveToDisk();
    TallyoUtil::debugLog("TallyoSession: Resume session with resumeTime[", describe(now), "]");
}

void TallyoSession::saveSession() {
    TallyoSessionStore::addToSavedSessions(*this);
    TallyoSessionStore::removeCurrentSession();
    setCurrentSession(nullptr);
}

void TallyoSession::endSessionAndSend(bool send, bool removeCurrentSession) {
    const fnd::Date now = fnd::now();
    bool reportsOnClose;
    {
        std::lock_guard lock(mutex_);
        endTime_ = now;
        reportsOnClose = sessionReportsOnCloseEnabled_;
    }
    TallyoUtil::debugLog("TallyoSession: Ending session with endTime[", describe(now), "]");
    endTimedEvents();
    if (reportsOnClose && send)
        TallyoUploader::sendSessionsToServerForEndOfSession();
    if (removeCurrentSession)
        saveSession();
    TallyoUtil::debugLog("TallyoSession: Ending session with endTime[", describe(now), "] complete");
}

void TallyoSession::saveToDisk() {
    // The lock orders writers: a snapshot taken later is written later.
    std::lock_guard archiving(archiveMutex_);
    const fnd::Data archive = archivedData();
    if (!archive.empty())
        TallyoSessionStore::writeCurrentSession(archive);
}

// --- events and errors -------------------------------------------------------------------

void TallyoSession::recordEvent(std::string_view name, const fnd::Dictionary& parameters, bool timed) {
    const bool debug = TallyoUtil::isDebugLogEnabled();
    if (debug)
        TallyoUtil::debugLog("TallyoSession: Recording event eventName[", name, "] with parameters[",
                             fnd::Value(parameters).description(), "]");
    enum { Refused, Counted, Logged } outcome = Refused;
    std::int64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        if (!name.empty() && parameters.size() <= limit(TallyoOptions::MaxEventParameters)) {
            if (fnd::Value* counted = eventCounts_.find(name)) {
                count = counted->asInteger() + 1;
                *counted = fnd::Value(count);
                outcome = Counted;
            } else if (eventCounts_.size() < limit(TallyoOptions::MaxEventNames)) {
                count = 1;
                eventCounts_.set(std::string(name), fnd::Value(count));
                outcome = Counted;
            }
        }
        if (outcome == Counted && eventLoggingEnabled_ &&
            eventLog_.size() < limit(TallyoOptions::MaxLoggedEvents)) {
            eventLog_.emplace_back(std::string(name), timed, parameters);
            outcome = Logged;
        } else {
            eventLogComplete_ = false;
        }
    }
    if (!debug)
        return;
    if (outcome == Refused)
        TallyoUtil::debugLog("TallyoSession: Event eventName[", name, "] with parameters[",
                             fnd::Value(parameters).description(), "] not recorded");
    else
        TallyoUtil::debugLog("TallyoSession: Event count for eventName[", name, "] updated to count[", count,
                             "]");
    if (outcome == Logged)
        TallyoUtil::debugLog("TallyoSession: Event log for eventName[", name, "] updated");
    TallyoUtil::debugLog("TallyoSession: Recording event eventName[", name, "] with parameters[",
                         fnd::Value(parameters).description(), "] complete");
}

void TallyoSession::endTimedEvent(std::string_view name, const fnd::Dictionary* parameters) {
    const fnd::Date now = fnd::now();
    std::lock_guard lock(mutex_);
    for (TallyoEvent& event : eventLog_) {
        if (!event.isUnterminated() || event.name() != name)
            continue;
        event.setEnded(now);
        if (parameters)
            event.setParameters(*parameters);
        TallyoUtil::debugLog("TallyoSession: event named[", name, "] ended at ", describe(now));
    }
}

void TallyoSession::endTimedEvents() {
    std::lock_guard lock(mutex_);
    TallyoUtil::debugLog("TallyoSession: ending all unterminated timed events with _endTime[",
                         describe(endTime_), "]...");
    for (TallyoEvent& event : eventLog_) {
        if (!event.isUnterminated() && !event.automaticallyEnded())
            continue;
        event.setEnded(endTime_);
        event.setAutomaticallyEnded(true);
        TallyoUtil::debugLog("TallyoSession: forcefully terminated event named[", event.name(), "]");
    }
    TallyoUtil::debugLog("TallyoSession: ...finished ending un-ended timed events.");
}

void TallyoSession::recordErrorWithException(const std::string& errorID, const std::string& message,
                                             const std::exception* exception) {
    const std::string detail = exception ? fnd::demangledTypeName(typeid(*exception)) + ": " + exception->what() : "nil";
    TallyoUtil::debugLog("TallyoSession: Recording error id[", errorID, "] with message[", message,
                         "] and exception[", detail, "]");
    recordErrorWithExceptionString(errorID, message, detail);
    TallyoUtil::debugLog("TallyoSession: Recording error id[", errorID, "] with message[", message,
                         "] and exception[", detail, "] complete");
}

void TallyoSession::recordErrorWithError(const std::string& errorID, const std::string& message,
                                         const fnd::Error* error) {
    std::string detail = "nil";
    if (error) {
        const fnd::Value& reason = error->userInfo.get(kLocalizedFailureReasonKey);
        detail = error->localizedDescription() + ": " + (reason.isString() ? reason.asString() : "(null)");
    }
    TallyoUtil::debugLog("TallyoSession: Recording error id[", errorID, "] with message[", message,
                         "] and error[", detail, "]");
    recordErrorWithExceptionString(errorID, message, detail);
    TallyoUtil::debugLog("TallyoSession: Recording error id[", errorID, "] with message[", message,
                         "] and error[", detail, "] complete");
}

void TallyoSession::recordErrorWithExceptionString(const std::string& errorID, const std::string& message,
                                                   const std::string& detail) {
    std::optional<std::int64_t> number;
    {
        std::lock_guard lock(mutex_);
        ++totalErrorCount_;
        if (errors_.size() < limit(TallyoOptions::MaxErrors)) {
            number = TallyoAutoIncrement::instance().nextCountFor(TallyoAutoIncrement::Errors);
            errors_.push_back({*number, fnd::now(), errorID, message, detail});
        }
    }
    if (number)
        TallyoUtil::debugLog("TallyoSession: Error id[", *number, "] updated");
    else
        TallyoUtil::debugLog("TallyoSession: Error id[", errorID, "] not recorded");
    saveToDisk();
}

void TallyoSession::maybeIncrementPageView() {
    const fnd::Date now = fnd::now();
    {
        std::lock_guard throttle(pageViewMutex_);
        if (lastPageView_ && now.timeIntervalSince(*lastPageView_) <= 0.3)
            return;
        lastPageView_ = now;
    }
    std::lock_guard lock(mutex_);
    ++pageViewCount_;
}

// --- attributes --------------------------------------------------------------------------

void TallyoSession::setLatitude(double latitude, double longitude, float horizontalAccuracy,
                                float verticalAccuracy) {
    {
        std::lock_guard lock(mutex_);
        latitude_ = reduceLocationPrecision(latitude);
        longitude_ = reduceLocationPrecision(longitude);
        accuracy_ =
            static_cast<float>(reduceLocationPrecision((std::fabs(static_cast<double>(horizontalAccuracy)) +
                                                        std::fabs(static_cast<double>(verticalAccuracy))) /
                                                       2.0));
        TallyoUtil::debugLog("TallyoSession: New location set with lat[", latitude_, "] long[", longitude_,
                             "] accuracy[", accuracy_, "]");
    }
    saveToDisk();
}

void TallyoSession::setUserID(std::string userID) {
    TallyoUtil::debugLog("TallyoSession: Set userID[", userID, "]");
    std::lock_guard lock(mutex_);
    userID_ = std::move(userID);
}

std::string TallyoSession::userID() const {
    std::lock_guard lock(mutex_);
    return userID_.value_or("");
}

void TallyoSession::setGender(std::string_view gender) {
    const int value = gender == "m" ? 1 : gender == "f" ? 0 : -1;
    {
        std::lock_guard lock(mutex_);
        gender_ = value;
    }
    TallyoUtil::debugLog("TallyoSession: given gender [", gender, "], _gender = [", value, "]");
}

void TallyoSession::setAge(int age) {
    if (age < 1 || age > 150)
        return;
    const auto formatter = fnd::DateFormatter::cached("yyyy");
    const int year = std::atoi(formatter->string(fnd::now()).c_str());
    const auto birthYear = formatter->date(std::to_string(year - age));
    if (!birthYear)
        return;
    {
        std::lock_guard lock(mutex_);
        age_ = birthYear;
    }
    TallyoUtil::debugLog("TallyoSession: set age to [", describe(birthYear), "]");
}

void TallyoSession::setSessionReportsOnCloseEnabled(bool enabled) {
    TallyoUtil::debugLog("TallyoSession: Session reports on close enabled[", enabled ? 1 : 0, "]");
    std::lock_guard lock(mutex_);
    sessionReportsOnCloseEnabled_ = enabled;
}

bool TallyoSession::sessionReportsOnCloseEnabled() const {
    std::lock_guard lock(mutex_);
    return sessionReportsOnCloseEnabled_;
}

void TallyoSession::setSessionReportsOnPauseEnabled(bool enabled) {
    TallyoUtil::debugLog("TallyoSession: Session reports on pause enabled[", enabled ? 1 : 0, "]");
    std::lock_guard lock(mutex_);
    sessionReportsOnPauseEnabled_ = enabled;
}

bool TallyoSession::sessionReportsOnPauseEnabled() const {
    std::lock_guard lock(mutex_);
    return sessionReportsOnPauseEnabled_;
}

void TallyoSession::setEventLoggingEnabled(bool enabled) {
    TallyoUtil::debugLog("TallyoSession: Event logging enabled[", enabled ? 1 : 0, "]");
    std::lock_guard lock(mutex_);
    eventLoggingEnabled_ = enabled;
}

bool TallyoSession::eventLoggingEnabled() const {
    std::lock_guard lock(mutex_);
    return eventLoggingEnabled_;
}

void TallyoSession::setInternetAvailable(bool available) {
    std::lock_guard lock(mutex_);
    internetAvailable_ = available;
}

bool TallyoSession::internetAvailable() const {
    std::lock_guard lock(mutex_);
    return internetAvailable_;
}

void TallyoSession::setCrashed(bool crashed) {
    std::lock_guard lock(mutex_);
    crashed_ = crashed;
}

bool TallyoSession::crashed() const {
    std::lock_guard lock(mutex_);
    return crashed_;
}

std::int64_t TallyoSession::timeIntervalSinceSessionStart(fnd::Date date) const {
    return TallyoProtocolData::timeIntervalFrom(startTime_, date);
}

std::int64_t TallyoSession::sessionLength() const {
    std::lock_guard lock(mutex_);
    return endTime_ ? TallyoProtocolData::timeIntervalFrom(startTime_, *endTime_) : -1;
}

std::optional<fnd::Date> TallyoSession::endTime() const {
    std::lock_guard lock(mutex_);
    return endTime_;
}

std::optional<fnd::Date> TallyoSession::pauseTime() const {
    std::lock_guard lock(mutex_);
    return pauseTime_;
}

std::int64_t TallyoSession::totalPauseIntervalMillis() const {
    std::lock_guard lock(mutex_);
    return totalPauseIntervalMillis_;
}

double TallyoSession::latitude() const {
    std::lock_guard lock(mutex_);
    return latitude_;
}

double TallyoSession::longitude() const {
    std::lock_guard lock(mutex_);
    return longitude_;
}

float TallyoSession::accuracy() const {
    std::lock_guard lock(mutex_);
    return accuracy_;
}

int TallyoSession::gender() const {
    std::lock_guard lock(mutex_);
    return gender_;
}

std::optional<fnd::Date> TallyoSession::age() const {
    std::lock_guard lock(mutex_);
    return age_;
}

std::int32_t TallyoSession::pageViewCount() const {
    std::lock_guard lock(mutex_);
    return pageViewCount_;
}

std::string TallyoSession::locale() const {
    std::lock_guard lock(mutex_);
    return locale_;
}

std::string TallyoSession::timeZone() const {
    std::lock_guard lock(mutex_);
    return timeZone_;
}

fnd::Dictionary TallyoSession::eventCounts() const {
    std::lock_guard lock(mutex_);
    return eventCounts_;
}

std::vector<TallyoEvent> TallyoSession::eventLog() const {
    std::lock_guard lock(mutex_);
    return eventLog_;
}

bool TallyoSession::eventLogComplete() const {
    std::lock_guard lock(mutex_);
    return eventLogComplete_;
}

std::vector<TallyoErrorRecord> TallyoSession::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::int32_t TallyoSession::totalErrorCount() const {
    std::lock_guard lock(mutex_);
    return totalErrorCount_;
}

// --- encodings ---------------------------------------------------------------------------

fnd::Data TallyoSession::data() const {
    using P = TallyoProtocolData;
    const int network = TallyoNetworkUtil::networkStatus();
    fnd::Data out;
    std::lock_guard lock(mutex_);
    out.reserve(256 + 64 * eventLog_.size());
    P::appendUshort(static_cast<std::uint16_t>(kSerializationVersion), out);
    P::appendString(appVersion_, out);
    P::appendTimestamp(startTime_, out);
    P::appendLong(endTime_ ? P::timeIntervalFrom(startTime_, *endTime_) : -1, out);
    P::appendLong(totalPauseIntervalMillis_, out);
    P::appendString(locale_, out);
    P::appendString(timeZone_, out);
    P::appendByte(network, out);
    P::appendString(userID_.value_or(""), out);
    P::appendBoolean(true, out);
    P::appendDouble(latitude_, out);
    P::appendDouble(longitude_, out);
    P::appendFloat(accuracy_, out);
    P::appendInt(pageViewCount_, out);
    P::appendByte(0, out); // two single-byte fields this agent leaves at 0
    P::appendByte(0, out);
    P::appendByte(gender_, out);
    P::appendBoolean(age_.has_value(), out);
    if (age_)
        P::appendTimestamp(*age_, out);
    P::appendUshort(static_cast<std::uint16_t>(eventCounts_.size()), out);
    for (const auto& [name, count] : eventCounts_) {
        P::appendString(name, out);
        P::appendInt(static_cast<std::int32_t>(count.asInteger()), out);
    }
    P::appendUshort(static_cast<std::uint16_t>(eventLog_.size()), out);
    for (const TallyoEvent& event : eventLog_)
        event.appendData(out, startTime_);
    P::appendBoolean(eventLogComplete_, out);
    P::appendInt(totalErrorCount_, out);
    P::appendUshort(static_cast<std::uint16_t>(errors_.size()), out);
    for (const TallyoErrorRecord& error : errors_) {
        P::appendUshort(static_cast<std::uint16_t>(error.number), out);
        P::appendTimestamp(error.date, out);
        P::appendString(error.identifier, out);
        P::appendString(error.message, out);
        P::appendString(error.detail, out);
    }
    P::appendUshort(0, out);
    P::appendUshort(0, out);
    return out;
}

fnd::ArchivedObjectPtr TallyoSession::archivedLocked() const {
    auto object = std::make_shared<fnd::ArchivedObject>(kClassName);
    object->encodeInt32("serializationVersion", kSerializationVersion);
    object->encodeDate("startTime", startTime_);
    if (endTime_)
        object->encodeDate("endTime", *endTime_);
    if (pauseTime_)
        object->encodeDate("pauseTime", *pauseTime_);
    object->encodeInt64("pauseIntervalMillis", totalPauseIntervalMillis_);
    object->encodeObject("eventCounts", fnd::Value(eventCounts_));
    std::vector<fnd::ArchivedObjectPtr> events;
    events.reserve(eventLog_.size());
    for (const TallyoEvent& event : eventLog_)
        events.push_back(event.archived());
    object->encodeObject("eventLog", fnd::ArchiveItem(events));
    object->encodeBool("eventLogComplete", eventLogComplete_);
    fnd::Array errors;
    for (const TallyoErrorRecord& error : errors_)
        errors.emplace_back(fnd::Array{fnd::Value(error.number), fnd::Value(error.date),
                                       fnd::Value(error.identifier), fnd::Value(error.message),
                                       fnd::Value(error.detail)});
    object->encodeObject("errors", fnd::Value(std::move(errors)));
    object->encodeInt32("totalErrorCount", totalErrorCount_);
    object->encodeDouble("latitude", latitude_);
    object->encodeDouble("longitude", longitude_);
    object->encodeFloat("accuracy", accuracy_);
    object->encodeBool("crashed", crashed_);
    object->encodeString("apiKey", apiKey_);
    object->encodeString("appVersion", appVersion_);
    if (userID_)
        object->encodeString("userID", *userID_);
    object->encodeInt32("pageViewCount", pageViewCount_);
    object->encodeString("locale", locale_);
    object->encodeString("timeZone", timeZone_);
    object->encodeBool("internetAvailable", internetAvailable_);
    if (age_)
        object->encodeDate("age", *age_);
    object->encodeInt32("gender", gender_);
    return object;
}

fnd::Data TallyoSession::archivedData() const {
    fnd::ArchivedObjectPtr object;
    {
        std::lock_guard lock(mutex_);
        object = archivedLocked();
    }
    return fnd::KeyedArchiver::archivedData(object).valueOr(fnd::Data());
}

fnd::Result<std::shared_ptr<TallyoSession>> TallyoSession::fromArchivedData(const fnd::Data& bytes) {
    const fnd::ArchiveItem root =
        FND_TRY(fnd::KeyedUnarchiver::unarchive(bytes, {kClassName, TallyoEvent::kClassName}));
    const fnd::ArchivedObjectPtr& object = root.object();
    if (root.kind() != fnd::ArchiveItem::Kind::Object || !object || !object->isKindOf(kClassName))
        return archiveError("not an archived session");
    fnd::FieldDecoder coder(*object);
    if (coder.decodeInt32("serializationVersion") > kSerializationVersion)
        return archiveError("the session was archived by a newer agent");

    std::shared_ptr<TallyoSession> session(
        new TallyoSession(Restored{}, coder.decodeString("apiKey"), coder.decodeString("appVersion"),
                          coder.decodeDate("startTime").value_or(fnd::Date())));
    TallyoSession& s = *session;
    s.endTime_ = coder.decodeDate("endTime");
    s.pauseTime_ = coder.decodeDate("pauseTime");
    s.totalPauseIntervalMillis_ = coder.decodeInt64("pauseIntervalMillis");
    s.eventLogComplete_ = coder.decodeBool("eventLogComplete");
    s.totalErrorCount_ = coder.decodeInt32("totalErrorCount");
    s.latitude_ = coder.decodeDouble("latitude");
    s.longitude_ = coder.decodeDouble("longitude");
    s.accuracy_ = coder.decodeFloat("accuracy");
    s.crashed_ = coder.decodeBool("crashed");
    if (coder.containsValueForKey("userID"))
        s.userID_ = coder.decodeString("userID");
    s.pageViewCount_ = coder.decodeInt32("pageViewCount");
    s.locale_ = coder.decodeString("locale");
    s.timeZone_ = coder.decodeString("timeZone");
    s.internetAvailable_ = coder.decodeBool("internetAvailable");
    s.age_ = coder.decodeDate("age");
    s.gender_ = coder.decodeInt32("gender");

    const fnd::Value counts = coder.decodeValue("eventCounts");
    if (!counts.isNull() && !counts.isDictionary())
        return archiveError("the event counts are not a dictionary");
    for (const auto& [name, count] : counts.asDictionary()) {
        if (!count.isNumber())
            return archiveError("an event count is not a number");
        s.eventCounts_.set(name, fnd::Value(count.asInteger()));
    }
    for (const fnd::ArchivedObjectPtr& archivedEvent :
         coder.decodeObjectArray("eventLog", TallyoEvent::kClassName)) {
        auto event = TallyoEvent::fromArchive(*archivedEvent);
        if (!event)
            return event.error();
        s.eventLog_.push_back(std::move(*event));
    }
    const fnd::Value errors = coder.decodeValue("errors");
    if (!errors.isNull() && !errors.isArray())
        return archiveError("the errors are not a list");
    for (const fnd::Value& entry : errors.asArray()) {
        const fnd::Array& items = entry.asArray();
        if (items.size() != 5 || !items[0].isNumber() || !items[1].isDate() || !items[2].isString() ||
            !items[3].isString() || !items[4].isString())
            return archiveError("an error record is not a list of five items");
        s.errors_.push_back({items[0].asInteger(), items[1].asDate(), items[2].asString(),
                             items[3].asString(), items[4].asString()});
    }
    FND_TRY(coder.status()); // a field of the wrong type
    return session;
}

} // namespace analytics
