#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace data {
class ManagedObjectContext;
class PersistentStoreCoordinator;
} // namespace data

namespace morvaines {
class Event;
}

namespace morvaines::bench {

// The fixed world every model benchmark runs in: now 2026-03-15 12:00 UTC,
// zone Europe/Prague, locale en_US, language en.
void setBenchEnvironment();

// A private-queue context over `coordinator` in which the store's values
// win merges, as the background updates make theirs.
std::shared_ptr<data::ManagedObjectContext>
newBenchContext(const std::shared_ptr<data::PersistentStoreCoordinator>& coordinator);

// An empty folder <temp>/<prefix>_<pid>, removed with everything in it
// when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// `count` address-book contacts "First<i> Last<i>", each with a birthday and
// an anniversary whose dates are nextDate(1960 + i % 50), in that order.
void addContactsWithTwoDates(data::ManagedObjectContext& context, int count,
                             const std::function<int(int year)>& nextDate);

// The 10,000 list rows of the store benchmarks, unsaved: kBenchContacts
// address-book contacts with a birthday and an anniversary each, then
// kBenchOwnEvents own entries of 2020, their days spread over the year.
inline constexpr int kBenchContacts = 4000;
inline constexpr int kBenchOwnEvents = 2000;
inline constexpr int kBenchRows = 2 * kBenchContacts + kBenchOwnEvents;
void addBenchEvents(data::ManagedObjectContext& context);

// An own entry "Own <i>" on `date` (yyyymmdd).
std::shared_ptr<Event> addOwnEvent(data::ManagedObjectContext& context, int i, int date);

// Every list row new again (no sort date, section or alert state), saved.
void clearRowStates(data::ManagedObjectContext& context);

namespace detail {
// The fixture in use and the kind it is of (an address unique to the kind).
std::shared_ptr<void>& currentFixture();
const void*& currentFixtureKind();
// Ends the fixture in use at exit, before the statics it was built on
// (such as the process's book) go: called after each fixture is built.
void endFixtureAtExit();
} // namespace detail

// A benchmark's fixture, built on first use and kept while benchmarks ask
// for the same kind; asking for another kind ends the one in use first.
// One at a time: the screen benchmarks' fixtures all open the process's
// book, and a second one would add its events to the first one's.
template <class Fixture> Fixture& sharedFixture() {
    static const char kind = 0;
    std::shared_ptr<void>& current = detail::currentFixture();
    if (detail::currentFixtureKind() != &kind || !current) {
        current.reset();
        detail::currentFixtureKind() = nullptr;
        current = std::make_shared<Fixture>();
        detail::currentFixtureKind() = &kind;
        detail::endFixtureAtExit();
    }
    return *static_cast<Fixture*>(current.get());
}

} // namespace morvaines::bench
