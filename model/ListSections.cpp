// The event list as the list screen shows it, read from the store in
// batches as values (see ListSections.h).
#include "model/ListSections.h"

#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/NotificationSchedule.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Model.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "platform/data/SortDescriptor.h"
#include "platform/data/SqliteStore.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace morvaines {

namespace {

// The titles of the list's sections, with one formatter for all the months.
class SectionTitles {
public:
    std::string operator()(int section) {
        if (section == -1)
            return fnd::localizedString("EventList_AlertsSection", "Alerts");
        if (!monthYear_)
            monthYear_.emplace(fnd::DateFormatter::withSkeleton(kMonthYearSkeleton));
        return monthYear_->string(MorvainesDate::morvainesDataWithInteger(section).date());
    }

private:
    std::optional<fnd::DateFormatter> monthYear_;
};

} // namespace

std::string_view TextStore::add(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (const std::string_view piece : pieces)
        size += piece.size();
    if (size > room_) {
        constexpr std::size_t kBlock = 256 * 1024;
        const std::size_t block = std::max(size, kBlock);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
        next_ = blocks_.back().get();
        room_ = block;
    }
    char* const start = next_;
    for (const std::string_view piece : pieces)
        next_ = std::copy(piece.begin(), piece.end(), next_);
    room_ -= size;
    return {start, size};
}

namespace {

// A list row and what puts it in the list's order (see
// eventListSortDescriptors): the section, the sort date, the names in the
// Contacts' order, then what tells rows of the same names apart (each
// missing value first, as the store sorts them); the row's place in the
// read, which is the key order, breaks the ties left.
// By first name, the names are collated in the user's language with
// letter case ignored; the last name is collated only for rows whose
// section, sort date and first name tie (few: the rows of one day with the
// same first name), so it is kept as its text. By last name, the names are
// compared as stored, as everything after them is.
struct KeyedRow {
    // The part that sorts bytewise, the "head" (see OrderKey: the section,
    // the sort date and the first name's collation key, or both names as
    // stored), then the text of the last name to collate (by first name
    // only), then the "tail" that sorts bytewise: the values after the names.
    std::string_view order;
    data::ManagedObjectID eventID; // the row's identifier is made of it when the row is passed on
    int section = 0;
    std::uint32_t headSize = 0;         // of `order`: the part that sorts bytewise
    std::uint32_t collatedNameSize = 0; // of `order`: the name to collate, after the head
    bool hasCollatedName = false;
    ListRow row;

    std::string_view head() const { return order.substr(0, headSize); }
    std::string_view collatedName() const { return order.substr(headSize, collatedNameSize); }
    std::string_view tail() const { return order.substr(headSize + collatedNameSize); }
};

// The rows read, kept in blocks of some hundreds of kilobytes rather than
// one block for all: a list of many rows then takes the room that memory
// let go before it leaves, instead of room of its own. A block is made
// without its rows, each made as it is added: a short list touches (and the
// kernel faults in) the pages of its rows alone, not of a whole block.
class KeyedRows {
public:
    KeyedRows() = default;
    KeyedRows(const KeyedRows&) = delete;
    KeyedRows& operator=(const KeyedRows&) = delete;
    ~KeyedRows() { clear(); }

