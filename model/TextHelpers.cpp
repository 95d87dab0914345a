/*
 * Helpers for the text the application shows and logs: a cached two-letter language code that
 * drives the Czech plurals and the ordinals, alert lines and times, advice and logging for store,
 * calendar and file failures, Contacts label texts, backup-name ordering and a PNG write into
 * Caches. currentLanguageCode() is the only shared mutable state, guarded by its cache's mutex;
 * the alert and ordinal helpers read it on every call.
 */
#include "model/TextHelpers.h"

#include "model/MorvainesDate.h"
#include "platform/calendarstore/Calendar.h"
#include "platform/data/Model.h"
#include "platform/device/Device.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RandomUUID.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace morvaines {

namespace {

// The last computed code and the environment generation it was computed under; every field is read
// and written only with the mutex held.
struct LanguageCache {
    std::mutex mutex;
    bool filled = false;
    std::uint64_t generation = 0;
    std::optional<std::string> code;
};

LanguageCache& languageCache() {
    static LanguageCache cache;
    return cache;
}

// A non-empty language list in the user defaults wins. A non-string first entry there leaves the
// text empty, giving an empty code rather than none. Only a missing or empty list sends the lookup
// to the preferred languages, and when none exist the result is nullopt. The text is then
// upper-cased and cut to two UTF-16 units: "pt-BR" becomes "PT".
std::optional<std::string> computeLanguageCode() {
    std::string first;
    if (auto list = fnd::UserDefaults::standard().arrayForKey("AppleLanguages"); list && !list->empty()) {
        if ((*list)[0].isString())
            first = (*list)[0].asString();
    } else {
        std::vector<std::string> languages = fnd::preferredLanguages();
        if (languages.empty())
            return std::nullopt;
        first = languages.front();
    }
    std::string code = fnd::uppercased(first);
    return fnd::prefixByUtf16Units(code, 2);
}

} // namespace

std::optional<std::string> currentLanguageCode() {
    LanguageCache& cache = languageCache();
    std::lock_guard lock(cache.mutex);
    std::uint64_t generation = fnd::environmentGeneration();
    // Recomputed on first use, whenever the last attempt found no language, and whenever the
    // environment generation has moved; otherwise the kept code is returned as it is.
    if (!cache.filled || !cache.code || cache.generation != generation) {
        cache.code = computeLanguageCode();
        cache.filled = true;
        cache.generation = generation;
    }
    return cache.code;
}

std::string alertLineText(int daysBefore, const std::string& timeText) {
    auto localized = [](const char* key, const char* english, const fnd::Array& args) {
        return fnd::formatLocalized(key, english, fnd::kDefaultStringsTable, args);
    };
    if (daysBefore == 0)
        return localized("Alert_DayOfAtTimeX", "Day of @ %@", {timeText});
    if (daysBefore == 1)
        return localized("Alert_1DayBeforeAtTimeX", "1 day before @ %@", {timeText});
    // The Czech line is built here with czechDayWord() choosing the plural by count: 3 gives "3
    // dny předem v …" and 7 gives "7 dnů předem v …".
    if (currentLanguageCode() == std::optional<std::string>("CS"))
        return fnd::formatString(
            "%d %@ předem v %@",
            {fnd::Value(daysBefore), czechDayWord(static_cast<unsigned>(daysBefore)), timeText});
    return localized("Alert_XDaysBeforeAtTimeY", "%d days before @ %@", {fnd::Value(daysBefore), timeText});
}

std::string alertTimeText(int hour, int minute) {
    // Today at that time, so the zone's offset of today applies.
    const MorvainesDate today = MorvainesDate::nowTrimmedAsMorvainesDate();
    const MorvainesDate at(today.year(), today.month(), today.day(), static_cast<std::uint32_t>(hour),
                           static_cast<std::uint32_t>(minute));
    // The shared formatter with no date style and the short time style prints only the time, as
    // "6:00 PM" or "18:00" depending on the locale.
    return fnd::DateFormatter::cached(fnd::DateFormatterStyle::None, fnd::DateFormatterStyle::Short)
        ->string(at.date());
}

// 0 and 1 give the singular, 2-4 the few form and 5 upward the many form; czechMonthWord() uses
// the same bands.
std::string czechDayWord(unsigned n) {
    if (n <= 1)
        return "den";
    if (n <= 4)
        return "dny";
    return "dnů";
}

std::string czechMonthWord(unsigned n) {
    if (n <= 1)
        return "měsíc";
    if (n <= 4)
        return "měsíce";
    return "měsíců";
}

std::string czechMonthNameLocative(int month) {
    static const char* const names[] = {"lednu",    "únoru", "březnu", "dubnu", "květnu",    "červnu",
                                        "červenci", "srpnu", "září",   "říjnu", "listopadu", "prosinci"};
    if (month < 1 || month > 12)
        return "";
    return names[month - 1];
}

// Each listed language has its own rule, chosen by currentLanguageCode(); any other code, or none,
// falls through to the English suffixes.
std::string ordinalString(int n) {
    std::string code = currentLanguageCode().value_or("");
    const std::string number = std::to_string(n);
    if (code == "DE")
        return n <= 0 ? number : number + ".";
    if (code == "JA")
        return number + "目";
    if (code == "IT")
        return number + "°";
    if (code == "FR" || code == "RU" || code == "CS")
        return number;
    if (code == "NL")
        return number + "e";
    if (code == "ES") {
        if (n <= 0)
            return number;
        // A last digit of 1 or 3 takes "er", anything else "º": 21 gives "21er" and 2 gives "2º".
        // Zero and negatives are left bare.
        return (n % 10 == 1 || n % 10 == 3) ? number + "er" : number + "º";
    }
    if (n <= 0)
        return number;
    // The teens, judged by the last two digits, take "th" before the last-digit rule is applied:
    // 12 gives "12th" and 112 gives "112th", while 22 gives "22nd".
    if (n % 100 >= 10 && n % 100 <= 20)
        return number + "th";
    switch (n % 10) {
    case 1:
        return number + "st";
    case 2:
        return number + "nd";
    case 3:
        return number + "rd";
    default:
        return number + "th";
    }
}

