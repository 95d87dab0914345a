/*
 * Hosts the friend and place pickers against the fake Kinlink service. The constructor gives the
 * service one user with twelve friends and seven places, served five a page, and opens a session
 * from a token of that user. Each present method shows a picker, loads it and runs the main run
 * loop until its list is complete; its completion handler leaves the chosen ids in picked_. The
 * destructor tears everything down in reverse order and restores the client's defaults.
 */
#include "tests/support/kinlink/KinlinkPickerHost.h"

#include "kinlink/src/KLAccessTokenData.h"
#include "kinlink/src/KLDataDiskCache.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSessionTokenCachingStrategy.h"
#include "platform/foundation/RunLoop.h"

namespace testsupport {

namespace {

// Twelve friends with ids 2001 to 2012. A middle name is set only where given (the third) and goes
// into "name" between first and last, giving "Lucie Marie Dvořáková".
fnd::Array hostFriends() {
    const char* names[][3] = {
        {"Jana", "", "Nováková"}, {"Petr", "", "Svoboda"},    {"Lucie", "Marie", "Dvořáková"},
        {"Tomáš", "", "Černý"},   {"Eva", "", "Procházková"}, {"Martin", "", "Kučera"},
        {"Čeněk", "", "Veselý"},  {"Alena", "", "Horáková"},  {"Zdeněk", "", "Němec"},
        {"Hana", "", "Marková"},  {"Jiří", "", "Pokorný"},    {"Šárka", "", "Hájková"},
    };
    fnd::Array friends;
    int id = 2001;
    for (const auto& n : names) {
        fnd::Dictionary f{{"id", std::to_string(id++)}, {"first_name", n[0]}, {"last_name", n[2]}};
        if (*n[1])
            f.set("middle_name", n[1]);
        f.set("name", std::string(n[0]) + (*n[1] ? std::string(" ") + n[1] : std::string()) + " " + n[2]);
        friends.push_back(f);
    }
    return friends;
}

// Seven places with ids 3001 to 3007, each carrying its latitude and longitude under "location",
// where the service's place search reads them.
fnd::Array hostPlaces() {
    struct Place {
        const char* name;
        const char* category;
        double latitude, longitude;
        std::int64_t visits;
    };
    const Place places[] = {
        {"Kavárna Slavia", "cafe", 50.0813, 14.4134, 12873},
        {"Staroměstské náměstí", "landmark", 50.0875, 14.4213, 208511},
        {"Kavárna Louvre", "cafe", 50.0820, 14.4186, 5402},
        {"Obecní dům", "concert venue", 50.0877, 14.4283, 40210},
        {"Klementinum", "library", 50.0865, 14.4160, 18330},
        {"Café Savoy", "cafe", 50.0805, 14.4066, 9931},
        {"Národní divadlo", "theatre", 50.0810, 14.4133, 61277},
    };
    fnd::Array out;
    int id = 3001;
    for (const Place& p : places)
        out.push_back(fnd::Dictionary{
            {"id", std::to_string(id++)},
            {"name", p.name},
            {"category", p.category},
            {"were_here_count", p.visits},
            {"location", fnd::Dictionary{{"latitude", p.latitude}, {"longitude", p.longitude}}}});
    return out;
}

// Runs the main run loop until the data source expects no more graph objects or `seconds` pass,
// laying out the table view, when there is one, on every check.
bool waitForList(kinlink::KLPickerViewController& picker, double seconds) {
    return fnd::RunLoop::main().runUntil(
        [&] {
            if (picker.tableView())
                picker.tableView()->layoutIfNeeded();
            return !picker.dataSource()->expectingMoreGraphObjects();
        },
        seconds);
}

} // namespace

namespace {

// The folder, made first: the service keeps its certificate there.
const std::filesystem::path& madeFolder(const std::filesystem::path& folder) {
    // Errors are ignored. Returning the same path lets the member initializer create the folder
    // before the service is built in it.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

} // namespace

KinlinkPickerHost::KinlinkPickerHost(const std::filesystem::path& folder)
    : service_(std::make_unique<FakeKinlinkService>(madeFolder(folder))) {
    // Done before the session is created, so the session and the pickers reach this service.
    service_->configureClient();
    service_->addUser(kUser, "Jana Nováková");
    service_->setFriends(kUser, hostFriends());
    service_->setPlaces(hostPlaces());
    // With five a page, the twelve friends come in pages of 5, 5 and 2, so loading a list takes
    // several requests.
    service_->setPageSize(5);
    session_ = kinlink::KLSession::create(std::string(FakeKinlinkService::kAppID), std::vector<std::string>{},
                                          kinlink::KLSessionDefaultAudienceNone, std::string(),
                                          kinlink::KLSessionTokenCachingStrategy::nullCacheInstance());
    // Opened straight from a token issued for kUser, asking for no permissions.
    session_->openFromAccessTokenData(kinlink::KLAccessTokenData::createTokenFromString(
                                          service_->issueToken(kUser), std::vector<std::string>{},
                                          std::nullopt, kinlink::KLTokenLoginTypeNone, std::nullopt),
                                      nullptr);
}

KinlinkPickerHost::~KinlinkPickerHost() {
    // The pickers go before the session they use and the session before the service; the client's
    // defaults come back only once the service is gone.
    friendPicker_.reset();
    placePicker_.reset();
    session_.reset();
    service_.reset();
    FakeKinlinkService::restoreClient();
    // The home the pickers cached into goes after the host.
    kinlink::KLDataDiskCache::closeSharedCache();
}

void KinlinkPickerHost::keepPicked(kinlink::KLViewController&, bool done,
                                   const std::vector<kinlink::KLGraphObjectPtr>& selection) {
    // A cancel (done false) stores an empty list, so picked_ holds a value after any dismissal.
    std::vector<std::string> ids;
    if (done)
        for (const kinlink::KLGraphObjectPtr& item : selection)
            ids.push_back(kinlink::graphObjectText(item, "id"));
    picked_ = std::move(ids);
}

bool KinlinkPickerHost::presentFriendPicker(const std::shared_ptr<ui::ViewController>& presenter,
                                            double seconds) {
    friendPicker_ = kinlink::KLFriendPickerViewController::create();
    friendPicker_->setSession(session_);
    // Cleared so that a value can come only from this presentation's handler.
    picked_.reset();
    friendPicker_->presentModallyFromViewController(
        presenter, false, [this](kinlink::KLViewController& p, bool done) {
            keepPicked(p, done, friendPicker_->selectionManager()->selection());
        });
    friendPicker_->loadData();
    // True only if the list finished loading within `seconds`.
    return waitForList(*friendPicker_, seconds);
}

bool KinlinkPickerHost::presentPlacePicker(const std::shared_ptr<ui::ViewController>& presenter,
                                           const std::optional<std::string>& searchText, double seconds) {
    placePicker_ = kinlink::KLPlacePickerViewController::create();
    placePicker_->setSession(session_);
    // Searches around the host's fixed coordinate; the search text, when given, narrows the places
    // by name.
    placePicker_->setLocationCoordinate({kLatitude, kLongitude});
    placePicker_->setSearchText(searchText);
    picked_.reset();
    placePicker_->presentModallyFromViewController(
        presenter, false, [this](kinlink::KLViewController& p, bool done) {
            keepPicked(p, done, placePicker_->selectionManager()->selection());
        });
    placePicker_->loadData();
    return waitForList(*placePicker_, seconds);
}

} // namespace testsupport
