#include "crashreport/Source/KRCrashReport.h"
#include "model/ContactsMap.h"
#include "model/Settings.h"
#include "model/UpdatePipeline.h"
#include "platform/contacts/DesktopAddressBooks.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/UserAccount.h"
#include "tests/support/FakeAnalyticsService.h"
#include "tests/support/PermissionOverrides.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <poll.h>
#include <regex>
#include <set>
#include <spawn.h>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program with `args` (and `environment`, "NAME=value" pairs);
// stdout and stderr are kept apart. The program sees no configuration of
// the desktop's contact tools unless `environment` names one: the address
// books of the user running the tests are none of its business.
// The shell's command that runs the program so, its stderr going to
// `errFile`.
std::string appCommand(const std::vector<std::string>& args, const fs::path& scratch,
                       const std::vector<std::string>& environment, const std::string& program,
                       const fs::path& errFile) {
    std::string command = "env";
    for (const char* tool : {"KHARD_CONFIG=", "VDIRSYNCER_CONFIG="})
        command += " " + testsupport::shellQuoted(tool + (scratch / "no-such-configuration").string());
    for (const auto& variable : environment)
        command += " " + testsupport::shellQuoted(variable);
    command += " " + testsupport::shellQuoted(program);
    for (const auto& a : args)
        command += " " + testsupport::shellQuoted(a);
    return command + " 2>" + testsupport::shellQuoted(errFile.string());
}

RunResult runApp(const std::vector<std::string>& args, const fs::path& scratch,
                 const std::vector<std::string>& environment = {},
                 const std::string& program = MORVAINES_APP_EXECUTABLE) {
    const fs::path errFile = scratch / "stderr.txt";
    const std::string command = appCommand(args, scratch, environment, program, errFile);
    RunResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = testsupport::readFile(errFile);
    return result;
}

// Where a run's output goes that can't take it.
enum class Sink {
    FullDisk,   // /dev/full: every write fails with ENOSPC
    ClosedPipe, // a pipe whose reader went away: EPIPE, or SIGPIPE
};

// Runs the program with its stdout on `sink`, started with SIGPIPE ignored
// (as a parent that ignores it leaves it) or not; its stderr, and the status
// it exited with: -1 when a signal ended it, for the program ends through
// its own door, a reader gone too (exit 141 rather than killed by SIGPIPE).
RunResult runAppWritingTo(Sink sink, bool pipeSignalIgnored, const std::vector<std::string>& args,
                          const fs::path& scratch) {
    RunResult result;
    const fs::path errFile = scratch / "stderr.txt";
    const std::string command = std::string(pipeSignalIgnored ? "trap '' PIPE; " : "") + "exec " +
                                appCommand(args, scratch, {}, MORVAINES_APP_EXECUTABLE, errFile);
    int out = -1;
    if (sink == Sink::FullDisk) {
        out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return result;
        ::close(ends[0]);
        out = ends[1];
    }
    if (out < 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string shell = "sh", option = "-c";
    char* argv[] = {shell.data(), option.data(), const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = testsupport::readFile(errFile);
    return result;
}

// The JSON output writes one list row per line; the row of `name` (with
// `type`) as its line, or empty.
std::string rowLine(const std::string& json, const std::string& name, int type) {
    std::istringstream in(json);
    std::string line;
    const std::string key = "{\"name\": \"" + name + "\", \"type\": " + std::to_string(type) + ",";
    while (std::getline(in, line))
        if (line.find(key) != std::string::npos)
            return line;
    return {};
}

std::optional<long> field(const std::string& line, const std::string& name) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"" + name + "\": (-?[0-9]+)")))
        return std::stol(m[1]);
    return std::nullopt;
}

std::vector<std::pair<int, std::string>> sections(const std::string& json) {
    std::vector<std::pair<int, std::string>> out;
    std::regex re("\\{\"section\": (-?[0-9]+), \"title\": \"([^\"]*)\"");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), re); it != std::sregex_iterator(); ++it)
        out.emplace_back(std::stoi((*it)[1]), (*it)[2]);
    return out;
}

class AppTest : public testing::Test {
protected:
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }

    // The program on the sample (or `contacts`) with a fixed today and zone.
    RunResult run(std::vector<std::string> extra = {},
                  const std::string& contacts = MORVAINES_SAMPLE_CONTACTS,
                  const std::string& today = "2026-03-15", const std::vector<std::string>& environment = {}) {
        return runApp(options(std::move(extra), contacts, today), dir_.path(), environment);
    }
    // The program's options for that run.
    std::vector<std::string> options(std::vector<std::string> extra = {},
                                     const std::string& contacts = MORVAINES_SAMPLE_CONTACTS,
                                     const std::string& today = "2026-03-15") const {
        std::vector<std::string> args = {"--home",     (dir_.path() / "home").string(),
                                         "--contacts", contacts,
                                         "--today",    today,
                                         "--zone",     "Europe/Prague",
                                         "--format",   "json"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    testsupport::TempDir dir_;
};

TEST_F(AppTest, ShowsTheSampleAsTheListGroupsIt) {
    const RunResult r = run();
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Alerts first, then one section per month in date order.
    const auto secs = sections(r.out);
    ASSERT_GE(secs.size(), 3u) << r.out;
    EXPECT_EQ(secs[0], std::make_pair(-1, std::string("Alerts")));
    EXPECT_EQ(secs[1], std::make_pair(20260301, std::string("March 2026")));
    EXPECT_EQ(secs[2], std::make_pair(20260401, std::string("April 2026")));
    for (std::size_t i = 2; i < secs.size(); ++i)
        EXPECT_LT(secs[i - 1].first, secs[i].first);

    // A birthday with a year in five days, one today, one without a year,
    // and the 29 February birthday in a common year.
    const std::string mirela = rowLine(r.out, "Mirela Quonset", 0);
    EXPECT_EQ(field(mirela, "daysLeft"), 5) << mirela;
    EXPECT_EQ(field(mirela, "age"), 40) << mirela;
    EXPECT_NE(mirela.find("\"source\": \"Contacts\""), std::string::npos) << mirela;
    const std::string tobiah = rowLine(r.out, "Tobiah Brannick", 0);
    EXPECT_EQ(field(tobiah, "daysLeft"), 0) << tobiah;
    EXPECT_EQ(field(tobiah, "age"), 36) << tobiah;
    const std::string isolde = rowLine(r.out, "Isolde Velloran", 0);
    EXPECT_EQ(field(isolde, "daysLeft"), 18) << isolde;
    EXPECT_EQ(field(isolde, "age"), std::nullopt) << isolde;
    const std::string ondine = rowLine(r.out, "Ondine Hartwhistle", 0);
    EXPECT_EQ(field(ondine, "sortDate"), 20270228) << ondine;
    // The anniversary comes from the linked person in the other source.
    const std::string anniversary = rowLine(r.out, "Mirela Quonset", 1);
    EXPECT_EQ(field(anniversary, "daysLeft"), 12) << anniversary;
    EXPECT_EQ(field(anniversary, "age"), 16) << anniversary;

    // The badge counts the rows of the Alerts section.
    const auto badge = field(r.out, "badge");
    ASSERT_TRUE(badge);
    const std::string alerts = r.out.substr(0, r.out.find("{\"section\": 20260301"));
    long alertRows = 0;
    for (std::size_t p = alerts.find("{\"name\""); p != std::string::npos;
         p = alerts.find("{\"name\"", p + 1))
        ++alertRows;
    EXPECT_GT(*badge, 0);
    EXPECT_EQ(*badge, alertRows);

    // The schedule: after now, in order, with texts naming the people.
    std::regex fire("\\{\"fireDate\": \"([0-9: -]+)\", \"text\": \"([^\"]*)\"");
    std::vector<std::string> dates, texts;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), fire); it != std::sregex_iterator();
         ++it) {
        dates.push_back((*it)[1]);
        texts.push_back((*it)[2]);
    }
    // The sample has more alerts than the platform keeps: 63, and the
    // reminder to open the application at noon of the 63rd one's day, all
    // in time order (the reminder before that day's evening alerts).
    ASSERT_EQ(dates.size(), 64u);
    EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
    const auto reminder = std::find_if(
        texts.begin(), texts.end(), [](const std::string& t) { return t.find("no more alerts") != t.npos; });
    ASSERT_NE(reminder, texts.end());
    EXPECT_EQ(dates[reminder - texts.begin()], dates.back().substr(0, 10) + " 12:00");
    EXPECT_GT(dates.front(), std::string("2026-03-15 00:00"));
    const auto birthday = std::find(dates.begin(), dates.end(), "2026-03-20 10:00");
    ASSERT_NE(birthday, dates.end());
    EXPECT_NE(texts[birthday - dates.begin()].find("Mirela Quonset turned 40 today"), std::string::npos);
}

TEST_F(AppTest, CzechRunTitlesTheMonthsAndTextsInCzech) {
    const RunResult r = run({"--language", "cs"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto secs = sections(r.out);
    ASSERT_GE(secs.size(), 2u) << r.out;
    EXPECT_EQ(secs[1], std::make_pair(20260301, std::string("b\u0159ezen 2026")));
    EXPECT_NE(rowLine(r.out, "Mirela Quonset", 0).find("\"details\": \"40. narozeniny za 5 dn\u016f\""),
              std::string::npos)
        << rowLine(r.out, "Mirela Quonset", 0);
    // The text listing's own words too: its headings and labels.
    const RunResult text = run({"--language", "cs", "--format", "text"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (const char* czech : {"Dnes 2026-03-15 (Europe/Prague)\n\nUpozorn\u011bn\u00ed\n",
                              "\n\u010c\u00edslo na ikon\u011b: ", "\nOzn\u00e1men\u00ed (64):\n",
                              "\n\u00dalo\u017ei\u0161t\u011b:\n  domovsk\u00e1 slo\u017eka   ",
                              "\n  Kontakty za\u0159\u00edzen\u00ed 26 osob ve 2 zdroj\u00edch, \u010dteno "
                              "p\u0159\u00edmo z:\n"})
        EXPECT_NE(text.out.find(czech), std::string::npos) << czech << " in\n" << text.out;
}

// Holiday groups share holidays (Christmas is in most): choosing groups adds
// each holiday's event once, whether its group is chosen again, or another
// group with it in the same run or a later one.
TEST_F(AppTest, ChosenHolidayGroupsAddEachHolidayOnce) {
    auto holidayRows = [](const std::string& json) {
        long rows = 0;
        for (std::size_t p = json.find("\"type\": 3,"); p != std::string::npos;
             p = json.find("\"type\": 3,", p + 1))
            ++rows;
        return rows;
    };
    const RunResult both = run({"--holidays", "SK_holidays,CZ_holidays"});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    const std::optional<long> created = field(both.out, "holidayEventsCreated");
    ASSERT_TRUE(created);
    EXPECT_EQ(holidayRows(both.out), *created);
    const RunResult again = run({"--holidays", "CZ_holidays,SK_holidays"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(field(again.out, "holidayEventsCreated"), 0);
    EXPECT_EQ(holidayRows(again.out), *created);

    // One group, then the other, in another home: the second adds only the
    // holidays the first did not have, and the two together are the same.
    testsupport::TempDir other;
    auto inOtherHome = [&](const std::string& groups) {
        std::vector<std::string> args = options({"--holidays", groups});
        args[1] = (other.path() / "home").string();
        return runApp(args, other.path());
    };
    const RunResult czech = inOtherHome("CZ_holidays");
    const RunResult slovak = inOtherHome("SK_holidays");
    ASSERT_EQ(slovak.exitCode, 0) << slovak.err;
    const std::optional<long> first = field(czech.out, "holidayEventsCreated");
    const std::optional<long> second = field(slovak.out, "holidayEventsCreated");
    ASSERT_TRUE(first && second);
    EXPECT_GT(*first, 0);
    EXPECT_GT(*second, 0);
    EXPECT_LT(*second, *created); // the groups overlap
    EXPECT_EQ(*first + *second, *created);
    EXPECT_EQ(holidayRows(slovak.out), *created);
}

TEST_F(AppTest, SecondRunKeepsTheDataAndSeesAChangedCard) {
    const fs::path contacts = dir_.path() / "Contacts";
    fs::copy(MORVAINES_SAMPLE_CONTACTS, contacts, fs::copy_options::recursive);

    const RunResult first = run({"--holidays", "CZ_holidays"}, contacts.string());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_FALSE(rowLine(first.out, "Mirela Quonset", 0).empty());
    const auto holidays = field(first.out, "holidayEventsCreated");
    ASSERT_TRUE(holidays);
    EXPECT_GT(*holidays, 0);
    // The settings the start left are in their file once the program ended.
    std::optional<fnd::Value> settings;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "home" / "Library" / "Preferences"))
        if (entry.path().extension() == ".plist")
            settings = fnd::PropertyList::readFile(entry.path()).value();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->asDictionary().get(morvaines::kAutomaticContactSyncDefaultsKey), fnd::Value(true));

    // Mirela's birthday moves by five days; the holidays chosen in the first
    // run are still there without asking again.
    const fs::path cards = contacts / "Local" / "people.vcf";
    std::string text = testsupport::readFile(cards);
    const auto at = text.find("1986-03-20");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 10, "1986-03-25");
    testsupport::writeFile(cards, text);

    const RunResult second = run({}, contacts.string());
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(field(rowLine(second.out, "Mirela Quonset", 0), "daysLeft"), 10);
    EXPECT_EQ(field(second.out, "holidayEventsCreated"), 0);
    long holidayRows = 0;
    for (std::size_t p = second.out.find("\"type\": 3,"); p != std::string::npos;
         p = second.out.find("\"type\": 3,", p + 1))
        ++holidayRows;
    EXPECT_EQ(holidayRows, *holidays);
    // A holiday has no date of its own: its row gives the day it falls on.
    std::istringstream rows(second.out);
    for (std::string row; std::getline(rows, row);) {
        if (row.find("\"type\": 3,") != std::string::npos) {
            EXPECT_EQ(field(row, "date"), field(row, "sortDate")) << row;
        }
    }
    // The same people, not doubled by the second sync.
    long mirelaBirthdays = 0;
    for (std::size_t p = second.out.find("\"Mirela Quonset\", \"type\": 0"); p != std::string::npos;
         p = second.out.find("\"Mirela Quonset\", \"type\": 0", p + 1))
        ++mirelaBirthdays;
    EXPECT_EQ(mirelaBirthdays, 1);
    // The shipped sample is never written to.
    EXPECT_FALSE(fs::exists(fs::path(MORVAINES_SAMPLE_CONTACTS) / "RecordIDs.txt"));
}

// `people` cards "P<i> Many" in one file of the folder `contacts`, each
// with a birthday.
void writeManyPeople(const fs::path& contacts, int people) {
    std::string cards;
    for (int i = 0; i < people; ++i) {
        char card[256];
        std::snprintf(card, sizeof card,
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Many;P%d;;;\r\nFN:P%d Many\r\n"
                      "UID:D0000000-0000-4000-8000-%012d\r\nBDAY:1980-%02d-%02d\r\nEND:VCARD\r\n",
                      i, i, i, 1 + i % 12, 1 + i % 28);
        cards += card;
    }
    testsupport::writeFile(contacts / "many.vcf", cards);
}

// A first run over more people than the Contacts sync saves in one batch:
// every person's birthday is listed with its next day, and the next run
// finds the list up to date (the batches' saves were the update's own) and
// lists the same.
TEST_F(AppTest, AFirstRunOfManyPeopleSavedInBatchesListsEveryoneAndTheNextRunFindsItUpToDate) {
    constexpr int kPeople = 2500; // more than one batch of the sync (2,048 people)
    const fs::path contacts = dir_.path() / "Many";
    writeManyPeople(contacts, kPeople);
    const fs::path log = dir_.path() / "home" / "Library" / "Logs" / "morvaines.log";
    const auto upToDate = [&log] {
        const std::string text = testsupport::readFile(log);
        long n = 0;
        for (std::size_t p = text.find("the list is up to date"); p != std::string::npos;
             p = text.find("the list is up to date", p + 1))
            ++n;
        return n;
    };

    const RunResult first = run({}, contacts.string());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(field(first.out, "people"), kPeople);
    long birthdays = 0;
    std::istringstream rows(first.out);
    for (std::string row; std::getline(rows, row);)
        if (row.find("\"type\": 0,") != std::string::npos) {
            ++birthdays;
            // The next birthday from 15 March 2026, as the passes set it.
            const auto date = field(row, "date");
            ASSERT_TRUE(date) << row;
            const long monthDay = *date % 10000;
            EXPECT_EQ(field(row, "sortDate"), (monthDay >= 315 ? 20260000 : 20270000) + monthDay) << row;
        }
    EXPECT_EQ(birthdays, kPeople);
    const long before = upToDate();

    const RunResult second = run({}, contacts.string());
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_GT(upToDate(), before) << "the second run updates the list again";
    EXPECT_EQ(second.out, first.out);
}

// A first run killed (SIGKILL) after the Contacts sync saved its first
// batch of new contacts and before the batches were committed: the next run
// lists every person once, and the run after it finds the list up to date.
TEST_F(AppTest, AFirstRunKilledBetweenItsBatchesLeavesTheNextToListEveryoneOnce) {
    constexpr int kPeople = 4500; // three batches of the sync (2,048 people)
    const fs::path contacts = dir_.path() / "Many";
    writeManyPeople(contacts, kPeople);
    std::vector<std::string> killed = options({}, contacts.string());
    killed.insert(killed.begin(), "batch");
    ASSERT_EQ(runApp(killed, dir_.path(), {}, MORVAINES_KILL_PROBE).exitCode, 128 + SIGKILL) << "killed";

    const RunResult next = run({}, contacts.string());
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(field(next.out, "people"), kPeople);
    std::set<std::string> names;
    long birthdays = 0;
    std::istringstream rows(next.out);
    for (std::string row; std::getline(rows, row);)
        if (row.find("\"type\": 0,") != std::string::npos) {
            ++birthdays;
            const std::size_t name = row.find("\"P");
            ASSERT_NE(name, std::string::npos) << row;
            names.insert(row.substr(name, row.find('"', name + 1) - name));
        }
    EXPECT_EQ(birthdays, kPeople) << "each person's birthday listed once";
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kPeople));
    const RunResult after = run({}, contacts.string());
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, next.out);
}