    KeyedRow& emplace_back() {
        if (size_ % kBlockRows == 0)
            blocks_.push_back(std::allocator<KeyedRow>().allocate(kBlockRows));
        KeyedRow* row = std::construct_at(blocks_.back() + size_ % kBlockRows);
        ++size_;
        return *row;
    }
    std::size_t size() const { return size_; }
    void clear() {
        for (std::size_t i = 0; i < size_; ++i)
            std::destroy_at(&(*this)[i]);
        for (KeyedRow* block : blocks_)
            std::allocator<KeyedRow>().deallocate(block, kBlockRows);
        blocks_.clear();
        size_ = 0;
    }
    KeyedRow& operator[](std::size_t i) { return blocks_[i / kBlockRows][i % kBlockRows]; }
    const KeyedRow& operator[](std::size_t i) const { return blocks_[i / kBlockRows][i % kBlockRows]; }

private:
    static constexpr std::size_t kBlockRows = 2048;
    std::vector<KeyedRow*> blocks_; // rows [0, size_) are made
    std::size_t size_ = 0;
};

// Compares rows in the list's order (<0, 0, >0), but for the key that
// breaks the ties left, collating the last names of rows whose heads tie:
// each such name is collated once, its key kept.
class ListOrder {
public:
    int operator()(const KeyedRow& a, const KeyedRow& b) {
        if (const int c = a.head().compare(b.head()))
            return c;
        if (a.hasCollatedName != b.hasCollatedName)
            return a.hasCollatedName ? 1 : -1;
        // Equal texts have equal keys; the keys of different texts may
        // still be equal (they differ in letter case alone).
        if (a.hasCollatedName && a.collatedName() != b.collatedName())
            if (const int c = key(a.collatedName()).compare(key(b.collatedName())))
                return c;
        return a.tail().compare(b.tail());
    }

private:
    // The texts are the rows', which outlive the sort.
    const std::string& key(std::string_view text) {
        auto [it, added] = keys_.try_emplace(text);
        if (added)
            it->second = fnd::localizedCaseInsensitiveSortKey(text);
        return it->second;
    }

    std::unordered_map<std::string_view, std::string> keys_;
};

// A row's place in the sort: the first 16 bytes of its order head (zeros
// after its end) as two numbers that compare as the bytes do, so that most
// comparisons touch neither the row nor its text; equal ones compare the
// rows.
struct SortEntry {
    std::uint64_t head[2];
    std::uint32_t index;
};

SortEntry sortEntry(const KeyedRow& row, std::uint32_t index) {
    SortEntry entry{{0, 0}, index};
    for (std::size_t i = 0; i < 16; ++i) {
        const auto byte = i < row.headSize ? static_cast<unsigned char>(row.order[i]) : 0u;
        entry.head[i / 8] = entry.head[i / 8] << 8 | byte;
    }
    return entry;
}

// The collation keys of the rows' first names, each kept until another
// name takes its place in a table indexed by the names' hashes: first
// names repeat, so most are keyed once, while a list of mostly different
// names costs no more than a small table. A slot is made when first used:
// a short list touches a few slots, not the pages of the whole table.
class SortKeys {
public:
    const std::string& operator()(std::string_view text) {
        Slot& slot = slots_[std::hash<std::string_view>{}(text) % kSlots];
        if (!slot.used || slot.text != text) {
            slot.used = true;
            slot.text.assign(text);
            slot.key = fnd::localizedCaseInsensitiveSortKey(text);
        }
        return slot.key;
    }

private:
    static constexpr std::size_t kSlots = 4096;
    struct Slot {
        bool used = false;
        std::string text;
        std::string key;
    };
    std::unordered_map<std::size_t, Slot> slots_; // by slot, at most kSlots
};

// Writes the values that order a row into one text whose bytewise order is
// the order of the values, one after another: a missing value as a 0 byte,
// a present one as a 1 byte and then integers in 4 bytes, most significant
// first, with the sign bit flipped; a name to collate as its collation key
// (which holds no 0 byte) ended by a 0 byte; a text compared as stored as
// its bytes (a 0 or 1 byte written as 1 and then 1 or 2) ended by a 0 byte,
// so that a text sorts before the longer ones it begins. Made once per
// row, it spares the sort from collating names at each comparison.
class OrderKey {
public:
    explicit OrderKey(std::string& out) : out_(out) { out_.clear(); }

