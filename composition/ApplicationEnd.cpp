/*
 * Runs the shutdown steps on the main thread and, for endApplication, then ends the process.
 * closeApplication terminates the application unless it is already terminating, closes the shared
 * book, finishes the Contacts database's writing when there is one, and flushes the user defaults;
 * a failed flush is only logged.
 */
#include "composition/ApplicationEnd.h"

#include "model/ZoveVize.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

namespace morvaines {

void closeApplication() {
    FND_DCHECK_ON_MAIN_THREAD();
    // Checking isTerminating first keeps terminate from being called a second time once
    // termination has begun.
    if (!ui::Application::shared().isTerminating())
        ui::Application::shared().terminate();
    ZoveVize::sharedBook().close();
    if (const auto database = contacts::ContactsDatabase::shared())
        database->finishWriting();
    // The exit handlers, which would write what the background writer has
    // not yet, do not run.
    if (const fnd::Status saved = fnd::UserDefaults::standard().synchronize(); !saved)
        fnd::log(fnd::LogLevel::Error, "The settings could not be saved as the application closed: " +
                                           saved.error().localizedDescription());
}

void endApplication(int status) {
    closeApplication();
    fnd::endProcess(status);
}

} // namespace morvaines