// Names come from outside: a vCard "\n" escape or a right-to-left override
// in a name must neither split a row of the terminal output nor turn it
// around. An age shows only from 1 on; each row carries its event's id.
TEST_F(AppTest, RowsShowNamesEscapedAgesFromOneAndStableIds) {
    const fs::path contacts = dir_.path() / "Contacts";
    fs::copy(MORVAINES_SAMPLE_CONTACTS, contacts, fs::copy_options::recursive);
    const fs::path cards = contacts / "Local" / "people.vcf";
    testsupport::writeFile(
        cards, testsupport::readFile(cards) +
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:7d3c1a52-0b0e-4c57-9d8e-1f4f2b7b7a01\r\n"
                   "N:Two\\nLines;Anna;;;\r\nFN:Anna Two\\nLines\r\nBDAY:2026-06-01\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:7d3c1a52-0b0e-4c57-9d8e-1f4f2b7b7a02\r\n"
                   "N:\xE2\x80\xAElive;Bob;;;\r\nFN:Bob \xE2\x80\xAElive\r\nBDAY:2030-01-02\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:7d3c1a52-0b0e-4c57-9d8e-1f4f2b7b7a03\r\n"
                   "N:Kov\xC3\xA1\x63s;J\xC3\xA1nos;;;\r\nFN:Kov\xC3\xA1\x63s "
                   "J\xC3\xA1nos\r\nBDAY:1960-05-01\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:7d3c1a52-0b0e-4c57-9d8e-1f4f2b7b7a04\r\n"
                   "N:\xE6\xAF\x9B;\xE6\xB3\xBD\xE4\xB8\x9C;;;\r\nFN:\xE6\xAF\x9B\xE6\xB3\xBD\xE4\xB8\x9C\r\n"
                   "BDAY:1893-12-26\r\nEND:VCARD\r\n");

    const RunResult json = run({}, contacts.string());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::string anna = rowLine(json.out, "Anna Two\\nLines", 0);
    ASSERT_FALSE(anna.empty()) << json.out;
    EXPECT_EQ(field(anna, "age"), std::nullopt) << "born later this year: no age yet";
    const std::string bob = rowLine(json.out, "Bob \xE2\x80\xAElive", 0);
    ASSERT_FALSE(bob.empty()) << json.out;
    EXPECT_EQ(field(bob, "age"), std::nullopt) << "born in the future: no age";
    EXPECT_EQ(field(rowLine(json.out, "Mirela Quonset", 0), "age"), 40);
    // Names shown as the cards write them, family name first.
    EXPECT_FALSE(rowLine(json.out, "Kov\xC3\xA1\x63s J\xC3\xA1nos", 0).empty()) << json.out;
    EXPECT_FALSE(rowLine(json.out, "\xE6\xAF\x9B\xE6\xB3\xBD\xE4\xB8\x9C", 0).empty()) << json.out;

    std::smatch id;
    ASSERT_TRUE(std::regex_search(anna, id, std::regex("\"id\": \"([^\"]+)\""))) << anna;
    const RunResult again = run({}, contacts.string());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(rowLine(again.out, "Anna Two\\nLines", 0).find("\"id\": \"" + id[1].str() + "\""),
              std::string::npos)
        << "the same event keeps its id from run to run";

    const RunResult text = run({"--format", "text"}, contacts.string());
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Anna Two\\nLines - "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Bob \\u{202E}live - "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("\xE2\x80\xAE"), std::string::npos);
    std::istringstream lines(text.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(line.rfind("Lines", 0), 0u) << "a name split the row: " << line;
}

// Whatever the program quotes from outside in a line of its own (an
// option's value, TZ, a path of the command line, a file's name in the
// home) is shown escaped as the rows' names are: a newline can't split the
// line, nor an escape sequence reach the terminal, nor a mark turn the line
// around.
TEST_F(AppTest, EveryLineShowsWhatItQuotesFromOutsideEscaped) {
    const std::string odd = "\n\x1b[31m\xE2\x80\xAE", shown = "\\n\\u{1B}[31m\\u{202E}";
    const std::string home = (dir_.path() / "home").string(), sample = MORVAINES_SAMPLE_CONTACTS;
    const fs::path strange = dir_.path() / "strange";
    fs::create_directories(strange);
    testsupport::writeFile(strange / ("file" + odd), "not the application's\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        int exitCode;
        std::string line; // what stderr says, or (from "Stores:" on) stdout
    };
    const std::vector<std::string> listing = {"--home", home, "--contacts", sample, "--format", "text"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), listing.begin(), listing.end());
        return args;
    };
    const Case cases[] = {
        {with({"--zone", "Mars" + odd}), {}, 2, "morvaines: --zone is 'Mars" + shown + "', which names"},
        {with({}), {"TZ=Mars" + odd}, 0, "morvaines: TZ is 'Mars" + shown + "', which names"},
        {with({"--language", "de" + odd}), {}, 2, "not 'de" + shown + "'"},
        {with({"--format", "xml" + odd}), {}, 2, "not 'xml" + shown + "'"},
        {with({"--bo" + odd}), {}, 2, "unknown option '--bo" + shown + "'"},
        {with({"stray" + odd}), {}, 2, "unexpected argument 'stray" + shown + "'"},
        {with({"--today", "2026" + odd}), {}, 2, "not '2026" + shown + "'"},
        {with({"--holidays", "XX" + odd}), {}, 2, "unknown holiday group 'XX" + shown + "'"},
        {with({"--contacts", (dir_.path() / ("none" + odd)).string()}), {}, 2, "none" + shown + ": "},
        {{"app", "--device", "phone" + odd}, {}, 2, "not 'phone" + shown + "'"},
        {{"--home", strange.string(), "--contacts", sample}, {}, 1, "such as 'file" + shown + "'"},
        {{"--home", home + odd, "--contacts", sample, "--today", "2026-03-15", "--zone", "Europe/Prague"},
         {},
         0,
         "  home            " + home + shown + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const RunResult r = runApp(c.args, dir_.path(), c.environment);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::string& written = c.line.rfind("  ", 0) == 0 ? r.out : r.err;
        EXPECT_NE(written.find(c.line), std::string::npos) << written;
        for (const std::string* stream : {&r.out, &r.err}) {
            EXPECT_EQ(stream->find("\xE2\x80\xAE"), std::string::npos) << *stream;
            EXPECT_TRUE(std::none_of(stream->begin(), stream->end(), [](char b) {
                return static_cast<unsigned char>(b) < 0x20 && b != '\n';
            })) << *stream;
        }
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

namespace {

// Every file below `folder` with its bytes and mode.
std::map<std::string, std::string> snapshotOf(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto mode = static_cast<unsigned>(fs::status(entry.path()).permissions());
        out[fs::relative(entry.path(), folder).string()] =
            std::to_string(mode) + ":" + (entry.is_regular_file() ? testsupport::readFile(entry.path()) : "");
    }
    return out;
}

// What a run said on stderr besides the progress lines of a run that took a while.
std::string withoutProgress(const std::string& err) {
    static const std::regex progressLine(R"(morvaines: [^:]+(: \d+( of \d+)?|\.\.\.))");
    std::istringstream lines(err);
    std::string said;
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, progressLine))
            said += line + "\n";
    return said;
}

// The options of a run without its --contacts: it reads the address books chosen before.
std::vector<std::string> withoutContacts(std::vector<std::string> args) {
    const auto contacts = std::find(args.begin(), args.end(), "--contacts");
    if (contacts != args.end())
        args.erase(contacts, contacts + 2);
    return args;
}

long rowsNamed(const std::string& json, const std::string& name) {
    long n = 0;
    for (std::size_t p = json.find("\"" + name + "\""); p != std::string::npos;
         p = json.find("\"" + name + "\"", p + 1))
        ++n;
    return n;
}

} // namespace