    void integer(std::optional<int> value) {
        if (!present(value.has_value()))
            return;
        const auto u = static_cast<std::uint32_t>(*value) ^ 0x80000000u;
        for (int shift = 24; shift >= 0; shift -= 8)
            out_ += static_cast<char>((u >> shift) & 0xFF);
    }
    // A number most often small (a kind, a source) in fewer bytes: a
    // missing one as a 0 byte, 0 to 252 as one byte (the number and 2), a
    // negative one as a 1 byte and a larger one as a 255 byte, each then
    // followed by its 4 bytes.
    void smallInteger(std::optional<int> value) {
        if (!value) {
            out_ += '\0';
            return;
        }
        if (*value >= 0 && *value <= 0xFC) {
            out_ += static_cast<char>(*value + 2);
            return;
        }
        out_ += static_cast<char>(*value < 0 ? 1 : 0xFF);
        const auto u = static_cast<std::uint32_t>(*value) ^ 0x80000000u;
        for (int shift = 24; shift >= 0; shift -= 8)
            out_ += static_cast<char>((u >> shift) & 0xFF);
    }
    void collated(std::optional<std::string_view> text, SortKeys& keys) {
        if (!present(text.has_value()))
            return;
        out_ += keys(*text);
        out_ += '\0';
    }
    void text(std::optional<std::string_view> text) {
        if (!present(text.has_value()))
            return;
        std::size_t from = 0;
        for (std::size_t i = 0; i < text->size(); ++i) {
            const auto byte = static_cast<unsigned char>((*text)[i]);
            if (byte > 1)
                continue;
            out_.append(*text, from, i - from);
            out_ += '\1';
            out_ += static_cast<char>(byte + 1);
            from = i + 1;
        }
        out_.append(*text, from);
        out_ += '\0';
    }

private:
    bool present(bool has) {
        out_ += has ? '\1' : '\0';
        return has;
    }

    std::string& out_;
};

// What a list row is made of: the values of the row (an EventView), of its
// event and of the event's contact, read from objects or straight from the
// store. A missing text has no value; the texts belong to the caller.
struct ListRowValues {
    std::optional<bool> hidden;
    std::optional<int> alertState;
    std::optional<int> eventType;
    std::optional<int> section;
    std::optional<int> sortDate;
    std::optional<std::string_view> canonicalFirstName;
    std::optional<std::string_view> canonicalLastName;
    std::optional<std::string_view> canonicalName;
    std::optional<std::string_view> label; // the row's name
    data::ManagedObjectID eventID;         // null: the row has no event
    std::optional<int> date;
    bool hasContact = false;
    std::optional<int> contactSource;
    std::optional<std::string_view> firstName;
    std::optional<std::string_view> lastName;
};

// Makes the list rows, in the order of the Contacts' sort by last name or
// by first name, and counts the shown rows on the way. The rows' texts stay
// in `texts()`; a row's identifier is made as it is passed on (see
// ListWriter), and is not among them.
class ListRowMaker {
public:
    ListRowMaker(ShownRowCounts* counts, bool lastNameFirst)
        : counts_(counts), lastNameFirst_(lastNameFirst),
          rowDate_(fnd::DateFormatter::withSkeleton(kWeekdayDayMonthSkeleton)) {}

    // What keeps the texts of the rows made.
    std::vector<std::shared_ptr<const void>> texts() const { return {texts_, details_}; }

    // One EventView object.
    void add(const std::shared_ptr<data::ManagedObject>& object, KeyedRows& out) {
        auto* view = dynamic_cast<EventView*>(object.get());
        if (!view)
            return;
        ListRowValues v;
        v.hidden = view->hidden();
        if (v.hidden != std::optional<bool>(false))
            return;
        v.alertState = view->alertState();
        v.eventType = view->eventType();
        v.section = view->section();
        v.sortDate = view->sortDate();
        const auto first = view->canonicalFirstName(), last = view->canonicalLastName(),
                   canonical = view->canonicalName(), label = view->name();
        v.canonicalFirstName = first;
        v.canonicalLastName = last;
        v.canonicalName = canonical;
        v.label = label;
        std::optional<std::string> firstName, lastName;
        if (auto event = view->event()) {
            v.eventID = event->objectID();
            v.date = event->date();
            if (auto contact = event->contact()) {
                v.hasContact = true;
                v.contactSource = contact->source();
                firstName = contact->firstName();
                lastName = contact->lastName();
            }
        }
        v.firstName = firstName;
        v.lastName = lastName;
        add(v, out);
    }

