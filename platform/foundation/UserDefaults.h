#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace fnd {

// The user's settings: a property-list dictionary kept in a file, with
// registered defaults (not persisted) as the fallback for every read.
//
// Changes are written by a background writer shortly (0.2 s) after the last
// change, by synchronize() at once, and when the instance goes away. The file
// is a binary property list replaced atomically (temporary file, rename)
// and readable by the user only. Safe from any thread.
class UserDefaults {
public:
    // The shared instance, bound to <home>/Library/Preferences/<bundle id>.plist
    // of AppHome; in memory only while no home is set. When the home changes it
    // writes out what it holds and rebinds to the new home's file; registered
    // defaults stay.
    static UserDefaults& standard();

    // Bound to an explicit file (tests, tools); an empty path keeps the values in memory.
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Adds fallbacks for keys that hold no value; they are never written out.
    void registerDefaults(const Dictionary& defaults);

    // The stored value, else the registered default, else null.
    Value object(std::string_view key) const;
    // Numbers (and bools) as themselves; strings "YES"/"true" or a leading
    // non-zero number read as true; anything else false.
    bool boolForKey(std::string_view key) const;
    // Numbers as themselves, strings by their leading number, anything else 0.
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // Strings as themselves and numbers as their text; anything else none.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;

    // Stores a value; null removes the key. A value holding null inside a
    // container has no property-list form: it is refused (logged, returns false).
    bool set(const std::string& key, Value value);
    void removeObject(std::string_view key);

    // Writes pending changes now. Fails when the file can't be written: the
    // changes stay pending for the background writer, which logs its own
    // failures, so a caller that only wants them on disk sooner may drop it
    // (ignoreResult with kWrittenLaterAnyway).
    Status synchronize();
    static constexpr char kWrittenLaterAnyway[] =
        "the changes stay pending for the background writer, which writes them later and logs its failures";

    // The stored values merged over the registered defaults.
    Dictionary dictionaryRepresentation() const;
    std::filesystem::path path() const;

    // A settings file that could not be read (damaged, truncated, emptied):
    // it was moved aside, kept as `keptAs` (its name and ".damaged-" with the
    // date and time), and the settings started empty in a new file. When it
    // could not be moved, `keptAs` is empty: it stays where it is, and
    // nothing is written over it (synchronize() fails).
    struct LoadFailure {
        std::filesystem::path file;
        std::filesystem::path keptAs;
        std::string reason; // why it could not be read, in the user's words
    };
    // The failure of the last load of the file, if it failed.
    std::optional<LoadFailure> loadFailure() const;

private:
    void load();
    // Moves the unreadable file aside and says so in the log (with
    // `reason`, the reader's words; `shownReason` is the user's).
    static LoadFailure setDamagedFileAside(const std::filesystem::path& file, const std::string& reason,
                                           std::string shownReason);
    void markDirty();
    Status flush();
    // flush() where no writer is left to retry (`when`): a failure is logged,
    // since the changes are lost.
    void flushLastTime(std::string_view when);
    void writerLoop();
    void stopWriter();
    void rebind(std::filesystem::path file);

    mutable std::mutex mutex_;
    std::mutex writeMutex_; // one write at a time, in order
    std::condition_variable wake_;
    std::filesystem::path file_;
    Dictionary values_;
    Dictionary registered_;
    std::uint64_t changeCount_ = 0;
    std::uint64_t savedCount_ = 0;
    bool stopping_ = false;
    std::thread writer_;
    std::uint64_t homeGeneration_ = 0;
    std::optional<LoadFailure> loadFailure_;
};

} // namespace fnd
