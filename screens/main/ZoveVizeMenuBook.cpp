#include "screens/main/ZoveVizeMenuBook.h"

#include "model/AlertStates.h"
#include "model/NotificationSchedule.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/EndRequest.h"
#include "platform/ui/Application.h"

namespace morvaines {

namespace {

std::shared_ptr<data::ManagedObjectContext> privateContext(ZoveVize& book) {
    auto context =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(book.persistentStoreCoordinator());
    return context;
}

} // namespace

ZoveVizeMenuBook::ZoveVizeMenuBook() : ZoveVizeMenuBook(ZoveVize::sharedBookPointer()) {}

ZoveVizeMenuBook::ZoveVizeMenuBook(std::shared_ptr<ZoveVize> book) : book_(std::move(book)) {}

std::int64_t ZoveVizeMenuBook::alertedEventsCount(int listFilter) {
    auto context = privateContext(*book_);
    std::int64_t count = 0;
    // For a menu no one sees once the end is asked for: the count stops
    // there (it holds the store, which the end's saves wait for).
    context->performAndWait([&] {
        count = morvaines::alertedEventsCount(listFilter, *context, [] { return fnd::EndRequest::lookForRequest(); });
    });
    return count;
}

void ZoveVizeMenuBook::clearTransitioningStateForAllObjects() {
    ZoveVize& book = *book_;
    auto context = privateContext(book);
    context->setMergePolicy(data::MergePolicy::MergeByPropertyStoreTrump);
    const AlertSettings settings = AlertSettings::fromSettings(book.settings());
    auto& application = ui::Application::shared();
    const dev::BackgroundTaskIdentifier task = application.beginBackgroundTask();
    std::weak_ptr<ZoveVize> weak = book_;
    context->perform([context, settings, task, weak] {
        // A failed save is said; the rows keep their flag until the next
        // update clears it.
        if (const fnd::Status saved = morvaines::clearTransitioningStateForAllObjects(*context, settings);
            !saved)
            if (auto book = weak.lock())
                book->noteSaveFailure(saved.error());
        fnd::DispatchQueue::main()->async([task] { ui::Application::shared().endBackgroundTask(task); });
    });
}

std::shared_ptr<data::ManagedObjectContext> ZoveVizeMenuBook::mainThreadContext() {
    return book_->mainThreadContext();
}

} // namespace morvaines
