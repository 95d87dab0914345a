/*
 * Finds, frames and caches the picture shown for an event or its contact, and names and loads the
 * holiday resource pictures. A lookup tries the event's own photo, then its holiday picture, then
 * the contact's photo in Contacts, a Kinlink friend's profile picture (downloaded and stored in
 * the store) and the contact's stored photo. On the main thread it runs in the main context and
 * never touches the network; elsewhere it runs in a new private-queue context over the same store,
 * which it saves itself. Downloads are serialised per contact, and framed pictures are cached
 * under the object that supplied them and the requested size.
 */
#include "model/EventImages.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLUtility.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Holiday.h"
#include "model/HolidayGroup.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "platform/contacts/AddressBook.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/ImageResources.h"
#include "platform/graphics/PictureFraming.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLError.h"

#include <algorithm>
#include <cmath>

namespace morvaines {

using gfx::Color;
using gfx::ImagePtr;
using gfx::Rect;
using gfx::Size;

namespace {

// Keys and ids that become part of a resource name or an address: letters,
// digits, "_" and "-" only.
bool isPlainName(std::string_view name, std::size_t maximumLength) {
    // The check is byte-wise ASCII, so any UTF-8 byte beyond it fails. For example, "new_year-2"
    // passes, while "a/b" and "" fail.
    if (name.empty() || name.size() > maximumLength)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

double screenScale() {
    return dev::Screen::main().scale();
}

ImagePtr resourcePicture(const std::string& name) {
    return gfx::loadImageResource(name, screenScale());
}

// "HOLIDAY_<key>" / "HOLIDAY_GROUP_<key>" from the holiday pictures; keys
// that are not plain names have none.
ImagePtr holidayResource(std::string_view prefix, const std::optional<std::string>& key) {
    // Keys that fail the check never reach the resource loader, so a key cannot change the path of
    // the picture loaded.
    if (!key || !isPlainName(*key, 128))
        return nullptr;
    return resourcePicture(std::string(kHolidayImageFolder) + std::string(prefix) + *key);
}

ImagePtr blankContactPicture() {
    return resourcePicture(kBlankContactImageName);
}

} // namespace

ImagePtr holidayResourcePicture(const std::optional<std::string>& holidayKey,
                                const std::optional<std::string>& groupKey) {
    // The holiday's own picture comes first; the group picture is only a fallback.
    if (ImagePtr picture = holidayResource("HOLIDAY_", holidayKey))
        return picture;
    return holidayResource("HOLIDAY_GROUP_", groupKey);
}

ImagePtr holidayGroupSourcePicture(const std::string& groupKey, double scale,
                                   const std::filesystem::path& bundle) {
    // Takes the bundle and scale from the caller instead of the main screen. A key that is not a
    // plain name, or one without a picture, gives the blank event picture.
    if (isPlainName(groupKey, 128))
        if (ImagePtr picture = gfx::loadImageResource(
                bundle, std::string(kHolidayImageFolder) + "HOLIDAY_GROUP_" + groupKey, scale))
            return picture;
    return gfx::loadImageResource(bundle, kBlankEventImageName, scale);
}

ImagePtr framedHolidayGroupPicture(const ImagePtr& source, double scale) {
    return gfx::framedImage(source, kHolidayGroupPictureSize, 6.0, Color::black(0.25), scale);
}

std::string holidayGroupPictureName(const std::string& groupKey, double scale) {
    std::string key = groupKey;
    // Replaces each unfit byte instead of rejecting the key, so every key gets a name. For
    // example, "Año" becomes "A__o", since "ñ" is two bytes.
    for (char& c : key)
        if (!isPlainName(std::string_view(&c, 1), 1))
            c = '_';
    // Any scale above 1, 3 included, takes the "@2x" name.
    return "HOLIDAY_GROUP_" + key + "_" + std::to_string(kHolidayGroupPictureSize) +
           (scale > 1.0 ? "@2x" : "");
}

// Carries the request into the performAndWait block and the found picture and its supplier back
// out.
struct EventImageService::Lookup {
    data::ManagedObjectID eventID;
    data::ManagedObjectID contactID;
    bool thumbnailSize = false;
    bool onMainThread = false;
    ImagePtr picture;
    data::ManagedObjectID supplier;
};

EventImageService::EventImageService(Options options) : options_(std::move(options)) {
    if (!options_.addressBookFactory)
        options_.addressBookFactory = [] { return contacts::AddressBook::create().valueOr(nullptr); };
}

EventImageService::~EventImageService() = default;

std::string EventImageService::friendPictureBaseURLSetting() {
    std::optional<std::string> base = fnd::UserDefaults::standard().stringForKey(kFriendPictureBaseURLKey);
    // A non-empty setting wins; otherwise the graph address of the current Kinlink configuration
    // is used.
    return base && !base->empty() ? *base : kinlink::KLConfiguration::current()->graphBaseURL;
}

// --- Finding the picture -----------------------------------------------------

ImagePtr EventImageService::rawImageForEventObjectID(const data::ManagedObjectID& eventID,
                                                     const data::ManagedObjectID& contactID,
                                                     data::ManagedObjectID* supplier, bool thumbnailSize) {
    if (!options_.mainContext)
        return nullptr;
    Lookup lookup;
    lookup.eventID = eventID;
    lookup.contactID = contactID;
    lookup.thumbnailSize = thumbnailSize;
    // Decides both the context used and whether a friend's picture may be downloaded.
    lookup.onMainThread = fnd::RunLoop::isMainThread();

    std::shared_ptr<data::ManagedObjectContext> context = options_.mainContext;
    // Off the main thread, a new private-queue context on the same coordinator keeps the lookup's
    // reads and writes out of the main context.
    if (!lookup.onMainThread) {
        context =
            data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(options_.mainContext->persistentStoreCoordinator());
        context->setMergePolicy(data::MergePolicy::MergeByPropertyStoreTrump);
    }
    // performAndWait returns only after findPicture has filled `lookup`, so it can be read right
    // after.
    context->performAndWait([&] { findPicture(*context, lookup); });

    // `supplier` is written only when a picture was found; otherwise the caller's value stays as
    // it was.
    if (lookup.picture && supplier)
        *supplier = lookup.supplier;
    return lookup.picture;
}

ImagePtr EventImageService::rawImageForEventObjectID(const data::ManagedObjectID& eventID,
                                                     const data::ManagedObjectID& contactID,
                                                     bool thumbnailVersion) {
    return rawImageForEventObjectID(eventID, contactID, nullptr, thumbnailVersion);
}

void EventImageService::findPicture(data::ManagedObjectContext& context, Lookup& lookup) {
    // Objects that are gone (or of another entity) count as absent.
    std::shared_ptr<Event> event;
    std::shared_ptr<Contact> contact;
    // A null id skips its fetch, and a failed fetch or a wrong entity leaves the pointer null.
    if (lookup.eventID)
        event =
            std::dynamic_pointer_cast<Event>(context.existingObjectWithID(lookup.eventID).valueOr(nullptr));
    if (lookup.contactID)
        contact = std::dynamic_pointer_cast<Contact>(
            context.existingObjectWithID(lookup.contactID).valueOr(nullptr));

    ImagePtr picture;
    data::ManagedObjectID supplier;
    bool markedWithoutPhoto = false;

    // The event's own photo, else its holiday picture.
    if (event) {
        if (std::shared_ptr<Image> stored = event->image()) {
            picture = stored->image();
            // Let go of the decoded bytes held by the object.
            context.refreshObject(event, true);
        }
        if (!picture) {
            std::shared_ptr<EventView> view = event->view();
            // A row without a type reads as -1 here and never matches the holiday type.
            if (view && view->eventType().value_or(-1) == EventTypeHoliday)
                picture = holidayPicture(context, *event);
        }
        if (picture)
            supplier = lookup.eventID;
    }

    if (!picture && contact) {
        // Missing values read as -1, "" and false, so a contact without a source takes none of the
        // branches below.
        int source = contact->source().value_or(-1);
        std::string klID = contact->klID().value_or("");
        bool klHidden = contact->klHidden().value_or(false);

        // The person's photo in Contacts.
        if (source == ContactSourceAddressBook && contact->abHasImage().value_or(false)) {
            picture = contactsPhoto(*contact, lookup.thumbnailSize);
            markedWithoutPhoto = !contact->abHasImage().value_or(false);
        }

        // The Kinlink friend's profile picture.
        if (!picture && (source == ContactSourceKinlink ||
                         (source == ContactSourceAddressBook && !klID.empty() && !klHidden))) {
            if (std::shared_ptr<Image> stored = contact->image()) {
                // Stored once: never fetched again, even when it holds nothing.
                picture = stored->image();
            } else if (!klID.empty()) {
                // The main thread never downloads. A Kinlink friend then gets no picture from this
                // lookup, because the next step excludes friends.
                if (lookup.onMainThread) {
                    fnd::logValues(
                        fnd::LogLevel::Warning,
                        "Friend picture not fetched on the main thread; load it in the background");
                } else {
                    picture = friendPicture(context, *contact, lookup.contactID);
                }
            }
        }

        // The own contact's stored photo; for a person from Contacts (not a
        // Kinlink friend, whose stored picture is the profile one), a photo
        // their card could not take.
        if (!picture &&
            (source == ContactSourceManual || (source == ContactSourceAddressBook && klID.empty()))) {
            if (std::shared_ptr<Image> stored = contact->image())
                picture = stored->image();
        }
        if (picture)
            supplier = lookup.contactID;
    }

    // At the screen's scale, with the orientation applied to the pixels.
    double scale = screenScale();
    // On 1x screens pictures are returned as decoded; on finer screens they are redrawn upright at
    // the screen's scale.
    if (picture && scale > 1 &&
        (picture->scale() != scale || picture->orientation() != gfx::Image::Orientation::Up))
        picture = picture->upright()->withScale(scale);

    // The main context may hold other unsaved work: it is saved only for a
    // change made here. A throw-away context holds only changes made here.
    if (lookup.onMainThread ? markedWithoutPhoto : context.hasChanges()) {
        if (lookup.onMainThread) {
            // The main context saves on its own queue, as every other main-thread save does.
            std::weak_ptr<data::ManagedObjectContext> weak = context.shared_from_this();
            // Saved later on the main context's own queue; the weak pointer skips the save if the
            // context is gone, and the save is skipped if the changes were saved meanwhile.
            context.perform([weak] {
                if (auto ctx = weak.lock(); ctx && ctx->hasChanges())
                    logCoreDataError("ZoveVize", ctx->save(), "rawImageForEventObjectID:andContactObjectID:");
            });
        } else {
            // A throw-away context: saved now, so the next lookup finds what
            // this one stored (the calling thread is a background one).
            logCoreDataError("ZoveVize", context.save(), "rawImageForEventObjectID:andContactObjectID:");
        }
    }

    lookup.picture = picture;
    lookup.supplier = supplier;
}

ImagePtr EventImageService::holidayPicture(data::ManagedObjectContext& context, Event& event) {
    std::optional<std::string> holidayKey = event.holidayKey();
    // Resource names are tried in order: the holiday key, the stored holiday's override key, its
    // first religion group, then the event's own group, falling back to the blank event picture.
    if (ImagePtr picture = holidayResource("HOLIDAY_", holidayKey))
        return picture;

    if (holidayKey) {
        data::FetchRequest request(kHolidayEntity,
                                   data::Predicate::parse("key == %@", {fnd::Value(*holidayKey)}).value());
        auto results = context.executeFetchRequest(request);
        if (!results) {
            logCoreDataError("ZoveVize", results, "rawImageForEventObjectID:andContactObjectID:");
        } else if (!results->empty()) {
            // When several holidays share the key, the last one fetched is used.
            if (auto holiday = std::dynamic_pointer_cast<Holiday>(results->back())) {
                if (ImagePtr picture = holidayResource("HOLIDAY_", holiday->overrideImageKey()))
                    return picture;
                for (const std::shared_ptr<HolidayGroup>& group : holiday->groups()) {
                    if (group && group->type().value_or(-1) == HolidayGroupTypeReligionAndOther) {
                        // The first religion group decides; later ones are not tried.
                        if (ImagePtr picture = holidayResource("HOLIDAY_GROUP_", group->key()))
                            return picture;
                        break;
                    }
                }
            }
        }
    }

    if (ImagePtr picture = holidayResource("HOLIDAY_GROUP_", event.holidayGroup()))
        return picture;
    return resourcePicture(kBlankEventImageName);
}

ImagePtr EventImageService::contactsPhoto(Contact& contact, bool thumbnailSize) {
    std::shared_ptr<contacts::AddressBook> book =
        options_.addressBookFactory ? options_.addressBookFactory() : nullptr;
    // Without both the factory and the record-id mapping there is no Contacts lookup at all.
    if (!book || !options_.recordIDForContact)
        return nullptr;
    std::optional<std::string> contactID = contact.contactID();
    if (!contactID)
        return nullptr;
    std::optional<std::int32_t> recordID = options_.recordIDForContact(*contactID);
    // A contact whose id maps to no record, or to the invalid record id, gives no picture but
    // keeps its photo flag.
    if (!recordID || *recordID == contacts::kInvalidRecordID)
        return nullptr;
    contacts::PersonPtr person = book->personWithRecordID(*recordID);
    if (!person)
        return nullptr;

    std::shared_ptr<const std::vector<std::uint8_t>> data;
    if (person->hasImageData()) {
        // The thumbnail is the fallback twice: when the requested data is empty, and when it
        // exceeds kMaximumContactsImageDataSize.
        data = person->imageData(thumbnailSize ? contacts::ImageFormat::Thumbnail
                                               : contacts::ImageFormat::OriginalSize);
        if (!data || data->empty())
            data = person->imageData(contacts::ImageFormat::Thumbnail);
        if (data && data->size() > kMaximumContactsImageDataSize)
            data = person->imageData(contacts::ImageFormat::Thumbnail);
    }
    // The flag is also cleared when the person has no image data at all. Data that is present but
    // fails to decode returns null and keeps the flag.
    if (!data || data->empty() || data->size() > kMaximumContactsImageDataSize) {
        // The person lost the photo: no more Contacts lookups for it.
        contact.setAbHasImage(false);
        return nullptr;
    }
    return gfx::Image::decode(*data).valueOr(nullptr);
}

std::shared_ptr<std::mutex> EventImageService::friendFetchLock(const data::ManagedObjectID& contactID) {
    std::lock_guard<std::mutex> guard(fetchLocksMutex_);
    // Entries whose mutex no caller still holds are pruned on each call, so the map holds only
    // locks in use. Two threads asking for the same contact at once get the same mutex.
    for (auto it = fetchLocks_.begin(); it != fetchLocks_.end();)
        it = it->second.expired() ? fetchLocks_.erase(it) : std::next(it);
    std::shared_ptr<std::mutex> lock = fetchLocks_[contactID].lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        fetchLocks_[contactID] = lock;
    }
    return lock;
}

ImagePtr EventImageService::friendPicture(data::ManagedObjectContext& context, Contact& contact,
                                          const data::ManagedObjectID& contactID) {
    // One download per friend at a time; whoever waited finds the stored picture.
    std::shared_ptr<std::mutex> lock = friendFetchLock(contactID);
    std::lock_guard<std::mutex> guard(*lock);
    // The refresh makes a picture saved by the thread that held the lock first visible here, so it
    // is returned instead of downloaded again.
    context.refreshObject(contact.shared_from_this(), true);
    if (std::shared_ptr<Image> stored = contact.image())
        return stored->image();
    std::string klID = contact.klID().value_or("");
    if (klID.empty())
        return nullptr;

    bool keep = true;
    ImagePtr picture = downloadFriendPicture(klID, keep);
    // A picture not meant to be stored (a passing failure or a bad address) is shown this once and
    // fetched again next time.
    if (!picture || !keep)
        return picture;

    if (std::shared_ptr<Image> old = contact.image()) {
        contact.setImage(nullptr);
        context.deleteObject(old);
    }
    auto image = Image::createImageInManagedObjectContext(context);
    // When the Image object cannot be made, the downloaded picture is still returned, unsaved.
    if (!image) {
        logCoreDataError("ZoveVize", image, "rawImageForEventObjectID:andContactObjectID:");
        return picture;
    }
    (*image)->setImage(picture);
    contact.setImage(*image);
    // Saved while the download lock is held, so a waiting load sees it.
    logCoreDataError("ZoveVize", context.save(), "rawImageForEventObjectID:andContactObjectID:");
    return picture;
}

ImagePtr EventImageService::downloadFriendPicture(const std::string& friendID, bool& stored,
                                                  std::string_view baseURL) {
    // `stored` says whether the returned picture, the blank one included, may be kept. It starts
    // as true and is cleared only for a bad service address, request failures other than an
    // oversized answer, and server errors.
    stored = true;
    if (!kinlink::KLUtility::isPlainGraphID(friendID)) {
        // An id that could name another resource is never put into an address.
        fnd::logValues(fnd::LogLevel::Warning, "Friend picture: id is not a plain identifier; not fetched");
        // The blank picture is marked for storing, so such an id is never tried again.
        return blankContactPicture();
    }
    // Without a base of its own the service follows the setting as it is now.
    const std::string base = !baseURL.empty()                        ? std::string(baseURL)
                             : options_.friendPictureBaseURL.empty() ? friendPictureBaseURLSetting()
                                                                     : options_.friendPictureBaseURL;
    // The request address is <base>/<friendID>/picture?type=large.
    net::URL url =
        net::URL::fromBase(base, {friendID, "picture"}, fnd::Dictionary{{"type", fnd::Value("large")}});
    // Pictures travel over https; plain http only to this machine (local services).
    bool loopback = url.host() == "127.0.0.1" || url.host() == "localhost" || url.host() == "::1";
    // An empty URL or another scheme fails before any request is sent.
    if (url.isEmpty() || !(url.scheme() == "https" || (url.scheme() == "http" && loopback))) {
        fnd::logValues(fnd::LogLevel::Error, "Friend picture: bad service address ", base);
        stored = false;
        return blankContactPicture();
    }
    // The local cache is ignored, the answer is capped at maximumFriendPictureSize, and no cookies
    // are sent.
    net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            options_.friendPictureTimeout);
    request.setMaximumResponseSize(options_.maximumFriendPictureSize);
    request.setHTTPShouldHandleCookies(false);

