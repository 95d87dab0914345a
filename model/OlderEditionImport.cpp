/*
 * Reads the records of an older edition's export file and writes them into the store as events,
 * contacts and notes. importMorvainesClassicCustomEntries makes a private-queue context and runs
 * importFile on it, then posts the outcome to the main run loop. importFile checks the extension,
 * places the file in the inbox (placeInInbox), reads its bytes, and decodes the root list into
 * MorvaineRecord values (readRecords). It then applies each record (applyRecord) inside one
 * performAndWait, saving once or rolling back, and finally removes or keeps the inbox file.
 * Failures are built by refusal, which also registers importErrorText as the domain's user-facing
 * wording; MorvaineRecord and MorvaineABMetadata convert to and from archived objects under the
 * shared keys below.
 */
#include "model/OlderEditionImport.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Image.h"

#include <cmath>
#include <system_error>
#include <utility>

namespace morvaines {

namespace {

// The label that every store-error log of this import carries.
constexpr const char* kImportSelector = "importMorvainesClassicCustomEntries:";

// Record keys.
constexpr const char* kAlertsOffKey = "AlertsOff";
constexpr const char* kHolidayKey = "Holiday";
constexpr const char* kIsCustomKey = "Is Custom";
constexpr const char* kIsKinlinkKey = "Is Kinlink";
constexpr const char* kKinlinkIgnoredKey = "Kinlink Ignored";
constexpr const char* kIgnoreForUpcomingKey = "Ignore For Upcoming";
constexpr const char* kIgnoreYearKey = "Ignore Year";
constexpr const char* kOneTimeKey = "OneTime";
// kRecordIDKey, kCustomIDKey and kNotesKey are read and written by both MorvaineRecord and
// MorvaineABMetadata.
constexpr const char* kRecordIDKey = "ABRecordID";
constexpr const char* kKinlinkToContactIDKey = "kinlinkToContactID";
constexpr const char* kRawDateKey = "Raw Date";
constexpr const char* kOneTimeYearKey = "One Time Year";
constexpr const char* kCustomLabelKey = "Custom Label";
constexpr const char* kNotesKey = "Notes";
constexpr const char* kTypeKey = "Type";
constexpr const char* kVersionIDKey = "VersionID";
constexpr const char* kCustomIDKey = "CustomID";
constexpr const char* kNameKey = "Name";
constexpr const char* kFirstNameKey = "FirstName";
constexpr const char* kLastNameKey = "LastName";
constexpr const char* kKinlinkLinkIDKey = "KinlinkLinkID";
constexpr const char* kKinlinkMatchedKey = "KinlinkMatched";
constexpr const char* kForcedKinlinkUnlinkKey = "ForcedKinlinkUnlink";
constexpr const char* kRawPhotoKey = "Raw Photo";

// Raw dates beyond about ±9000 years of 2001 are not dates a person entered.
constexpr double kMaxRawDateSeconds = 9000.0 * 366 * 86400;
// importOwnEntry applies this year range to the year of the converted raw date and to a one-time
// year; a year outside 1...9999 skips the entry.
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

// An import's failure: `description` in the user's language, the failure
// under it (the reader's, the store's ...) kept for the log.
fnd::Error importError(int code, std::string description, const fnd::Error* underlying = nullptr) {
    // Sets only the description and, when given, the underlying error; unlike refusal, no file
    // path or debug words are stored.
    fnd::Dictionary info;
    info.set(fnd::kLocalizedDescriptionKey, fnd::Value(std::move(description)));
    if (underlying)
        info.set(fnd::kUnderlyingErrorKey, underlying->asValue());
    return fnd::Error(kOlderEditionImportErrorDomain, code, std::move(info));
}

// The user-info key of the entries of a file that could not be read, when
// nothing of it was imported.
constexpr const char* kSkippedEntriesErrorKey = "SkippedEntries";

// What a person reads of a refusal of a file (its "%@" the file as the
// person knows it, FileManager::shownName), in the user's language.
std::optional<std::string> importErrorText(const fnd::Error& error) {
    // Gives nullopt for errors of another domain or errors that name no file.
    const std::string file = fnd::FileManager::shownName(error);
    if (error.domain != kOlderEditionImportErrorDomain || file.empty())
        return std::nullopt;
    // Formats the localized text with the file name as its one argument, from the default strings
    // table.
    auto said = [&](const char* key, const char* english) {
        return fnd::formatLocalized(key, english, fnd::kDefaultStringsTable, {fnd::Value(file)});
    };
    // Codes without words of their own here (copy failed, file missing, save failed) fall to the
    // default and give nullopt.
    switch (error.code) {
    case kImportErrorNotAnExportFile:
        return said("MorvainesClassic_NotAnExportFile", "%@ is not a Morvaines Classic export file.");
    case kImportErrorFileTooLarge:
        return said("MorvainesClassic_FileTooLarge", "The file %@ is too large to be an export file.");
    case kImportErrorUnreadable:
        return said("MorvainesClassic_Unreadable", "The file %@ is not a readable export file.");
    // importFile stores the skipped count under kSkippedEntriesErrorKey; with 3 skipped, a second
    // sentence saying 3 entries could not be read is appended.
    case kImportErrorNothingImported: {
        std::string text =
            said("MorvainesClassic_NothingImported", "Nothing in the file %@ could be imported.");
        const fnd::Value* skipped = error.userInfo.find(kSkippedEntriesErrorKey);
        // A missing key, a key that is not a number, or a count of 0 leaves only the first
        // sentence.
        if (skipped && skipped->isNumber() && skipped->asInteger() > 0)
            text += " " + fnd::formatLocalized("MorvainesClassic_EntriesUnreadable",
                                               "%d of its entries could not be read.",
                                               fnd::kDefaultStringsTable, {fnd::Value(skipped->asInteger())});
        return text;
    }
    default:
        return std::nullopt;
    }
}

// A refusal of a file: a person reads it in the words of its code, naming
// `file` (what the import was given; importErrorText), the log `logWords`
// with the whole path. Without a file, a person reads the words of the
// failure under it.
fnd::Error refusal(int code, std::string logWords, const std::filesystem::path& file = {},
                   const fnd::Error* underlying = nullptr, fnd::Dictionary info = {}) {
    // The domain's words for people are there before its first error is.
    static const bool worded = [] {
        // Runs once, at the first call of refusal, as the initializer of a function-local static;
        // C++ runs such an initializer once even when the first calls are concurrent.
        fnd::setErrorDomainText(kOlderEditionImportErrorDomain, importErrorText);
        return true;
    }();
    (void)worded;
    // The path goes into both the debug words and the file path key; readRecords passes no file,
    // and importFile sets the key on its errors afterwards.
    if (!file.empty()) {
        logWords += ": " + file.string();
        info.set(fnd::kFilePathErrorKey, fnd::Value(file.string()));
    }
    // Set after the path is appended, so the log words end in ": <path>" when a file is given.
    info.set(fnd::kDebugDescriptionErrorKey, fnd::Value(std::move(logWords)));
    if (underlying)
        info.set(fnd::kUnderlyingErrorKey, underlying->asValue());
    return fnd::Error(kOlderEditionImportErrorDomain, code, std::move(info));
}

// What the log says of an import's failure: its words and the words of the
// failure under it.
std::string logWords(const fnd::Error& error) {
    // Only one level is read: an error A with an underlying error B gives "A (B)"; an error under
    // B is not shown.
    std::string words = error.localizedDescription();
    if (const std::optional<fnd::Error> under = error.underlyingError())
        words += " (" + under->localizedDescription() + ")";
    return words;
}

// A file too large to be an export file.
fnd::Error tooLargeError(const std::filesystem::path& file) {
    // Both placeInInbox and importFile's size check after reading report through this, so either
    // case gives the same code and names the file the import was given.
    return refusal(kImportErrorFileTooLarge, "Too large to be an export file", file);
}

// Empty text becomes nullopt, so the row name and event notes are cleared rather than set to "".
std::optional<std::string> nonEmpty(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    return s;
}

// The last object of a fetch of `entity` with `format` and one argument;
// a fetch error is logged and counts as no result.
template <class T>
std::vector<std::shared_ptr<T>> fetchAll(data::ManagedObjectContext& context, const char* entity,
                                         const char* format, const std::string& argument) {
    // Returns every fetched object of type T in fetch order; copyNotes takes the last one and
    // importOwnEntry walks them from the back.
    std::vector<std::shared_ptr<T>> out;
    auto predicate = data::Predicate::parse(format, {fnd::Value(argument)});
    // A format that does not parse is logged and gives an empty result, as a failed fetch does.
    if (!predicate) {
        logCoreDataError(kBookLogName, predicate, kImportSelector);
        return out;
    }
    auto results = context.executeFetchRequest(data::FetchRequest(entity, *predicate));
    if (!results) {
        logCoreDataError(kBookLogName, results, kImportSelector);
        return out;
    }
    // Objects that are not a T are dropped.
    for (auto& object : *results)
        if (auto typed = std::dynamic_pointer_cast<T>(object))
            out.push_back(std::move(typed));
    return out;
}

} // namespace

// --- MorvaineRecord ------------------------------------------------------------

fnd::Result<MorvaineRecord> MorvaineRecord::initWithCoder(const fnd::ArchivedObject& object,
                                                          std::size_t maxPhotoBytes) {
    // The decodes below are not checked one by one; coder.status() at the end decides whether the
    // record as a whole was read.
    fnd::FieldDecoder coder(object);
    MorvaineRecord r;
    r.alertsOff = coder.decodeBool(kAlertsOffKey);
    r.isHoliday = coder.decodeBool(kHolidayKey);
    r.onetime = coder.decodeBool(kOneTimeKey);
    r.isKinlinkEntry = coder.decodeBool(kIsKinlinkKey);
    r.forcedKinlinkUnlink = coder.decodeBool(kForcedKinlinkUnlinkKey);
    r.isKinlinkMatched = coder.decodeBool(kKinlinkMatchedKey);
    r.isCustomEntry = coder.decodeBool(kIsCustomKey);
    r.ignoreForUpcoming = coder.decodeBool(kIgnoreForUpcomingKey);
    r.isIgnoredKinlink = coder.decodeBool(kKinlinkIgnoredKey);
    r.ignoreYear = coder.decodeBool(kIgnoreYearKey);

    r.recordID = coder.decodeInt32(kRecordIDKey);
    // -1 when the key is absent, which keeps it apart from a stored 0.
    r.kinlinkToContactID =
        coder.containsValueForKey(kKinlinkToContactIDKey) ? coder.decodeInt32(kKinlinkToContactIDKey) : -1;

    // rawDate is optional; a record without it is skipped by importOwnEntry with the reason "no
    // date".
    r.rawDate = coder.decodeDate(kRawDateKey);
    r.oneTimeYear = coder.decodeInt32(kOneTimeYearKey);
    r.otherDateLabel = coder.decodeString(kCustomLabelKey);
    r.notes = coder.decodeString(kNotesKey);
    r.type = coder.decodeInt32(kTypeKey);

    r.customID = coder.decodeString(kCustomIDKey);
    r.kinlinkLinkID = coder.decodeString(kKinlinkLinkIDKey);
    r.name = coder.decodeString(kNameKey);
    r.firstName = coder.decodeString(kFirstNameKey);
    r.lastName = coder.decodeString(kLastNameKey);

    // Only custom and Kinlink entries read a version and a photo; the photo of any other record is
    // never decoded.
    if (r.isCustomEntry || r.isKinlinkEntry) {
        r.versionID = coder.decodeString(kVersionIDKey);
        if (coder.containsValueForKey(kRawPhotoKey)) {
            fnd::Data photo = coder.decodeData(kRawPhotoKey);
            // An oversized, empty or undecodable photo is left out, with a warning except when it
            // is empty; the record itself is still kept.
            if (photo.size() > maxPhotoBytes) {
                fnd::logValues(fnd::LogLevel::Warning, "MorvaineRecord: photo of ", photo.size(),
                               " bytes left out (limit ", maxPhotoBytes, ")");
            } else if (!photo.empty()) {
                if (auto image = gfx::Image::decode(photo, 1))
                    r.customPhoto = *image;
                else
                    fnd::logValues(fnd::LogLevel::Warning,
                                   "MorvaineRecord: photo left out: ", image.error().localizedDescription());
            }
        }
    }
    // A failed decode fails the whole record; readRecords then skips it, using the error's
    // description as the reason.
    FND_TRY(coder.status());
    return r;
}

// Keys are written in a different order from the one they are read in, which does not matter for
// keyed fields.
void MorvaineRecord::encodeWithCoder(fnd::ArchivedObject& coder) const {
    coder.encodeBool(kAlertsOffKey, alertsOff);
    coder.encodeBool(kHolidayKey, isHoliday);
    coder.encodeBool(kIsCustomKey, isCustomEntry);
    coder.encodeBool(kIsKinlinkKey, isKinlinkEntry);
    coder.encodeBool(kKinlinkIgnoredKey, isIgnoredKinlink);
    coder.encodeBool(kIgnoreForUpcomingKey, ignoreForUpcoming);
    coder.encodeBool(kIgnoreYearKey, ignoreYear);
    coder.encodeBool(kOneTimeKey, onetime);
    coder.encodeInt32(kRecordIDKey, recordID);
    // Always written, so a -1 round-trips as -1 with the key present.
    coder.encodeInt32(kKinlinkToContactIDKey, kinlinkToContactID);
    // An absent raw date is written as a null item.
    coder.encodeObject(kRawDateKey, rawDate ? fnd::ArchiveItem(fnd::Value(*rawDate)) : fnd::ArchiveItem());
    coder.encodeInt32(kOneTimeYearKey, oneTimeYear);
    // Empty strings were nil in the older edition: nothing is written for them.
    auto string = [&](const char* key, const std::string& value) {
        coder.encodeObject(key, value.empty() ? fnd::ArchiveItem() : fnd::ArchiveItem(fnd::Value(value)));
    };
    string(kCustomLabelKey, otherDateLabel);
    string(kNotesKey, notes);
    coder.encodeInt32(kTypeKey, type);
    // The version written is always kMorvaineRecordVersion, not the record's versionID field.
    coder.encodeString(kVersionIDKey, kMorvaineRecordVersion);
    string(kCustomIDKey, customID);
    string(kNameKey, name);
    string(kFirstNameKey, firstName);
    string(kLastNameKey, lastName);
    string(kKinlinkLinkIDKey, kinlinkLinkID);
    coder.encodeBool(kKinlinkMatchedKey, isKinlinkMatched);
    coder.encodeBool(kForcedKinlinkUnlinkKey, forcedKinlinkUnlink);
    // The photo is written as new JPEG data at kMorvaineRecordPhotoQuality, not as the bytes it
    // was decoded from.
    if (customPhoto)
        coder.encodeData(kRawPhotoKey, customPhoto->jpegData(kMorvaineRecordPhotoQuality));
}

// Used by archivedDataWithRecords to turn each record into an object of the record class name.
std::shared_ptr<fnd::ArchivedObject> MorvaineRecord::archivedObject() const {
    auto object = std::make_shared<fnd::ArchivedObject>(kMorvaineRecordClassName);
    encodeWithCoder(*object);
    return object;
}

// --- MorvaineABMetadata ------------------------------------------------------------

fnd::Result<MorvaineABMetadata> MorvaineABMetadata::initWithCoder(const fnd::ArchivedObject& object) {
    // Same decode-then-check pattern as MorvaineRecord, over the three fields this class has.
    fnd::FieldDecoder coder(object);
    MorvaineABMetadata m;
    m.customID = coder.decodeString(kCustomIDKey);
    m.recordID = coder.decodeInt32(kRecordIDKey);
    m.notes = coder.decodeString(kNotesKey);
    FND_TRY(coder.status());
    return m;
}

void MorvaineABMetadata::encodeWithCoder(fnd::ArchivedObject& coder) const {
    // Empty strings are written as null items, as MorvaineRecord does.
    coder.encodeObject(kCustomIDKey,
                       customID.empty() ? fnd::ArchiveItem() : fnd::ArchiveItem(fnd::Value(customID)));
    coder.encodeInt32(kRecordIDKey, recordID);
    coder.encodeObject(kNotesKey, notes.empty() ? fnd::ArchiveItem() : fnd::ArchiveItem(fnd::Value(notes)));
}

std::shared_ptr<fnd::ArchivedObject> MorvaineABMetadata::archivedObject() const {
    auto object = std::make_shared<fnd::ArchivedObject>(kMorvaineABMetadataClassName);
    encodeWithCoder(*object);
    return object;
}

// Writes the list under kCustomEntriesKey, the key that readRecords decodes as its root; an
// archiver failure is returned from finish.
fnd::Result<fnd::Data> archivedDataWithRecords(const std::vector<MorvaineRecord>& records) {
    std::vector<fnd::ArchivedObjectPtr> objects;
    objects.reserve(records.size());
    for (const MorvaineRecord& record : records)
        objects.push_back(record.archivedObject());
    fnd::KeyedArchiver archiver;
    archiver.encodeObject(kCustomEntriesKey, fnd::ArchiveItem(objects));
    return archiver.finish();
}

// --- OlderEditionImport --------------------------------------------------------------

std::filesystem::path OlderEditionImport::defaultInboxDirectory() {
    return Inbox::defaultDirectory();
}

OlderEditionImport::OlderEditionImport(Configuration configuration)
    : configuration_(std::move(configuration)) {
    // An empty inbox directory in the configuration means the default one.
    if (configuration_.inboxDirectory.empty())
        configuration_.inboxDirectory = defaultInboxDirectory();
}

// Returns at once; the import runs on the new context's private queue, and the completion runs on
// the main thread.
void OlderEditionImport::importMorvainesClassicCustomEntries(
    const std::filesystem::path& file, std::shared_ptr<data::PersistentStoreCoordinator> coordinator,
    OlderEditionImportCompletion completion) {
    // A fresh context per import, so the caller's contexts are untouched until the save reaches
    // the store.
    auto context =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(std::move(coordinator));
    context->setMergePolicy(data::MergePolicy::MergeByPropertyStoreTrump);
    // Held until the completion has run on the main thread.
    auto task = std::make_shared<dev::ScopedBackgroundTask>();
    // A copy with the same configuration runs the import, so the closure does not depend on this
    // object staying alive.
    auto self = std::make_shared<OlderEditionImport>(configuration_);
    context->perform([self, context, file, task, completion = std::move(completion)]() mutable {
        OlderEditionImportResult result;
        const fnd::Status imported = self->importFile(file, *context, result);
        const bool ok = imported.ok();
        // reported holds the error only when the import failed.
        std::optional<fnd::Error> reported;
        if (!ok)
            reported = imported.error();
        // The background task is moved into this closure and released with it, after the
        // completion (which may be empty) has run.
        fnd::RunLoop::main().post([task = std::move(task), ok, result = std::move(result),
                                   reported = std::move(reported), completion = std::move(completion)] {
            if (completion)
                completion(ok, result, reported);
        });
    });
}

// Maps Inbox failures onto this domain's codes: too large gives tooLargeError naming the original
// file, copy failed gives CopyFailed, and any other failure gives FileMissing, each wrapping the
// inbox's error.
fnd::Result<std::filesystem::path> OlderEditionImport::placeInInbox(const std::filesystem::path& file,
                                                                    bool& copied) const {
    // copied stays false on every failure path, so a caller never removes a file it did not make.
    copied = false;
    auto placed = Inbox(configuration_.inboxDirectory)
                      .place(file, configuration_.maxFileBytes, kOlderEditionFileExtension);
    if (!placed) {
        const fnd::Error& reason = placed.error();
        switch (reason.code) {
        case Inbox::kFailureFileTooLarge:
            return tooLargeError(file);
        case Inbox::kFailureCopyFailed:
            return fnd::Error::wrapping(kOlderEditionImportErrorDomain, kImportErrorCopyFailed, reason);
        default:
            return fnd::Error::wrapping(kOlderEditionImportErrorDomain, kImportErrorFileMissing, reason);
        }
    }
    copied = placed->copied;
    return placed->file;
}

fnd::Result<std::vector<MorvaineRecord>>
OlderEditionImport::readRecords(const fnd::Data& bytes, OlderEditionImportResult& result) const {
    // Only the record and metadata class names may be decoded, within the configuration's archive
    // limits.
    fnd::KeyedUnarchiver unarchiver(bytes, {kMorvaineRecordClassName, kMorvaineABMetadataClassName},
                                    configuration_.archiveLimits);
    fnd::Result<fnd::ArchiveItem> root = unarchiver.decodeItem(kCustomEntriesKey);
    // The refusal names no file; importFile adds the path before returning it.
    if (!root)
        return refusal(kImportErrorUnreadable, "Not a readable export file", {}, &root.error());
    std::vector<MorvaineRecord> records;
    // A null root is an empty list, not an error; importFile then reports NothingImported, since
    // nothing was imported or copied.
    if (root->isNull())
        return records;
    // A root that is not a list is Unreadable, with an inner error saying so kept under it.
    if (root->kind() != fnd::ArchiveItem::Kind::Array) {
        const fnd::Error notAList(kOlderEditionImportErrorDomain, kImportErrorUnreadable,
                                  fnd::Dictionary{{fnd::kDebugDescriptionErrorKey,
                                                   fnd::Value("\"Custom Entries\" is not a list")}});
        return refusal(kImportErrorUnreadable, "Not a readable export file", {}, &notAList);
    }
    const auto& items = root->items();
    records.reserve(items.size());
    // Entries are numbered from 1 in skip reasons and in the log.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const fnd::ArchiveItem& item = items[i];
        auto skip = [&](const std::string& reason) {
            ++result.skipped;
            result.skipReasons.push_back("entry " + std::to_string(i + 1) + ": " + reason);
        };
        // An object of another allowed class, such as a MorvaineABMetadata, is skipped with its
        // class name in the reason.
        if (item.kind() != fnd::ArchiveItem::Kind::Object ||
            !item.object()->isKindOf(kMorvaineRecordClassName)) {
            skip(item.kind() == fnd::ArchiveItem::Kind::Object
                     ? "a " + item.object()->className() + ", not a record"
                     : "not a record");
            continue;
        }
        auto record = MorvaineRecord::initWithCoder(*item.object(), configuration_.maxPhotoBytes);
        if (!record) {
            skip(record.error().localizedDescription());
            continue;
        }
        // Texts longer than the store keeps are cut in UTF-16 units, notes to kMaximumNotesLength
        // and the others to kMaximumNameLength; each cut text counts once, and the entry is still
        // kept.
        for (std::string* text :
             {&record->name, &record->firstName, &record->lastName, &record->otherDateLabel, &record->notes})
            if (fnd::truncateToUtf16Units(*text, text == &record->notes ? kMaximumNotesLength
                                                                        : kMaximumNameLength)) {
                ++result.textsShortened;
                fnd::logValues(fnd::LogLevel::Warning, "Morvaines Classic import: entry ", i + 1,
                               ": a text longer than the store keeps was cut");
            }
        records.push_back(std::move(*record));
    }
    return records;
}

