#pragma once

#include "platform/data/ManagedObjectID.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace contacts {
class AddressBook;
}
namespace data {
class ManagedObjectContext;
}

namespace morvaines {

class Contact;
class Event;

// User-defaults key of the address the friend pictures are fetched from;
// without it, the Graph address the Kinlink client is configured with.
inline constexpr const char* kFriendPictureBaseURLKey = "KinlinkGraphBaseURL";
// The final address of a picture request contains this when the service
// answered with its default picture (the friend has no photo).
inline constexpr const char* kDefaultFriendPictureMarker = "/static/default_avatar";

// Resource names of the pictures (bundle-relative, without extension).
inline constexpr const char* kHolidayImageFolder = "images/holidays/";
inline constexpr const char* kBlankEventImageName = "images/BlankImage_EventTemplate";

// A holiday's own picture: "HOLIDAY_<key>", else "HOLIDAY_GROUP_<group key>"
// from the holiday pictures (keys that are not plain names have none); null
// when there is neither.
gfx::ImagePtr holidayResourcePicture(const std::optional<std::string>& holidayKey,
                                     const std::optional<std::string>& groupKey);
inline constexpr const char* kBlankContactImageName = "images/BlankImage_ContactTemplate";

// The holiday groups' pictures of the holiday settings: a group's picture
// ("HOLIDAY_GROUP_<key>" of the holiday pictures, else the blank event
// template) 31 points square, its corners rounded by 6 points, in a frame of
// black at alpha 0.25. The bundle holds them made ("HOLIDAY_GROUP_<key>_31");
// the settings draw them again into the Caches folder.
inline constexpr int kHolidayGroupPictureSize = 31;
gfx::ImagePtr holidayGroupSourcePicture(const std::string& groupKey, double scale,
                                        const std::filesystem::path& bundle);
gfx::ImagePtr framedHolidayGroupPicture(const gfx::ImagePtr& source, double scale);
// The name of a group's framed picture: "HOLIDAY_GROUP_<key>_31", with "@2x"
// at a scale above 1; characters of the key other than letters, digits, "_"
// and "-" become "_", so the name is always a plain file name.
std::string holidayGroupPictureName(const std::string& groupKey, double scale);

// Row sizes below this ask Contacts for the thumbnail.
inline constexpr int kThumbnailRowSizeLimit = 100;
// Contacts photo data longer than this is replaced by the thumbnail.
inline constexpr std::size_t kMaximumContactsImageDataSize = 1'499'999;

// Finds the one picture of an event row, frames it and keeps the framed
// pictures in memory. The order of the search: the event's own photo; for a
// holiday its picture from the resources (its own, its override's, its first
// religion group's, the event's group's, else the blank event template); the
// photo of the contact's person in Contacts; a Kinlink friend's profile
// picture (fetched once, then stored with the contact — the blank contact
// template when the friend has none); the own contact's stored photo.
//
// Threads: any thread may ask. On the main thread the main context is used;
// elsewhere each call works in a throw-away private context on the same
// coordinator. The friend-picture download blocks its thread for up to the
// time-out, so it is never started on the main thread: there a friend
// without a stored picture gives no picture (and a log line), and the
// screens' background loaders fetch it. The cache has its own lock, so
// loads, reads and clears may come from any threads at once.
//
// A friend's picture is stored once it is known: the photo, or the blank
// contact template for the service's default picture, an error answer
// (4xx), an answer that is not a picture or is larger than the cap, and an
// id that is not a plain identifier (never put into an address). A failure
// that may pass (no answer, time-out, a 5xx status, an address that is not
// https) shows the blank without storing it, so a later load tries again.
// Downloads of one friend never overlap: a second load waits and then finds
// the stored picture.
class EventImageService {
public:
    struct Options {
        // The store's main-queue context; the private contexts use its coordinator.
        std::shared_ptr<data::ManagedObjectContext> mainContext;
        // Opens a new Contacts handle (null when there is none);
        // contacts::AddressBook::create() when not set.
        std::function<std::shared_ptr<contacts::AddressBook>()> addressBookFactory;
        // The Contacts record id the store's map holds for a contactID
        // (none: not linked). Without it the Contacts photo is not looked up.
        std::function<std::optional<std::int32_t>(const std::string& contactID)> recordIDForContact;
        // The friend-picture service: the picture of id X is
        // <base>/X/picture?type=large. Empty: friendPictureBaseURLSetting(), read
        // at each download.
        // Only https is fetched (plain http only from this machine).
        std::string friendPictureBaseURL;
        std::string defaultPictureMarker = kDefaultFriendPictureMarker;
        double friendPictureTimeout = 30;
        // A longer download is refused before it is decoded.
        std::size_t maximumFriendPictureSize = kMaximumContactsImageDataSize;
        // Shows (true) and hides (false) the network activity indicator
        // around a download; called on the downloading thread.
        std::function<void(bool)> showNetworkActivity;
    };

