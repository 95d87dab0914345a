#pragma once

// What the event screen's greeting and contact actions hand on: the
// greeting texts of the settings for a kind of event, the numbers and
// addresses as the links and messages take them, and the query of the link
// a Kinlink dialog ends on.
//
// Numbers and addresses come from the user's address books, where anything
// can stand: a number keeps only what a dialler dials, an address is taken
// only in the form of a plain mail address, so neither can turn a link or a
// message header into something else.

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace morvaines {

// A mail greeting: subject and body, each none when the setting is empty.
struct MailGreeting {
    std::optional<std::string> subject;
    std::optional<std::string> body;
};

// The default greeting of the settings for a birthday or an anniversary;
// nothing for any other kind of event.
MailGreeting mailGreeting(const fnd::Dictionary& settings, int eventType);
// The message text for a birthday or an anniversary as it is stored (also
// when empty); none for any other kind of event.
std::optional<std::string> messageGreeting(const fnd::Dictionary& settings, int eventType);

// The characters of a number a dialler takes: digits, "*", "#", "," (a
// pause) and a "+" in front; letters, spaces, punctuation and anything else
// go.
std::string dialableNumber(std::string_view number);
// "tel:" and the dialable number ("#" escaped); none without a digit.
std::optional<std::string> telURL(std::string_view number);
// Whether the text is one plain mail address (local part "@" domain): no
// spaces, controls, angle brackets, quotes, commas or other characters
// that would make it a list, a name or a header, no "-" in front, and a
// domain of letters, digits, "-" and dots.
bool isUsableMailAddress(std::string_view address);
// "sms:" with the number (dialable) or the mail address of a message
// account, and "?body=" with the text when there is one (percent-encoded);
// none when the address is neither.
std::optional<std::string> smsURL(std::string_view address, const std::optional<std::string>& body);

// "label: value", the label in lower case, as a chooser lists an entry.
std::string chooserEntryTitle(const std::string& label, const std::string& value);

// The pairs of a URL's query ("a=1&b=x%20y"): the key as it stands, the
// value percent-decoded; a later key replaces an earlier one. A part
// without "=" carries no value and is left out; so is an empty one.
fnd::Dictionary parseURLParams(const std::optional<std::string>& query);

} // namespace morvaines