// An address book in the layout Linux contact tools share (one card per
// file, a displayname file), and a second one as a single .vcf file, read in
// place and never written; edits another tool makes between runs (a card
// added, one edited, one removed, a file renamed) are followed exactly.
TEST_F(AppTest, AddressBooksAreReadInPlaceAndFollowedAcrossRuns) {
    const fs::path friends = dir_.path() / "friends";
    fs::create_directories(friends);
    testsupport::writeFile(friends / "displayname", "Friends\n");
    testsupport::writeFile(friends / "anna.vcf", apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    testsupport::writeFile(friends / "bob.vcf", apptest::vcard("U-BOB", "Bob", "Brown", "1970-04-02"));
    testsupport::writeFile(friends / "cyril.VCF", apptest::vcard("U-CYRIL", "Cyril", "Cole", "1960-05-05"));
    const fs::path family = dir_.path() / "family.vcf";
    testsupport::writeFile(family, apptest::vcard("U-EVE", "Eve", "Evans", "1990-06-06"));
    const std::vector<std::string> books = {"--contacts", friends.string(), "--contacts", family.string()};

    auto before = snapshotOf(dir_.path() / "friends");
    const std::string familyBefore = testsupport::readFile(family);
    const RunResult first = run(books, friends.string());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    for (const char* name : {"Anna Adams", "Bob Brown", "Cyril Cole", "Eve Evans"})
        EXPECT_EQ(rowsNamed(first.out, name), 1) << name;
    EXPECT_EQ(field(rowLine(first.out, "Anna Adams", 0), "daysLeft"), 5);
    EXPECT_EQ(snapshotOf(friends), before) << "the address book is only read";
    EXPECT_EQ(testsupport::readFile(family), familyBefore);

    // Another tool: Dana comes, Bob's card is edited, Cyril's removed, Anna's
    // file renamed.
    testsupport::writeFile(friends / "dana.vcf", apptest::vcard("U-DANA", "Dana", "Dean", "2000-03-25"));
    testsupport::writeFile(friends / "bob.vcf", apptest::vcard("U-BOB", "Robert", "Brown", "1970-04-03"));
    fs::remove(friends / "cyril.VCF");
    fs::rename(friends / "anna.vcf", friends / "anna-adams.vcf");
    before = snapshotOf(friends);
    const RunResult second = run(books, friends.string());
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(rowsNamed(second.out, "Anna Adams"), 1);
    EXPECT_EQ(rowsNamed(second.out, "Bob Brown"), 0);
    EXPECT_EQ(rowsNamed(second.out, "Robert Brown"), 1);
    EXPECT_EQ(field(rowLine(second.out, "Robert Brown", 0), "sortDate"), 20260403);
    EXPECT_EQ(rowsNamed(second.out, "Cyril Cole"), 0);
    EXPECT_EQ(rowsNamed(second.out, "Dana Dean"), 1);
    EXPECT_EQ(rowsNamed(second.out, "Eve Evans"), 1);
    EXPECT_EQ(snapshotOf(friends), before);
}

// The sources unticked on the window's Contacts page stay unticked for a
// listing that names no address book; one that names address books reads
// every one of them.
TEST_F(AppTest, AListingKeepsTheTickedSourcesUnlessItNamesAddressBooks) {
    const fs::path friends = dir_.path() / "friends";
    fs::create_directories(friends);
    testsupport::writeFile(friends / "anna.vcf", apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    const std::vector<std::string> naming = options({}, friends.string());
    const RunResult first = runApp(naming, dir_.path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(rowsNamed(first.out, "Anna Adams"), 1);

    // What the sources page stores when the user unticks every source.
    const fs::path preferences =
        dir_.path() / "home/Library/Preferences/com.tarnwickcode.morvainesplus.plist";
    fnd::PropertyListFormat format{};
    fnd::Dictionary settings = fnd::PropertyList::readFile(preferences, &format).value().asDictionary();
    ASSERT_TRUE(settings.get(morvaines::kSettingAddressBookGroups).isArray());
    settings.set(morvaines::kSettingAddressBookGroups, fnd::Value(fnd::Array{}));
    ASSERT_TRUE(fnd::PropertyList::writeFile(preferences, fnd::Value(settings), format));

    const std::vector<std::string> namingNone = withoutContacts(naming);
    const RunResult kept = runApp(namingNone, dir_.path());
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(rowsNamed(kept.out, "Anna Adams"), 0);
    const RunResult named = runApp(naming, dir_.path());
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(rowsNamed(named.out, "Anna Adams"), 1);
}

namespace {

// The first column of the query's first row in the store (empty: none); a
// statement runs when it returns no row.
std::string storeQuery(const fs::path& store, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open(store.c_str(), &db) == SQLITE_OK) {
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int, char** values, char**) {
                if (static_cast<std::string*>(out)->empty() && values[0])
                    *static_cast<std::string*>(out) = values[0];
                return 0;
            },
            &value, nullptr);
    }
    sqlite3_close(db);
    return value;
}

// The keys of the store's contacts and of their events, in order: the same
// while nobody is made anew.
std::string contactsAndEvents(const fs::path& store) {
    return storeQuery(store,
                      "SELECT group_concat(ZCONTACTID) FROM (SELECT ZCONTACTID FROM ZCONTACT ORDER BY 1)") +
           " / " + storeQuery(store, "SELECT group_concat(Z_PK) FROM (SELECT Z_PK FROM ZEVENT ORDER BY 1)");
}

// An address book named "Family" in `folder`: ten people, Person0 Test to
// Person9 Test, born in April 1980.
void writeFamilyOfTen(const fs::path& folder) {
    fs::create_directories(folder);
    testsupport::writeFile(folder / "displayname", "Family\n");
    for (int i = 0; i < 10; ++i)
        testsupport::writeFile(folder / ("p" + std::to_string(i) + ".vcf"),
                               apptest::vcard("U-" + std::to_string(i), "Person" + std::to_string(i), "Test",
                                              "1980-04-" + std::to_string(10 + i)));
}

// How many of those ten people a listing lists.
long familyOfTenListed(const std::string& json) {
    long n = 0;
    for (int i = 0; i < 10; ++i)
        n += rowsNamed(json, "Person" + std::to_string(i) + " Test");
    return n;
}

// The listing of the home in `home` on the fixed day, as JSON, with `extra`.
std::vector<std::string> listingOf(const fs::path& home, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        MORVAINES_APP_EXECUTABLE, "--home",   home.string(), "--today", "2026-03-15", "--zone",
        "Europe/Prague",          "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

} // namespace

// A chosen address book is known by its folder: a name it is given, changed
// or taken away (a "displayname" file, as CardDAV sync tools write one) keeps
// its dates; its folder renamed away is said, its people's dates leave the
// list and come back with what the user gave them when it is back.
TEST_F(AppTest, AChosenAddressBookIsKnownByItsFolderNotByItsName) {
    const fs::path books = dir_.path() / "ab", friends = books / "friends";
    fs::create_directories(friends);
    for (int i = 0; i < 15; ++i)
        testsupport::writeFile(friends / ("p" + std::to_string(i) + ".vcf"),
                               apptest::vcard("U-" + std::to_string(i), "Person" + std::to_string(i), "Test",
                                              "1980-04-" + std::to_string(10 + i)));
    const std::vector<std::string> naming = options({}, books.string());
    const std::vector<std::string> remembered = withoutContacts(naming);
    auto people = [](const RunResult& r) {
        long n = 0;
        for (int i = 0; i < 15; ++i)
            n += rowsNamed(r.out, "Person" + std::to_string(i) + " Test");
        return n;
    };
    const RunResult first = runApp(naming, dir_.path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(people(first), 15) << first.out;
    const fs::path store = dir_.path() / "home/Documents/CoreDataStores/MorvainesPlus.storedata";
    storeQuery(store, "UPDATE ZCONTACT SET ZNOTES = 'likes tea' WHERE ZFIRSTNAME = 'Person3'");

    struct Step {
        const char* what;
        std::optional<std::string> displayName; // none: no file
    };
    for (const Step& step :
         {Step{"named", "Friends"}, Step{"renamed", "Old Friends"}, Step{"name taken away", {}}}) {
        if (step.displayName)
            testsupport::writeFile(friends / "displayname", *step.displayName + "\n");
        else
            fs::remove(friends / "displayname");
        const RunResult r = runApp(remembered, dir_.path());
        ASSERT_EQ(r.exitCode, 0) << step.what << ": " << r.err;
        EXPECT_EQ(people(r), 15) << step.what;
        EXPECT_EQ(withoutProgress(r.err), "") << step.what;
    }

    // The folder renamed: the address book chosen is gone, and said to be.
    fs::rename(friends, books / "pals");
    const RunResult moved = runApp(remembered, dir_.path());
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_EQ(people(moved), 0);
    EXPECT_EQ(withoutProgress(moved.err),
              "morvaines: The address book “friends” chosen for the sync (" + friends.string() +
                  ") is no longer among the address books found in " + books.string() +
                  ". Its people's dates are left out of the list until it is back, and come back with it. "
                  "To read other address books, name them with --contacts.\n");
    // Back where it was: every date, and the note given to one of them.
    fs::rename(books / "pals", friends);
    const RunResult back = runApp(remembered, dir_.path());
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(people(back), 15);
    EXPECT_EQ(withoutProgress(back.err), "");
    EXPECT_EQ(storeQuery(store, "SELECT ZNOTES FROM ZCONTACT WHERE ZFIRSTNAME = 'Person3'"), "likes tea");
    EXPECT_EQ(storeQuery(store, "SELECT COUNT(*) FROM ZCONTACT"), "15");
}

// A chosen address book that khard's configuration names in another folder
// now (a copy of it, the old folder still on disk) is followed there when
// it is the one address book found with its name and its cards (but for
// one card in ten, either way: cards it lost, cards it gained): said in one
// line, in the language of the run, and its people keep their contacts,
// dates and what the user gave them. Any other book found in its stead (other cards, another name, two
// of them) is not taken for it: the words say the book is no longer among
// those found, where they were looked for and how to choose one.
TEST_F(AppTest, AChosenAddressBookFoundInAnotherFolderIsFollowedWhenItsNameAndCardsAreItsOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> copies; // the new folders, each holding a copy
        std::string name;                // the copies' name
        int lost;                        // of the ten cards, left out of the copies
        int gained;                      // new cards in the copies
        bool followed;
        std::string language;
    };
    const Case cases[] = {
        {"a copy", {"B"}, "Family", 0, 0, true, "en"},
        {"a copy, in Czech", {"B"}, "Family", 0, 0, true, "cs"},
        {"a copy with one card of ten changed", {"B"}, "Family", 1, 1, true, "en"},
        {"a copy that lost two cards of ten", {"B"}, "Family", 2, 0, false, "en"},
        {"a copy that gained two cards to its ten", {"B"}, "Family", 0, 2, false, "en"},
        {"a copy named otherwise", {"B"}, "Relatives", 0, 0, false, "en"},
        {"two copies", {"B", "C"}, "Family", 0, 0, false, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = dir_.path() / c.what, user = root / "user", books = root / "books";
        const fs::path chosen = books / "A";
        writeFamilyOfTen(chosen);
        auto nameInKhard = [&](const std::vector<fs::path>& folders) {
            std::string configuration = "[addressbooks]\n";
            for (const fs::path& folder : folders)
                configuration += "[[" + folder.filename().string() + "]]\npath = " + folder.string() + "\n";
            testsupport::writeFile(user / ".config/khard/khard.conf", configuration);
        };
        nameInKhard({chosen});
        auto run = [&] {
            return testsupport::runProcess(listingOf(root / "home", {"--language", c.language}),
                                           apptest::userEnvironment(user));
        };
        const auto first = run();
        ASSERT_EQ(first.exitCode, 0) << first.err;
        ASSERT_EQ(familyOfTenListed(first.out), 10) << first.out;
        const fs::path store = root / "home/Documents/CoreDataStores/MorvainesPlus.storedata";
        storeQuery(store, "UPDATE ZCONTACT SET ZNOTES = 'likes tea' WHERE ZFIRSTNAME = 'Person3'");
        const std::string keysBefore = contactsAndEvents(store);

        std::vector<fs::path> copies;
        for (const std::string& folder : c.copies) {
            copies.push_back(books / folder);
            fs::copy(chosen, copies.back(), fs::copy_options::recursive);
            testsupport::writeFile(copies.back() / "displayname", c.name + "\n");
            for (int i = 0; i < c.lost; ++i)
                fs::remove(copies.back() / ("p" + std::to_string(i) + ".vcf"));
            for (int i = 0; i < c.gained; ++i)
                testsupport::writeFile(copies.back() / ("n" + std::to_string(i) + ".vcf"),
                                       apptest::vcard("N-" + std::to_string(i),
                                                      "Newcomer" + std::to_string(i), "Test",
                                                      "1990-05-" + std::to_string(10 + i)));
        }
        nameInKhard(copies);
        const auto moved = run();
        ASSERT_EQ(moved.exitCode, 0) << moved.err;
        const std::string said = withoutProgress(moved.err);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        if (c.followed) {
            const std::string line =
                c.language == "cs"
                    ? "morvaines: Adresář „Family“ vybraný k synchronizaci se teď čte z " +
                          copies[0].string() + ", už ne z " + chosen.string() +
                          ". Zůstává vybraný a jeho lidé si ponechávají svá data i upozornění.\n"
                    : "morvaines: The address book “Family” chosen for the sync is read from " +
                          copies[0].string() + " now, no longer from " + chosen.string() +
                          ". It stays chosen, and its people keep their dates and alerts.\n";
            EXPECT_EQ(said, line);
            EXPECT_EQ(familyOfTenListed(moved.out), 10 - c.lost) << moved.out;
            EXPECT_EQ(storeQuery(store, "SELECT ZNOTES FROM ZCONTACT WHERE ZFIRSTNAME = 'Person3'"),
                      "likes tea");
            if (c.lost == 0 && c.gained == 0) {
                EXPECT_EQ(contactsAndEvents(store), keysBefore);
            }
            // The choice names the new place: the next start says nothing.
            const auto again = run();
            ASSERT_EQ(again.exitCode, 0) << again.err;
            EXPECT_EQ(withoutProgress(again.err), "");
            EXPECT_EQ(familyOfTenListed(again.out), 10 - c.lost);
        } else {
            std::string where;
            for (const fs::path& copy : copies)
                where += (where.empty() ? "" : ", ") + copy.string();
            EXPECT_EQ(said,
                      "morvaines: The address book “Family” chosen for the sync (" + chosen.string() +
                          ") is no longer among the address books found in " + where +
                          ". Its people's dates are left out of the list until it is back, and come back "
                          "with it. To read other address books, name them with --contacts.\n");
            EXPECT_EQ(familyOfTenListed(moved.out), 0) << moved.out;
        }
    }
}

// An address book chosen with --contacts whose folder moved to one that
// khard's or vdirsyncer's configuration names is followed there by the next
// start naming none, as a book of those configurations is: said in one
// line, its people keep their contacts, dates, notes and alerts, and the
// choice names the new folder (the start after says nothing). When no book
// they name has its name and cards, the line says where the address books
// were looked for, theirs among them, and how to choose another; the book
// they name is not read.
TEST_F(AppTest, AnAddressBookChosenByItsPathIsFollowedToAFolderTheContactToolsName) {
    struct Case {
        const char* what;
        const char* tool; // whose configuration names the folder
        bool moved;       // the book moved there; else another book is there and the book is gone
    };
    const Case cases[] = {
        {"moved to a folder of khard's", "khard", true},
        {"moved among vdirsyncer's collections", "vdirsyncer", true},
        {"gone, khard naming another book", "khard", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = dir_.path() / c.what, user = root / "user", chosen = root / "books/family";
        writeFamilyOfTen(chosen);
        auto run = [&](const std::vector<std::string>& extra = {}) {
            return testsupport::runProcess(listingOf(root / "home", extra), apptest::userEnvironment(user));
        };
        const auto first = run({"--contacts", chosen.string()});
        ASSERT_EQ(first.exitCode, 0) << first.err;
        ASSERT_EQ(familyOfTenListed(first.out), 10) << first.out;
        // A note, and every alert of Person3's birthday switched off.
        const fs::path store = root / "home/Documents/CoreDataStores/MorvainesPlus.storedata";
        storeQuery(store, "UPDATE ZCONTACT SET ZNOTES = 'likes tea' WHERE ZFIRSTNAME = 'Person3'");
        const std::string ofPerson3 =
            " WHERE ZCONTACT = (SELECT Z_PK FROM ZCONTACT WHERE ZFIRSTNAME = 'Person3')";
        storeQuery(store, "UPDATE ZEVENT SET ZALERT1SETTING = 0, ZALERT2SETTING = 0, ZALERT3SETTING = 0" +
                              ofPerson3);
        const std::string alertsOff =
            "SELECT ZALERT1SETTING || ZALERT2SETTING || ZALERT3SETTING FROM ZEVENT" + ofPerson3;
        ASSERT_EQ(storeQuery(store, alertsOff), "000");
        const std::string keysBefore = contactsAndEvents(store);

        // The folder the tool's configuration names, and what is there now.
        const bool khard = c.tool == std::string("khard");
        const fs::path named = khard ? root / "elsewhere/family" : root / "vdir";
        const fs::path there = khard ? named : named / "family";
        fs::create_directories(there.parent_path());
        if (c.moved) {
            fs::rename(chosen, there);
        } else {
            fs::remove_all(chosen);
            fs::create_directories(there);
            testsupport::writeFile(there / "displayname", "Work\n");
            testsupport::writeFile(there / "w.vcf", apptest::vcard("U-W", "Walter", "Work", "1970-03-20"));
        }
        if (khard)
            testsupport::writeFile(user / ".config/khard/khard.conf",
                                   "[addressbooks]\n[[family]]\npath = " + named.string() + "\n");
        else
            testsupport::writeFile(user / ".config/vdirsyncer/config",
                                   "[storage local]\ntype = \"filesystem\"\npath = \"" + named.string() +
                                       "/\"\nfileext = \".vcf\"\n");

        const auto next = run();
        ASSERT_EQ(next.exitCode, 0) << next.err;
        const fs::path preferences = root / "home/Library/Preferences/com.tarnwickcode.morvainesplus.plist";
        // The address books chosen, as the settings name them.
        auto chosenNow = [&] {
            std::vector<std::string> books;
            if (const auto settings = fnd::PropertyList::readFile(preferences))
                for (const fnd::Value& book :
                     settings.value()[contacts::kChosenAddressBooksDefaultsKey].asArray())
                    books.push_back(book.asString());
            return books;
        };
        if (!c.moved) {
            EXPECT_EQ(withoutProgress(next.err),
                      "morvaines: The address book “Family” chosen for the sync (" + chosen.string() +
                          ") is no longer among the address books found in " + named.string() +
                          ". Its people's dates are left out of the list until it is back, and come back "
                          "with it. To read other address books, name them with --contacts.\n");
            EXPECT_EQ(familyOfTenListed(next.out), 0) << next.out;
            EXPECT_EQ(rowsNamed(next.out, "Walter Work"), 0) << "a book not chosen is not read";
            EXPECT_NE(next.out.find("\"addressBooks\": [], \"sources\": 0"), std::string::npos) << next.out;
            EXPECT_EQ(chosenNow(), std::vector<std::string>{chosen.string()});
            continue;
        }
        EXPECT_EQ(withoutProgress(next.err),
                  "morvaines: The address book “Family” chosen for the sync is read from " + there.string() +
                      " now, no longer from " + chosen.string() +
                      ". It stays chosen, and its people keep their dates and alerts.\n");
        EXPECT_EQ(familyOfTenListed(next.out), 10) << next.out;
        EXPECT_NE(next.out.find("\"addressBooks\": [\"" + there.string() + "\"], \"sources\": 1"),
                  std::string::npos)
            << next.out;
        EXPECT_EQ(storeQuery(store, "SELECT ZNOTES FROM ZCONTACT WHERE ZFIRSTNAME = 'Person3'"), "likes tea");
        EXPECT_EQ(storeQuery(store, alertsOff), "000");
        EXPECT_EQ(contactsAndEvents(store), keysBefore);
        // The choice names the new folder: the next start reads it and says nothing.
        EXPECT_EQ(chosenNow(), std::vector<std::string>{there.string()});
        const auto again = run();
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(withoutProgress(again.err), "");
        EXPECT_EQ(familyOfTenListed(again.out), 10) << again.out;
    }
}

// A choice stored before the address books were kept by their place (by
// name, type and record id) is still understood: it takes the place of the
// address book it names, which then stays chosen when it is given a name.
TEST_F(AppTest, AChoiceStoredByNameTakesThePlaceOfItsAddressBook) {
    const fs::path friends = dir_.path() / "friends";
    fs::create_directories(friends);
    testsupport::writeFile(friends / "anna.vcf", apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    const std::vector<std::string> naming = options({}, friends.string());
    ASSERT_EQ(runApp(naming, dir_.path()).exitCode, 0);

    // The entries as they were stored before.
    const fs::path preferences =
        dir_.path() / "home/Library/Preferences/com.tarnwickcode.morvainesplus.plist";
    fnd::PropertyListFormat format{};
    fnd::Dictionary settings = fnd::PropertyList::readFile(preferences, &format).value().asDictionary();
    fnd::Array entries = settings.get(morvaines::kSettingAddressBookGroups).asArray();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].mutableDictionary().remove(morvaines::kAddressBookGroupSourcePlace));
    settings.set(morvaines::kSettingAddressBookGroups, fnd::Value(entries));
    ASSERT_TRUE(fnd::PropertyList::writeFile(preferences, fnd::Value(settings), format));

    const std::vector<std::string> remembered = withoutContacts(naming);
    const RunResult matched = runApp(remembered, dir_.path());
    ASSERT_EQ(matched.exitCode, 0) << matched.err;
    EXPECT_EQ(rowsNamed(matched.out, "Anna Adams"), 1);
    testsupport::writeFile(friends / "displayname", "Friends\n");
    const RunResult named = runApp(remembered, dir_.path());
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(rowsNamed(named.out, "Anna Adams"), 1);
    EXPECT_EQ(withoutProgress(named.err), "");
}

// The sample chosen is remembered as the sample, not as the folder it is in:
// a program whose bundle is elsewhere (installed, or a tree built anew)
// still lists its people.
TEST_F(AppTest, TheSampleChosenIsFoundWhereverTheProgramsBundleIs) {
    const std::vector<std::string> naming = options({}, "sample");
    const std::vector<std::string> remembered = withoutContacts(naming);
    const RunResult first = runApp(naming, dir_.path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const long rows = rowsNamed(first.out, "name\": ");
    ASSERT_EQ(rowsNamed(first.out, "Mirela Quonset"), 2);

    const fs::path moved = dir_.path() / "installed/share/morvaines";
    fs::create_directories(moved.parent_path());
    fs::copy(MORVAINES_BUNDLE_DIR, moved, fs::copy_options::recursive);
    const RunResult elsewhere = runApp(remembered, dir_.path(), {"MORVAINES_BUNDLE=" + moved.string()});
    ASSERT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
    EXPECT_EQ(rowsNamed(elsewhere.out, "Mirela Quonset"), 2);
    EXPECT_EQ(rowsNamed(elsewhere.out, "name\": "), rows);
    EXPECT_EQ(withoutProgress(elsewhere.err), "");
}

// --contacts naming a path that holds no contact card is a mistake of the
// command line: said in one line, exit 2, and nothing remembered. An address
// book folder with nobody in it yet is one all the same.
TEST_F(AppTest, AContactsPathHoldingNoCardIsRefusedAndNotRemembered) {
    const fs::path friends = dir_.path() / "friends";
    fs::create_directories(friends);
    testsupport::writeFile(friends / "anna.vcf", apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    ASSERT_EQ(run({}, friends.string()).exitCode, 0);

    const fs::path hostname = dir_.path() / "hostname", empty = dir_.path() / "empty",
                   noCard = dir_.path() / "none.vcf";
    testsupport::writeFile(hostname, "myhost\n");
    fs::create_directories(empty);
    testsupport::writeFile(noCard, "");
    for (const fs::path& path : {hostname, empty, noCard, dir_.path() / "no-such-folder"}) {
        SCOPED_TRACE(path.string());
        const RunResult r = run({}, path.string());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.rfind("morvaines: --contacts " + path.string() + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const std::vector<std::string> remembered = withoutContacts(options({}, friends.string()));
    const RunResult after = runApp(remembered, dir_.path());
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(rowsNamed(after.out, "Anna Adams"), 1) << "the address book chosen before stays chosen";
    const fs::path newBook = dir_.path() / "new-book";
    fs::create_directories(newBook);
    testsupport::writeFile(newBook / "displayname", "New\n");
    EXPECT_EQ(run({}, newBook.string()).exitCode, 0);
}

std::string storesEntry(const std::string& json, const std::string& key) {
    std::smatch m;
    return std::regex_search(json, m, std::regex("\"" + key + "\": \"([^\"]*)\"")) ? m[1].str()
                                                                                   : std::string();
}

// Without --home the application's files go in the user's XDG folders and
// nowhere else (not in the folder it was started in); the sample is read
// only when asked for, and the address books chosen are remembered for the
// starts that name none.
TEST_F(AppTest, WithoutAHomeTheFilesGoInTheXdgFoldersAndTheChosenAddressBooksAreRemembered) {
    const fs::path home = dir_.path() / "user", started = dir_.path() / "started-in";
    fs::create_directories(home);
    fs::create_directories(started);
    const std::vector<std::string> day = {"--today",       "2026-03-15", "--zone",
                                          "Europe/Prague", "--format",   "json"};
    auto listing = [&](std::vector<std::string> args) {
        args.insert(args.begin(), MORVAINES_APP_EXECUTABLE);
        args.insert(args.end(), day.begin(), day.end());
        return testsupport::runProcess(args, apptest::userEnvironment(home), started);
    };
    const auto first = listing({"--contacts", "sample"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_FALSE(rowLine(first.out, "Mirela Quonset", 0).empty()) << first.out;
    EXPECT_EQ(storesEntry(first.out, "home"), (home / ".local/share/morvaines").string());
    EXPECT_EQ(storesEntry(first.out, "settings"), (home / ".config/morvaines").string());
    EXPECT_EQ(storesEntry(first.out, "caches"), (home / ".cache/morvaines").string());
    EXPECT_TRUE(fs::is_empty(started));
    for (const auto& [file, bytes] : apptest::filesBelow(home))
        EXPECT_TRUE(apptest::inApplicationFolders(file)) << file;

    // The sample was chosen: a start naming no address book reads it again
    // (an address book that could not be read is not remembered).
    EXPECT_NE(listing({"--contacts", (dir_.path() / "no-such-folder").string()}).exitCode, 0);
    const auto second = listing({});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_FALSE(rowLine(second.out, "Mirela Quonset", 0).empty()) << second.out;
    EXPECT_TRUE(fs::is_empty(started));
}

// A user who keeps contacts with khard and vdirsyncer has them read in place
// without naming them; without them and without a choice, nobody.
TEST_F(AppTest, TheAddressBooksOfKhardAndVdirsyncerAreFoundWithoutBeingNamed) {
    const fs::path home = dir_.path() / "user";
    apptest::configureContactTools(home);
    const fs::path friends = home / "contacts/friends", work = home / ".local/share/vdirsyncer/contacts/work";
    fs::create_directories(work);
    testsupport::writeFile(friends / "anna.vcf", apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    testsupport::writeFile(work / "displayname", "Work");
    testsupport::writeFile(work / "bob.vcf", apptest::vcard("U-BOB", "Bob", "Brown", "1970-04-02"));
    const auto before = snapshotOf(home / "contacts");
    const std::vector<std::string> listing = {MORVAINES_APP_EXECUTABLE, "--today",  "2026-03-15", "--zone",
                                              "Europe/Prague",          "--format", "json"};
    const auto found = testsupport::runProcess(listing, apptest::userEnvironment(home));
    ASSERT_EQ(found.exitCode, 0) << found.err;
    EXPECT_EQ(rowsNamed(found.out, "Anna Adams"), 1) << found.out;
    EXPECT_EQ(rowsNamed(found.out, "Bob Brown"), 1) << found.out;
    EXPECT_NE(found.out.find("\"addressBooks\": [\"" + (home / ".local/share/vdirsyncer/contacts").string() +
                             "\", \"" + friends.string() + "\"]"),
              std::string::npos)
        << found.out;
    EXPECT_EQ(snapshotOf(home / "contacts"), before);

    const fs::path nobody = dir_.path() / "nobody";
    fs::create_directories(nobody);
    const auto none = testsupport::runProcess(listing, apptest::userEnvironment(nobody));
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_NE(none.out.find("\"sources\": 0, \"people\": 0"), std::string::npos) << none.out;

    // None found: the listing says so, and every place it looked, vdirsyncer's
    // older place for its configuration first.
    apptest::configureContactTools(nobody);
    fs::remove_all(nobody / "contacts/friends");
    fs::remove_all(nobody / ".local/share/vdirsyncer/contacts");
    std::vector<std::string> text = listing;
    text.erase(text.end() - 2, text.end());
    // In the language of the texts, the places below their label's column,
    // as wide as the longest label.
    const struct {
        const char* language;
        std::string heading, below;
        // vdirsyncer's configurations and folder, khard's
        std::array<std::string, 5> notes;
    } languages[] = {
        {"en",
         "  device Contacts no address book found; looked in:",
         "\n                  ",
         {" (no vdirsyncer configuration there)", " (vdirsyncer's configuration)",
          " (vdirsyncer's local, not there)", " (khard's configuration)", " (khard's friends, not there)"}},
        {"cs",
         "  Kontakty zařízení nenalezen žádný adresář; hledáno v:",
         "\n                    ",
         {" (konfigurace programu vdirsyncer tu není)", " (konfigurace programu vdirsyncer)",
          " (adresář local programu vdirsyncer tu není)", " (konfigurace programu khard)",
          " (adresář friends programu khard tu není)"}},
    };
    const fs::path places[] = {nobody / ".vdirsyncer/config", nobody / ".config/vdirsyncer/config",
                               nobody / ".local/share/vdirsyncer/contacts",
                               nobody / ".config/khard/khard.conf", nobody / "contacts/friends"};
    auto lookedIn = [&](const char* language) {
        std::vector<std::string> args = text;
        args.insert(args.end(), {"--language", language});
        const auto said = testsupport::runProcess(args, apptest::userEnvironment(nobody));
        EXPECT_EQ(said.exitCode, 0) << said.err;
        return said.out;
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        const std::string said = lookedIn(l.language);
        std::string expected = l.heading;
        for (std::size_t i = 0; i < l.notes.size(); ++i)
            expected += l.below + places[i].string() + l.notes[i];
        EXPECT_NE(said.find(expected + "\n"), std::string::npos) << said;
    }
    // vdirsyncer's configuration in its older place: read from there, and
    // nothing else looked for.
    fs::create_directories(places[0].parent_path());
    fs::rename(places[1], places[0]);
    const auto& english = languages[0];
    const std::string said = lookedIn(english.language);
    std::string expected = english.heading;
    for (int i : {0, 2, 3, 4})
        expected += english.below + places[i].string() + english.notes[i == 0 ? 1 : i];
    EXPECT_NE(said.find(expected + "\n"), std::string::npos) << said;
}

// A home folder holding files the application did not create is refused,
// and nothing in it changes (not even its folders' modes).
TEST_F(AppTest, HomeWithForeignFilesIsRefusedAndLeftAlone) {
    const fs::path home = dir_.path() / "home";
    fs::create_directories(home / "Documents");
    fs::permissions(home / "Documents", fs::perms(0755));
    testsupport::writeFile(home / "Documents" / "thesis.txt", "mine");
    testsupport::writeFile(home / "notes.txt", "mine too");
    const auto before = snapshotOf(home);
    const RunResult r = run();
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("did not create"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(snapshotOf(home), before);
}

// A card file with a 250-character name is read; one of 1.5 GB is skipped
// before it is read, with a line in the log.
// What can't be read of the address books is named in the log card by card
// and counted on stderr, with the log's path, once (as the log says it).
TEST_F(AppTest, LongCardNamesAreReadAndHugeOrBrokenCardsAreCountedOnStderr) {
    const fs::path book = dir_.path() / "book";
    fs::create_directories(book);
    testsupport::writeFile(book / (std::string(246, 'a') + ".vcf"),
                           apptest::vcard("U-LONG", "Lena", "Long", "1980-03-21"));
    {
        // Sparse: it takes no room, and reading it would take 1.5 GB.
        std::ofstream huge(book / "huge.vcf", std::ios::binary);
        huge << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Huge;Hugo;;;\r\nNOTE:";
    }
    fs::resize_file(book / "huge.vcf", 1536ull * 1024 * 1024);
    // A note longer than a value may be: the card is read without it.
    std::string note = apptest::vcard("U-NOTE", "Nora", "Note", "1981-04-02");
    note.insert(note.find("END:VCARD"), "NOTE:" + std::string(16 * 1024 * 1024 + 10, 'n') + "\r\n");
    testsupport::writeFile(book / "note.vcf", note);
    // A card cut short: left out.
    testsupport::writeFile(book / "broken.vcf",
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Broken;Bo;;;\r\nFN:Bo Broken\r\n");
    const RunResult r = run({}, book.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(rowsNamed(r.out, "Lena Long"), 1);
    EXPECT_EQ(rowsNamed(r.out, "Nora Note"), 1);
    EXPECT_EQ(rowsNamed(r.out, "Hugo Huge"), 0);
    EXPECT_EQ(rowsNamed(r.out, "Bo Broken"), 0);
    const fs::path logFile = dir_.path() / "home" / "Library" / "Logs" / "morvaines.log";
    const std::string log = testsupport::readFile(logFile);
    EXPECT_NE(log.find("huge.vcf (1610612736 bytes) is skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("NOTE of 16777226 bytes is longer than the limit, left out"), std::string::npos);
    EXPECT_EQ(r.err,
              "morvaines: reading the address books, 1 card was left out as broken, 1 card was read in "
              "part (a value too long or broken left out or cut) and 1 card file was skipped as too "
              "large; the log " +
                  logFile.string() + " names each\n");
    // Said once, as the log says it: a later run of the same cards is quiet.
    const RunResult text = run({"--format", "text"}, book.string());
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("device Contacts 2 people in 1 source, read in place from:"), std::string::npos)
        << text.out;
}

// A start whose saves fail (the store can be read, not written: read-only,
// immutable, or held by another run) says so and ends non-zero instead of
// listing what it could not keep; the store is left as it was, and the next
// start that can write takes the new card in.
TEST_F(AppTest, AStartWhoseSavesFailSaysSoAndEndsNonZero) {
    const fs::path contacts = dir_.path() / "Contacts";
    fs::create_directories(contacts);
    testsupport::writeFile(contacts / "anna.vcf", apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    const RunResult first = run({}, contacts.string());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const fs::path stores = dir_.path() / "home" / "Documents" / "CoreDataStores";
    const fs::path store = stores / "MorvainesPlus.storedata";
    ASSERT_TRUE(fs::exists(store));
    const std::string storeBefore = testsupport::readFile(store);

    testsupport::writeFile(contacts / "bob.vcf", apptest::vcard("U-BOB", "Bob", "Brown", "1970-04-02"));
    // The probe's first argument (the fault: every write to the store's
    // files fails) stands where the program's name would.
    std::vector<std::string> args = options({}, contacts.string());
    args.insert(args.begin(), "write:ioerr-write:::" + store.filename().string());
    const RunResult failed = runApp(args, dir_.path(), {}, MORVAINES_STORE_FAULT_PROBE);
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_TRUE(failed.out.empty()) << failed.out;
    EXPECT_NE(failed.err.find("could not be saved in " + stores.string()), std::string::npos) << failed.err;
    EXPECT_EQ(testsupport::readFile(store), storeBefore);

    const RunResult after = run({}, contacts.string());
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_FALSE(rowLine(after.out, "Bob Brown", 0).empty()) << after.out;
    EXPECT_FALSE(rowLine(after.out, "Anna Adams", 0).empty());
}

// A damaged store (a page garbled, its header garbled, the file cut short, a
// commit in its log after a garbled frame) ends the start at once with one
// line naming the file and a non-zero exit, and nothing of the user's is
// changed: the store and its log keep every byte.
TEST_F(AppTest, ADamagedStoreIsReportedAtOnceAndLeftAsItIs) {
    const RunResult first = run();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const fs::path relative = fs::path("Documents") / "CoreDataStores" / "MorvainesPlus.storedata";
    auto garble = [](const fs::path& file, std::uintmax_t at, std::size_t bytes) {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(at));
        out << std::string(bytes, '\xAB');
    };
    // The log copied into the file first, so that the file alone holds the data.
    auto checkpoint = [](const fs::path& store) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& store)> damage;
    };
    const Case cases[] = {
        {"garbled page",
         [&](const fs::path& store) {
             checkpoint(store);
             garble(store, fs::file_size(store) / 2 / 4096 * 4096, 4096);
         }},
        {"garbled header", [&](const fs::path& store) { garble(store, 0, 100); }},
        {"cut short",
         [&](const fs::path& store) {
             checkpoint(store);
             fs::resize_file(store, fs::file_size(store) / 3);
         }},
        {"emptied", // as a power cut can leave it: damaged, not new
         [&](const fs::path& store) {
             fs::resize_file(store, 0);
             fs::remove(store.string() + "-wal");
         }},
        {"garbled log",
         [&](const fs::path& store) {
             // Commits in the log as a killed run leaves them: the file and
             // its log copied while the connection is still open.
             const fs::path log = store.string() + "-wal";
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr), SQLITE_OK);
             for (int i = 0; i < 4; ++i) // four commits, the last leaving the values as they were
                 EXPECT_EQ(sqlite3_exec(db,
                                        i % 2 ? "UPDATE Z_METADATA SET Z_VALUE = substr(Z_VALUE, 2)"
                                              : "UPDATE Z_METADATA SET Z_VALUE = 'x' || Z_VALUE",
                                        nullptr, nullptr, nullptr),
                           SQLITE_OK);
             for (const fs::path& file : {store, log})
                 fs::copy_file(file, file.string() + ".killed");
             sqlite3_close(db);
             for (const fs::path& file : {store, log})
                 fs::rename(file.string() + ".killed", file);
             ASSERT_GT(fs::file_size(log), 32u + 3 * (24 + 4096)) << "commits in the log";
             garble(log, 32 + 24 + 100, 16); // inside the first frame's page
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = dir_.path() / c.name;
        fs::copy(dir_.path() / "home", home, fs::copy_options::recursive);
        const fs::path store = home / relative;
        c.damage(store);
        // The file and its log as they are (a missing log reads empty: opening makes one, with nothing in
        // it).
        auto userFiles = [&] {
            std::map<std::string, std::string> files;
            for (const char* side : {"", "-wal"})
                files[side] =
                    fs::exists(store.string() + side) ? testsupport::readFile(store.string() + side) : "";
            return files;
        };
        const auto before = userFiles();
        std::vector<std::string> args = options();
        args[1] = home.string();
        const RunResult r = runApp(args, dir_.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("morvaines: the store " + store.string() + " cannot be read: ", 0), 0u)
            << r.err;
        EXPECT_TRUE(userFiles() == before) << "the store or its log was changed";
    }
}

// The user store's files in the stores folder (set aside or not), each with
// its size and a digest of its bytes: what SQLite makes beside a store it
// reads (the log's index, an empty log) is nothing of the store's.
std::map<std::string, std::string> userStoreFiles(const fs::path& stores) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(stores)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("MorvainesPlus.storedata") || name.ends_with("-shm"))
            continue;
        const std::string bytes = testsupport::readFile(entry.path());
        if (name.ends_with("-wal") && bytes.empty())
            continue;
        files[name] =
            std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
}

// A store the disk keeps from being opened or written (full, failing, a
// permission missing), at the open or at the start-up's first save, ends the
// start with one line that says so in words and what to do, and exit 1; the
// store is never called damaged nor set aside, every byte stays, and once
// the disk is set right the next start lists the same.
TEST_F(AppTest, AStoreTheDiskKeepsFromBeingOpenedOrWrittenIsSaidInWordsAndLeftAsItIs) {
    const fs::path contacts = dir_.path() / "Contacts";
    fs::create_directories(contacts);
    testsupport::writeFile(contacts / "anna.vcf", apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    const RunResult first = run({}, contacts.string());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // A card the next start saves.
    testsupport::writeFile(contacts / "bob.vcf", apptest::vcard("U-BOB", "Bob", "Brown", "1970-04-02"));
    const fs::path stores = dir_.path() / "home" / "Documents" / "CoreDataStores";
    const fs::path store = stores / "MorvainesPlus.storedata";
    struct Case {
        const char* name;
        std::string fault;
        std::string said;
    };
    const Case cases[] = {
        // One thing said: the disk is full (never SQLite's "disk I/O error" beside it).
        {"no room for the log's index at the open", "shm:ioerr-shmsize:ENOSPC::MorvainesPlus.storedata",
         "morvaines: the disk holding " + stores.string() + " is full: the store " + store.string() +
             " cannot be opened; free some space and start again. Your data was left as it is\n"},
        {"no room at the first save", "write:full:::MorvainesPlus.storedata",
         "morvaines: the disk holding " + stores.string() +
             " is full: the changes could not be saved; free some space and start again. Your data was left "
             "as it is\n"},
        {"a read that fails", "read:ioerr-read:EIO::MorvainesPlus.storedata",
         "morvaines: the store " + store.string() +
             " cannot be opened: the disk failed to read or write it; check the disk and start again. Your "
             "data "
             "was left as it is\n"},
        {"no permission", "open:cantopen:EACCES::MorvainesPlus.storedata",
         "morvaines: the store " + store.string() +
             " cannot be opened: the store's file or folder may not be written (read-only, or a permission "
             "missing); allow it to be written and start again. Your data was left as it is\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = userStoreFiles(stores);
        std::vector<std::string> args = options({}, contacts.string());
        args.insert(args.begin(), c.fault);
        const RunResult failed = runApp(args, dir_.path(), {}, MORVAINES_STORE_FAULT_PROBE);
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_TRUE(failed.out.empty()) << failed.out;
        EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
        // The whole line: nothing of what SQLite said.
        EXPECT_EQ(failed.err, c.said);
        EXPECT_EQ(userStoreFiles(stores), before) << "nothing moved, nothing written";
    }
    const RunResult after = run({}, contacts.string());
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_FALSE(rowLine(after.out, "Anna Adams", 0).empty()) << after.out;
    EXPECT_FALSE(rowLine(after.out, "Bob Brown", 0).empty());
}

// A folder or file of the store that may not be written, for real: a
// read-only mount over the stores folder or the store file (in a mount
// namespace of the run's own), and the stores folder without the write
// permission. Each is said in words, and nothing is changed.
TEST_F(AppTest, AStoreThatMayNotBeWrittenIsSaidAndLeftAsItIs) {
    const fs::path contacts = dir_.path() / "Contacts";
    fs::create_directories(contacts);
    testsupport::writeFile(contacts / "anna.vcf", apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    ASSERT_EQ(run({}, contacts.string()).exitCode, 0);
    testsupport::writeFile(contacts / "bob.vcf", apptest::vcard("U-BOB", "Bob", "Brown", "1970-04-02"));
    const fs::path stores = dir_.path() / "home" / "Documents" / "CoreDataStores";
    const fs::path store = stores / "MorvainesPlus.storedata";
    // Where a mount namespace can be had and the program started in it.
    const bool canMount =
        testsupport::runProcess({"unshare", "-rm", MORVAINES_APP_EXECUTABLE, "--version"}).exitCode == 0;
    // Runs the program with `target` mounted read-only over itself.
    auto readOnly = [&](const fs::path& target) {
        std::vector<std::string> args = {"-rm",
                                         "sh",
                                         "-c",
                                         "mount --bind -o ro \"$1\" \"$1\" && shift && exec \"$@\"",
                                         "sh",
                                         target.string(),
                                         MORVAINES_APP_EXECUTABLE};
        for (const std::string& option : options({}, contacts.string()))
            args.push_back(option);
        return runApp(args, dir_.path(), {}, "unshare");
    };
    // Run as root, the program goes without the capabilities that pass over
    // permissions, so the missing write bit holds it as it holds anyone.
    const bool permissionsHold = testsupport::permissionsHoldFor(MORVAINES_APP_EXECUTABLE);
    struct Case {
        const char* name;
        std::function<RunResult()> runIt;
        std::string said;
    };
    const std::string denied =
        " the store's file or folder may not be written (read-only, or a permission missing); allow it to be "
        "written and start again. Your data was left as it is\n";
    // Runs the program with `removed` taken from the permissions of `target`
    // (as root, without the capabilities that pass over them).
    auto without = [&](const fs::path& target, fs::perms removed) {
        const fs::perms kept = fs::status(target).permissions();
        fs::permissions(target, removed, fs::perm_options::remove);
        std::vector<std::string> command = options({}, contacts.string());
        command.insert(command.begin(), MORVAINES_APP_EXECUTABLE);
        command = testsupport::withoutPermissionOverrides(std::move(command));
        const std::string program = command.front();
        command.erase(command.begin());
        const RunResult r = runApp(command, dir_.path(), {}, program);
        fs::permissions(target, kept);
        return r;
    };
    std::vector<Case> cases;
    // First, while no file of SQLite's is beside the store (one there
    // already could be written in a folder that can't).
    if (permissionsHold) {
        cases.push_back({"stores folder without the write permission",
                         [&] { return without(stores, fs::perms::owner_write); },
                         "morvaines: the store " + store.string() + " cannot be opened:" + denied});
        // Said as what is missing: it may not even be read.
        cases.push_back({"store file without any permission", [&] { return without(store, fs::perms::all); },
                         "morvaines: the store " + store.string() +
                             " cannot be opened: the store's file or folder may not be read (a permission "
                             "missing); allow it to be read and start again. Your data was left as it is\n"});
    } else {
        std::printf("note: run as root, and the program cannot be started without the capabilities that pass "
                    "over permissions (setpriv): the missing permissions are not tried\n");
    }
    if (canMount) {
        cases.push_back({"read-only stores folder", [&] { return readOnly(stores); },
                         "morvaines: the store " + store.string() + " cannot be opened:" + denied});
        cases.push_back({"read-only store file", [&] { return readOnly(store); },
                         "morvaines: the changes could not be saved in " + store.string() + ":" + denied});
    } else {
        std::printf("note: no mount namespace here that the program starts in: the read-only mounts are not "
                    "tried\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = userStoreFiles(stores);
        const RunResult r = c.runIt();
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 200);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The whole line: nothing of what SQLite said ("unable to open database file").
        EXPECT_EQ(r.err, c.said);
        EXPECT_EQ(userStoreFiles(stores), before) << "nothing moved, nothing written";
    }
}

// A start that finds no user store but one set aside beside its place
// (an earlier run set it aside for a restore that never came) starts no
// empty store in its stead: one line names the file, whether it reads
// whole, and how to get it back; renamed back, it is listed again.
TEST_F(AppTest, AStartThatFindsOnlyAStoreSetAsideSaysSoAndStartsNoEmptyStore) {
    ASSERT_EQ(run().exitCode, 0);
    const fs::path stores = dir_.path() / "home" / "Documents" / "CoreDataStores";
    const fs::path store = stores / "MorvainesPlus.storedata";
    const fs::path aside = store.string() + ".damaged-2026-03-14_09-30";
    ASSERT_FALSE(fs::exists(store.string() + "-wal")) << "the run closes the store";
    fs::rename(store, aside);
    const std::string bytes = testsupport::readFile(aside);
    for (const bool garbled : {false, true}) {
        SCOPED_TRACE(garbled ? "damaged" : "whole");
        if (garbled) {
            std::fstream out(aside, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(static_cast<std::streamoff>(fs::file_size(aside) / 2 / 4096 * 4096));
            out << std::string(4096, '\xAB');
        }
        const auto before = userStoreFiles(stores);
        const RunResult r = run();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(
            r.err.rfind("morvaines: the store " + store.string() + " is not there, but " + aside.string() +
                            " was set aside beside it (" + (garbled ? "it is damaged" : "it reads whole") +
                            "), so no empty store was started in its place. To go on with it, rename it "
                            "back to MorvainesPlus.storedata, or start the application (morvaines app), "
                            "which offers to put it back or to start with no data",
                        0),
            0u)
            << r.err;
        EXPECT_FALSE(fs::exists(store)) << "no empty store in its stead";
        EXPECT_EQ(userStoreFiles(stores), before);
    }
    testsupport::writeFile(aside, bytes);
    fs::rename(aside, store);
    const RunResult back = run();
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_FALSE(rowLine(back.out, "Tobiah Brannick", 0).empty()) << back.out;
}

// A store left whole by a run is not checked again at the next start while
// it stays so; garbled in place since (the same file, its size and
// modification time put back as they were), it is still found damaged.
TEST_F(AppTest, AStoreGarbledAfterACleanCloseIsStillReported) {
    ASSERT_EQ(run().exitCode, 0);
    const RunResult again = run();
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const fs::path store = dir_.path() / "home" / "Documents" / "CoreDataStores" / "MorvainesPlus.storedata";
    ASSERT_FALSE(fs::exists(store.string() + "-wal")) << "the run closes the store";
    const auto size = fs::file_size(store);
    const auto modified = fs::last_write_time(store);
    {
        std::fstream out(store, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
        out << std::string(4096, '\xAB');
    }
    fs::last_write_time(store, modified);
    ASSERT_EQ(fs::file_size(store), size);
    const RunResult r = run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err.rfind("morvaines: the store " + store.string() + " cannot be read: ", 0), 0u) << r.err;
}

// A store's problem is said in the user's language, the file named as the
// user knows it (from "~"), and with nothing of what SQLite said: that and
// the whole path are the log's.
TEST_F(AppTest, AStoreProblemIsSaidInTheUsersLanguageNamingTheFileFromTheHome) {
    ASSERT_EQ(run().exitCode, 0);
    const fs::path store = dir_.path() / "home" / "Documents" / "CoreDataStores" / "MorvainesPlus.storedata";
    ASSERT_FALSE(fs::exists(store.string() + "-wal")) << "the run closes the store";
    {
        std::fstream out(store, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(fs::file_size(store) / 2 / 4096 * 4096));
        out << std::string(4096, '\xAB');
    }
    const std::string shown = "~/home/Documents/CoreDataStores/MorvainesPlus.storedata";
    struct Case {
        const char* language;
        std::string said;
    } cases[] = {
        {"en", "morvaines: the store " + shown +
                   " cannot be read: it is damaged. It was left as it is; the application (morvaines app) "
                   "offers to restore the newest backup, if there is one\n"},
        {"cs",
         "morvaines: úložiště " + shown +
             " nelze přečíst: je poškozené. Zůstalo, jak bylo; aplikace (morvaines app) nabídne obnovení "
             "dat z nejnovější zálohy, pokud nějaká je\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const RunResult r = run({"--language", c.language}, MORVAINES_SAMPLE_CONTACTS, "2026-03-15",
                                {"HOME=" + dir_.path().string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, c.said);
    }
}

// What the start-up's sync writes into the map (the link of a person new in
// the address book) is what the next start reads while its Contacts open:
// the person is listed once in every run after.
TEST_F(AppTest, APersonNewInTheAddressBookIsLinkedOnceAndStaysSo) {
    const fs::path contacts = dir_.path() / "Contacts";
    fs::copy(MORVAINES_SAMPLE_CONTACTS, contacts, fs::copy_options::recursive);
    ASSERT_EQ(run({}, contacts.string()).exitCode, 0);
    std::ofstream(contacts / "Local" / "people.vcf", std::ios::app)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Orrimane;Kestra;;;\r\nFN:Kestra Orrimane\r\n"
           "UID:5A3F0C2E-7B19-4D6A-9E21-00000000A0F1\r\nBDAY;VALUE=date:1991-03-19\r\nEND:VCARD\r\n";
    const RunResult added = run({}, contacts.string());
    ASSERT_EQ(added.exitCode, 0) << added.err;
    const auto kestraRows = [](const std::string& out) {
        long count = 0;
        for (std::size_t p = out.find("\"Kestra Orrimane\""); p != std::string::npos;
             p = out.find("\"Kestra Orrimane\"", p + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(kestraRows(added.out), 1);
    for (int again = 0; again < 2; ++again) {
        const RunResult r = run({}, contacts.string());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, added.out);
    }
}

// A settings file that can't be read (garbled, cut short, emptied) loses
// nothing: it is kept aside under its name and the date, the listing says
// so (in the language asked for), and with the address books chosen before
// unknown nobody from Contacts is taken out; naming them again syncs as
// before.
TEST_F(AppTest, ADamagedSettingsFileIsKeptAsideAndTheListKeepsEveryone) {
    const fs::path friends = dir_.path() / "friends";
    fs::create_directories(friends);
    for (int i = 0; i < 5; ++i)
        testsupport::writeFile(friends / ("p" + std::to_string(i) + ".vcf"),
                               apptest::vcard("U-" + std::to_string(i), "Person" + std::to_string(i), "Test",
                                              "1980-04-1" + std::to_string(i)));
    struct Said {
        std::string notRead, notReadAfter; // the settings file's line, around the file
        std::string notKnown;              // the line on the address books chosen
        std::string keptAs;                // before the file kept
    };
    const Said english = {
        "morvaines: the settings file ", " could not be read (it is damaged); ",
        "morvaines: the address books chosen for the sync are not known (the settings do not "
        "say), and 5 people from Contacts are in none of those found; the people are kept as "
        "they are: name the address books with --contacts to sync them again\n",
        "it was kept as "};
    const Said czech = {
        "morvaines: soubor nastavení ", " se nepodařilo přečíst (je poškozený); ",
        "morvaines: adresáře vybrané k synchronizaci nejsou známé (nastavení je neuvádí) a 5 "
        "osob z Kontaktů není v žádném z nalezených; lidé zůstávají, jak jsou: chcete-li je znovu "
        "synchronizovat, zadejte adresáře volbou --contacts\n",
        "byl odložen jako "};
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* language;
        const Said& said;
    };
    const Case cases[] = {
        {"garbled",
         [](std::string& bytes) {
             for (std::size_t i = 8; i < std::min<std::size_t>(bytes.size(), 208); ++i)
                 bytes[i] = static_cast<char>(0xA5 ^ i);
         },
         "en", english},
        {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }, "en", english},
        {"emptied", [](std::string& bytes) { bytes.clear(); }, "en", english},
        {"cut short, in Czech", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }, "cs", czech},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = dir_.path() / c.name;
        std::vector<std::string> naming = options({}, friends.string());
        naming[1] = home.string();
        const RunResult first = runApp(naming, dir_.path());
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const long rows = rowsNamed(first.out, "name\": ");
        ASSERT_GE(rows, 5);

        const fs::path settings = home / "Library/Preferences/com.tarnwickcode.morvainesplus.plist";
        std::string bytes = testsupport::readFile(settings);
        c.damage(bytes);
        testsupport::writeFile(settings, bytes);
        const std::vector<std::string> remembered = withoutContacts(naming);
        std::vector<std::string> told = remembered;
        told.insert(told.end(), {"--language", c.language});
        const RunResult damaged = runApp(told, dir_.path());
        ASSERT_EQ(damaged.exitCode, 0) << damaged.err;
        EXPECT_EQ(rowsNamed(damaged.out, "name\": "), rows) << damaged.out;
        EXPECT_NE(damaged.err.find(c.said.notRead + settings.string() + c.said.notReadAfter),
                  std::string::npos)
            << damaged.err;
        EXPECT_NE(damaged.err.find(c.said.notKnown), std::string::npos) << damaged.err;
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(settings.parent_path()))
            if (entry.path().filename().string().rfind(settings.filename().string() + ".damaged-", 0) == 0)
                kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(testsupport::readFile(kept[0]), bytes) << "the damaged file is kept as it was";
        EXPECT_NE(damaged.err.find(c.said.keptAs + kept[0].string()), std::string::npos) << damaged.err;

        // The next run still knows nobody was chosen, and takes nobody out.
        const RunResult again = runApp(remembered, dir_.path());
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(rowsNamed(again.out, "name\": "), rows);
        // The address book named again: synced as before, nobody twice.
        const RunResult named = runApp(naming, dir_.path());
        ASSERT_EQ(named.exitCode, 0) << named.err;
        EXPECT_EQ(rowsNamed(named.out, "name\": "), rows);
        EXPECT_EQ(withoutProgress(named.err), "");
    }
}

// A run whose settings cannot be written (their file's name taken by a
// folder) says so, why in the person's words, in the run's language, and
// ends non-zero.
TEST_F(AppTest, ARunThatCannotSaveItsSettingsEndsNonZero) {
    ASSERT_EQ(run().exitCode, 0);
    const fs::path settings = dir_.path() / "home/Library/Preferences/com.tarnwickcode.morvainesplus.plist";
    ASSERT_TRUE(fs::remove(settings));
    fs::create_directories(settings);
    const RunResult r = run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "morvaines: the settings could not be saved: " + settings.string() +
                         " is a folder, not a file.\n");
    const RunResult czech = run({"--language", "cs"});
    EXPECT_EQ(czech.exitCode, 1);
    EXPECT_EQ(czech.err,
              "morvaines: nastavení se nepodařilo uložit: " + settings.string() + " je složka, ne soubor.\n");
}

// A listing stopped by SIGTERM, SIGINT or SIGHUP (here as it writes its
// list into a pipe not read yet: the list is more than a pipe holds) says so
// in one line and ends with 128 + the signal at once; what it saved before
// stays in the store (the first run's people), and its home's lock is free.
TEST_F(AppTest, AListingStoppedByASignalSaysSoKeepsWhatItSavedAndFreesItsHome) {
    constexpr int kPeople = 1000;
    const fs::path contacts = dir_.path() / "Many";
    writeManyPeople(contacts, kPeople);
    const fs::path home = dir_.path() / "home";
    const fs::path store = home / "Documents/CoreDataStores/MorvainesPlus.storedata";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::sigabbrev_np(signal));
        std::vector<std::string> all = options({}, contacts.string());
        all.insert(all.begin(), MORVAINES_APP_EXECUTABLE);
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const fs::path errFile = dir_.path() / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ASSERT_EQ(spawned, 0);
        // The list has begun.
        pollfd listed{out[0], POLLIN, 0};
        EXPECT_EQ(::poll(&listed, 1, 120000), 1);
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(out[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << status;
        const std::string err = testsupport::readFile(errFile);
        EXPECT_EQ(err, std::string("morvaines: stopped by ") + "SIG" + ::sigabbrev_np(signal) +
                           "; what was saved before it is kept\n");
        const int lock = ::open((home / ".morvaines-lock").c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the home is free";
        ::close(lock);
        EXPECT_EQ(storeQuery(store, "SELECT COUNT(*) FROM ZCONTACT"), std::to_string(kPeople));
    }
}

// A home that can't be made, laid out or read is said in the run's
// language, the cause in the person's words (not the log's) and every path
// under the home folder from "~", as the other lines name them; a name in a
// right-to-left script joins the line isolated, as the format puts it, not
// escaped. Without HOME (nor XDG folders), the line says so in the run's
// language too.
TEST_F(AppTest, AHomeThatCannotBeLaidOutIsSaidInTheRunsLanguage) {
    const fs::path user = dir_.path() / "user";
    const std::string hebrew = "\u05D3\u05D9\u05E8\u05D4";
    testsupport::writeFile(user / "afile", "");
    testsupport::writeFile(user / hebrew, "");
    testsupport::writeFile(user / "laid/Library", "");
    testsupport::writeFile(user / "read/Library/Contacts", "");
    const std::vector<std::string> noXdg = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
    const struct {
        std::optional<std::string> home; // under `user`; none: HOME unset, no --home
        std::string english, czech;
    } cases[] = {
        {"afile/h",
         "cannot make the home folder ~/afile/h: The path ~/afile/h leads through a file where a folder "
         "should be.",
         "domovskou složku ~/afile/h nelze vytvořit: Cesta ~/afile/h vede přes soubor tam, kde má být "
         "složka."},
        {"laid", "cannot lay out the home folder ~/laid: ~/laid/Library is a file, not a folder.",
         "domovskou složku ~/laid nelze připravit: ~/laid/Library je soubor, ne složka."},
        {"read", "cannot read the Contacts: ~/read/Library/Contacts is a file, not a folder.",
         "Kontakty nelze přečíst: ~/read/Library/Contacts je soubor, ne složka."},
        {hebrew, "the home folder \u2068~/" + hebrew + "\u2069 is not a folder",
         "domovská složka \u2068~/" + hebrew + "\u2069 není složka"},
        {std::nullopt,
         "HOME is not set to a folder, and no XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME say where "
         "the application's files go; give the home folder with --home",
         "HOME neukazuje na složku a XDG_DATA_HOME, XDG_CONFIG_HOME ani XDG_CACHE_HOME neříkají, kam patří "
         "soubory aplikace; zadejte domovskou složku volbou --home"},
    };
    for (const auto& c : cases) {
        for (const char* language : {"en", "cs"}) {
            SCOPED_TRACE(c.english + " in " + language);
            std::vector<std::string> args = {MORVAINES_APP_EXECUTABLE, "--contacts",
                                             MORVAINES_SAMPLE_CONTACTS, "--language", language};
            std::vector<std::string> environment = noXdg;
            if (c.home) {
                args.insert(args.end(), {"--home", (user / *c.home).string()});
                environment.push_back("HOME=" + user.string());
            } else {
                environment.push_back("HOME");
            }
            const testsupport::ProgramRun r = testsupport::runProcess(args, environment, user, 60);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_EQ(r.err, "morvaines: " + (language == std::string("en") ? c.english : c.czech) + "\n");
        }
    }
}

// A listing that waits for the run using its home (here a lock the test
// holds, as the window's run holds it) says so, and a SIGTERM while it waits
// ends it with its line: both in the language of the run.
TEST_F(AppTest, AListingStoppedWhileItWaitsForItsHomeSaysSoInItsLanguage) {
    const fs::path home = dir_.path() / "home";
    fs::create_directories(home);
    const int lock = ::open((home / ".morvaines-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const struct {
        const char* language;
        std::string waiting, stopped;
    } languages[] = {
        {"en",
         "morvaines: another run of the application uses " + home.string() + "; waiting for it to end\n",
         "morvaines: stopped by SIGTERM; what was saved before it is kept\n"},
        {"cs", "morvaines: složku " + home.string() + " používá jiné spuštění aplikace; čeká se, až skončí\n",
         "morvaines: ukončeno signálem SIGTERM; co bylo uloženo předtím, zůstává\n"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        std::vector<std::string> args = options({"--language", l.language});
        args.insert(args.begin(), MORVAINES_APP_EXECUTABLE);
        const fs::path said = dir_.path() / (std::string("said-") + l.language);
        testsupport::RunningProgram listing(args, {}, said);
        ASSERT_TRUE(listing.started());
        for (int i = 0; i < 600 && testsupport::readFile(said) != l.waiting && listing.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(testsupport::readFile(said), l.waiting);
        ::kill(listing.pid(), SIGTERM);
        EXPECT_EQ(listing.wait(60), 128 + SIGTERM);
        EXPECT_EQ(testsupport::readFile(said), l.waiting + l.stopped);
    }
    ::close(lock);
}

// A run started with standard streams closed (as a launcher or a service
// may start it) ends as any run does, its lines and list going nowhere:
// neither into a file of its home (its lock, its stores) nor into a pipe of
// its own (the signals' pipe, where a line read back as a signal ended the
// run). What it read is kept in its store. The listing's program and the
// window's (listing too) are started so.
TEST_F(AppTest, ClosedStandardStreamsTakeNoneOfTheProgramsFiles) {
    const fs::path book = dir_.path() / "Book";
    fs::create_directories(book);
    testsupport::writeFile(book / "ann.vcf", apptest::vcard("U-ANN", "Ann", "Arden", "1980-05-01"));
    // A card cut short: its count is a line on stderr.
    testsupport::writeFile(book / "broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Broken\r\n");
    const fs::path libexec = fs::path(MORVAINES_APP_EXECUTABLE).parent_path() / "libexec";
    const std::string programs[] = {MORVAINES_APP_EXECUTABLE, (libexec / "morvaines-window").string()};
    const std::string closings[] = {">&- 2>&-", "<&- >&- 2>&-", "<&- 2>&-"};
    int runs = 0;
    for (const std::string& program : programs) {
        for (const std::string& closed : closings) {
            SCOPED_TRACE(program + " " + closed);
            const fs::path scratch = dir_.path() / ("run" + std::to_string(runs++));
            fs::create_directories(scratch);
            std::vector<std::string> args = options({}, book.string());
            args[1] = (scratch / "home").string();
            const std::string command =
                "exec " + appCommand(args, scratch, {}, program, scratch / "stderr.txt") + " " + closed;
            FILE* pipe = ::popen(command.c_str(), "r");
            ASSERT_TRUE(pipe);
            std::string out;
            std::array<char, 4096> buffer;
            for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
                out.append(buffer.data(), n);
            const int status = ::pclose(pipe);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
            if (closed.find(">&-") == std::string::npos) {
                EXPECT_EQ(rowsNamed(out, "Ann Arden"), 1) << out;
            }
            for (const auto& entry : fs::recursive_directory_iterator(scratch / "home")) {
                if (!entry.is_regular_file())
                    continue;
                const std::string bytes = testsupport::readFile(entry.path());
                EXPECT_EQ(bytes.find("morvaines: "), std::string::npos) << entry.path();
                EXPECT_EQ(bytes.find("\"today\": "), std::string::npos) << entry.path();
            }
            EXPECT_EQ(storeQuery(scratch / "home/Documents/CoreDataStores/MorvainesPlus.storedata",
                                 "SELECT COUNT(*) FROM ZCONTACT"),
                      "1");
        }
    }
}

// A run killed as its home's marker is put in place (its first run), or
// while an automatic backup is half written, leaves a home the next run
// uses without help: what the killed run left half written goes.
TEST_F(AppTest, AHomeAKilledRunLeftIsUsedByTheNextRun) {
    struct Case {
        const char* moment;
        bool usedBefore;  // the home had a run before the killed one
        fs::path folder;  // where the killed run leaves its files
        const char* left; // what their names begin with
    };
    const Case cases[] = {
        {"marker", false, "", ".morvaines-"},
        {"backup", true, "Documents", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        const fs::path home = dir_.path() / c.moment;
        std::vector<std::string> args = options();
        args[1] = home.string();
        if (c.usedBefore) {
            ASSERT_EQ(runApp(args, dir_.path()).exitCode, 0);
        }
        auto leftovers = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(home / c.folder))
                if (entry.path().filename().string().rfind(c.left, 0) == 0 &&
                    entry.path().filename() != ".morvaines-home" &&
                    entry.path().filename() != ".morvaines-lock")
                    names.push_back(entry.path().filename().string());
            return names;
        };
        std::vector<std::string> killed = args;
        killed.insert(killed.begin(), c.moment);
        EXPECT_EQ(runApp(killed, dir_.path(), {}, MORVAINES_KILL_PROBE).exitCode, 128 + SIGKILL) << "killed";
        EXPECT_FALSE(leftovers().empty()) << "the kill left its half-written files";

        const RunResult next = runApp(args, dir_.path());
        ASSERT_EQ(next.exitCode, 0) << next.err;
        EXPECT_FALSE(rowLine(next.out, "Tobiah Brannick", 0).empty());
        EXPECT_TRUE(leftovers().empty());
        EXPECT_TRUE(fs::exists(home / ".morvaines-home"));
    }
}

// Two first runs at once on one home: the first takes the home's lock
// before it lays anything out, the second waits and then runs as a later
// run; both list every person once, and so does the run after them.
TEST_F(AppTest, TwoFirstRunsAtOnceOnOneHomeBothSucceedWithoutDuplicates) {
    const fs::path scratch[] = {dir_.path() / "a", dir_.path() / "b"};
    std::future<RunResult> runs[2];
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(scratch[i]);
        runs[i] = std::async(std::launch::async, [&, i] { return runApp(options(), scratch[i]); });
    }
    auto rowCount = [](const std::string& json) { return rowsNamed(json, "name\": "); };
    std::vector<long> counts;
    for (auto& run : runs) {
        const RunResult r = run.get();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(rowsNamed(r.out, "Tobiah Brannick"), 1) << r.out;
        counts.push_back(rowCount(r.out));
    }
    const RunResult after = run();
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(rowsNamed(after.out, "Tobiah Brannick"), 1);
    EXPECT_EQ(counts, std::vector<long>(2, rowCount(after.out)));
}

// A warning said of many cards (200 cards with one UID) reaches the log ten
// times and then in one line that counts the rest.
TEST_F(AppTest, AWarningRepeatedForManyCardsIsCountedInTheLog) {
    const fs::path book = dir_.path() / "book";
    fs::create_directories(book);
    for (int i = 0; i < 200; ++i)
        testsupport::writeFile(
            book / ("p" + std::to_string(i) + ".vcf"),
            apptest::vcard("SAME-UID", "Person" + std::to_string(i), "Same", "1980-01-01"));
    const RunResult r = run({}, book.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log =
        testsupport::readFile(dir_.path() / "home" / "Library" / "Logs" / "morvaines.log");
    std::size_t lines = 0;
    for (std::size_t p = log.find("has the UID of another card"); p != std::string::npos;
         p = log.find("has the UID of another card", p + 1))
        ++lines;
    EXPECT_EQ(lines, 11u);
    EXPECT_NE(log.find("... 189 more lines like: Contacts: card 1 of "), std::string::npos);
}

TEST_F(AppTest, BadInputIsOneLineOnStderrAndANonZeroExit) {
    struct Case {
        std::vector<std::string> extra;
        std::string contacts;
        std::string today;
        std::string message;
    };
    const std::string sample = MORVAINES_SAMPLE_CONTACTS;
    const Case cases[] = {
        {{}, sample, "2026-02-30", "--today"},
        {{}, sample, "tomorrow", "--today"},
        {{}, sample, "26-03-15", "--today"},
        {{}, sample, "1899-12-31", "year from 1900 to 2200"},
        {{}, sample, "2201-01-01", "year from 1900 to 2200"},
        {{}, sample, "2026-03-15 24:00", "real day and time"},
        {{"--zone", "Mars/Olympus"}, sample, "2026-03-15", "--zone is 'Mars/Olympus', which names"},
        {{"--zone", "CET-1CEST,100,200"}, sample, "2026-03-15", "a rule this program can't follow"},
        {{"--language", "de"}, sample, "2026-03-15", "--language"},
        {{"--format", "xml"}, sample, "2026-03-15", "--format"},
        {{"--bogus"}, sample, "2026-03-15", "unknown option"},
        {{}, (dir_.path() / "no-such-folder").string(), "2026-03-15", "address book"},
        {{"--holidays", "XX_nothing"}, sample, "2026-03-15", "unknown holiday group 'XX_nothing'"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.extra, c.contacts, c.today);
        SCOPED_TRACE(c.message);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Every mistake on the command line is a usage error: exit 2, one line,
// before anything starts.
TEST_F(AppTest, UsageErrorsAllExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--today", "tomorrow"},
        {"--zone", "Mars/Olympus"},
        {"--zone", ""},
        {"--zone="},
        {"--language", "de"},
        {"--format", "xml"},
        {"--bogus"},
        {"--holidays", "XX_nothing"},
        {"--holidays", "CZ_holidays,XX_nothing"},
        {"--today", ""},
        {"--today="},
        {"--holidays", ""},
        {"--holidays", ","},
        {"app", "--today", ""},
        {"--home"},
        {"app", "--holidays", "CZ_holidays"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = extra;
        if (args.front() != "app")
            args.insert(args.begin(), {"--home", (dir_.path() / "home").string()});
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = runApp(args, dir_.path());
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "home")) << "nothing was started";
}

// Output that can't be written is a failure said: each of the program's
// outputs (the help, the version, the holiday groups and the list, as text
// and as JSON) to a full disk ends 1 with one line naming the cause, in the
// language asked for; to a reader that went away, quietly: the program
// exits itself with the status of a run SIGPIPE ended (141), whether it was
// started with SIGPIPE ignored or not, never killed by the signal.
TEST_F(AppTest, OutputThatCannotBeWrittenIsAFailureSaidAndAReaderGoneEndsItQuietly) {
    const std::string home = (dir_.path() / "home").string();
    const std::vector<std::string> listing = {
        "--home",  home,         "--contacts", MORVAINES_SAMPLE_CONTACTS,
        "--today", "2026-03-15", "--zone",     "Europe/Prague"};
    auto json = [](std::vector<std::string> args) {
        args.insert(args.end(), {"--format", "json"});
        return args;
    };
    const struct {
        const char* output;
        std::vector<std::string> args;
    } outputs[] = {
        {"--help", {"--help"}},
        {"--version", {"--version"}},
        {"--version of the window's program", {"app", "--version"}},
        {"--list-holidays", {"--list-holidays"}},
        {"--list-holidays as JSON", json({"--list-holidays"})},
        {"the list", listing},
        {"the list as JSON", json(listing)},
    };
    const std::string cause = std::generic_category().message(ENOSPC);
    const struct {
        const char* sink;
        Sink to;
        bool pipeSignalIgnored;
        const char* language;
        std::string said; // on stderr
        int exitCode;
    } sinks[] = {
        {"a full disk", Sink::FullDisk, false, "en", "morvaines: cannot write the output: " + cause + "\n",
         1},
        {"a full disk, in Czech", Sink::FullDisk, false, "cs",
         "morvaines: výstup nelze zapsat: " + cause + "\n", 1},
        {"a reader gone", Sink::ClosedPipe, false, "en", "", 128 + SIGPIPE},
        {"a reader gone, SIGPIPE ignored", Sink::ClosedPipe, true, "en", "", 128 + SIGPIPE},
    };
    for (const auto& o : outputs) {
        for (const auto& s : sinks) {
            SCOPED_TRACE(std::string(o.output) + " to " + s.sink);
            std::vector<std::string> args = o.args;
            args.insert(args.end(), {"--language", s.language});
            const RunResult r = runAppWritingTo(s.to, s.pipeSignalIgnored, args, dir_.path());
            EXPECT_EQ(r.exitCode, s.exitCode) << r.err;
            EXPECT_EQ(r.err, s.said);
        }
    }
    // The runs that could not say their list still closed what they used.
    const RunResult after = run();
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.err, "");
}

TEST_F(AppTest, HelpListsTheOptions) {
    const RunResult r = runApp({"--help"}, dir_.path());
    EXPECT_EQ(r.exitCode, 0);
    // scripts/run.sh --help prints the same at once: it waits for no build
    // (here none could be made, in a folder that does not exist).
    const fs::path noBuild = dir_.path() / "no-build";
    const auto script = testsupport::runProcess(
        {"bash", (fs::path(MORVAINES_SOURCE_DIR) / "scripts/run.sh").string(), "--home", "x", "--help"},
        {"MORVAINES_BUILD_DIR=" + noBuild.string()}, {}, 10);
    EXPECT_EQ(script.exitCode, 0) << script.err;
    EXPECT_EQ(script.out, r.out);
    EXPECT_FALSE(fs::exists(noBuild));
    for (const char* option : {"--home", "--contacts", "--today", "--zone", "--language", "--holidays",
                               "--list-holidays", "--format", "--version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;

    // The name and version are the bundle's, for the listing and the window alike.
    const fnd::Dictionary info =
        fnd::PropertyList::readFile(fs::path(MORVAINES_BUNDLE_DIR) / "Info.plist").value().asDictionary();
    const std::string version = info.get("CFBundleDisplayName").asString() + " " +
                                info.get("CFBundleShortVersionString").asString() + " (" +
                                info.get("CFBundleVersion").asString() + ")\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"app", "--version"}}) {
        const RunResult shown = runApp(args, dir_.path());
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(shown.out, version);
    }

    // Every holiday key the help names as an example exists.
    const RunResult groups = runApp({"--list-holidays"}, dir_.path());
    EXPECT_EQ(groups.exitCode, 0) << groups.err;
    EXPECT_NE(groups.out.find("CZ_holidays  "), std::string::npos) << groups.out;
    EXPECT_NE(groups.out.find("christianWestern"), std::string::npos) << groups.out;
    std::smatch example;
    ASSERT_TRUE(std::regex_search(r.out, example, std::regex("\\(e\\.g\\.\\s+([A-Za-z_]+)")));
    EXPECT_NE(groups.out.find(example[1].str() + " "), std::string::npos) << example[1];
    // The same groups as JSON when JSON is asked for, in either order of the options.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--format", "json", "--list-holidays"},
          std::vector<std::string>{"--list-holidays", "--format=json"}}) {
        const RunResult json = runApp(args, dir_.path());
        EXPECT_EQ(json.exitCode, 0) << json.err;
        const auto read = fnd::readJSON(json.out);
        ASSERT_TRUE(read) << json.out.substr(0, 200);
        const fnd::Value& list = (*read)["holidayGroups"];
        ASSERT_TRUE(list.isArray());
        EXPECT_EQ(list.asArray().size(),
                  static_cast<std::size_t>(std::count(groups.out.begin(), groups.out.end(), '\n')));
        bool czech = false;
        for (const fnd::Value& group : list.asArray())
            czech = czech || (group["key"].asString() == "CZ_holidays" && !group["name"].asString().empty());
        EXPECT_TRUE(czech) << json.out.substr(0, 300);
    }
}

// The holiday groups are listed by the names the screens show, in the
// language asked for, as text and as JSON.
TEST_F(AppTest, TheHolidayGroupsAreListedInTheChosenLanguage) {
    const struct {
        const char* language;
        const char* austria;
        const char* czechia;
    } cases[] = {{"en", "Austria", "Czechia"}, {"cs", "Rakousko", "Česko"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const RunResult text = runApp({"--list-holidays", "--language", c.language}, dir_.path());
        EXPECT_EQ(text.exitCode, 0) << text.err;
        EXPECT_TRUE(
            std::regex_search(text.out, std::regex(std::string("(^|\\n)AT_holidays +") + c.austria + "\\n")))
            << text.out;
        const RunResult json =
            runApp({"--list-holidays", "--format", "json", "--language", c.language}, dir_.path());
        EXPECT_EQ(json.exitCode, 0) << json.err;
        const auto read = fnd::readJSON(json.out);
        ASSERT_TRUE(read) << json.out.substr(0, 200);
        std::map<std::string, std::string> names;
        for (const fnd::Value& group : (*read)["holidayGroups"].asArray())
            names[group["key"].asString()] = group["name"].asString();
        EXPECT_EQ(names["AT_holidays"], c.austria);
        EXPECT_EQ(names["CZ_holidays"], c.czechia);
    }
}

// The listing is a program of its own, apart from the window's (which
// `morvaines app` starts), so that it loads none of the window's libraries,
// nor libcurl (loaded when a request first goes out); started by itself with
// "app" it says where the window is.
TEST_F(AppTest, TheListingLoadsNoneOfTheWindowsLibraries) {
    const std::string listing =
        (fs::path(MORVAINES_APP_EXECUTABLE).parent_path() / "libexec/morvaines-app").string();
    // The dynamic loader lists what it loads for the program and stops there (as ldd has it).
    const RunResult loaded = runApp({}, dir_.path(), {"LD_TRACE_LOADED_OBJECTS=1"}, listing);
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("libsqlite3"), std::string::npos) << loaded.out;
    if (MORVAINES_LISTING_LINKED_LEAN) {
        for (const char* library : {"libSDL2", "libcairo", "libpango", "librsvg", "libsecret", "libX11"})
            EXPECT_EQ(loaded.out.find(library), std::string::npos) << library << " in\n" << loaded.out;
    }
    EXPECT_EQ(loaded.out.find("libcurl"), std::string::npos) << loaded.out;
    const RunResult app = runApp({"app"}, dir_.path(), {}, listing);
    EXPECT_EQ(app.exitCode, 2);
    EXPECT_TRUE(app.out.empty()) << app.out;
    EXPECT_NE(app.err.find("morvaines-window"), std::string::npos) << app.err;
}

// A local midnight that the clocks skip is today from the first valid time
// after it, not an error.
TEST_F(AppTest, TodayInAClockChangeGapStartsAtTheFirstValidTime) {
    struct Case {
        const char* today;
        const char* zone;
    } cases[] = {{"2026-09-06", "America/Santiago"}, {"2026-03-29 02:30", "Europe/Prague"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today);
        const RunResult r = run({"--zone", c.zone}, MORVAINES_SAMPLE_CONTACTS, c.today);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("\"today\": \"" + std::string(c.today).substr(0, 10) + "\""), std::string::npos)
            << r.out.substr(0, 200);
    }
}

// Rules at the ends of the system's zone files: a change of time before
// the day's start (Nuuk), summer time behind standard time (Dublin), a
// change after the day's end (Jerusalem, Gaza).
const std::string kNuukRule = "<-02>2<-01>,M3.5.0/-1,M10.5.0/0";
const std::string kDublinRule = "IST-1GMT0,M10.5.0,M3.5.0/1";
const std::string kJerusalemRule = "IST-2IDT,M3.4.4/26,M10.5.0";
const std::string kGazaRule = "EET-2EEST,M3.4.4/50,M10.4.4/50";

// Without --zone the zone is the system's, TZ read as the C library reads
// it: a zone file's path names its zone, a POSIX rule keeps its offsets, a
// name the zone folder ($TZDIR) has a file of is the zone that file gives
// (here Tokyo's under a name ICU does not know), and a TZ that names no zone
// (a name without a zone file, ICU's aliases such as JST among them) is
// said while UTC stands in, as it does for the C library: the listing's
// today is the day `date` shows with that TZ, also near midnight. Never a
// crash, never UTC named after TZ's text.
TEST_F(AppTest, WithoutAZoneTZIsReadAsTheCLibraryReadsIt) {
    const std::string system = fnd::readSystemTimeZone(nullptr, "/etc", "/usr/share/zoneinfo").name();
    const fs::path zones = dir_.path() / "zones";
    fs::create_directories(zones / "My");
    fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", zones / "My" / "Zone");
    const std::string tzdir = "TZDIR=" + zones.string();
    struct Case {
        std::string tz;
        std::string zone;
        bool warned;
        std::vector<std::string> environment = {};
    };
    const Case cases[] = {
        {":/usr/share/zoneinfo/Europe/Prague", "Europe/Prague", false},
        {"Europe/Prague", "Europe/Prague", false},
        {":/etc/localtime", system, false},
        {"UTC0", "UTC", false},
        {"<+0330>-3:30", "GMT+03:30", false},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", false},
        // Rules of the zone files' ends ICU's own zones can't follow.
        {kNuukRule, kNuukRule, false},
        {kDublinRule, kDublinRule, false},
        {kJerusalemRule, kJerusalemRule, false},
        {kGazaRule, kGazaRule, false},
        {"Pacific/Kiritimati", "Pacific/Kiritimati", false},
        {"My/Zone", "My/Zone", false, {tzdir}},
        {":" + (zones / "My" / "Zone").string(), "My/Zone", false, {tzdir}},
        {"My/Zone", "UTC", true},
        {"Europe/Prauge", "UTC", true},
        {"JST", "UTC", true},
        {"IST", "UTC", true},
        {"PST", "UTC", true},
        {"BST", "UTC", true},
        {"CTT", "UTC", true},
    };
    auto dateShown = [](std::vector<std::string> environment) {
        const auto shown = testsupport::runProcess({"date", "+%F"}, std::move(environment));
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        return shown.out.substr(0, 10);
    };
    for (const Case& c : cases) {
        std::vector<std::string> environment = c.environment;
        environment.push_back("TZ=" + c.tz);
        SCOPED_TRACE(environment.front() + " " + environment.back());
        const std::string before = dateShown(environment);
        const RunResult r = runApp({"--home", (dir_.path() / "home").string(), "--contacts",
                                    MORVAINES_SAMPLE_CONTACTS, "--format", "json"},
                                   dir_.path(), environment);
        const std::string after = dateShown(environment);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("\"timeZone\": \"" + c.zone + "\""), std::string::npos) << r.out.substr(0, 100);
        // `date` before and after the run: the day may turn meanwhile.
        EXPECT_TRUE(r.out.find("\"today\": \"" + before + "\"") != std::string::npos ||
                    r.out.find("\"today\": \"" + after + "\"") != std::string::npos)
            << "date shows " << before << "\n"
            << r.out.substr(0, 100);
        if (c.warned) {
            EXPECT_EQ(r.err,
                      "morvaines: TZ is '" + c.tz + "', which names no time zone known here; UTC is used\n");
        } else {
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
    }
    // The line is said in the person's language, as every line of a run is.
    const RunResult czech = runApp({"--home", (dir_.path() / "home").string(), "--contacts",
                                    MORVAINES_SAMPLE_CONTACTS, "--language", "cs"},
                                   dir_.path(), {"TZ=PST"});
    EXPECT_EQ(czech.exitCode, 0) << czech.err;
    EXPECT_EQ(czech.err,
              "morvaines: TZ je 'PST', což nenazývá žádné zde známé časové pásmo; použije se UTC\n");
}

// --zone takes what names a zone: a zone's name the zone folder has a file
// of, a zone file's path or a POSIX rule. ICU's legacy aliases (JST for
// Asia/Tokyo, IST, PST, BST, CTT), which the C library reads as UTC, are
// refused as a usage error, as any name of no zone.
TEST_F(AppTest, ZoneTakesOnlyWhatNamesAZone) {
    struct Case {
        const char* zone;
        const char* shown; // null: refused
    } cases[] = {
        {"JST", nullptr},       {"IST", nullptr},
        {"PST", nullptr},       {"BST", nullptr},
        {"CTT", nullptr},       {"Asia/Tokyo", "Asia/Tokyo"},
        {"JST-9", "GMT+09:00"}, {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"UTC", "UTC"},         {"Etc/GMT-9", "Etc/GMT-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const RunResult r = run({"--zone", c.zone, "--format", "json"});
        if (!c.shown) {
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, "morvaines: --zone is '" + std::string(c.zone) +
                                 "', which names no time zone known here\n");
            EXPECT_TRUE(r.out.empty()) << r.out;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(r.out.find("\"timeZone\": \"" + std::string(c.shown) + "\""), std::string::npos)
                << r.out.substr(0, 100);
        }
    }
}

// Every form of zone --zone takes, read as TZ is (a POSIX rule, a zone
// file's path, named by its place under the zone folder, the name of a file
// in the zone folder $TZDIR, here copies of Tokyo's and Prague's under
// names ICU does not know), is the named zone it stands for: the whole
// listing (today, the rows, the notifications and their times), as text
// and as JSON, is the named zone's but for the zone's name; east of UTC
// just after midnight (the UTC day still the day before), west of it just
// before (UTC's the day after), and in summer time.
TEST_F(AppTest, EveryFormOfAZoneListsAsTheNamedZoneItStandsFor) {
    const fs::path zones = dir_.path() / "zones";
    fs::create_directories(zones / "My");
    fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", zones / "My" / "Zone");
    fs::copy_file("/usr/share/zoneinfo/Europe/Prague", zones / "My" / "Summer");
    const std::vector<std::string> tzdir = {"TZDIR=" + zones.string()};
    struct Form {
        std::string zone;  // as --zone gives it
        std::string shown; // the name the listing gives it
        std::vector<std::string> environment = {};
    };
    struct Case {
        std::string named; // the zone the forms stand for
        std::string today;
        std::vector<Form> forms;
    };
    const std::string cet = "CET-1CEST,M3.5.0,M10.5.0/3", est = "EST5EDT,M3.2.0,M11.1.0";
    const Case cases[] = {
        {"Asia/Tokyo",
         "2026-03-15 00:30",
         {{"JST-9", "GMT+09:00"},
          {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
          {"My/Zone", "My/Zone", tzdir}}},
        {"Asia/Kolkata", "2026-03-15 00:30", {{"<+0530>-5:30", "GMT+05:30"}}},
        {"Europe/Prague",
         "2026-07-15 00:30",
         {{cet, cet}, {"posix/Europe/Prague", "Europe/Prague"}, {"My/Summer", "My/Summer", tzdir}}},
        {"America/New_York",
         "2026-03-14 23:30",
         {{est, est}, {":/usr/share/zoneinfo/America/New_York", "America/New_York"}}},
        {"America/Nuuk", "2026-07-14 23:30", {{kNuukRule, kNuukRule}}},
        {"Europe/Dublin", "2026-07-15 00:30", {{kDublinRule, kDublinRule}}},
        {"Asia/Jerusalem", "2026-07-15 00:30", {{kJerusalemRule, kJerusalemRule}}},
        {"Asia/Gaza", "2026-07-15 00:30", {{kGazaRule, kGazaRule}}},
    };
    const fs::path home = dir_.path() / "home";
    // The listing in a fresh home as JSON, then again as text; the rows'
    // identifiers name the store, new in each home.
    auto listings = [&](const std::string& zone, const std::string& today,
                        const std::vector<std::string>& environment = {}) {
        fs::remove_all(home);
        std::vector<std::string> out;
        for (const char* format : {"json", "text"}) {
            const RunResult r = runApp({"--home", home.string(), "--contacts", MORVAINES_SAMPLE_CONTACTS,
                                        "--today", today, "--zone", zone, "--format", format},
                                       dir_.path(), environment);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(r.err.empty()) << r.err;
            out.push_back(
                std::regex_replace(r.out, std::regex("x-morvaines://[^/]+/"), "x-morvaines://store/"));
        }
        return out;
    };
    // The first line that differs, with its number; empty when none does.
    auto firstDifference = [](const std::string& a, const std::string& b) -> std::string {
        std::istringstream left(a), right(b);
        std::string l, r;
        for (int line = 1;; ++line) {
            const bool more = static_cast<bool>(std::getline(left, l));
            if (more != static_cast<bool>(std::getline(right, r)))
                return "line " + std::to_string(line) + ": one listing ends";
            if (!more)
                return {};
            if (l != r)
                return "line " + std::to_string(line) + ":\n" + l + "\n" + r;
        }
    };
    for (const Case& c : cases) {
        const std::vector<std::string> named = listings(c.named, c.today);
        const std::string day = c.today.substr(0, 10);
        ASSERT_NE(named[0].find("\"today\": \"" + day + "\""), std::string::npos) << named[0].substr(0, 100);
        for (const Form& form : c.forms) {
            SCOPED_TRACE(form.zone + " at " + c.today);
            std::vector<std::string> given = listings(form.zone, c.today, form.environment);
            const std::pair<std::string, std::string> names[] = {
                {"\"timeZone\": \"" + form.shown + "\"", "\"timeZone\": \"" + c.named + "\""},
                {"Today " + day + " (" + form.shown + ")", "Today " + day + " (" + c.named + ")"}};
            for (std::size_t i = 0; i < given.size(); ++i) {
                const auto& [shown, instead] = names[i];
                const std::size_t at = given[i].find(shown);
                ASSERT_NE(at, std::string::npos) << given[i].substr(0, 100);
                given[i].replace(at, shown.size(), instead);
                EXPECT_EQ(firstDifference(given[i], named[i]), "") << (i ? "as text" : "as JSON");
            }
        }
    }
}

// A zone file is taken as the C library takes it, as TZ and as --zone: one
// given by its path is the zone in it wherever it lies (here a file of
// +13:00, as `zic` makes one, named by its path), the listing's today the
// day `date` shows; what the zone folder ($TZDIR) has under a zone's name
// that is no zone file is no zone, though ICU knows the name: UTC said for
// TZ, a usage error for --zone.
TEST_F(AppTest, AZoneFileIsTakenAsTheCLibraryTakesIt) {
    const fs::path plus13 = dir_.path() / "Plus13";
    testsupport::writeFile(plus13, testsupport::zoneFileOfRuleAlone(13 * 3600, "PLUS", "<PLUS>-13"));
    const fs::path zones = dir_.path() / "zones";
    fs::create_directories(zones / "Europe");
    testsupport::writeFile(zones / "Europe" / "Berlin", "");
    const std::string tzdir = "TZDIR=" + zones.string();
    struct Case {
        std::vector<std::string> environment;
        std::vector<std::string> args;
        int exitCode;
        std::string zone; // the listing's zone
        std::string err;
    };
    const std::string noZone = "', a file that is no time zone known here";
    const Case cases[] = {
        {{"TZ=" + plus13.string()}, {}, 0, plus13.string(), ""},
        {{"TZ=:" + plus13.string()}, {}, 0, plus13.string(), ""},
        {{"TZ=UTC"}, {"--zone", plus13.string()}, 0, plus13.string(), ""},
        {{tzdir, "TZ=Europe/Berlin"},
         {},
         0,
         "UTC",
         "morvaines: TZ is 'Europe/Berlin" + noZone + "; UTC is used\n"},
        {{tzdir, "TZ=UTC"},
         {"--zone", "Europe/Berlin"},
         2,
         "",
         "morvaines: --zone is 'Europe/Berlin" + noZone + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.environment) + " " + testing::PrintToString(c.args));
        std::vector<std::string> environment = c.environment;
        if (!c.args.empty())
            environment.back() = "TZ=" + c.args.back();
        auto dateShown = [&] {
            const auto shown = testsupport::runProcess({"date", "+%F"}, environment);
            EXPECT_EQ(shown.exitCode, 0) << shown.err;
            return shown.out.substr(0, 10);
        };
        const std::string before = dateShown();
        std::vector<std::string> args = {"--home",     (dir_.path() / "home").string(),
                                         "--contacts", MORVAINES_SAMPLE_CONTACTS,
                                         "--format",   "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runApp(args, dir_.path(), c.environment);
        const std::string after = dateShown();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
        if (c.exitCode != 0)
            continue;
        EXPECT_NE(r.out.find("\"timeZone\": \"" + c.zone + "\""), std::string::npos) << r.out.substr(0, 100);
        EXPECT_TRUE(r.out.find("\"today\": \"" + before + "\"") != std::string::npos ||
                    r.out.find("\"today\": \"" + after + "\"") != std::string::npos)
            << "date shows " << before << "\n"
            << r.out.substr(0, 100);
    }
}

// A TZ that names a pipe, in the zone folder ($TZDIR) or by its path, is
// no zone: said, and UTC stands in for it, as for any file that is no zone
// file. Nothing of the program, nor of the libraries it uses (the C
// library converting a time, ICU finding its default zone), waits for a
// writer of the pipe.
TEST_F(AppTest, ATZNamingAPipeIsSaidAndUTCStandsIn) {
    const fs::path zones = dir_.path() / "zones";
    fs::create_directories(zones / "My");
    ASSERT_EQ(::mkfifo((zones / "My" / "Pipe").c_str(), 0600), 0);
    const std::string pipe = (zones / "My" / "Pipe").string();
    for (const std::string& tz : {std::string("My/Pipe"), std::string(":My/Pipe"), pipe}) {
        SCOPED_TRACE("TZ=" + tz);
        const std::vector<std::string> environment = {
            "TZDIR=" + zones.string(), "TZ=" + tz,
            "KHARD_CONFIG=" + (dir_.path() / "no-such-configuration").string(),
            "VDIRSYNCER_CONFIG=" + (dir_.path() / "no-such-configuration").string()};
        const std::string before = testsupport::runProcess({"date", "-u", "+%F"}).out.substr(0, 10);
        const testsupport::ProgramRun r =
            testsupport::runProcess({MORVAINES_APP_EXECUTABLE, "--home", (dir_.path() / "home").string(),
                                     "--contacts", MORVAINES_SAMPLE_CONTACTS, "--format", "json"},
                                    environment, dir_.path(), 60);
        const std::string after = testsupport::runProcess({"date", "-u", "+%F"}).out.substr(0, 10);
        ASSERT_EQ(r.exitCode, 0) << "-1: it did not end within a minute\n" << r.err;
        EXPECT_EQ(r.err, "morvaines: TZ is '" + tz + "', which names no time zone known here; UTC is used\n");
        EXPECT_NE(r.out.find("\"timeZone\": \"UTC\""), std::string::npos) << r.out.substr(0, 100);
        EXPECT_TRUE(r.out.find("\"today\": \"" + before + "\"") != std::string::npos ||
                    r.out.find("\"today\": \"" + after + "\"") != std::string::npos)
            << r.out.substr(0, 100);
    }
}

// The instant the C library takes a local wall time, "YYYY-MM-DD HH:MM", to
// be in the zone `zone` names as TZ, with the zone folder `zoneFolder`
// ($TZDIR; empty: the system's).
std::time_t instantOfWallTimeByCLibrary(const std::string& wall, const std::string& zone,
                                        const std::string& zoneFolder) {
    std::tm local{};
    EXPECT_EQ(std::sscanf(wall.c_str(), "%d-%d-%d %d:%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                          &local.tm_hour, &local.tm_min),
              5)
        << wall;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    std::time_t instant = 0;
    {
        const testsupport::ScopedVariable folder(
            "TZDIR", zoneFolder.empty() ? std::nullopt : std::optional<std::string>(zoneFolder));
        const testsupport::ScopedVariable tz("TZ", zone);
        ::tzset();
        instant = std::mktime(&local);
    }
    ::tzset();
    return instant;
}

// Without --today the listing's day is the one of the system's clock in the
// zone the zone folder's file gives, as the C library reads it (the day
// `date` shows), also where ICU's own data, older than the file, has other
// rules: half an hour after and before a local midnight, in January and in
// July, in zones whose clocks changed since (Greenland moved its time in
// 2023, Kazakhstan to one zone in 2024, Egypt brought back its summer time
// in 2023, Mexico ended its own in 2022, Paraguay kept its own in 2024),
// and in a zone the folder $TZDIR holds under a name ICU knows
// (Kiritimati's file as Etc/GMT+12, a day ahead of ICU's zone of that
// name). The zone is named by TZ and by --zone in turn: in January TZ
// after midnight and --zone before it, in July the other way round. The
// clock probe sets the system's clock to the instant.
TEST_F(AppTest, TheDayIsTheZoneFilesAroundMidnight) {
    const fs::path zones = dir_.path() / "zones";
    fs::create_directories(zones / "Etc");
    fs::copy_file("/usr/share/zoneinfo/Pacific/Kiritimati", zones / "Etc" / "GMT+12");
    struct Case {
        std::string zone;
        std::string wall; // the local time of the instant, by the C library
        bool byTZ;        // else by --zone
        std::string zoneFolder = {};
    };
    // The moments, each with whether TZ names the zone.
    const std::pair<const char*, bool> moments[] = {{"2026-01-15 00:30", true},
                                                    {"2026-01-15 23:30", false},
                                                    {"2026-07-15 00:30", false},
                                                    {"2026-07-15 23:30", true}};
    std::vector<Case> cases;
    for (const char* zone :
         {"America/Nuuk", "Asia/Almaty", "Africa/Cairo", "America/Mexico_City", "America/Asuncion"})
        for (const auto& [wall, byTZ] : moments)
            cases.push_back({zone, wall, byTZ});
    cases.push_back({"Etc/GMT+12", "2026-03-15 00:30", true, zones.string()});
    cases.push_back({"Etc/GMT+12", "2026-03-15 23:30", false, zones.string()});
    // A rule whose clocks go forward 25 hours over a midnight: the day
    // starts at 03:00.
    cases.push_back({"AAA-12BBB13,M3.2.0,M11.1.0", "2027-11-08 10:00", true});
    const std::string home = (dir_.path() / "home").string();
    for (const Case& c : cases) {
        const std::time_t instant = instantOfWallTimeByCLibrary(c.wall, c.zone, c.zoneFolder);
        SCOPED_TRACE((c.byTZ ? "TZ=" : "--zone ") + c.zone + " at " + c.wall + " (" +
                     std::to_string(instant) + ")" + (c.zoneFolder.empty() ? "" : " from " + c.zoneFolder));
        std::vector<std::string> args = {std::to_string(instant),   "--home",   home,  "--contacts",
                                         MORVAINES_SAMPLE_CONTACTS, "--format", "json"};
        std::vector<std::string> environment;
        if (!c.zoneFolder.empty())
            environment.push_back("TZDIR=" + c.zoneFolder);
        if (c.byTZ) {
            environment.push_back("TZ=" + c.zone);
        } else {
            args.insert(args.end(), {"--zone", c.zone});
        }
        const RunResult r = runApp(args, dir_.path(), environment, MORVAINES_CLOCK_PROBE);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("\"today\": \"" + c.wall.substr(0, 10) + "\""), std::string::npos)
            << r.out.substr(0, 100);
    }
}

// The program's crash reporting, seen through a probe that starts the
// application as the program does and then crashes: the report is left in the
// home, the program's next start names it, and the start after that does not.
TEST_F(AppTest, ACrashLeavesAReportThatTheNextStartFinds) {
    struct Case {
        const char* kind;
        const char* signal;
        const char* code;
        const char* exception; // the recorded exception's type, if any
    } cases[] = {{"null-write", "SIGSEGV", "SEGV_MAPERR", nullptr},
                 {"uncaught-exception", "SIGABRT", nullptr, "std::runtime_error"}};
    const fs::path reportPath = dir_.path() / "home" / "Library" / "Caches" /
                                "org.krcrash.crash-reporter-data" / "com.tarnwickcode.morvainesplus" /
                                "live_report.krcrash";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> args = options();
        args.insert(args.begin(), c.kind);
        const RunResult crashed = runApp(args, dir_.path(), {}, MORVAINES_CRASH_PROBE);
        EXPECT_NE(crashed.exitCode, 0) << crashed.err;

        const std::string bytes = testsupport::readFile(reportPath);
        auto report = KRCrashReport::initWithData(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(report) << report.error().localizedDescription();
        EXPECT_EQ(report->signalInfo().name(), c.signal);
        if (c.code) {
            EXPECT_EQ(report->signalInfo().code(), c.code);
        }
        EXPECT_EQ(report->applicationInfo().applicationIdentifier(), "com.tarnwickcode.morvainesplus");
        EXPECT_EQ(report->hasExceptionInfo(), c.exception != nullptr);
        if (c.exception && report->hasExceptionInfo()) {
            EXPECT_EQ(report->exceptionInfo()->exceptionName(), c.exception);
        }
        if (!c.exception) {
            bool named = false;
            for (const auto& thread : report->threads()) {
                for (const auto& frame : thread.stackFrames())
                    named = named || (thread.crashed() && frame.symbolName() &&
                                      frame.symbolName()->find("crashByNullWrite") != std::string::npos);
            }
            EXPECT_TRUE(named) << "the crashed thread's stack names the function that crashed";
        }
        EXPECT_GT(report->threads().size(), 1u) << "the application's other threads are listed";

        const RunResult next = run();
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_NE(next.err.find(std::string("the last run crashed (") + c.signal), std::string::npos)
            << next.err;
        // Named once: the report stays for the crash client, and later
        // starts keep quiet about it.
        const RunResult later = run();
        EXPECT_EQ(later.exitCode, 0) << later.err;
        EXPECT_EQ(later.err.find("the last run crashed"), std::string::npos) << later.err;
        EXPECT_EQ(testsupport::readFile(reportPath), bytes);
    }
}

TEST_F(AppTest, AnalyticsStartsAtLaunchAndTheLaunchEventsReachTheService) {
    testsupport::FakeAnalyticsService service;
    const std::string key = "MVTESTKEY0123456789Z";
    const RunResult r = run({}, MORVAINES_SAMPLE_CONTACTS, "2026-03-15",
                            {"MORVAINES_ANALYTICS_KEY=" + key, "MORVAINES_ANALYTICS_URL=" + service.url()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The start report (nothing saved yet), then the end report with the
    // session: the notification schedule logs the store's metadata.
    const auto reports = service.reports();
    ASSERT_EQ(reports.size(), 2u) << r.err;
    EXPECT_TRUE(service.malformed().empty());
    EXPECT_EQ(reports[0].apiKey, key);
    EXPECT_TRUE(reports[0].sessions.empty());
    ASSERT_EQ(reports[1].sessions.size(), 1u);
    const testsupport::DecodedSession& session = reports[1].sessions[0];
    EXPECT_GE(session.length, 0);
    EXPECT_EQ(session.countOf("Metadata"), 1);
    const testsupport::DecodedEvent* metadata = session.event("Metadata");
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->parameterNames(), (std::vector<std::string>{"AB", "KL", "MV", "CU", "HO"}));

    // The key is not written out anywhere.
    const std::string log =
        testsupport::readFile(dir_.path() / "home" / "Library" / "Logs" / "morvaines.log");
    EXPECT_EQ(log.find(key), std::string::npos);
    EXPECT_EQ(r.err.find(key), std::string::npos);
    EXPECT_EQ(r.out.find(key), std::string::npos);
}

} // namespace