    void add(const ListRowValues& v, KeyedRows& out) {
        if (v.hidden != std::optional<bool>(false))
            return;
        if (counts_) {
            counts_->due += v.alertState == std::optional<int>(AlertStateDue);
            counts_->custom += v.eventType == std::optional<int>(EventTypeCustom);
            counts_->holidays += v.eventType == std::optional<int>(EventTypeHoliday);
        }
        if (!v.eventID)
            return;
        KeyedRow& keyed = out.emplace_back();
        OrderKey head(headText_), tail(tailText_);
        head.integer(v.section);
        head.integer(v.sortDate);
        std::optional<std::string_view> collatedName;
        if (lastNameFirst_) {
            head.text(v.canonicalLastName);
            head.text(v.canonicalFirstName);
        } else {
            head.collated(v.canonicalFirstName, firstNameKeys_);
            collatedName = v.canonicalLastName;
        }
        tail.text(v.canonicalName);
        tail.smallInteger(v.eventType);
        tail.integer(v.date);
        tail.text(v.label);
        tail.text(lastNameFirst_ ? v.lastName : v.firstName);
        tail.text(lastNameFirst_ ? v.firstName : v.lastName);
        tail.smallInteger(v.contactSource);
        const std::string_view collated = collatedName.value_or(std::string_view());
        keyed.order = orders_.add({headText_, collated, tailText_});
        keyed.headSize = static_cast<std::uint32_t>(headText_.size());
        keyed.collatedNameSize = static_cast<std::uint32_t>(collated.size());
        keyed.hasCollatedName = collatedName.has_value();
        keyed.section = v.section.value_or(0);
        ListRow& row = keyed.row;
        const std::string_view label = v.label.value_or(std::string_view());
        row.name = v.hasContact ? contactName(v.firstName.value_or(std::string_view()),
                                              v.lastName.value_or(std::string_view()))
                                : labelName(label);
        row.sortDate = v.sortDate.value_or(0);
        const Day& day = this->day(row.sortDate);
        row.dateText = day.text;
        row.daysLeft = day.daysLeft;
        row.eventType = v.eventType.value_or(0);
        row.date = v.date.value_or(0);
        const bool knownType = row.eventType >= EventTypeBirthday && row.eventType <= EventTypeCustom;
        const int years = knownType ? Event::yearsForDays(row.date, row.sortDate, row.daysLeft) : 0;
        row.details = details_->details(row.eventType, row.sortDate, row.date, row.daysLeft, years, label);
        const bool contactDate = row.eventType == EventTypeBirthday ||
                                 row.eventType == EventTypeAnniversary ||
                                 row.eventType == EventTypeContactDate;
        // An age or anniversary number is shown from 1 on: a date later
        // in this year or in the future has none yet.
        if (contactDate && row.date != 0 && row.date / 10000 != 1604 && years >= 1)
            row.age = years;
        // A holiday has no date of its own: it is the day it falls on.
        if (row.eventType == EventTypeHoliday && row.date == 0)
            row.date = row.sortDate;
        keyed.eventID = v.eventID;
        // A contact of no recorded source is from the device's Contacts, as
        // for its alert settings.
        row.source = v.hasContact ? v.contactSource.value_or(ContactSourceAddressBook) : EventSourceNone;
    }

private:
    // What the rows of one date share: they are a few hundred.
    struct Day {
        std::string_view text;
        int daysLeft = 0;
    };
    const Day& day(int sortDate) {
        auto [it, added] = days_.try_emplace(sortDate);
        if (added) {
            it->second.text =
                texts_->add(rowDate_.string(MorvainesDate::morvainesDataWithInteger(sortDate).date()));
            it->second.daysLeft = Event::daysUntil(sortDate);
        }
        return it->second;
    }
    // The name of a row without a contact: its label's text.
    std::string_view labelName(std::string_view label) {
        if (const auto it = labelNames_.find(label); it != labelNames_.end())
            return it->second;
        std::string text(label);
        const std::string_view name = texts_->add(Event::displayNameForLabel(text));
        return labelNames_.emplace(std::move(text), name).first->second;
    }
    // A contact's name; the rows of one contact come one after another and
    // share it.
    std::string_view contactName(std::string_view first, std::string_view last) {
        if (!haveContactName_ || first != lastFirst_ || last != lastLast_) {
            haveContactName_ = true;
            lastContactName_ = texts_->add(Contact::displayName(first, last));
            lastFirst_.assign(first);
            lastLast_.assign(last);
        }
        return lastContactName_;
    }
    ShownRowCounts* counts_;
    bool lastNameFirst_;
    fnd::DateFormatter rowDate_;
    std::shared_ptr<TextStore> texts_ = std::make_shared<TextStore>();
    std::shared_ptr<Event::DetailLines> details_ = std::make_shared<Event::DetailLines>();
    std::unordered_map<int, Day> days_;
    SortKeys firstNameKeys_;
    std::string headText_, tailText_;
    TextStore orders_; // the rows' order texts, for the sort
    std::unordered_map<std::string, std::string_view, fnd::StringsTableHash, std::equal_to<>> labelNames_;
    bool haveContactName_ = false;
    std::string_view lastContactName_;
    std::string lastFirst_, lastLast_;
};

// The values the list reads of each row when it reads them without making
// objects: the row's own, then those of its event and the event's contact.
enum RowColumn : std::size_t {
    ColumnKey,
    ColumnHidden,
    ColumnAlertState,
    ColumnEventType,
    ColumnSection,
    ColumnSortDate,
    ColumnCanonicalFirstName,
    ColumnCanonicalLastName,
    ColumnCanonicalName,
    ColumnName,
    ColumnEvent,
    ColumnDate,
    ColumnContact,
    ColumnFirstName,
    ColumnLastName,
    ColumnContactSource,
};
const std::vector<std::string> kRowProperties = {
    "SELF",
    "hidden",
    "alertState",
    "eventType",
    "section",
    "sortDate",
    "canonicalFirstName",
    "canonicalLastName",
    "canonicalName",
    "name",
    "event",
    "event.date",
    "event.contact",
    "event.contact.firstName",
    "event.contact.lastName",
    "event.contact.source",
};

// A batch of the list's rows as the store holds them, copied out of it:
// numbers in place, texts in one buffer.
struct RowBatch {
    enum Number : std::size_t {
        Hidden,
        AlertState,
        EventType,
        Section,
        SortDate,
        Date,
        ContactSource,
        kNumbers
    };
    enum Text : std::size_t {
        CanonicalFirstName,
        CanonicalLastName,
        CanonicalName,
        Name,
        FirstName,
        LastName,
        kTexts
    };
    struct Row {
        std::int64_t key = 0;
        std::int64_t event = 0;
        bool hasEvent = false;
        bool hasContact = false;
        std::array<std::optional<int>, kNumbers> numbers;
        std::array<std::pair<std::uint32_t, std::uint32_t>, kTexts>
            texts{}; // offset and length + 1 (0: null)
    };
    std::vector<Row> rows;
    std::string texts;
    bool failed = false;

