#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fnd {

namespace {

constexpr auto kWriteDelay = std::chrono::milliseconds(200);

UserDefaults* standardInstance = nullptr;

bool holdsNull(const Value& v) {
    if (v.isNull())
        return true;
    if (v.isArray())
        return std::any_of(v.asArray().begin(), v.asArray().end(), holdsNull);
    if (v.isDictionary())
        return std::any_of(v.asDictionary().begin(), v.asDictionary().end(),
                           [](const auto& entry) { return holdsNull(entry.second); });
    return false;
}

// Whether the settings file would hold `a` and `b` the same way: equal
// values of the same kinds throughout, dictionaries' keys in the same order
// (an integer and the real of its value are equal, but are written apart).
bool identical(const Value& a, const Value& b) {
    if (a.type() != b.type())
        return false;
    if (a.isArray())
        return std::equal(a.asArray().begin(), a.asArray().end(), b.asArray().begin(), b.asArray().end(),
                          identical);
    if (a.isDictionary())
        return std::equal(a.asDictionary().begin(), a.asDictionary().end(), b.asDictionary().begin(),
                          b.asDictionary().end(), [](const auto& x, const auto& y) {
                              return x.first == y.first && identical(x.second, y.second);
                          });
    return a == b;
}

// The table of the system's own words, keyed by their English.
constexpr const char* kSystemTextTable = "System";

// Why a settings file could not be read, in the user's words (`read`: what
// reading it gave): the reader's own words are for the log.
std::string unreadableText(const Result<Value>& read) {
    if (read)
        return localizedString("it holds no settings", "it holds no settings", kSystemTextTable);
    if (read.error().domain == kPropertyListErrorDomain) {
        if (read.error().code == kPropertyListReadCorrupt)
            return localizedString("it is damaged", "it is damaged", kSystemTextTable);
        if (read.error().code == kPropertyListReadLimit)
            return localizedString("it is too large", "it is too large", kSystemTextTable);
    }
    return errorText(read.error());
}

std::filesystem::path standardFile() {
    if (!AppHome::isSet())
        return {};
    std::string id = Bundle::main().bundleIdentifier();
    if (id.empty())
        id = "morvaines";
    return AppHome::preferences() / (id + ".plist");
}

} // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* instance = [] {
        // Kept for the life of the process (callers hold references);
        // pending changes are written out at exit.
        auto* d = new UserDefaults(standardFile());
        standardInstance = d;
        d->homeGeneration_ = AppHome::generation();
        std::atexit([] {
            UserDefaults& s = *standardInstance;
            s.stopWriter();
            s.flushLastTime("at exit");
        });
        return d;
    }();
    const std::uint64_t generation = AppHome::generation();
    bool rebindNeeded;
    {
        std::lock_guard lock(instance->mutex_);
        rebindNeeded = instance->homeGeneration_ != generation;
        instance->homeGeneration_ = generation;
    }
    if (rebindNeeded)
        instance->rebind(standardFile());
    return *instance;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

UserDefaults::~UserDefaults() {
    stopWriter();
    flushLastTime("as they were let go");
}

void UserDefaults::load() {
    std::filesystem::path file;
    {
        std::lock_guard lock(mutex_);
        file = file_;
    }
    Dictionary loaded;
    std::optional<LoadFailure> failure;
    if (!file.empty() && FileManager::exists(file)) {
        Result<Value> v = PropertyList::readFile(file);
        const std::string why = v ? std::string("it holds no dictionary") : v.error().localizedDescription();
        std::error_code ec;
        if (v && v->isDictionary())
            loaded = v->asDictionary();
        else if (std::filesystem::is_regular_file(file, ec))
            failure = setDamagedFileAside(file, why, unreadableText(v));
        else
            log(LogLevel::Error,
                "User defaults at " + file.string() + " could not be read and start empty: " + why);
    }
    std::lock_guard lock(mutex_);
    values_ = std::move(loaded);
    savedCount_ = changeCount_;
    loadFailure_ = std::move(failure);
}

UserDefaults::LoadFailure UserDefaults::setDamagedFileAside(const std::filesystem::path& file,
                                                            const std::string& reason,
                                                            std::string shownReason) {
    LoadFailure failure{file, {}, std::move(shownReason)};
    // Named with the local date and time of now, as the damaged stores are.
    const Date now = fnd::now();
    const double local = now.unixTime() + TimeZone::current().secondsFromGMT(now);
    const long days = static_cast<long>(std::floor(local / 86400));
    const auto [year, month, day] = civilFromDays(days);
    // The second of the day, 0 to 86399 (bounded for the formatting too).
    const int seconds = std::clamp(static_cast<int>(local - static_cast<double>(days) * 86400), 0, 86399);
    // Room for any int year, month and day: the date is the clock's.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, ".damaged-%04d-%02d-%02d_%02d-%02d-%02d", year, month, day,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    std::filesystem::path aside = file;
    aside += stamp;
    for (int n = 2; FileManager::exists(aside); ++n) {
        aside = file;
        aside += std::string(stamp) + "-" + std::to_string(n);
    }
    if (const Status moved = FileManager::move(file, aside); !moved) {
        log(LogLevel::Error, "User defaults at " + file.string() + " could not be read (" + reason +
                                 ") nor set aside (" + moved.error().localizedDescription() +
                                 "); they start empty and the file is not written");
        return failure;
    }
    failure.keptAs = aside;
    log(LogLevel::Error, "User defaults at " + file.string() + " could not be read (" + reason +
                             "); the file was kept as " + aside.string() + " and they start empty");
    return failure;
}