fnd::Status OlderEditionImport::importFile(const std::filesystem::path& file,
                                           data::ManagedObjectContext& context,
                                           OlderEditionImportResult& result) {
    // Resets the counts, so nothing from an earlier use of result carries over.
    result = {};
    {
        // The extension as std::filesystem gives it (dot included), ASCII-lowercased, must equal
        // kOlderEditionFileExtension; nothing is placed or read before this check.
        const std::string extension = fnd::asciiLowercase(file.extension().string());
        if (extension != kOlderEditionFileExtension)
            return refusal(kImportErrorNotAnExportFile, "Not a Morvaines Classic export file", file);
    }
    bool copied = false;
    // A placement error is returned as placeInInbox built it.
    const std::filesystem::path working = FND_TRY(placeInInbox(file, copied));
    // Our own copy goes when the import fails; a file handed over into the
    // inbox stays until it has been imported.
    auto dropCopy = [&] {
        if (copied)
            fnd::ignoreResult(fnd::FileManager::remove(working),
                              "nothing more to do when it is gone already");
    };

    // The bytes read are checked against the same limit as the placement; a read failure becomes
    // FileMissing wrapping the read error.
    auto bytes = fnd::FileManager::readFile(working);
    if (!bytes || bytes->size() > configuration_.maxFileBytes) {
        dropCopy();
        return bytes ? tooLargeError(file)
                     : fnd::Error::wrapping(kOlderEditionImportErrorDomain, kImportErrorFileMissing,
                                            bytes.error());
    }
    // readRecords' errors name no file; the failure is logged with logWords and then given the
    // path.
    auto records = readRecords(*bytes, result);
    if (!records) {
        fnd::log(fnd::LogLevel::Warning,
                 "Morvaines Classic import refused " + file.string() + ": " + logWords(records.error()));
        dropCopy();
        // Named as the file it was read from.
        fnd::Error refused = records.error();
        refused.userInfo.set(fnd::kFilePathErrorKey, fnd::Value(file.string()));
        return refused;
    }

    fnd::Status saved;
    // All records are applied and saved in one block on the context's queue, so either every
    // change is stored or the rollback drops them all.
    context.performAndWait([&] {
        // The configuration's date, when set, stands in for today when AlertStates computes sort
        // dates and alert metadata.
        AlertStates states(context, configuration_.alertSettings,
                           configuration_.today.value_or(MorvainesDate::nowTrimmedAsMorvainesDate()));
        for (std::size_t i = 0; i < records->size(); ++i)
            applyRecord((*records)[i], i, context, states, result);
        // With no changes there is no save, and saved stays the default ok status.
        if (context.hasChanges())
            saved = context.save();
        // A failed save is logged and rolled back, so the context keeps none of the applied
        // records.
        if (!saved) {
            logCoreDataError(kBookLogName, saved, kImportSelector);
            context.rollback();
        }
    });
    // Skip reasons are logged after the save, one line each.
    for (const std::string& reason : result.skipReasons)
        fnd::log(fnd::LogLevel::Warning, "Morvaines Classic import skipped " + reason);
    if (!saved) {
        // Nothing was stored, so these counts go to 0; skipped and textsShortened keep their
        // values.
        result.imported = result.notesCopied = 0;
        dropCopy();
        return importError(kImportErrorSaveFailed,
                           fnd::errorText(fnd::localizedString("MorvainesClassic_NotSaved",
                                                               "Nothing was imported: the data could not be "
                                                               "saved."),
                                          saved.error(), " "),
                           &saved.error());
    }
    // For example, a file of 5 entries, all skipped, gives NothingImported with 5 stored under
    // kSkippedEntriesErrorKey.
    if (result.imported + result.notesCopied == 0) {
        // Nothing was added: that is said, never reported as an import.
        fnd::logValues(fnd::LogLevel::Warning, "Morvaines Classic import: nothing imported from ",
                       records->size(), " entries, ", result.skipped, " of them skipped");
        dropCopy();
        return refusal(kImportErrorNothingImported, "Nothing imported", file, nullptr,
                       {{kSkippedEntriesErrorKey, fnd::Value(static_cast<std::int64_t>(result.skipped))}});
    }
    // Imported: the inbox file has served its purpose.
    Inbox(configuration_.inboxDirectory).remove(working);
    // Success: result holds the counts of what was imported, copied, skipped and shortened.
    return {};
}