    std::optional<std::string_view> text(const Row& row, Text i) const {
        const auto [offset, length] = row.texts[i];
        if (length == 0)
            return std::nullopt;
        return std::string_view(texts).substr(offset, length - 1);
    }
};

// Reads batches of the list's rows of `store` in key order on a thread of
// its own, one batch ahead of the rows made from the one before.
class RowReader {
public:
    RowReader(const data::SqliteStore* store, const data::EntityDescription* entity, std::size_t batchRows)
        : store_(store), batchRows_(batchRows) {
        fetch_.entity = entity;
        fetch_.limit = static_cast<std::int64_t>(batchRows);
        thread_ = fnd::PlatformThread::start([this] { run(); });
    }
    ~RowReader() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // The next batch, or null after the last; valid until the next call.
    const RowBatch* next() {
        std::unique_lock lock(mutex_);
        if (current_) { // done with: the reader may fill it again
            current_->rows.clear();
            current_->texts.clear();
            free_.push_back(current_);
            current_ = nullptr;
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return !full_.empty() || finished_; });
        if (full_.empty())
            return nullptr;
        current_ = full_.front();
        full_.erase(full_.begin());
        return current_;
    }

private:
    void run() {
        for (std::int64_t after = 0;;) {
            RowBatch* batch = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !free_.empty() || stopping_; });
                if (stopping_)
                    break;
                batch = free_.back();
                free_.pop_back();
            }
            fetch_.predicate = data::Predicate::parse("SELF > %lld", {fnd::Value(after)}).value();
            const auto status =
                store_->fetchValues(fetch_, kRowProperties, [&](const data::ValueRow& values) {
                    RowBatch::Row& row = batch->rows.emplace_back();
                    row.key = values.integer(ColumnKey);
                    const std::optional<std::int64_t> event = values.integerOrNull(ColumnEvent);
                    row.hasEvent = event.has_value();
                    row.event = event.value_or(0);
                    row.hasContact = values.integerOrNull(ColumnContact).has_value();
                    constexpr std::size_t numbers[RowBatch::kNumbers] = {
                        ColumnHidden,   ColumnAlertState, ColumnEventType,    ColumnSection,
                        ColumnSortDate, ColumnDate,       ColumnContactSource};
                    for (std::size_t i = 0; i < RowBatch::kNumbers; ++i)
                        if (const auto number = values.integerOrNull(numbers[i]))
                            row.numbers[i] = static_cast<int>(*number);
                    constexpr std::size_t texts[RowBatch::kTexts] = {
                        ColumnCanonicalFirstName, ColumnCanonicalLastName, ColumnCanonicalName, ColumnName,
                        ColumnFirstName,          ColumnLastName};
                    for (std::size_t i = 0; i < RowBatch::kTexts; ++i) {
                        const std::optional<std::string_view> text = values.textOrNull(texts[i]);
                        if (!text)
                            continue;
                        row.texts[i] = {static_cast<std::uint32_t>(batch->texts.size()),
                                        static_cast<std::uint32_t>(text->size() + 1)};
                        batch->texts += *text;
                    }
                });
            logCoreDataError("ListSections", status, "readListRows");
            batch->failed = !status;
            const bool last = !status || batch->rows.size() < batchRows_;
            if (!batch->rows.empty())
                after = batch->rows.back().key;
            std::lock_guard lock(mutex_);
            full_.push_back(batch);
            finished_ = last;
            changed_.notify_all();
            if (last)
                break;
        }
    }

    const data::SqliteStore* store_;
    const std::size_t batchRows_;
    data::StoreFetch fetch_;
    std::array<RowBatch, 2> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RowBatch*> free_{&batches_[0], &batches_[1]};
    std::vector<RowBatch*> full_;
    RowBatch* current_ = nullptr;
    bool finished_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The order of rows (indices into them) in the list's order, made a run at
