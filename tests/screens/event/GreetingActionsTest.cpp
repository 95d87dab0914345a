/*
 * Tests the pure helpers behind an event's greeting actions: the default mail and message
 * greetings read from the settings, the tel and sms links built from a stored number, the mail
 * address check, the chooser's entry titles and the splitting of a query into pairs. Each test
 * feeds fixed inputs and compares exact results, so the expected strings pin the behaviour down.
 */
#include "screens/event/GreetingActions.h"

#include "model/ModelTypes.h"
#include "model/Settings.h"

#include <gtest/gtest.h>

namespace {

using namespace morvaines;

// A mail greeting turns an empty stored subject or body into nullopt, and an event type without
// stored defaults gives nullopt for both.
TEST(GreetingActionsTest, TheGreetingFollowsTheKindOfEventAndLeavesEmptyTextsOut) {
    fnd::Dictionary settings;
    settings.set(kSettingDefaultBirthdaySubject, "Happy Birthday!");
    settings.set(kSettingDefaultBirthdayMessage, "All the best, Eva!");
    settings.set(kSettingDefaultAnniversarySubject, "");
    settings.set(kSettingDefaultAnniversaryMessage, "Many happy returns");

    const MailGreeting birthday = mailGreeting(settings, EventTypeBirthday);
    EXPECT_EQ(birthday.subject, "Happy Birthday!");
    EXPECT_EQ(birthday.body, "All the best, Eva!");
    const MailGreeting anniversary = mailGreeting(settings, EventTypeAnniversary);
    EXPECT_EQ(anniversary.subject, std::nullopt);
    EXPECT_EQ(anniversary.body, "Many happy returns");
    const MailGreeting other = mailGreeting(settings, EventTypeContactDate);
    EXPECT_EQ(other.subject, std::nullopt);
    EXPECT_EQ(other.body, std::nullopt);

    // Emptying the birthday message removes the mail body, while the message greeting still
    // returns the empty text.
    settings.set(kSettingDefaultBirthdayMessage, "");
    EXPECT_EQ(mailGreeting(settings, EventTypeBirthday).body, std::nullopt);
    // A message keeps the stored text, also an empty one.
    EXPECT_EQ(messageGreeting(settings, EventTypeBirthday), "");
    EXPECT_EQ(messageGreeting(settings, EventTypeAnniversary), "Many happy returns");
    EXPECT_EQ(messageGreeting(settings, EventTypeHoliday), std::nullopt);
}

// Letters are dropped, not mapped to digits, so "1-800-FLOWERS" gives "tel:1800". '*' and ',' are
// kept and '#' becomes %23. Spaces, control characters, shell characters and '?' are removed, and
// a number left without digits gives nullopt.
TEST(GreetingActionsTest, ANumberKeepsOnlyWhatADiallerDials) {
    const struct {
        const char* number;
        std::optional<std::string> link;
    } cases[] = {
        {"+420 603 123 456", "tel:+420603123456"},
        {"(555) 010-7788", "tel:5550107788"},
        {"1-800-FLOWERS", "tel:1800"},
        {"555 0100; rm -rf ~ `id` $(reboot) | cat > x & 7", "tel:55501007"},
        {"555?body=x#frag", "tel:555%23"},
        {"*31#, 42 +1", "tel:*31%23,421"},
        {"0800\n123\r\t456", "tel:0800123456"},
        {"ext.", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(telURL(c.number), c.link) << c.number;
}

// A display name, a list, a header line, a leading hyphen or dot, a space, a double dot or quotes
// all reject the address. A plus sign, an apostrophe and a one-label domain pass.
TEST(GreetingActionsTest, OnlyAPlainMailAddressIsUsed) {
    const struct {
        const char* address;
        bool usable;
    } cases[] = {
        {"eva.kral@example.cz", true},
        {"o'neil+greetings@mail.example.org", true},
        {"eva@localhost", true},
        {"Eva Kral <eva@example.cz>", false},
        {"eva@example.cz, boss@example.cz", false},
        {"eva@example.cz\r\nBcc: all@example.cz", false},
        {"-eva@example.cz", false},
        {"eva@-example.cz", false},
        {"eva@exa mple.cz", false},
        {"eva@example..cz", false},
        {".eva@example.cz", false},
        {"\"eva\"@example.cz", false},
        {"eva@", false},
        {"@example.cz", false},
        {"eva", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUsableMailAddress(c.address), c.usable) << c.address;
}

// The body is percent-encoded from its UTF-8 bytes, including '&' as %26 and '!' as %21. An empty
// body still adds "?body=", a nullopt body adds nothing, and an address containing '?' gives
// nullopt.
TEST(GreetingActionsTest, AMessageLinkCarriesTheAddressAndTheGreeting) {
    EXPECT_EQ(smsURL("+420 603 123 456", std::string("Všechno nejlepší & hodně štěstí!")),
              "sms:+420603123456?body=V%C5%A1echno%20nejlep%C5%A1%C3%AD%20%26%20hodn%C4%9B%20%C5%A1t%C4%9Bst%"
              "C3%AD%21");
    EXPECT_EQ(smsURL("eva@example.cz", std::string()), "sms:eva@example.cz?body=");
    EXPECT_EQ(smsURL("555-0100 `id`", std::nullopt), "sms:5550100");
    EXPECT_EQ(smsURL("eva@example.cz?body=x", std::nullopt), std::nullopt);
    EXPECT_EQ(smsURL("no number", std::nullopt), std::nullopt);
}

// Non-ASCII letters are lowered too, so "ŠKOLA" becomes "škola".
TEST(GreetingActionsTest, AChooserEntryIsTheLabelInLowerCaseAndTheValue) {
    EXPECT_EQ(chooserEntryTitle("Home", "eva@example.cz"), "home: eva@example.cz");
    EXPECT_EQ(chooserEntryTitle("ŠKOLA", "+420 1"), "škola: +420 1");
}

// A repeated key keeps its last value (a=2), and a part without '=' is dropped. Only the first '='
// splits a pair, so "e=caf%C3%A9=ok" gives "café=ok", and values are percent-decoded.
TEST(GreetingActionsTest, AQueryBecomesItsPairs) {
    const struct {
        std::optional<std::string> query;
        fnd::Dictionary params;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"post_id=1002_77", {{"post_id", "1002_77"}}},
        {"a=1&b=x%20y%26z&a=2", {{"a", "2"}, {"b", "x y&z"}}},
        {"flag&c=&=d", {{"c", ""}, {"", "d"}}},
        {"e=caf%C3%A9=ok", {{"e", "café=ok"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseURLParams(c.query), c.params) << c.query.value_or("(none)");
}

} // namespace