    // The activity indicator is wrapped around the synchronous request, so it is switched off
    // again before any of the returns below.
    if (options_.showNetworkActivity)
        options_.showNetworkActivity(true);
    net::URLResponse response;
    fnd::Result<fnd::Data> body = net::URLConnection::sendSynchronousRequest(request, &response);
    if (options_.showNetworkActivity)
        options_.showNetworkActivity(false);

    if (!body) {
        // Too large: the same answer would come again, so the blank is kept.
        // Any other failure may pass: the blank is shown but not stored.
        stored = body.error().code == net::kURLErrorDataLengthExceedsMaximum;
        fnd::logValues(fnd::LogLevel::Warning,
                       "Friend picture request failed: ", body.error().localizedDescription());
        return blankContactPicture();
    }
    // An empty marker would match every address, so it matches only when set. A redirect to the
    // default picture is stored as the blank picture.
    if (response.url().absoluteString().find(options_.defaultPictureMarker) != std::string::npos &&
        !options_.defaultPictureMarker.empty())
        return blankContactPicture();
    // Server errors may pass, so the blank picture is not stored for them; other non-2xx answers
    // and empty bodies are stored as blank.
    if (response.statusCode() >= 500) {
        stored = false;
        return blankContactPicture();
    }
    if (response.statusCode() < 200 || response.statusCode() >= 300 || body->empty())
        return blankContactPicture();
    // Decoded at scale 1; findPicture rescales the picture to the screen afterwards.
    auto picture = gfx::Image::decode(*body, 1);
    if (!picture) {
        fnd::logValues(fnd::LogLevel::Warning,
                       "Friend picture does not decode: ", picture.error().localizedDescription());
        return blankContactPicture();
    }
    return *picture;
}