// Routes by kind: a custom entry becomes an own event; a Kinlink entry copies its notes to the
// contact whose klID is its customID; any other record copies notes to the contact that
// contactIDForRecordID maps its recordID to. A record with no match is neither imported nor
// skipped.
void OlderEditionImport::applyRecord(const MorvaineRecord& record, std::size_t index,
                                     data::ManagedObjectContext& context, AlertStates& states,
                                     OlderEditionImportResult& result) {
    if (record.isCustomEntry) {
        importOwnEntry(record, index, context, states, result);
    } else if (record.isKinlinkEntry) {
        if (!record.customID.empty())
            copyNotes(record, "klID == %@", record.customID, context, result);
    } else if (configuration_.contactIDForRecordID) {
        // The record ID is passed as its decimal string.
        if (auto contactID = configuration_.contactIDForRecordID(std::to_string(record.recordID)))
            copyNotes(record, "contactID == %@", *contactID, context, result);
    }
}

void OlderEditionImport::copyNotes(const MorvaineRecord& record, const char* format,
                                   const std::string& argument, data::ManagedObjectContext& context,
                                   OlderEditionImportResult& result) {
    // An entry without notes has nothing to give: the contact keeps what it has.
    if (record.notes.empty())
        return;
    // Only the last matching contact gets the notes, which replace what it had.
    auto contacts = fetchAll<Contact>(context, kContactEntity, format, argument);
    if (contacts.empty())
        return;
    // Counts records whose notes were copied, one per record.
    contacts.back()->setNotes(record.notes);
    ++result.notesCopied;
}

