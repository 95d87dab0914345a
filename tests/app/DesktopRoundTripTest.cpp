// The application among the tools Linux users keep their contacts with: a
// CardDAV server (radicale, on the loopback only), vdirsyncer syncing its
// address book into the folder the application reads, khard editing cards
// between the application's runs, and the application's write-back synced
// back to the server. The application finds the address book by itself
// (vdirsyncer's and khard's configurations), and khard shows every date the
// application wrote as the application shows it.

#include "model/ContactsSync.h"
#include "model/ContactsWriteBack.h"
#include "model/ModelTypes.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/Labels.h"
#include "platform/foundation/RunLoop.h"
#include "tests/app/UserAccount.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A TCP port of the loopback that nothing listens on now.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool acceptsConnections(int port, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string card(const std::string& version, const std::string& uid, const std::string& n,
                 const std::string& fn, const std::string& dates) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\nUID:" + uid + "\r\nN:" + n + "\r\nFN:" + fn + "\r\n" +
           dates + "END:VCARD\r\n";
}

// The people on the server at the start, each UID the beginning of no other
// (khard finds a card by the beginning of its UID).
const std::pair<const char*, std::string> kServerCards[] = {
    {"anna",
     card("3.0", "anna", "Adams;Anna;;;", "Anna Adams", "BDAY:--12-26\r\nX-ANNIVERSARY:2010-06-19\r\n")},
    {"bob", card("4.0", "bob", "Brown;Bob;;;", "Bob Brown", "BDAY:--0315\r\nANNIVERSARY:20100401\r\n")},
    {"chen", card("4.0", "chen", "Chen;Wei;;;", "Chen Wei", "BDAY:19800229\r\n")},
    {"dora", card("3.0", "dora", "Dvořák;Dora;;;", "Dora Dvořák",
                  "BDAY;X-APPLE-OMIT-YEAR=1604:1604-05-05\r\n"
                  "item1.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-07-26\r\nitem1.X-ABLabel:Name day\r\n")},
    {"emil", card("3.0", "emil", "Eder;Emil;;;", "Emil Eder", "BDAY:1975-11-30\r\n")},
};

// The row of `name` and `type` of the listing's JSON, as its line.
std::string row(const std::string& json, const std::string& name, int type) {
    const std::string key = "{\"name\": \"" + name + "\", \"type\": " + std::to_string(type) + ",";
    std::istringstream lines(json);
    for (std::string line; std::getline(lines, line);)
        if (line.find(key) != std::string::npos)
            return line;
    return {};
}

// The date (YYYYMMDD, year 1604 for none) of that row; 0 when there is none.
long rowDate(const std::string& json, const std::string& name, int type) {
    std::smatch m;
    const std::string line = row(json, name, type);
    return std::regex_search(line, m, std::regex("\"date\": ([0-9]+)")) ? std::stol(m[1]) : 0;
}

// A date as khard shows it ("1985-03-15", "--03-15") as the listing gives
// it; 0 for none.
long khardDate(const std::string& shown) {
    int year = 0, month = 0, day = 0;
    if (std::sscanf(shown.c_str(), "--%2d-%2d", &month, &day) == 2)
        return 16040000L + month * 100 + day;
    if (std::sscanf(shown.c_str(), "%4d-%2d-%2d", &year, &month, &day) == 3)
        return year * 10000L + month * 100 + day;
    return 0;
}

class DesktopRoundTripTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"radicale", "vdirsyncer", "khard"})
            if (!testsupport::hasProgram(tool))
                GTEST_SKIP()
                    << tool << " is not installed (scripts/setup.sh installs radicale, vdirsyncer and khard)";
        fnd::setEnvironment(testsupport::fixedEnvironment());
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        fnd::RunLoop::main().bindToCurrentThread();
    }
    void TearDown() override { fnd::RunLoopTestApi::reset(fnd::RunLoop::main()); }

    fs::path home() const { return dir_.path() / "home"; }
    fs::path serverBook() const { return dir_.path() / "server/collection-root/user/contacts"; }
    fs::path syncedBook() const { return home() / ".local/share/contacts/contacts"; }
    // The user's environment: HOME in the test's folder, nothing of the machine's XDG or tools.
    std::vector<std::string> user() const { return apptest::userEnvironment(home()); }
    testsupport::ProgramRun tool(std::vector<std::string> argv, const std::string& input = {}) {
        return testsupport::runProcess(argv, user(), home(), 120, input);
    }
    void sync() {
        const auto synced = tool({"vdirsyncer", "sync"});
        ASSERT_EQ(synced.exitCode, 0) << synced.out << synced.err;
    }
    // The address books' names (vdirsyncer's metasync writes each
    // one's "displayname" file).
    void syncNames() {
        const auto synced = tool({"vdirsyncer", "metasync"});
        ASSERT_EQ(synced.exitCode, 0) << synced.out << synced.err;
    }
    // The application's listing, started as the user starts it: no options
    // but the day, so it finds the address books itself.
    std::string listing() {
        const auto listed = tool({MORVAINES_APP_EXECUTABLE, "--today", "2026-03-15", "--zone",
                                  "Europe/Prague", "--format", "json"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        return listed.out;
    }
    // khard changes a date of the card of `uid` as its user would: the card
    // as YAML, edited, confirmed.
    void khardEdits(const std::string& uid, const std::string& key, const std::string& value) {
        auto yaml = tool({"khard", "show", "--format", "yaml", "--uid", uid});
        ASSERT_EQ(yaml.exitCode, 0) << yaml.err;
        yaml.out = std::regex_replace(yaml.out, std::regex("\n" + key + ":[^\n]*"),
                                      "\n" + key + ": '" + value + "'");
        const fs::path edited = dir_.path() / (uid + ".yaml");
        testsupport::writeFile(edited, yaml.out);
        const auto saved = tool({"khard", "edit", "--input-file", edited.string(), "--uid", uid}, "y\n");
        ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
    }
    // The server's copy of the card of `uid`.
    std::string onServer(const std::string& uid) {
        for (const auto& entry : fs::directory_iterator(serverBook())) {
            const std::string text = testsupport::readFile(entry.path());
            if (entry.is_regular_file() && text.find("\nUID:" + uid + "\r\n") != std::string::npos)
                return text;
        }
        return {};
    }

    testsupport::TempDir dir_;
};

TEST_F(DesktopRoundTripTest, CardsGoFromTheServerThroughKhardAndTheApplicationBackToTheServer) {
    // The server, its address book holding the cards.
    fs::create_directories(serverBook());
    testsupport::writeFile(serverBook() / ".Radicale.props",
                           R"({"tag": "VADDRESSBOOK", "D:displayname": "Contacts"})");
    for (const auto& [uid, text] : kServerCards)
        testsupport::writeFile(serverBook() / (std::string(uid) + ".vcf"), text);
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    testsupport::RunningProgram server({"radicale", "--config", "", "--server-hosts",
                                        "127.0.0.1:" + std::to_string(port), "--auth-type", "none",
                                        "--storage-filesystem-folder", (dir_.path() / "server").string()},
                                       {}, dir_.path() / "radicale.log");
    ASSERT_TRUE(server.started()) << testsupport::readFile(dir_.path() / "radicale.log");
    ASSERT_TRUE(acceptsConnections(port, 30)) << testsupport::readFile(dir_.path() / "radicale.log");

    // The user's tools: vdirsyncer syncs the server's address books into
    // ~/.local/share/contacts, khard reads the one synced.
    testsupport::writeFile(
        home() / ".config/vdirsyncer/config",
        "[general]\nstatus_path = \"~/.local/share/vdirsyncer/status/\"\n\n"
        "[pair contacts]\na = \"contacts_local\"\nb = \"contacts_remote\"\n"
        "collections = [\"from b\"]\nmetadata = [\"displayname\"]\n\n"
        "[storage contacts_local]\ntype = \"filesystem\"\npath = \"~/.local/share/contacts/\"\n"
        "fileext = \".vcf\"\n\n"
        "[storage contacts_remote]\ntype = \"carddav\"\nurl = \"http://127.0.0.1:" +
            std::to_string(port) + "/\"\nusername = \"user\"\npassword = \"secret\"\n");
    testsupport::writeFile(home() / ".config/khard/khard.conf",
                           "[addressbooks]\n[[contacts]]\npath = ~/.local/share/contacts/contacts\n"
                           "[contact table]\nlocalize_dates = no\n");
    const auto discovered = tool({"vdirsyncer", "discover"}, "y\n");
    ASSERT_EQ(discovered.exitCode, 0) << discovered.out << discovered.err;
    ASSERT_NO_FATAL_FAILURE(sync());
    ASSERT_NO_FATAL_FAILURE(syncNames());

    // The application reads the synced folder without being told, once.
    std::string json = listing();
    EXPECT_NE(json.find("\"addressBooks\": [\"" + (home() / ".local/share/contacts").string() + "\"]"),
              std::string::npos)
        << json;
    EXPECT_EQ(rowDate(json, "Anna Adams", 0), 16041226);
    EXPECT_EQ(rowDate(json, "Anna Adams", 1), 20100619);
    EXPECT_EQ(rowDate(json, "Bob Brown", 0), 16040315);
    EXPECT_EQ(rowDate(json, "Bob Brown", 1), 20100401);
    EXPECT_EQ(rowDate(json, "Chen Wei", 0), 19800229);
    EXPECT_EQ(rowDate(json, "Dora Dvořák", 0), 16040505);
    EXPECT_EQ(rowDate(json, "Dora Dvořák", 2), 16040726);
    EXPECT_EQ(rowDate(json, "Emil Eder", 0), 19751130);

    // khard edits two cards between runs; the changes go to the server too.
    ASSERT_NO_FATAL_FAILURE(khardEdits("bob", "Birthday", "--03-16"));
    ASSERT_NO_FATAL_FAILURE(khardEdits("emil", "Anniversary", "2001-09-09"));
    ASSERT_NO_FATAL_FAILURE(sync());
    json = listing();
    EXPECT_EQ(rowDate(json, "Bob Brown", 0), 16040316);
    EXPECT_EQ(rowDate(json, "Emil Eder", 1), 20010909);

    // The application writes dates back (the event screen's write-back into
    // the cards where they live), and adds a person.
    std::string fenna;
    {
        auto database =
            contacts::ContactsDatabase::open(home() / ".local/share/contacts", dir_.path() / "state");
        ASSERT_TRUE(testsupport::succeeded(database));
        (*database)->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        auto book = contacts::AddressBook::create(*database).value();
        const std::string anniversary = morvaines::modelLabel(contacts::kLabelAnniversary);
        struct Change {
            const char* uid;
            int type;
            std::string name;
            morvaines::MorvainesDate from, to;
        };
        using morvaines::MorvainesDate;
        const Change changes[] = {
            {"anna", morvaines::EventTypeBirthday, morvaines::kBirthdayLabel, {1604, 12, 26}, {1604, 12, 27}},
            {"anna", morvaines::EventTypeAnniversary, anniversary, {2010, 6, 19}, {2011, 6, 19}},
            {"bob", morvaines::EventTypeAnniversary, anniversary, {2010, 4, 1}, {1604, 4, 2}},
            {"chen", morvaines::EventTypeBirthday, morvaines::kBirthdayLabel, {1980, 2, 29}, {1980, 3, 1}},
            {"dora", morvaines::EventTypeBirthday, morvaines::kBirthdayLabel, {1604, 5, 5}, {1604, 5, 6}},
            {"dora", morvaines::EventTypeContactDate, "Name day", {1604, 7, 26}, {1604, 7, 27}},
        };
        for (const auto& c : changes) {
            const auto people = book->peopleWithIdentity(c.uid);
            ASSERT_EQ(people.size(), 1u) << c.uid;
            morvaines::ContactsWriteBackChange change;
            change.eventType = change.originalEventType = c.type;
            change.eventName = change.originalEventName = c.name;
            change.originalDate = c.from;
            change.date = c.to;
            morvaines::writeBackToPerson(*book->mutablePerson(people[0]->recordID()), change);
        }
        auto added = std::make_shared<contacts::Person>();
        added->setFirstName("Fenna");
        added->setLastName("Fox");
        added->setBirthday(contacts::ContactDate{std::nullopt, 7, 4});
        added->setDates({{contacts::kLabelAnniversary, {2015, 9, 12}}});
        ASSERT_TRUE(testsupport::succeeded(book->addPerson(added, book->sources().at(0).recordID)));
        ASSERT_TRUE(testsupport::succeeded(book->save()));
        fenna = added->uid();
    }
    ASSERT_NO_FATAL_FAILURE(sync());

    // The server has the cards as the application wrote them: each date in
    // its property and form, the new person as a vCard 4 card.
    const std::pair<std::string, std::vector<std::string>> written[] = {
        {"anna", {"BDAY:--12-27", "X-ANNIVERSARY:2011-06-19"}},
        {"bob", {"ANNIVERSARY:--0402", "BDAY:--0316"}},
        {"chen", {"BDAY:19800301"}},
        {"dora", {"BDAY:--05-06", "X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-07-27"}},
        {fenna, {"VERSION:4.0", "BDAY:--0704", "ANNIVERSARY:20150912"}},
    };
    for (const auto& [uid, lines] : written) {
        const std::string text = onServer(uid);
        ASSERT_FALSE(text.empty()) << uid << " is not on the server";
        for (const std::string& line : lines)
            EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << uid << ": " << line << "\n" << text;
        EXPECT_NE(text.find("\nREV:"), std::string::npos) << text;
    }

    // The next run shows what was written, and khard shows every birthday
    // and anniversary as the application shows it.
    json = listing();
    const std::pair<std::string, std::string> people[] = {{"anna", "Anna Adams"}, {"bob", "Bob Brown"},
                                                          {"chen", "Chen Wei"},   {"dora", "Dora Dvořák"},
                                                          {"emil", "Emil Eder"},  {fenna, "Fenna Fox"}};
    for (const auto& [uid, name] : people) {
        auto shown = testsupport::khardShownDates(uid, {}, user());
        EXPECT_EQ(khardDate(shown["Birthday"]), rowDate(json, name, morvaines::EventTypeBirthday)) << name;
        EXPECT_EQ(khardDate(shown["Anniversary"]), rowDate(json, name, morvaines::EventTypeAnniversary))
            << name;
    }
    EXPECT_EQ(rowDate(json, "Anna Adams", 0), 16041227);
    EXPECT_EQ(rowDate(json, "Dora Dvořák", 2), 16040727);
    EXPECT_EQ(rowDate(json, "Fenna Fox", 1), 20150912);

    // The address book renamed on the server: the next sync gives its folder
    // the new name, and every date stays.
    ASSERT_EQ(testsupport::readFile(syncedBook() / "displayname"), "Contacts");
    testsupport::writeFile(serverBook() / ".Radicale.props",
                           R"({"tag": "VADDRESSBOOK", "D:displayname": "Family and Friends"})");
    ASSERT_NO_FATAL_FAILURE(sync());
    ASSERT_NO_FATAL_FAILURE(syncNames());
    ASSERT_EQ(testsupport::readFile(syncedBook() / "displayname"), "Family and Friends");
    const std::string renamed = listing();
    for (const auto& [uid, name] : people)
        for (const int type : {morvaines::EventTypeBirthday, morvaines::EventTypeAnniversary})
            EXPECT_EQ(rowDate(renamed, name, type), rowDate(json, name, type)) << name << " " << type;
    EXPECT_EQ(rowDate(renamed, "Dora Dvořák", 2), 16040727);
}

} // namespace