// --- Framing and the cache ---------------------------------------------------

ImagePtr EventImageService::loadImageForEventObjectID(const data::ManagedObjectID& eventID,
                                                      const data::ManagedObjectID& contactID, int size) {
    data::ManagedObjectID supplier;
    // Rows smaller than kThumbnailRowSizeLimit ask Contacts for the thumbnail.
    ImagePtr raw = rawImageForEventObjectID(eventID, contactID, &supplier, size < kThumbnailRowSizeLimit);
    if (!raw || !supplier)
        return nullptr;
    ImagePtr framed = framedImage(raw, size, 6.0, Color::black(0.25));
    if (!framed)
        return nullptr;
    std::lock_guard<std::mutex> guard(cacheMutex_);
    // Cached under the supplier's URI, so an event showing its contact's photo shares the entry
    // with every other event of that contact.
    imageCache_[supplier.uriRepresentation()][size] = framed;
    return framed;
}

ImagePtr EventImageService::cachedImageForEventObjectID(const data::ManagedObjectID& eventID,
                                                        const data::ManagedObjectID& contactID,
                                                        int size) const {
    std::lock_guard<std::mutex> guard(cacheMutex_);
    // The event's entry is tried before the contact's; an event that got its picture from the
    // contact is found only through the contact id.
    for (const data::ManagedObjectID* id : {&eventID, &contactID}) {
        if (!*id)
            continue;
        auto object = imageCache_.find(id->uriRepresentation());
        if (object == imageCache_.end())
            continue;
        auto entry = object->second.find(size);
        if (entry != object->second.end())
            return entry->second;
    }
    return nullptr;
}

void EventImageService::clearCachedImagesForObjectID(const data::ManagedObjectID& objectID) {
    if (!objectID)
        return;
    std::lock_guard<std::mutex> guard(cacheMutex_);
    // Drops every size cached for the object at once.
    imageCache_.erase(objectID.uriRepresentation());
}

ImagePtr EventImageService::framedImage(const ImagePtr& image, int size, double cornerRadius,
                                        const Color& frameColor) {
    // Frames at the main screen's scale, like the other pictures this service returns.
    return gfx::framedImage(image, size, cornerRadius, frameColor, screenScale());
}

} // namespace morvaines
