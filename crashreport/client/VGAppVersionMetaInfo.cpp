#include "crashreport/client/VGAppVersionMetaInfo.h"

#include "crashreport/client/VGVigilSDKHelper.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"

namespace vigil {

namespace {

// A text field of the answer: a string as it is, a number as its decimal
// text; another type sets `wrongType`.
std::optional<std::string> textField(const fnd::Value& value, bool& wrongType) {
    if (value.isNull())
        return std::nullopt;
    if (value.isString())
        return value.asString();
    if (value.isNumber() && !value.isBool())
        return value.decimalText();
    wrongType = true;
    return std::nullopt;
}

} // namespace

VGAppVersionMetaInfo VGAppVersionMetaInfo::appVersionMetaInfoFromDict(const fnd::Value& element) {
    VGAppVersionMetaInfo record;
    if (!element.isDictionary()) {
        record.wrongType_ = true;
        return record;
    }
    record.name = textField(element["title"], record.wrongType_);
    record.version = textField(element["version"], record.wrongType_);
    record.shortVersion = textField(element["shortversion"], record.wrongType_);
    record.notes = textField(element["notes"], record.wrongType_);
    record.setDateWithTimestamp(element["timestamp"].asReal());
    if (const fnd::Value& size = element["appsize"]; size.isNumber())
        record.size = size.asReal();
    if (const fnd::Value& mandatory = element["mandatory"]; mandatory.isNumber())
        record.mandatory = mandatory.asBool();
    return record;
}

void VGAppVersionMetaInfo::setDateWithTimestamp(double timestamp) {
    if (timestamp == 0)
        date.reset();
    else
        date = fnd::Date::fromUnixTime(timestamp);
}

bool VGAppVersionMetaInfo::isValid() const {
    return !wrongType_ && name && !name->empty() && version && !version->empty() && date;
}

std::string VGAppVersionMetaInfo::versionWord() const {
    return fnd::firstLetterUppercase(sdkLocalizedString("UpdateVersion"), fnd::currentLocaleIdentifier());
}

std::string VGAppVersionMetaInfo::buildText() const {
    if (shortVersion && !shortVersion->empty())
        return fnd::formatString("(%@)", {fnd::Value(version.value_or(""))});
    return version.value_or("");
}

std::string VGAppVersionMetaInfo::versionText() const {
    // The word as the table writes it mid-sentence ("verze" in Czech).
    const std::string word = sdkLocalizedString("UpdateVersion");
    if (shortVersion && !shortVersion->empty())
        return fnd::formatString("%@ %@ %@",
                                 {fnd::Value(word), fnd::Value(*shortVersion), fnd::Value(buildText())});
    return fnd::formatString("%@ %@", {fnd::Value(word), fnd::Value(buildText())});
}

std::string VGAppVersionMetaInfo::versionString() const {
    // A line of its own begins with a capital.
    return fnd::firstLetterUppercase(versionText(), fnd::currentLocaleIdentifier());
}

std::string VGAppVersionMetaInfo::nameAndVersionString() const {
    // Through the format, so that a service's name written right to left
    // (or holding a direction control) turns only itself, not the version.
    return fnd::formatString("%@ %@", {fnd::Value(name.value_or("")), fnd::Value(versionText())});
}

std::string VGAppVersionMetaInfo::dateString() const {
    if (!date)
        return "";
    return fnd::DateFormatter::cached(fnd::DateFormatterStyle::Medium, fnd::DateFormatterStyle::None)
        ->string(*date);
}

std::string VGAppVersionMetaInfo::sizeInMB() const {
    if (size && *size > 0)
        return fnd::localizedMegabytes(*size / (1024.0 * 1024.0), 1);
    return fnd::localizedMegabytes(0, 0);
}

bool VGAppVersionMetaInfo::operator==(const VGAppVersionMetaInfo& other) const {
    return name == other.name && version == other.version && shortVersion == other.shortVersion &&
           notes == other.notes && date == other.date && size == other.size && mandatory == other.mandatory;
}

fnd::ArchivedObjectPtr VGAppVersionMetaInfo::encode() const {
    auto object = std::make_shared<fnd::ArchivedObject>(kClassName);
    auto text = [&](const char* key, const std::optional<std::string>& value) {
        object->encodeObject(key, value ? fnd::Value(*value) : fnd::Value());
    };
    text("name", name);
    text("version", version);
    text("shortVersion", shortVersion);
    text("notes", notes);
    object->encodeObject("date", date ? fnd::Value(*date) : fnd::Value());
    object->encodeObject("size", size ? fnd::Value(*size) : fnd::Value());
    object->encodeObject("mandatory", mandatory ? fnd::Value(*mandatory) : fnd::Value());
    return object;
}

VGAppVersionMetaInfo VGAppVersionMetaInfo::decode(const fnd::ArchivedObject& object) {
    VGAppVersionMetaInfo record;
    fnd::FieldDecoder decoder(object);
    auto text = [&](const char* key) -> std::optional<std::string> {
        const fnd::Value value = decoder.decodeValue(key);
        return value.isString() ? std::optional<std::string>(value.asString()) : std::nullopt;
    };
    record.name = text("name");
    record.version = text("version");
    record.shortVersion = text("shortVersion");
    record.notes = text("notes");
    record.date = decoder.decodeDate("date");
    if (const fnd::Value size = decoder.decodeValue("size"); size.isNumber())
        record.size = size.asReal();
    if (const fnd::Value mandatory = decoder.decodeValue("mandatory"); mandatory.isNumber())
        record.mandatory = mandatory.asBool();
    record.wrongType_ = !decoder.status();
    return record;
}

} // namespace vigil
