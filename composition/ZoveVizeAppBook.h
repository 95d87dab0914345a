#pragma once

#include "composition/AppBook.h"

namespace morvaines {

// The application's book: the process's ZoveVize (made by the first call
// that needs it) with its update pipeline, notification schedule, backups
// and import.
class ZoveVizeAppBook : public AppBook {
public:
    const void* notificationSender() const override;
    void initializeBook() override;
    std::optional<StoreLoadFailure> loadFailure() const override;
    fnd::Status reloadWithoutDamagedStore() override;
    void retryLoad() override;
    fnd::Status putSetAsideStoreBack() override;
    void startWithoutSetAsideStore() override;
    bool loaded() const override;
    ChosenAddressBooksNotFound followChosenAddressBooks() override;
    void setShowNetworkActivity(std::function<void(bool show)> show) override;
    void updateEventsOnStartup() override;
    void checkForNewEvents() override;
    void cancelCheckForNewEvents() override;
    std::int64_t alertedEventsCount(int listFilter) override;
    std::optional<std::vector<dev::LocalNotification>> notifications() override;
    std::shared_ptr<void> observeMainContextSaves(std::function<void()> observer) override;
    bool mainContextHasChanges() override;
    fnd::Status saveBookAndWait() override;
    void backup(bool automatic) override;
    bool backgroundUpdatesInProgress() override;
    void cancelBackgroundOperations() override;
    void startCalendarUpdateInBackground() override;
    void applicationResumed() override;
    void restoreWithFile(const std::filesystem::path& file, const std::string& origin,
                         RestoreCompletion completion) override;
    std::optional<std::string> restoredFrom() const override;
    void importMorvainesClassicCustomEntries(const std::filesystem::path& file,
                                             ImportCompletion completion) override;
};

} // namespace morvaines