std::string newUUIDString() {
    return fnd::randomUUIDString();
}

// Advice is chosen by error domain, then by code. An unlisted domain or code gives an empty
// string, which logCoreDataError() passes to fnd::logFailure() unchanged.
std::string failureAdvice(const fnd::Error& error) {
    if (error.domain == data::kStoreErrorDomain) {
        switch (error.code) {
        case data::StoreCorrupt:
            return "Restore the newest backup (Settings > General > Backup & Restore).";
        // The file is whole: the disk under it is to be set right.
        case data::StoreDiskFull:
            return "Free some room on the disk.";
        case data::StoreAccessDenied:
            return "Check that you may write the file and its folder.";
        case data::StoreReadDenied:
            return "Check that you may read the file and enter its folder.";
        case data::StoreIOError:
            return "Check the disk.";
        case data::StoreOpenError:
        case data::StoreReadOnly:
        case data::StoreSqlError:
            return "Check that the disk has room and that the application's folder can be written; if it "
                   "keeps failing, restore a backup (Settings > General > Backup & Restore).";
        case data::StoreMergeConflict:
            return "Make the change again.";
        case data::StoreValidation:
            return "Correct the value and save it again.";
        case data::StoreIncompatibleSchema:
            return "Open only this application's own stores and backups.";
        default:
            return {};
        }
    }
    if (error.domain == calstore::kErrorDomain) {
        switch (error.code) {
        case calstore::kErrorNoCalendar:
        case calstore::kErrorCalendarReadOnly:
            return "Choose a calendar that can be written in Settings > Calendar Sync, or turn the copy to "
                   "the calendar off there.";
        case calstore::kErrorEventStoreNotAuthorized:
            return "Allow the access to the calendars in Settings > Calendar Sync.";
        default:
            return {};
        }
    }
    // File errors carry an errno. No space or quota left asks for room; a denied permission or a
    // read-only file system asks for the right to write.
    if (error.domain == fnd::kFileErrorDomain) {
        switch (error.code) {
        case ENOSPC:
        case EDQUOT:
            return "Free some room on the disk.";
        case EACCES:
        case EPERM:
        case EROFS:
            return "Check that you may write the file and its folder.";
        default:
            return {};
        }
    }
    return {};
}

void logCoreDataError(std::string_view className, const fnd::Error* error, std::string_view selector) {
    if (!error)
        return;
    // The place is logged as the class name and the selector joined by a single space.
    fnd::logFailure(*error, failureAdvice(*error), std::string(className) + " " + std::string(selector));
}

std::string firstLetterUppercase(std::string_view s) {
    return fnd::firstLetterUppercase(s);
}

std::string canonicalVersion(std::string_view s) {
    return fnd::decomposedLowercase(s);
}

std::string localizedAddressBookLabel(std::string_view label) {
    // Standard labels are written "_$!<Word>!"; their text is the word, in
    // the user's language when the table has it.
    constexpr std::string_view prefix = "_$!<", suffix = ">!";
    // The label must be longer than both markers together, so "_$!<>!" is returned as it stands.
    // "_$!<Home>!" looks up "ABLabel_Home" and falls back to "Home".
    if (label.size() > prefix.size() + suffix.size() && label.substr(0, prefix.size()) == prefix &&
        label.substr(label.size() - suffix.size()) == suffix) {
        std::string word(label.substr(prefix.size(), label.size() - prefix.size() - suffix.size()));
        return fnd::localizedString("ABLabel_" + word, word);
    }
    return std::string(label);
}

std::string addressBookLabel(std::string_view label) {
    return firstLetterUppercase(localizedAddressBookLabel(label));
}

// Only the first 16 characters take part, and the sign is flipped so that the greater prefix sorts
// first: an `a` with the greater prefix gives -1.
int morvainesRestoreCompare(std::string_view a, std::string_view b) {
    int c = a.substr(0, 16).compare(b.substr(0, 16));
    return c < 0 ? 1 : (c > 0 ? -1 : 0);
}

void writeImagePNGToCaches(const gfx::Image& picture, std::string_view name) {
    // The name becomes a file name inside Caches, so an empty name, ".", "..", any separator or a
    // NUL is refused before anything is written.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        fnd::log(fnd::LogLevel::Warning, "writeImagePNGToCaches: refusing the name \"" + std::string(name) + "\"");
        return;
    }
    const fnd::Data png = picture.pngData();
    if (png.empty()) {
        fnd::log(fnd::LogLevel::Warning, "writeImagePNGToCaches: the picture has no PNG form");
        return;
    }
    const auto path = fnd::AppHome::caches() / (std::string(name) + ".png");
    // A new home has no Caches folder yet.
    fnd::Status written = fnd::FileManager::createDirectory(path.parent_path());
    // The write runs only once the folder exists; whichever step fails first is the one logged,
    // and the caller is told nothing.
    if (written)
        written = fnd::FileManager::atomicWrite(path, png);
    if (!written)
        fnd::log(fnd::LogLevel::Warning, "writeImagePNGToCaches: " + written.error().localizedDescription());
}

bool systemHasExtendedLayout() {
    // The device is asked once per process, through a function-local static that the language
    // initialises thread-safely; every later call returns that answer.
    static const bool extended = dev::Device::current().viewControllersLayOutUnderBars();
    return extended;
}

} // namespace morvaines