// a time as the rows are read: the rows' maker mostly waits for the reader
// thread, so a batch's rows are put in order as soon as they are made, and
// runs of about equal length are merged as they come. What is left for the
// end is the merge of the last few runs (about one comparison a row)
// instead of the sort of every row. The order is a total one (the rows'
// places in the read, their key order, break every tie), so runs sorted and
// merged give the very order one sort gives.
class ListOrdering {
public:
    // Puts the rows made since the last call, those after the ones in
    // order, in order as one run.
    void addRun(const KeyedRows& rows) {
        const std::size_t begin = order_.size();
        if (rows.size() == begin)
            return;
        run_.clear();
        for (auto i = static_cast<std::uint32_t>(begin); i < rows.size(); ++i)
            run_.push_back(sortEntry(rows[i], i));
        std::sort(run_.begin(), run_.end(), less(rows));
        order_.insert(order_.end(), run_.begin(), run_.end());
        runStarts_.push_back(begin);
        // A run merged only with one at least as long: each row takes part
        // in about log2(runs) merges, and a merge needs room for the later
        // run only.
        while (runStarts_.size() >= 2 && runLength(runStarts_.size() - 2) >= runLength(runStarts_.size() - 1))
            mergeLastTwo(rows);
    }

    // Every row of `rows` in the list's order.
    const std::deque<SortEntry>& finish(const KeyedRows& rows) {
        addRun(rows);
        std::vector<SortEntry>().swap(run_);
        while (runStarts_.size() >= 2)
            mergeLastTwo(rows);
        runStarts_.clear();
        return order_;
    }

private:
    struct Less {
        ListOrder& listOrder;
        const KeyedRows& rows;
        bool operator()(const SortEntry& a, const SortEntry& b) const {
            if (a.head[0] != b.head[0])
                return a.head[0] < b.head[0];
            if (a.head[1] != b.head[1])
                return a.head[1] < b.head[1];
            if (const int c = listOrder(rows[a.index], rows[b.index]))
                return c < 0;
            return a.index < b.index; // read in key order
        }
    };
    Less less(const KeyedRows& rows) { return {listOrder_, rows}; }

