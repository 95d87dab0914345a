#include "platform/foundation/ErrorText.h"

#include "platform/foundation/Environment.h"

#include <gtest/gtest.h>

namespace {

// What a person reads for an error: its own words, its domain's words, its
// underlying error's words, else the plain sentence; never a domain or a code.
TEST(ErrorTextTest, AnErrorReadsInWordsNeverByItsCode) {
    fnd::setErrorDomainText("org.example.said", [](const fnd::Error& e) -> std::optional<std::string> {
        if (e.code == 7)
            return std::string("The card could not be read.");
        return std::nullopt;
    });
    const fnd::Error said("org.example.said", 7);
    const fnd::Error unsaid("org.example.said", 8);
    const fnd::Error plain("org.example.plain", 42);
    fnd::Error wrapped("org.example.plain", 43);
    wrapped.userInfo.set(fnd::kUnderlyingErrorKey, said.asValue());
    // A library's own message and a full path: the log's, never a person's.
    fnd::Error forTheLog("org.example.said", 7);
    forTheLog.userInfo.set(fnd::kDebugDescriptionErrorKey,
                           "Cannot read /home/u/card.vcf: file is not a card");
    fnd::Error unsaidForTheLog = forTheLog;
    unsaidForTheLog.code = 8;
    struct Case {
        const char* name;
        std::optional<fnd::Error> error;
        std::string text;
    } cases[] = {
        {"its own description", fnd::Error("org.example.plain", 1, "The disk is full."), "The disk is full."},
        {"its domain's words", said, "The card could not be read."},
        {"a code its domain does not know", unsaid, "The operation could not be completed."},
        {"a domain that says nothing", plain, "The operation could not be completed."},
        {"its underlying error's words", wrapped, "The card could not be read."},
        {"its domain's words, not the log's", forTheLog, "The card could not be read."},
        {"the plain sentence, not the log's words", unsaidForTheLog, "The operation could not be completed."},
        {"no error", std::nullopt, "The operation could not be completed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = fnd::errorText(c.error);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.find("org.example"), std::string::npos);
    }
    // What failed comes first; the error's words follow when they say more.
    EXPECT_EQ(fnd::errorText("The backup could not be made.", said, "\n\n"),
              "The backup could not be made.\n\nThe card could not be read.");
    EXPECT_EQ(fnd::errorText("The backup could not be made.", plain), "The backup could not be made.");
    EXPECT_EQ(fnd::errorText("The backup could not be made.", std::nullopt), "The backup could not be made.");
    EXPECT_NE(plain.localizedDescription().find("org.example.plain error 42"), std::string::npos)
        << "the log keeps the domain and the code";
    EXPECT_EQ(forTheLog.localizedDescription(), "Cannot read /home/u/card.vcf: file is not a card")
        << "the log has the words that were for it";
}

} // namespace
