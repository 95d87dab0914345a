#pragma once

// The update screen of beta builds: a store-style header with the
// application's icon, name, version, date and size, an install button at
// the header's right edge, one web cell per version newer than the
// installed one (release notes shown as text), and a footer button that
// reveals the older versions. Everything it shows comes from the update
// manager; its words are keys of the client's string table.

#include "crashreport/client/STAppStoreHeader.h"
#include "crashreport/client/STStoreButton.h"
#include "crashreport/client/STWebTableViewCell.h"
#include "crashreport/client/VGUpdateManager.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableViewController.h"

#include <memory>
#include <optional>
#include <vector>

namespace vigil {

enum VGStoreButtonState : int {
    StoreButtonStateOffline = 0,
    StoreButtonStateCheck = 1,
    StoreButtonStateSearching = 2,
    StoreButtonStateUpdate = 3,
    StoreButtonStateInstalling = 4,
};

class VGUpdateViewController : public ui::TableViewController, public STStoreButtonDelegate {
public:
    static constexpr const char* kCellIdentifier = "STWebTableViewCell";
    static constexpr double kFooterHeight = 50;

    // The screen on `updateManager`; a modal one has a Done button.
    VGUpdateViewController(std::shared_ptr<VGUpdateManager> updateManager, bool modal);
    // A screen a host pushes, on the shared client's update manager.
    static std::shared_ptr<VGUpdateViewController> init();
    ~VGUpdateViewController() override;

    const std::shared_ptr<VGUpdateManager>& updateManager() const { return updateManager_; }
    bool isModal() const { return modal_; }
    bool modalAnimated() const { return modalAnimated_; }
    void setModalAnimated(bool animated) { modalAnimated_ = animated; }
    int appStoreButtonState() const { return appStoreButtonState_; }
    void setAppStoreButtonState(int state) { setAppStoreButtonState(state, false); }
    void setAppStoreButtonState(int state, bool animated);
    void restoreStoreButtonStateAnimated(bool animated);

    const std::shared_ptr<STAppStoreHeader>& appStoreHeader() const { return appStoreHeader_; }
    const std::shared_ptr<STStoreButton>& appStoreButton() const { return appStoreButton_; }
    const std::vector<std::shared_ptr<STWebTableViewCell>>& cells() const { return cells_; }
    // The footer's button that reveals the older versions (null when none is shown).
    const std::shared_ptr<ui::Button>& previousVersionsButton() const { return previousVersionsButton_; }

    void onAction();
    void redrawTableView();
    void showPreviousVersionAction();
    void configureWebCell(STWebTableViewCell& cell, const VGAppVersionMetaInfo& version) const;
    void updateAppStoreHeader();
    // The header as tall as its texts need (see STAppStoreHeader::fittingHeight),
    // the rows below it.
    void fitAppStoreHeader();
    static gfx::ImagePtr addGlossToImage(const gfx::ImagePtr& image);
    void realignPreviousVersionButton();
    void showHidePreviousVersionsButton();
    void appDidBecomeActive();
    // The application's icon as the header shows it, before the gloss.
    static gfx::ImagePtr applicationIcon();

    // --- STStoreButtonDelegate ---
    void storeButtonFired(STStoreButton& button) override;

    // --- the screen ---
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(cells_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::string className() const override { return "VGUpdateViewController"; }

private:
    void observeValueForKey(std::string_view key);
    void cellSizeChanged();
    std::shared_ptr<STWebTableViewCell> makeCell(const VGAppVersionMetaInfo& version);
    void stopObservingCells();

    std::shared_ptr<VGUpdateManager> updateManager_;
    bool modal_ = false;
    bool modalAnimated_ = true;
    int appStoreButtonState_ = StoreButtonStateCheck;
    std::shared_ptr<STAppStoreHeader> appStoreHeader_;
    std::shared_ptr<STStoreButton> appStoreButton_;
    std::shared_ptr<ui::Button> previousVersionsButton_;
    std::vector<std::shared_ptr<STWebTableViewCell>> cells_;
    bool showAllVersions_ = false;
    bool kvoRegistered_ = false;
    std::uint64_t managerObserver_ = 0;
    ui::StatusBarStyle statusBarStyle_ = ui::StatusBarStyle::Default;
    bool isAppStoreEnvironment_ = false;
    fnd::ScopedObservation didBecomeActive_;
};

} // namespace vigil