    std::size_t runLength(std::size_t run) const {
        return (run + 1 < runStarts_.size() ? runStarts_[run + 1] : order_.size()) - runStarts_[run];
    }

    // Merges the last two runs in place, from their ends backwards, with a
    // copy of the later run: whatever is written lies at or after what is
    // still to be read of the earlier one.
    void mergeLastTwo(const KeyedRows& rows) {
        const auto first = order_.begin() + static_cast<std::ptrdiff_t>(runStarts_[runStarts_.size() - 2]);
        const auto middle = order_.begin() + static_cast<std::ptrdiff_t>(runStarts_.back());
        const std::vector<SortEntry> later(middle, order_.end());
        const Less before = less(rows);
        auto out = order_.end();
        auto a = middle;      // the earlier run's rows not placed yet end here
        auto b = later.end(); // the later run's
        while (b != later.begin()) {
            if (a != first && before(*(b - 1), *(a - 1)))
                *--out = *--a;
            else
                *--out = *--b;
        }
        runStarts_.pop_back();
    }

    ListOrder listOrder_; // its last names' keys serve every run
    // The runs, one after another: in blocks, as it grows by a batch at a
    // time, so that no copy of it is made to grow it.
    std::deque<SortEntry> order_;
    std::vector<std::size_t> runStarts_;
    std::vector<SortEntry> run_; // a batch's rows being sorted
};

// Passes rows on to a sink in the list's order, a section's header before
// its first row, each with its identifier made as it goes.
class ListWriter {
public:
    explicit ListWriter(ListRowSink& sink) : sink_(sink) {}

    void write(KeyedRows& rows, ListOrdering& ordering) {
        bool wroteAny = false;
        int section = 0;
        for (const SortEntry& entry : ordering.finish(rows)) {
            KeyedRow& keyed = rows[entry.index];
            if (!wroteAny || keyed.section != section) {
                wroteAny = true;
                section = keyed.section;
                sink_.section(section, titles_(section));
            }
            keyed.row.id = eventURI(keyed.eventID);
            sink_.row(keyed.row);
        }
    }

private:
    // The URI of an event: that of the first event of its store, with the
    // key in its place (the URI ends in "p" and the key). Valid until the
    // next call.
    std::string_view eventURI(const data::ManagedObjectID& id) {
        char key[24] = "p";
        const char* keyEnd = std::to_chars(key + 1, key + sizeof key, id.primaryKey()).ptr;
        const std::string_view keyText(key, static_cast<std::size_t>(keyEnd - key));
        if (id.entity() != uriEntity_ || id.persistentStore() != uriStore_) {
            uriEntity_ = id.entity();
            uriStore_ = id.persistentStore();
            uriStem_ = id.uriRepresentation();
            if (std::string_view(uriStem_).ends_with(keyText))
                uriStem_.resize(uriStem_.size() - keyText.size());
            else
                uriStem_.clear();
        }
        if (uriStem_.empty())
            uri_ = id.uriRepresentation();
        else
            uri_.assign(uriStem_).append(keyText);
        return uri_;
    }

    ListRowSink& sink_;
    SectionTitles titles_;
    const data::EntityDescription* uriEntity_ = nullptr;
    const data::SqliteStore* uriStore_ = nullptr;
    std::string uriStem_;
    std::string uri_;
};

