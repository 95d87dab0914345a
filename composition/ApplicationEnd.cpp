#include "composition/ApplicationEnd.h"

#include "model/ZoveVize.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/ui/Application.h"

namespace morvaines {

void closeApplication() {
    FND_DCHECK_ON_MAIN_THREAD();
    if (!ui::Application::shared().isTerminating())
        ui::Application::shared().terminate();
    ZoveVize::sharedBook().close();
    if (const auto database = contacts::ContactsDatabase::shared())
        database->finishWriting();
}

} // namespace morvaines