void OlderEditionImport::importOwnEntry(const MorvaineRecord& record, std::size_t index,
                                        data::ManagedObjectContext& context, AlertStates& states,
                                        OlderEditionImportResult& result) {
    // Same reason format as readRecords, with the entry numbered from 1.
    auto skip = [&](const std::string& reason) {
        ++result.skipped;
        result.skipReasons.push_back("entry " + std::to_string(index + 1) + ": " + reason);
    };

    // Everything is checked before anything is changed.
    if (!record.rawDate) {
        skip("no date");
        return;
    }
    // NaN, infinite values and magnitudes above about 2.846e11 seconds from the reference date are
    // skipped before any conversion.
    const double seconds = record.rawDate->timeIntervalSinceReferenceDate();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxRawDateSeconds) {
        skip("a date out of range");
        return;
    }
    MorvainesDate date = MorvainesDate::morvainesDataWithDate(*record.rawDate);
    if (static_cast<int>(date.year()) < kMinYear || static_cast<int>(date.year()) > kMaxYear) {
        skip("a date out of range");
        return;
    }
    // A repeating entry's oneTimeYear is not checked or used.
    if (record.onetime && (record.oneTimeYear < kMinYear || record.oneTimeYear > kMaxYear)) {
        skip("a one-time entry without a valid year");
        return;
    }

    std::shared_ptr<Event> event;
    if (!record.customID.empty()) {
        auto found = fetchAll<Event>(context, kEventEntity, "eventID == %@", record.customID);
        // Only an entry imported or entered earlier (a contact of the
        // application's own) is updated: the identifier of a Contacts,
        // Kinlink or holiday event is never taken over.
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            // Walks from the back, so the last matching event with a manual contact is the one
            // updated.
            auto contact = (*it)->contact();
            if (contact && contact->source() == ContactSourceManual) {
                event = *it;
                break;
            }
        }
        // Matches exist but none has a manual contact: the entry is skipped and nothing is
        // changed.
        if (!event && !found.empty()) {
            skip("its identifier belongs to another event");
            return;
        }
    }
    if (!event) {
        auto created = Event::createEventInManagedObjectContext(context);
        // A failed creation is logged; the entry counts as neither imported nor skipped.
        if (!created) {
            logCoreDataError(kBookLogName, created, kImportSelector);
            return;
        }
        event = *created;
    }

    auto row = event->view();
    // Type 0 is a birthday and 1 an anniversary, each with its fixed label; any other type is a
    // contact date named by the custom label, or by no name when the label is empty.
    if (record.type == 0) {
        row->setEventType(EventTypeBirthday);
        row->setName(std::string(kBirthdayLabel));
    } else if (record.type == 1) {
        row->setEventType(EventTypeAnniversary);
        row->setName(std::string(kABPersonAnniversaryLabel));
    } else {
        row->setEventType(EventTypeContactDate);
        row->setName(nonEmpty(record.otherDateLabel));
    }

    // An existing event keeps its contact; a new one gets a new manual contact, and if that cannot
    // be made the event is deleted so no event is left without one.
    auto contact = event->contact();
    if (!contact) {
        auto created = Contact::createContactWithSource(ContactSourceManual, context);
        if (!created) {
            logCoreDataError(kBookLogName, created, kImportSelector);
            context.deleteObject(event);
            return;
        }
        contact = *created;
        contact->addEventsObject(event);
    }

    // "Ann Marie Lee" gives first name "Ann Marie" and last name "Lee"; "Cher" gives first name
    // "Cher" and no last name; an empty or all-space name leaves both names as they were.
    const std::vector<std::string> parts =
        fnd::splitByWhitespace(fnd::trimWhitespaceAndNewlines(record.name));
    if (parts.size() == 1) {
        contact->setFirstName(parts[0]);
        contact->setLastName(std::nullopt);
    } else if (parts.size() >= 2) {
        std::string first = parts[0];
        for (std::size_t i = 1; i + 1 < parts.size(); ++i)
            first += " " + parts[i];
        contact->setFirstName(first);
        contact->setLastName(parts.back());
    }

    // The contact's old image object is deleted before the new one is made.
    if (record.customPhoto) {
        if (auto old = contact->image())
            context.deleteObject(old);
        auto image = Image::createImageInManagedObjectContext(context);
        logCoreDataError(kBookLogName, image, kImportSelector);
        if (image) {
            (*image)->setImage(record.customPhoto);
            contact->setImage(*image);
        }
    }

    // Month and day come from the raw date and become the repeat month and ordinal.
    event->setRepeatMonth(static_cast<int>(date.month()));
    event->setRepeatOrdinal(static_cast<int>(date.day()));
    event->setNotes(nonEmpty(record.notes));
    // Without an identifier the new event keeps the one it was made with.
    if (!record.customID.empty())
        event->setEventID(record.customID);
    // A one-time entry takes its stored year into the date and does not repeat; a repeating entry
    // keeps the raw date's year.
    if (record.onetime) {
        date.setYear(static_cast<std::uint32_t>(record.oneTimeYear));
        event->setRepeat(0);
    } else {
        event->setRepeat(1);
    }
    event->setDate(date.integerValue());
    // The row is shown even if it was hidden before.
    row->setHidden(false);

    // Run after every field is set, since both read the event as it now stands.
    states.updateSortDateForEvent(*event);
    states.updateMetadataForEvent(*event);
    ++result.imported;
}

} // namespace morvaines
