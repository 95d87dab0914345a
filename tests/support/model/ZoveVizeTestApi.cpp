#include "tests/support/model/ZoveVizeTestApi.h"

#include "model/Contact.h"
#include "model/UpdatePipeline.h"
#include "platform/foundation/OperationQueue.h"

#include <mutex>
#include <utility>

namespace morvaines {

ZoveVize& ZoveVizeTestApi::makeSharedBook(ZoveVize::Collaborators collaborators) {
    resetSharedBook();
    std::lock_guard lock(ZoveVize::sharedMutex());
    ZoveVize::sharedSlot() = ZoveVize::makeShared(std::move(collaborators));
    return *ZoveVize::sharedSlot();
}

void ZoveVizeTestApi::resetSharedBook() {
    std::shared_ptr<ZoveVize> book;
    {
        std::lock_guard lock(ZoveVize::sharedMutex());
        book = std::exchange(ZoveVize::sharedSlot(), nullptr);
    }
    if (!book)
        return;
    if (Event::nowDateDelegate() == book)
        Event::setNowDateDelegate(nullptr);
    Contact::setDisplayLastNameFirstProvider(nullptr);
    Contact::setAddressBookAuthorizationProvider(nullptr);
    {
        auto pending = book->pendingLoads_;
        std::unique_lock lock(pending->mutex);
        pending->done.wait(lock, [&] { return pending->count == 0; });
    }
    book->updateOperationQueue().cancelAllOperations();
    book->updateOperationQueue().waitUntilAllOperationsAreFinished();
}

ZoveVize& ZoveVizeTestApi::restartSharedBook() {
    ZoveVize::Collaborators collaborators;
    {
        std::lock_guard lock(ZoveVize::sharedMutex());
        if (const auto& book = ZoveVize::sharedSlot())
            collaborators = book->collaborators();
    }
    return makeSharedBook(std::move(collaborators));
}

void ZoveVizeTestApi::attachUpdatePipeline(ZoveVize& book) {
    std::lock_guard lock(book.updatePipelineMutex_);
    if (!book.updatePipelineAttachment_)
        book.updatePipelineAttachment_ = UpdatePipeline::attach(book);
}

} // namespace morvaines
