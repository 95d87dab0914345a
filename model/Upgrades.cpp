// One-time repairs of data written by earlier versions, run in the store
// load's completion on the main queue. Each is guarded by a user-defaults
// marker that it sets once its work is done; the store changes are saved by
// the save that follows in the completion.
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace morvaines {

namespace {

constexpr const char* kOldBackupsFolder = "Backups";

// The objects of `entity` matching `format`; a failure is logged and gives none.
std::vector<std::shared_ptr<data::ManagedObject>>
fetch(data::ManagedObjectContext& context, const char* entity, const char* format, const char* selector) {
    auto predicate = data::Predicate::parse(format, {});
    if (!predicate) {
        logCoreDataError(kBookLogName, predicate, selector);
        return {};
    }
    auto objects = context.executeFetchRequest(data::FetchRequest(entity, *predicate));
    logCoreDataError(kBookLogName, objects, selector);
    return objects.valueOr({});
}

void setMarker(const char* key) {
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    defaults.set(key, true);
    fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
}

} // namespace

void ZoveVize::handle_1_0_3_upgrade() {
    if (!fnd::UserDefaults::standard().object(kUpgrade103Key).isNull())
        return;
    constexpr const char* selector = "handle_1_0_3_upgrade";
    data::ManagedObjectContext& context = *mainThreadContext();
    context.performAndWait([&] {
        // Easter Sunday rows that carry the German name of Easter Monday.
        for (const auto& object :
             fetch(context, kEventEntity, "holidayKey == 'easterSunday' AND view.name == 'Ostermontag'",
                   selector)) {
            auto event = std::dynamic_pointer_cast<Event>(object);
            if (!event || event->holidayKey() != std::optional<std::string>("easterSunday"))
                continue;
            auto view = event->view();
            if (!view)
                continue;
            fnd::log(fnd::LogLevel::Info, "Upgrading Easter Sunday for the correct German spelling...");
            view->setName(fnd::localizedString("easterSunday", "", "Holidays"));
            const std::optional<std::string> canonical = view->canonicalName();
            view->setCanonicalFirstName(canonical);
            view->setCanonicalLastName(canonical);
        }

        // A contact known by one name only sorts under that name in both orders.
        for (const auto& object :
             fetch(context, kContactEntity, "firstNameInitial == nil || firstNameInitial == '-'", selector)) {
            auto contact = std::dynamic_pointer_cast<Contact>(object);
            if (!contact)
                continue;
            contact->setFirstNameInitial(contact->lastNameInitial());
            for (const auto& event : contact->events())
                if (auto view = event->view())
                    view->setCanonicalFirstName(view->canonicalLastName());
        }
        for (const auto& object :
             fetch(context, kContactEntity, "lastNameInitial == nil || lastNameInitial == '-'", selector)) {
            auto contact = std::dynamic_pointer_cast<Contact>(object);
            if (!contact)
                continue;
            contact->setLastNameInitial(contact->firstNameInitial());
            for (const auto& event : contact->events())
                if (auto view = event->view())
                    view->setCanonicalLastName(view->canonicalFirstName());
        }
    });
    setMarker(kUpgrade103Key);
}

void ZoveVize::handle_1_2_upgrade() {
    if (!fnd::UserDefaults::standard().object(kUpgrade12Key).isNull())
        return;
    constexpr const char* selector = "handle_1_2_upgrade";
    cleanoutOldBackups();
    // Earlier versions kept the backups in Documents/Backups; they now live
    // directly in Documents. The test looks at the path below that folder
    // only, never at the folders above it.
    const std::filesystem::path documents = applicationDocumentsDirectory();
    const std::filesystem::path oldFolder = documents / kOldBackupsFolder;
    bool allMoved = true;
    if (auto items = fnd::FileManager::subpaths(oldFolder)) {
        for (const std::string& relative : *items) {
            if (relative.find(kBackupFileExtension) == std::string::npos)
                continue;
            const std::filesystem::path from = oldFolder / relative;
            if (!fnd::FileManager::exists(from))
                continue; // moved along with its folder
            if (fnd::Status moved = fnd::FileManager::move(from, documents / relative); !moved) {
                logCoreDataError(kBookLogName, moved, selector);
                allMoved = false;
            }
        }
    }
    // A backup that could not be moved (a file of its name is in Documents
    // already) keeps the folder: deleting it would lose that backup.
    if (!allMoved)
        fnd::log(fnd::LogLevel::Warning,
                 "Keeping " + oldFolder.string() + ": some backups in it could not be moved");
    else if (fnd::FileManager::exists(oldFolder))
        if (fnd::Status removed = fnd::FileManager::remove(oldFolder); !removed)
            logCoreDataError(kBookLogName, removed, selector);
    setMarker(kUpgrade12Key);
}

} // namespace morvaines
