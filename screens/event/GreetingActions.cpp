#include "screens/event/GreetingActions.h"

#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "platform/foundation/Text.h"

#include <algorithm>

namespace morvaines {
namespace {

struct GreetingKeys {
    const char* subject;
    const char* message;
};

std::optional<GreetingKeys> greetingKeys(int eventType) {
    if (eventType == EventTypeBirthday)
        return GreetingKeys{kSettingDefaultBirthdaySubject, kSettingDefaultBirthdayMessage};
    if (eventType == EventTypeAnniversary)
        return GreetingKeys{kSettingDefaultAnniversarySubject, kSettingDefaultAnniversaryMessage};
    return std::nullopt;
}

std::string greetingSetting(const fnd::Dictionary& settings, const char* key) {
    const fnd::Value& value = settings.get(key);
    return value.isString() ? value.asString() : std::string();
}

std::optional<std::string> unlessEmpty(std::string text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDomain(std::string_view domain) {
    if (domain.empty() || domain.size() > 253)
        return false;
    std::size_t start = 0;
    while (start <= domain.size()) {
        const std::size_t dot = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '-')
                return false;
        start = dot + 1;
    }
    return true;
}

bool isLocalPart(std::string_view local) {
    if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string_view::npos)
        return false;
    // The atom characters of RFC 5322 (no quoted forms).
    static constexpr std::string_view kAtomSigns = "!#$%&'*+-/=?^_`{|}~.";
    return std::all_of(local.begin(), local.end(), [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || kAtomSigns.find(c) != std::string_view::npos;
    });
}

} // namespace

MailGreeting mailGreeting(const fnd::Dictionary& settings, int eventType) {
    const auto keys = greetingKeys(eventType);
    if (!keys)
        return {};
    return {unlessEmpty(greetingSetting(settings, keys->subject)),
            unlessEmpty(greetingSetting(settings, keys->message))};
}

std::optional<std::string> messageGreeting(const fnd::Dictionary& settings, int eventType) {
    const auto keys = greetingKeys(eventType);
    if (!keys)
        return std::nullopt;
    return greetingSetting(settings, keys->message);
}

std::string dialableNumber(std::string_view number) {
    std::string out;
    for (char c : number) {
        if (isAsciiDigit(c) || c == '*' || c == '#' || c == ',')
            out += c;
        else if (c == '+' && out.empty())
            out += c;
    }
    return out;
}

std::optional<std::string> telURL(std::string_view number) {
    const std::string dialable = dialableNumber(number);
    if (std::none_of(dialable.begin(), dialable.end(), isAsciiDigit))
        return std::nullopt;
    return "tel:" + fnd::percentEncode(dialable, "+*,");
}

bool isUsableMailAddress(std::string_view address) {
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || address.front() == '-' || address.size() > 254)
        return false;
    return isLocalPart(address.substr(0, at)) && isDomain(address.substr(at + 1));
}

std::optional<std::string> smsURL(std::string_view address, const std::optional<std::string>& body) {
    std::string recipient;
    if (address.find('@') != std::string_view::npos) {
        if (!isUsableMailAddress(address))
            return std::nullopt;
        recipient = fnd::percentEncode(address, "@+");
    } else {
        const std::string dialable = dialableNumber(address);
        if (std::none_of(dialable.begin(), dialable.end(), isAsciiDigit))
            return std::nullopt;
        recipient = fnd::percentEncode(dialable, "+*,");
    }
    std::string url = "sms:" + recipient;
    if (body)
        url += "?body=" + fnd::percentEncode(*body);
    return url;
}

std::string chooserEntryTitle(const std::string& label, const std::string& value) {
    return fnd::lowercased(label) + ": " + value;
}

fnd::Dictionary parseURLParams(const std::optional<std::string>& query) {
    fnd::Dictionary params;
    if (!query)
        return params;
    std::size_t start = 0;
    while (start <= query->size()) {
        const std::size_t end = std::min(query->find('&', start), query->size());
        const std::string_view part = std::string_view(*query).substr(start, end - start);
        const std::size_t equals = part.find('=');
        if (equals != std::string_view::npos)
            params.set(std::string(part.substr(0, equals)),
                       fnd::Value(fnd::percentDecode(part.substr(equals + 1))));
        start = end + 1;
    }
    return params;
}

} // namespace morvaines