// Reads the list's rows of `store` (the one store of EventView) in key
// order without making objects, `batchRows` at a time, each batch read
// while the rows of the one before are made; false when a fetch failed
// (logged).
bool readListRowValues(data::ManagedObjectContext& context, const data::SqliteStore* store,
                       std::size_t batchRows, ListRowMaker& maker, KeyedRows& keyed, ListOrdering& ordering) {
    const auto& model = *context.persistentStoreCoordinator()->model();
    const data::EntityDescription* viewEntity = model.entity(kEventViewEntity);
    const data::EntityDescription* eventEntity = model.entity(kEventEntity);
    RowReader reader(store, viewEntity, batchRows);
    while (const RowBatch* batch = reader.next()) {
        if (batch->failed)
            return false;
        for (const RowBatch::Row& row : batch->rows) {
            ListRowValues v;
            if (const auto hidden = row.numbers[RowBatch::Hidden])
                v.hidden = *hidden != 0;
            v.alertState = row.numbers[RowBatch::AlertState];
            v.eventType = row.numbers[RowBatch::EventType];
            v.section = row.numbers[RowBatch::Section];
            v.sortDate = row.numbers[RowBatch::SortDate];
            v.canonicalFirstName = batch->text(row, RowBatch::CanonicalFirstName);
            v.canonicalLastName = batch->text(row, RowBatch::CanonicalLastName);
            v.canonicalName = batch->text(row, RowBatch::CanonicalName);
            v.label = batch->text(row, RowBatch::Name);
            if (row.hasEvent)
                v.eventID = data::ManagedObjectID(eventEntity, store, row.event);
            v.date = row.numbers[RowBatch::Date];
            v.hasContact = row.hasContact;
            v.contactSource = row.numbers[RowBatch::ContactSource];
            v.firstName = batch->text(row, RowBatch::FirstName);
            v.lastName = batch->text(row, RowBatch::LastName);
            maker.add(v, keyed);
        }
        ordering.addRun(keyed);
    }
    return true;
}

} // namespace

// The list's rows as read, before they are put in order, with the maker
// that keeps their texts.
struct ListRead {
    ListRowMaker maker;
    KeyedRows keyed;
    ListOrdering ordering; // of the rows in `keyed`, made as they were read

    ListRead(ShownRowCounts* counts, bool lastNameFirst) : maker(counts, lastNameFirst) {}
};

void ListReadDeleter::operator()(ListRead* read) const {
    delete read;
}

ListReadPtr readListRows(data::ManagedObjectContext& context, std::size_t batchRows, ShownRowCounts* counts) {
    if (counts)
        *counts = {};
    ListReadPtr list(new ListRead(counts, ZoveVize::sortLastNameFirst()));
    KeyedRows& keyed = list->keyed;
    // Without unsaved changes the list shows what the store holds: its rows
    // are read from there as values, in batches, with no object made.
    // Otherwise (or for a `batchRows` of 0) from objects on `context`.
    bool read = false;
    if (batchRows > 0)
        if (const auto store = context.soleStoreOfSavedObjects(kEventViewEntity))
            read = readListRowValues(context, store.get(), batchRows, list->maker, keyed, list->ordering);
    if (!read) {
        keyed.clear();
        list->ordering = ListOrdering();
        if (counts)
            *counts = {};
        data::FetchRequest request(kEventViewEntity);
        request.relationshipKeyPathsForPrefetching = {"event", "event.contact"};
        auto rows = context.executeFetchRequest(request);
        logCoreDataError("ListSections", rows, "readListRows");
        if (rows) {
            for (const auto& object : *rows)
                list->maker.add(object, keyed);
        }
    }
    return list;
}

void writeListRows(ListRead& read, ListRowSink& sink) {
    ListWriter(sink).write(read.keyed, read.ordering);
}

namespace {

// Keeps the rows passed on, with texts of its own.
class ListKeeper final : public ListRowSink {
public:
    EventList take() && {
        list_.texts.push_back(texts_);
        return std::move(list_);
    }

    void section(int section, std::string_view title) override {
        list_.sections.push_back({section, std::string(title), {}});
    }
    void row(const ListRow& row) override {
        ListRow& kept = list_.sections.back().rows.emplace_back(row);
        kept.id = texts_->add(row.id);
        kept.name = texts_->add(row.name);
        kept.details = text(row.details, lastDetails_);
        kept.dateText = text(row.dateText, lastDateText_);
    }

private:
    // A text that rows one after another often share, kept once for them.
    std::string_view text(std::string_view text, std::string_view& last) {
        if (text != last)
            last = texts_->add(text);
        return last;
    }

    EventList list_;
    std::shared_ptr<TextStore> texts_ = std::make_shared<TextStore>();
    std::string_view lastDetails_, lastDateText_;
};

} // namespace

EventList readListSections(data::ManagedObjectContext& context, std::size_t batchRows,
                           ShownRowCounts* counts) {
    ListKeeper keeper;
    writeListRows(*readListRows(context, batchRows, counts), keeper);
    return std::move(keeper).take();
}

} // namespace morvaines
