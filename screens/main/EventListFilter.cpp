#include "screens/main/EventListFilter.h"

#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "platform/data/Expression.h"
#include "platform/foundation/Localization.h"

#include <cctype>

namespace morvaines {

namespace {

data::PredicatePtr parsed(std::string_view format, fnd::Array args) {
    // The formats are this file's own: a failure is a fault of this file.
    auto predicate = data::Predicate::parse(format, std::move(args));
    return predicate ? *predicate : data::Predicate::falsePredicate();
}

fnd::Value number(int n) {
    return fnd::Value(static_cast<std::int64_t>(n));
}

data::PredicatePtr comparison(data::Operator op, const char* key, std::string value) {
    auto expression = data::Expression::comparison(op, 0, data::Operand::path({key}),
                                                   data::Operand::constant(fnd::Value(std::move(value))));
    return expression ? std::make_shared<const data::Predicate>(*expression) : data::Predicate::falsePredicate();
}

} // namespace

std::string eventListTitle(int filter) {
    switch (filter) {
    case EventListFilterAll:
        return fnd::localizedString("EventList_AllEvents", "All Events");
    case EventListFilterBirthdays:
        return fnd::localizedString("EventList_Birthdays", "Birthdays");
    case EventListFilterAnniversaries:
        return fnd::localizedString("EventList_Anniversaries", "Anniversaries");
    case EventListFilterOtherEvents:
        return fnd::localizedString("EventList_OtherEvents", "Other Events");
    case EventListFilterHolidays:
        return fnd::localizedString("Settings_Holidays_ScreenTitle", "Holidays");
    default:
        return {};
    }
}

data::PredicatePtr eventListPredicate(int filter) {
    switch (filter) {
    case EventListFilterAll:
        return parsed("hidden == NO", {});
    case EventListFilterBirthdays:
        return parsed("hidden == NO && eventType == %d", {number(EventTypeBirthday)});
    case EventListFilterAnniversaries:
        return parsed("hidden == NO && eventType == %d", {number(EventTypeAnniversary)});
    case EventListFilterOtherEvents:
        return parsed("(hidden == NO && (eventType == %d || eventType == %d))",
                      {number(EventTypeContactDate), number(EventTypeCustom)});
    case EventListFilterHolidays:
        return parsed("hidden == NO && eventType == %d", {number(EventTypeHoliday)});
    default:
        return nullptr;
    }
}

data::PredicatePtr eventListSearchFilterPredicate(int filter) {
    switch (filter) {
    case EventListFilterAll:
        return parsed("(hidden == NO || (hidden == YES && eventType == %d))", {number(EventTypeCustom)});
    case EventListFilterOtherEvents:
        return parsed("(((hidden == NO) AND ((eventType == %d) OR (eventType == %d))) || ((hidden == YES) && "
                      "(eventType == %d)))",
                      {number(EventTypeContactDate), number(EventTypeCustom), number(EventTypeCustom)});
    case EventListFilterBirthdays:
    case EventListFilterAnniversaries:
    case EventListFilterHolidays:
        return eventListPredicate(filter);
    default:
        return nullptr;
    }
}

std::vector<std::string> eventListSearchWords(std::string_view text) {
    const std::string canonical = canonicalVersion(text);
    std::vector<std::string> words;
    std::string word;
    for (char c : canonical) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

data::PredicatePtr eventListSearchPredicate(int filter, std::string_view text) {
    using data::Operator;
    const std::string whole = canonicalVersion(text);
    std::vector<data::PredicatePtr> parts{eventListSearchFilterPredicate(filter)};
    for (const std::string& w : eventListSearchWords(text)) {
        parts.push_back(data::Predicate::orPredicate({
            comparison(Operator::BeginsWith, "canonicalFirstName", w),
            comparison(Operator::BeginsWith, "canonicalLastName", w),
            comparison(Operator::BeginsWith, "canonicalName", whole),
            comparison(Operator::Contains, "canonicalFirstName", " " + w),
            comparison(Operator::Contains, "canonicalLastName", " " + w),
            comparison(Operator::Contains, "canonicalFirstName", "-" + w),
            comparison(Operator::Contains, "canonicalLastName", "-" + w),
        }));
    }
    return data::Predicate::andPredicate(std::move(parts));
}

bool eventListSearchAcceptsText(std::string_view replacement) {
    return replacement.find('\\') == std::string_view::npos && replacement.find('%') == std::string_view::npos;
}

} // namespace morvaines