std::optional<UserDefaults::LoadFailure> UserDefaults::loadFailure() const {
    std::lock_guard lock(mutex_);
    return loadFailure_;
}

void UserDefaults::rebind(std::filesystem::path file) {
    stopWriter();
    flushLastTime("before another home's replaced them");
    {
        std::lock_guard lock(mutex_);
        file_ = std::move(file);
        stopping_ = false;
    }
    load();
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults)
        registered_.set(key, value);
}

Value UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const Value* v = values_.find(key))
        return *v;
    if (const Value* v = registered_.find(key))
        return *v;
    return Value();
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const Value v = object(key);
    if (v.isString()) {
        const std::string s = asciiLowercase(v.asString());
        if (s == "yes" || s == "true")
            return true;
        return v.asInteger() != 0;
    }
    return v.isNumber() && v.asReal() != 0;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const Value v = object(key);
    return v.isNumber() || v.isString() ? v.asInteger() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    const Value v = object(key);
    return v.isNumber() || v.isString() ? v.asReal() : 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const Value v = object(key);
    if (v.isString())
        return v.asString();
    if (v.isNumber())
        return v.description();
    return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    const Value v = object(key);
    if (!v.isArray())
        return std::nullopt;
    return v.asArray();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    const Value v = object(key);
    if (!v.isDictionary())
        return std::nullopt;
    return v.asDictionary();
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    const Value v = object(key);
    if (!v.isData())
        return std::nullopt;
    return v.asData();
}

bool UserDefaults::set(const std::string& key, Value value) {
    if (value.isNull()) {
        removeObject(key);
        return true;
    }
    if (holdsNull(value)) {
        log(LogLevel::Error, "User defaults refused the value for \"" + key + "\": it holds a null.");
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // A setting given the value it has already is not written again.
        if (const Value* current = values_.find(key); current && identical(*current, value))
            return true;
        values_.set(key, std::move(value));
    }
    markDirty();
    return true;
}

void UserDefaults::removeObject(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        if (!values_.remove(key))
            return;
    }
    markDirty();
}

void UserDefaults::markDirty() {
    std::lock_guard lock(mutex_);
    ++changeCount_;
    if (file_.empty())
        return;
    if (!writer_.joinable() && !stopping_)
        writer_ = PlatformThread::start([this] { writerLoop(); });
    wake_.notify_all();
}

void UserDefaults::writerLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait(lock, [&] { return stopping_ || changeCount_ != savedCount_; });
        if (stopping_)
            break;
        // Let a burst of changes settle, then write them together.
        std::uint64_t seen;
        do {
            seen = changeCount_;
            wake_.wait_for(lock, kWriteDelay, [&] { return stopping_ || changeCount_ != seen; });
        } while (!stopping_ && changeCount_ != seen);
        if (stopping_)
            break;
        lock.unlock();
        if (Status saved = flush(); !saved) {
            log(LogLevel::Error, "User defaults could not be saved: " + saved.error().localizedDescription());
            lock.lock();
            // Retry after the next change rather than spinning on a failing disk.
            const std::uint64_t failedAt = changeCount_;
            wake_.wait(lock, [&] { return stopping_ || changeCount_ != failedAt; });
            continue;
        }
        lock.lock();
    }
}

void UserDefaults::stopWriter() {
    std::thread writer;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        writer = std::move(writer_);
    }
    wake_.notify_all();
    if (writer.joinable())
        writer.join();
}

Status UserDefaults::flush() {
    std::lock_guard writeLock(writeMutex_);
    Dictionary snapshot;
    std::filesystem::path file;
    std::uint64_t count;
    {
        std::lock_guard lock(mutex_);
        if (changeCount_ == savedCount_ || file_.empty())
            return {};
        // A damaged file that could not be set aside is not written over.
        if (loadFailure_ && loadFailure_->keptAs.empty()) {
            constexpr std::string_view notSetAside =
                "The damaged settings file %@ could not be set aside, so it is not written over.";
            return Error(kFileErrorDomain, EPERM,
                         formatLocalized(notSetAside, notSetAside, kSystemTextTable,
                                         {Value(FileManager::displayPath(file_))}));
        }
        snapshot = values_;
        file = file_;
        count = changeCount_;
    }
    FND_TRY(FileManager::createDirectory(file.parent_path()));
    FND_TRY(PropertyList::writeFile(file, Value(std::move(snapshot)), PropertyListFormat::Binary));
    std::lock_guard lock(mutex_);
    savedCount_ = std::max(savedCount_, count);
    return {};
}

void UserDefaults::flushLastTime(std::string_view when) {
    if (Status saved = flush(); !saved)
        log(LogLevel::Error, "User defaults could not be saved " + std::string(when) +
                                 " and are lost: " + saved.error().localizedDescription());
}

Status UserDefaults::synchronize() {
    return flush();
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    Dictionary out = registered_;
    for (const auto& [key, value] : values_)
        out.set(key, value);
    return out;
}

std::filesystem::path UserDefaults::path() const {
    std::lock_guard lock(mutex_);
    return file_;
}

} // namespace fnd
