/*
 * Turns an error into text for people. setErrorDomainText fills a mutex-guarded table of text
 * functions, one per domain, and errorText consults it while walking the error and its chain of
 * underlying errors. The three-argument form adds that text to a sentence only when it says
 * something more.
 */
#include "platform/foundation/ErrorText.h"

#include "platform/foundation/Localization.h"

#include <map>
#include <mutex>

namespace fnd {

namespace {

struct DomainTexts {
    std::mutex mutex;
    std::map<std::string, ErrorDomainText> texts;
};

DomainTexts& domainTexts() {
    static DomainTexts texts;
    return texts;
}

ErrorDomainText domainText(const std::string& domain) {
    DomainTexts& all = domainTexts();
    std::lock_guard lock(all.mutex);
    auto found = all.texts.find(domain);
    // Returns a copy, so the text function runs after the lock is released and may itself register
    // domains without deadlocking.
    return found == all.texts.end() ? ErrorDomainText() : found->second;
}

std::string notCompleted() {
    return localizedString("Error_NotCompleted", "The operation could not be completed.");
}

} // namespace

void setErrorDomainText(const std::string& domain, ErrorDomainText text) {
    DomainTexts& all = domainTexts();
    std::lock_guard lock(all.mutex);
    all.texts[domain] = std::move(text);
}

std::string errorText(const Error& error) {
    // An underlying error inside an underlying error ... ends somewhere.
    std::optional<Error> current = error;
    // At most eight errors are looked at, so a chain nested deeper ends in the plain text.
    for (int depth = 0; current && depth < 8; ++depth) {
        if (const Value* d = current->userInfo.find(kLocalizedDescriptionKey);
            d && d->isString() && !d->asString().empty())
            return d->asString();
        // An empty function tests false, so an unregistered domain is skipped, and so is an empty
        // or missing answer.
        if (ErrorDomainText text = domainText(current->domain))
            if (std::optional<std::string> said = text(*current); said && !said->empty())
                return *said;
        current = current->underlyingError();
    }
    return notCompleted();
}

std::string errorText(const std::optional<Error>& error) {
    return error ? errorText(*error) : notCompleted();
}

std::string errorText(std::string_view what, const std::optional<Error>& error, std::string_view separator) {
    std::string text(what);
    if (!error)
        return text;
    const std::string reason = errorText(*error);
    // For example, what "Could not save." with a reason equal to the plain text stays "Could not
    // save.", and a reason that repeats what is dropped too.
    if (reason != notCompleted() && reason != what) {
        text += separator;
        text += reason;
    }
    return text;
}

} // namespace fnd
