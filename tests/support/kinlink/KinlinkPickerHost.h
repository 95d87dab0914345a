#pragma once

#include "kinlink/src/KLFriendPickerViewController.h"
#include "kinlink/src/KLPlacePickerViewController.h"
#include "tests/support/kinlink/FakeKinlinkService.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

// Shows the Kinlink library's pickers over a screen, as an application
// using the library would (the Morvaines application itself opens none of
// them): a fake service of its own with a user, twelve friends over three
// pages and places around Prague's Old Town, a session open for that user,
// and the picker presented and loaded. What was picked when Done closed it
// is kept.
class KinlinkPickerHost {
public:
    static constexpr const char* kUser = "1001";
    // The Old Town Square.
    static constexpr double kLatitude = 50.0875, kLongitude = 14.4213;

    explicit KinlinkPickerHost(const std::filesystem::path& folder);
    ~KinlinkPickerHost();

    FakeKinlinkService& service() { return *service_; }
    const std::shared_ptr<kinlink::KLSession>& session() const { return session_; }

    // Presents the picker over `presenter` and waits (up to `seconds`) until
    // its list has loaded; false when it did not.
    bool presentFriendPicker(const std::shared_ptr<ui::ViewController>& presenter, double seconds = 10);
    bool presentPlacePicker(const std::shared_ptr<ui::ViewController>& presenter,
                            const std::optional<std::string>& searchText, double seconds = 10);

    const std::shared_ptr<kinlink::KLFriendPickerViewController>& friendPicker() const {
        return friendPicker_;
    }
    const std::shared_ptr<kinlink::KLPlacePickerViewController>& placePicker() const { return placePicker_; }
    // Ids picked when Done was pressed; nullopt while the picker has not
    // closed (or closed with Cancel: then an empty list).
    const std::optional<std::vector<std::string>>& picked() const { return picked_; }

private:
    void keepPicked(kinlink::KLViewController& picker, bool done,
                    const std::vector<kinlink::KLGraphObjectPtr>& s);

    std::unique_ptr<FakeKinlinkService> service_;
    std::shared_ptr<kinlink::KLSession> session_;
    std::shared_ptr<kinlink::KLFriendPickerViewController> friendPicker_;
    std::shared_ptr<kinlink::KLPlacePickerViewController> placePicker_;
    std::optional<std::vector<std::string>> picked_;
};

} // namespace testsupport
