#pragma once

#include "platform/foundation/Result.h"

#include <optional>
#include <string>
#include <string_view>

namespace gfx {
class Image;
}

namespace morvaines {

// The user-interface language as two upper-case letters ("EN", "CS", "PT"
// for pt-BR): the first entry of the "AppleLanguages" list of the user
// defaults, else of the environment's preferred languages. Computed once and
// kept while the process environment stays the same (a language change seen
// only by the user defaults is not picked up). Empty when there is no list.
std::optional<std::string> currentLanguageCode();

// Czech plural forms: "den"/"dny"/"dnů" and "měsíc"/"měsíce"/"měsíců"
// (1 or less, 2 to 4, 5 and more).
std::string czechDayWord(unsigned n);
std::string czechMonthWord(unsigned n);
// The month name in the locative ("v lednu"); "" outside 1-12.
std::string czechMonthNameLocative(int month);

// The line of one default alert: "Day of @ 6:00 PM", "1 day before @ ...",
// "14 days before @ ..." (in Czech "3 dny předem v 18:00"), with the time of
// day as alertTimeText() gives it.
std::string alertLineText(int daysBefore, const std::string& timeText);
// The time of day an alert fires at, in the locale's short time style
// ("6:00 PM", "18:00").
std::string alertTimeText(int hour, int minute);

// n as an ordinal in the current language ("1st", "3.", "13er", "2°").
std::string ordinalString(int n);

// The skeletons of the dates the application shows: each is written as the
// user's locale writes those fields (fnd::DateFormatter::localizedString),
// in its order, with its punctuation and its month forms.
// A list row: "Sunday, March 15", "neděle 15. března".
inline constexpr const char* kWeekdayDayMonthSkeleton = "EEEEdMMMM";
// A holiday's next day: "Friday, April 3, 2026", "pátek 3. dubna 2026".
inline constexpr const char* kWeekdayDayMonthYearSkeleton = "EEEEdMMMMy";
// A date without its year: "March 15", "15. března".
inline constexpr const char* kDayMonthSkeleton = "dMMMM";
// A date with its year: "March 15, 1990", "15. března 1990".
inline constexpr const char* kDayMonthYearSkeleton = "dMMMMy";
// In digits: "1/15", "15. 1."; with a short year: "1/15/90", "15. 1. 90".
inline constexpr const char* kNumericDayMonthSkeleton = "dM";
inline constexpr const char* kNumericDayMonthYearSkeleton = "yyMd";
// A month's title: "March 2026", "březen 2026".
inline constexpr const char* kMonthYearSkeleton = "yMMMM";

// A new random UUID: 36 characters, upper-case hexadecimal 8-4-4-4-12.
std::string newUUIDString();

// The class the book's store errors are logged under.
inline constexpr const char* kBookLogName = "ZoveVize";

// What a person can do about a failure of the store, the calendar copy or a
// file ("Free some room on the disk."); empty when there is nothing to say
// but to report it.
std::string failureAdvice(const fnd::Error& error);
// Logs a failed operation as fnd::logFailure() does, with failureAdvice(),
// where it happened named by class and selector; nothing without an error.
void logCoreDataError(std::string_view className, const fnd::Error* error, std::string_view selector);
// The same for an operation's result: its error, nothing when it succeeded.
template <typename T>
void logCoreDataError(std::string_view className, const fnd::Result<T>& result, std::string_view selector) {
    logCoreDataError(className, result ? nullptr : &result.error(), selector);
}

// The user-info key of an error's failure reason.
inline constexpr const char* kLocalizedFailureReasonErrorKey = fnd::kLocalizedFailureReasonErrorKey;

// The longest texts the store takes in from outside (a backup, an older
// edition's export), in characters (UTF-16 units): a name or a label, as a
// card's are kept (contacts::kMaximumNameLength), and notes. A longer one
// is cut there (fnd::truncateToUtf16Units) and the cut is said.
inline constexpr std::size_t kMaximumNameLength = 256;
inline constexpr std::size_t kMaximumNotesLength = 10000;

// String helpers.
// The first character in its capital form; "" stays "".
std::string firstLetterUppercase(std::string_view s);
// The lower-cased string in canonical decomposition (NFD): the form names
// are sorted, indexed and searched in.
std::string canonicalVersion(std::string_view s);
// The Contacts label's text ("_$!<Home>!" -> "Home"; a custom label as it
// is), first letter upper-case.
std::string addressBookLabel(std::string_view label);
// The localised text of a Contacts label without the capitalisation.
std::string localizedAddressBookLabel(std::string_view label);
// Backup names newest first: the first 16 characters compared, order
// reversed (-1, 0, 1). Shorter strings compare by what they have.
int morvainesRestoreCompare(std::string_view a, std::string_view b);

// Writes the picture's PNG encoding atomically to "<name>.png" in the user's
// Caches folder; failures are logged and otherwise ignored. A name that is
// not a plain file name (a separator, "." or "..") writes nothing.
void writeImagePNGToCaches(const gfx::Image& picture, std::string_view name);
// Whether the view layer lays controllers' views out under the bars (the
// newer layout), as the platform's view controllers tell.
bool systemHasExtendedLayout();

} // namespace morvaines