    explicit EventImageService(Options options);
    ~EventImageService();
    EventImageService(const EventImageService&) = delete;
    EventImageService& operator=(const EventImageService&) = delete;

    // The base URL from the user defaults (kFriendPictureBaseURLKey), else
    // the Kinlink client's Graph address.
    static std::string friendPictureBaseURLSetting();

    // The unframed picture for the event and/or contact (a null id is
    // absent), or null. `supplier` receives the id of the object that
    // supplied the picture (left alone when there is none). thumbnailSize
    // asks Contacts for its thumbnail.
    gfx::ImagePtr rawImageForEventObjectID(const data::ManagedObjectID& eventID,
                                           const data::ManagedObjectID& contactID,
                                           data::ManagedObjectID* supplier, bool thumbnailSize);
    gfx::ImagePtr rawImageForEventObjectID(const data::ManagedObjectID& eventID,
                                           const data::ManagedObjectID& contactID, bool thumbnailVersion);

    // The picture framed as a size x size point square, stored in the cache
    // under the supplying object and the size; null (nothing cached) when
    // there is no picture.
    gfx::ImagePtr loadImageForEventObjectID(const data::ManagedObjectID& eventID,
                                            const data::ManagedObjectID& contactID, int size);
    // The cached framed picture: under the event's id first, then the
    // contact's; null when neither has one.
    gfx::ImagePtr cachedImageForEventObjectID(const data::ManagedObjectID& eventID,
                                              const data::ManagedObjectID& contactID, int size) const;
    // Drops every cached size of the object's picture.
    void clearCachedImagesForObjectID(const data::ManagedObjectID& objectID);

    // The framed row picture: rounded corners, a 1-point border in the frame
    // colour over a white backing shape with a soft shadow, and a faint inner
    // shadow along the top and the sides, at the main screen's scale.
    static gfx::ImagePtr framedImage(const gfx::ImagePtr& image, int size, double cornerRadius,
                                     const gfx::Color& frameColor);

    // Downloads a Kinlink friend's picture (an id that is not a plain Graph
    // id, KLUtility::isPlainGraphID, is never put into an address: the blank
    // picture). `stored` tells whether the result may be kept (false after a
    // passing failure). Blocks: call it off the main thread. `baseURL`: the
    // service to ask (empty: this service's own).
    gfx::ImagePtr downloadFriendPicture(const std::string& friendID, bool& stored,
                                        std::string_view baseURL = {});

private:
    struct Lookup;
    void findPicture(data::ManagedObjectContext& context, Lookup& lookup);
    gfx::ImagePtr holidayPicture(data::ManagedObjectContext& context, Event& event);
    gfx::ImagePtr contactsPhoto(Contact& contact, bool thumbnailSize);
    gfx::ImagePtr friendPicture(data::ManagedObjectContext& context, Contact& contact,
                                const data::ManagedObjectID& contactID);
    std::shared_ptr<std::mutex> friendFetchLock(const data::ManagedObjectID& contactID);

    Options options_;

    mutable std::mutex cacheMutex_;
    // Object id's URI -> size -> framed picture.
    std::unordered_map<std::string, std::map<int, gfx::ImagePtr>> imageCache_;

    std::mutex fetchLocksMutex_;
    std::unordered_map<data::ManagedObjectID, std::weak_ptr<std::mutex>> fetchLocks_;
};

} // namespace morvaines
