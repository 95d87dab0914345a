#include "analytics/TallyoEvent.h"

#include "analytics/TallyoAutoIncrement.h"
#include "analytics/TallyoProtocolData.h"
#include "platform/foundation/Environment.h"

namespace analytics {

namespace {

// The text a parameter key or value is written as.
void appendDescription(const fnd::Value& value, fnd::Data& out) {
    if (value.isString())
        TallyoProtocolData::appendString(value.asString(), out);
    else
        TallyoProtocolData::appendString(value.description(), out);
}

} // namespace

TallyoEvent::TallyoEvent(std::string name, bool timed, fnd::Dictionary parameters)
    : name_(std::move(name)), started_(fnd::now()), timed_(timed), parameters_(std::move(parameters)),
      eventLogId_(TallyoAutoIncrement::instance().nextCountFor(TallyoAutoIncrement::Events)) {}

std::int64_t TallyoEvent::startOffsetFromSessionStart(fnd::Date sessionStart) const {
    return TallyoProtocolData::timeIntervalFrom(sessionStart, started_);
}

std::int64_t TallyoEvent::duration() const {
    if (!timed_ || !ended_)
        return 0;
    return TallyoProtocolData::timeIntervalFrom(started_, *ended_);
}

void TallyoEvent::appendData(fnd::Data& out, fnd::Date sessionStart) const {
    TallyoProtocolData::appendUshort(static_cast<std::uint16_t>(eventLogId_), out);
    TallyoProtocolData::appendString(name_, out);
    TallyoProtocolData::appendUshort(static_cast<std::uint16_t>(parameters_.size()), out);
    for (const auto& [key, value] : parameters_) {
        TallyoProtocolData::appendString(key, out);
        appendDescription(value, out);
    }
    // The whole 64-bit differences: a 32-bit form would wrap after 24.8 days.
    TallyoProtocolData::appendLong(startOffsetFromSessionStart(sessionStart), out);
    TallyoProtocolData::appendLong(duration(), out);
}

fnd::Data TallyoEvent::dataRelativeToSessionStart(fnd::Date sessionStart) const {
    fnd::Data out;
    appendData(out, sessionStart);
    return out;
}

fnd::ArchivedObjectPtr TallyoEvent::archived() const {
    auto object = std::make_shared<fnd::ArchivedObject>(kClassName);
    object->encodeString("name", name_);
    object->encodeDate("started", started_);
    if (ended_)
        object->encodeDate("ended", *ended_);
    object->encodeBool("timed", timed_);
    object->encodeObject("parameters", fnd::Value(parameters_));
    object->encodeBool("automaticallyEnded", automaticallyEnded_);
    object->encodeInt64("eventLogId", eventLogId_);
    return object;
}

fnd::Result<TallyoEvent> TallyoEvent::fromArchive(const fnd::ArchivedObject& object) {
    fnd::FieldDecoder coder(object);
    TallyoEvent event;
    event.name_ = coder.decodeString("name");
    event.started_ = coder.decodeDate("started").value_or(fnd::Date());
    event.ended_ = coder.decodeDate("ended");
    event.timed_ = coder.decodeBool("timed");
    const fnd::Value parameters = coder.decodeValue("parameters");
    if (!parameters.isNull() && !parameters.isDictionary())
        return fnd::Error(fnd::kKeyedArchiveErrorDomain, fnd::kKeyedArchiveTypeMismatch,
                          std::string("TallyoEvent parameters are not a dictionary"));
    event.parameters_ = parameters.asDictionary();
    event.automaticallyEnded_ = coder.decodeBool("automaticallyEnded");
    event.eventLogId_ = coder.decodeInt64("eventLogId");
    FND_TRY(coder.status()); // a field of the wrong type
    return event;
}

} // namespace analytics
