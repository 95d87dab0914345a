#include "model/ListSections.h"

#include "model/Event.h"
#include "model/EventListOrder.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/NotificationSchedule.h"
#include "model/ZoveVize.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/Predicate.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/contacts/ScopedContactsSortOrdering.h"
#include "tests/support/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace morvaines;

namespace {

// Own events whose rows tie on section and date and differ only in letter
// case, accents and missing names, spread over three sections.
class ListSectionsTest : public modeltest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        struct Row {
            int section;
            int sortDate;
            std::optional<std::string> first;
            std::optional<std::string> last;
            std::string name;
        };
        const std::vector<Row> rows = {
            {20260401, 20260402, "émile", "Zola", "a"},
            {20260401, 20260402, "Emile", "zola", "b"},
            {20260401, 20260402, "emile", "Zola", "c"},
            {20260401, 20260402, std::nullopt, "Abel", "d"},
            {20260401, 20260402, "Zoë", std::nullopt, "e"},
            {20260401, 20260402, "zoe", "Adams", "f"},
            {20260401, 20260401, "Zed", "Zed", "g"},
            {-1, 20260316, "Bob", "Bell", "h"},
            {-1, 20260316, "bob", "bell", "i"},
            {20260501, 20260510, "Ann", "Lee", "j"},
            {20260401, 20260402, "Émile", "Zola", "k"},
            {20260501, 20260503, "Ann", "Lee", "l"},
            // Ties with "f" on first name: the missing last name first.
            {20260401, 20260402, "ZOE", std::nullopt, "m"},
        };
        for (const Row& r : rows) {
            auto e = makeEvent(EventTypeCustom, 20200101, r.sortDate, r.name);
            e->view()->setSection(r.section);
            e->view()->setCanonicalFirstName(r.first);
            e->view()->setCanonicalLastName(r.last);
            e->view()->setHidden(false);
        }
        // A hidden row, and one whose hidden flag is unset: not shown.
        makeEvent(EventTypeCustom, 20200101, 20260402, "hidden")->view()->setHidden(true);
        makeEvent(EventTypeCustom, 20200101, 20260402, "unset")->view()->setHidden(std::nullopt);
        ASSERT_TRUE(testsupport::succeeded(context_->save()));
    }

    // The shown rows' events in the order the store's sorted fetch gives,
    // in the list's order under the Contacts' sort order: the list
    // screen's fetch.
    std::vector<std::string> storeOrder() {
        data::FetchRequest request(kEventViewEntity, data::Predicate::parse("hidden == NO").value(),
                                   eventListSortDescriptors(ZoveVize::sortLastNameFirst()));
        std::vector<std::string> out;
        for (const auto& object : context_->executeFetchRequest(request).value())
            out.push_back(
                std::dynamic_pointer_cast<EventView>(object)->event()->objectID().uriRepresentation());
        return out;
    }

    // The Contacts sorting people by first name, then by last name.
    struct Ordering {
        contacts::SortOrdering ordering;
        const char* name;
    };
    static constexpr Ordering kOrderings[] = {{contacts::SortOrdering::ByFirstName, "by first name"},
                                              {contacts::SortOrdering::ByLastName, "by last name"}};

public:
    static morvaines::EventList read(data::ManagedObjectContext& context, std::size_t batchRows) {
        morvaines::EventList list;
        context.performAndWait([&] { list = morvaines::readListSections(context, batchRows); });
        return list;
    }

    static std::vector<std::string> ids(const morvaines::EventList& list) {
        std::vector<std::string> out;
        for (const auto& section : list.sections)
            for (const auto& row : section.rows)
                out.emplace_back(row.id);
        return out;
    }
};

TEST_F(ListSectionsTest, BatchedReadGivesTheStoresOrderAndSections) {
    for (const Ordering& o : kOrderings) {
        SCOPED_TRACE(o.name);
        const contacts::ScopedContactsSortOrdering sorted(o.ordering, dir_ / o.name);
        const std::vector<std::string> want = storeOrder();
        ASSERT_EQ(want.size(), 13u);
        // A fresh context (the list reads its own batches, or for 0 reads it
        // whole), and the context that made the rows and holds them (the list
        // is read there, whole).
        const struct {
            bool fresh;
            std::size_t batchRows;
        } cases[] = {
            {true, 0}, {true, 1}, {true, 5}, {true, morvaines::kListBatchRows}, {false, 5}, {false, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.fresh ? "fresh" : "holding") + " context, batch of " +
                         std::to_string(c.batchRows));
            const auto context = c.fresh ? makeContext(coordinator_) : context_;
            const auto list = read(*context, c.batchRows);
            const auto& sections = list.sections;
            EXPECT_EQ(ids(list), want);
            if (c.fresh && c.batchRows > 0) {
                EXPECT_TRUE(context->registeredObjects().empty()) << "the batches are read elsewhere";
            }
            ASSERT_EQ(sections.size(), 3u);
            EXPECT_EQ(sections[0].section, -1);
            EXPECT_EQ(sections[0].title, "Alerts");
            EXPECT_EQ(sections[1].section, 20260401);
            EXPECT_EQ(sections[1].title, "April 2026");
            EXPECT_EQ(sections[1].rows.size(), 9u);
            EXPECT_EQ(sections[2].section, 20260501);
            EXPECT_EQ(sections[2].rows.front().sortDate, 20260503);
            EXPECT_EQ(sections[2].rows.front().dateText, "Sunday, May 3");
        }
    }
}

TEST_F(ListSectionsTest, MonthTitlesAndRowDatesAreWrittenAsTheLocaleWritesThem) {
    struct Case {
        const char* locale;
        const char* language;
        const char* month;
        const char* row;
    } cases[] = {
        {"en_US", "en", "April 2026", "Sunday, May 3"},
        {"cs_CZ", "cs", "duben 2026", "neděle 3. května"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        fnd::Environment env = testsupport::fixedEnvironment();
        env.locale = c.locale;
        env.languages = {c.language};
        fnd::ScopedEnvironment scoped(env);
        const auto list = read(*context_, 0);
        ASSERT_EQ(list.sections.size(), 3u);
        EXPECT_EQ(list.sections[1].title, c.month);
        EXPECT_EQ(list.sections[2].rows.front().dateText, c.row);
    }
}

TEST_F(ListSectionsTest, ManyDifferentNamesSortAsTheStoreSorts) {
    // Thousands of names that differ in letters, accents and case, most of
    // them on one date, so the names alone order the rows; more than the
    // list keeps the names' collation keys of at once.
    const char* const pieces[] = {"e", "é", "E", "É", "z", "Z", "ø", "a", "Å", "ss", "ß", "o", "Ö"};
    constexpr int kPieces = sizeof pieces / sizeof pieces[0];
    for (int i = 0; i < 6000; ++i) {
        std::string first, last;
        for (int n = i, length = 0; length < 3 || n > 0; n /= kPieces, ++length)
            first += pieces[n % kPieces];
        last = pieces[(i * 7) % kPieces] + std::string(pieces[(i / 3) % kPieces]);
        auto e = makeEvent(EventTypeCustom, 20200101, i % 5 ? 20260402 : 20260403, "row");
        e->view()->setSection(20260401);
        e->view()->setCanonicalFirstName(i % 11 ? std::optional<std::string>(first) : std::nullopt);
        e->view()->setCanonicalLastName(last);
        e->view()->setHidden(false);
    }
    ASSERT_TRUE(testsupport::succeeded(context_->save()));
    for (const Ordering& o : kOrderings) {
        SCOPED_TRACE(o.name);
        const contacts::ScopedContactsSortOrdering sorted(o.ordering, dir_ / o.name);
        EXPECT_EQ(ids(read(*makeContext(coordinator_), morvaines::kListBatchRows)), storeOrder());
    }
}

// Rows of one day whose names tie, in letter case and accents or wholly:
// one person's dates of several kinds and years, people whose names are
// written otherwise, the same person from other sources (known or not),
// own events named alike (a control character among them). Made in an order the list does
// not follow, they sort as the store sorts them, not by their keys.
TEST_F(ListSectionsTest, RowsOfTheSameNamesSortAsTheStoreSorts) {
    auto add = [&](const std::shared_ptr<Contact>& contact, int type, int date, const std::string& name) {
        auto e = makeEvent(type, date, 20260610, name);
        if (contact)
            contact->addEventsObject(e);
        e->view()->setSection(20260601);
        e->view()->setHidden(false);
    };
    using namespace std::string_literals;
    for (const std::string& title :
         {"party"s, "Party\x02"s, "Party"s, "Party\x01"s, "Party\0\x03"s, "Party\0"s})
        for (const int date : {20210610, 20200610})
            add(nullptr, EventTypeCustom, date, title);
    const struct {
        int source;
        const char* first;
        const char* last;
    } people[] = {
        {ContactSourceKinlink, "Eva", "Nová"},
        {ContactSourceManual, "eva", "nová"},
        {ContactSourceManual, "Eva", "nová"},
        {ContactSourceManual, "Eva", "Nová"},
        {ContactSourceAddressBook, "Eva", "Nová"},
        {300, "Eva", "Nová"},
        {-1, "Eva", "Nová"},
    };
    for (const auto& p : people) {
        auto eva = makeContact(p.source, p.first, p.last);
        add(eva, EventTypeContactDate, 19950610, "name day");
        add(eva, EventTypeContactDate, 19950610, "Name day");
        add(eva, EventTypeAnniversary, 20100610, "");
        add(eva, EventTypeBirthday, 19910610, "");
        add(eva, EventTypeBirthday, 19900610, "");
    }
    ASSERT_TRUE(testsupport::succeeded(context_->save()));
    for (const Ordering& o : kOrderings) {
        SCOPED_TRACE(o.name);
        const contacts::ScopedContactsSortOrdering sorted(o.ordering, dir_ / o.name);
        const std::vector<std::string> want = storeOrder();
        for (const std::size_t batchRows : {std::size_t(0), std::size_t(4), morvaines::kListBatchRows}) {
            SCOPED_TRACE("batch of " + std::to_string(batchRows));
            EXPECT_EQ(ids(read(*makeContext(coordinator_), batchRows)), want);
        }
    }
}

TEST_F(ListSectionsTest, UnsavedChangesAreShown) {
    auto renamed = makeEvent(EventTypeCustom, 20200101, 20260316, "new");
    renamed->view()->setSection(-1);
    renamed->view()->setCanonicalFirstName("Aaron");
    renamed->view()->setHidden(false);
    const auto list = read(*context_, morvaines::kListBatchRows);
    ASSERT_FALSE(list.sections.empty());
    ASSERT_FALSE(list.sections[0].rows.empty());
    EXPECT_EQ(list.sections[0].rows.front().id, renamed->objectID().uriRepresentation());
    EXPECT_EQ(ids(list), storeOrder());
}

TEST_F(ListSectionsTest, CountsTheShownRowsAsTheStoreDoes) {
    // Due rows among the shown and the hidden ones, and shown holidays.
    for (const auto& object : context_->executeFetchRequest(data::FetchRequest(kEventViewEntity)).value()) {
        auto view = std::dynamic_pointer_cast<EventView>(object);
        const std::string name = view->name().value_or("");
        if (name == "a" || name == "h" || name == "k" || name == "hidden" || name == "unset")
            view->setAlertState(AlertStateDue);
        if (name == "b" || name == "h" || name == "hidden")
            view->setEventType(EventTypeHoliday);
    }
    ASSERT_TRUE(testsupport::succeeded(context_->save()));
    const AlertSettings settings;
    const auto today = MorvainesDate::morvainesDataWithInteger(20260315);
    const fnd::Date now = MorvainesDate(2026, 3, 15, 12, 0).date();
    std::vector<dev::LocalNotification> want;
    fnd::Dictionary wantMetadata;
    std::int64_t wantDue = 0;
    context_->performAndWait([&] {
        want = buildNotificationSchedule(*context_, settings, today, now);
        wantMetadata = metadataParameters(*context_);
        wantDue = alertedEventsCount(ListFilterAll, *context_);
    });
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(wantDue, 3);
    ASSERT_EQ(wantMetadata.get("CU").asInteger(), 11);
    ASSERT_EQ(wantMetadata.get("HO").asInteger(), 2);
    for (const std::size_t batchRows : {std::size_t(0), std::size_t(5)}) {
        SCOPED_TRACE("batch of " + std::to_string(batchRows));
        const auto context = makeContext(coordinator_);
        context->performAndWait([&] {
            ShownRowCounts counts;
            counts.due = 99; // what a previous read left
            morvaines::readListSections(*context, batchRows, &counts);
            EXPECT_EQ(counts.due, wantDue);
            EXPECT_EQ(metadataParameters(*context, &counts), wantMetadata);
            const auto got = buildNotificationSchedule(*context, settings, today, now, &counts);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i].fireDate, want[i].fireDate) << i;
                EXPECT_EQ(got[i].alertBody, want[i].alertBody) << i;
                EXPECT_EQ(got[i].applicationIconBadgeNumber, want[i].applicationIconBadgeNumber) << i;
            }
        });
    }
}

} // namespace

namespace {

// Rows of every kind, with and without a contact and a year, before, on
// and long after today (2026-03-15), read from the store as values and
// from objects.
class ListRowValuesTest : public modeltest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        MorvainesDate::updateNowTrimmed();
        auto ann = makeContact(ContactSourceAddressBook, "Ann", "Lee");
        auto bob = makeContact(ContactSourceKinlink, "Bob", "");
        auto zed = makeContact(ContactSourceManual, "", "Zed");
        struct Row {
            std::shared_ptr<Contact> contact;
            int type;
            int date;
            int sortDate;
            const char* name;
            std::optional<bool> hidden;
        };
        const std::vector<Row> rows = {
            {ann, EventTypeBirthday, 19900320, 20260320, "", false},
            {ann, EventTypeAnniversary, 20200320, 20260320, "", false},
            {bob, EventTypeBirthday, 16040401, 20260401, "", false}, // no year
            {bob, EventTypeBirthday, 20261101, 20261101, "", false}, // not yet born: no age
            {zed, EventTypeContactDate, 20100615, 20260615, "Graduation", false},
            {zed, EventTypeContactDate, 16040310, 20260310, "Graduation", false}, // passed, no year
            {nullptr, EventTypeCustom, 20200501, 20260501, "Party", false},
            {nullptr, EventTypeHoliday, 20261225, 20261225, "Christmas", false},
            {nullptr, EventTypeCustom, 20260314, 20260314, "Yesterday", false},
            {ann, EventTypeBirthday, 19900320, 20260320, "", true},
            {nullptr, EventTypeCustom, 20260316, 20260316, "Unset", std::nullopt},
        };
        for (const Row& r : rows) {
            auto e = makeEvent(r.type, r.date, r.sortDate, r.name);
            e->setContact(r.contact);
            e->view()->setSection(r.sortDate / 100 * 100 + 1);
            if (r.contact) {
                e->view()->setCanonicalFirstName(r.contact->firstName());
                e->view()->setCanonicalLastName(r.contact->lastName());
            }
            e->view()->setHidden(r.hidden);
        }
        ASSERT_TRUE(testsupport::succeeded(context_->save()));
    }
};

TEST_F(ListRowValuesTest, StoreValuesGiveTheRowsObjectsGive) {
    for (const bool lastNameFirst : {false, true}) {
        SCOPED_TRACE(lastNameFirst ? "last name first" : "first name first");
        Contact::setDisplayLastNameFirstProvider([lastNameFirst] { return lastNameFirst; });
        const auto fromObjects = ListSectionsTest::read(*makeContext(coordinator_), 0);
        const auto fresh = makeContext(coordinator_);
        const auto fromValues = ListSectionsTest::read(*fresh, 3);
        EXPECT_TRUE(fresh->registeredObjects().empty()) << "no object is made";
        EXPECT_EQ(fromValues.sections, fromObjects.sections);
        // What the rows show: the contact's name in the display order, or
        // the row's own; the detail line; the age from 1 on; where the
        // person comes from.
        const std::string ann = lastNameFirst ? "Lee Ann" : "Ann Lee";
        const std::vector<std::tuple<std::string, std::string, std::optional<int>, int>> want = {
            {"Zed", "Graduation 5 days ago", std::nullopt, ContactSourceManual},
            {"Yesterday", "Yesterday", std::nullopt, EventSourceNone},
            {ann, "Turning 36 in 5 days", 36, ContactSourceAddressBook},
            {ann, "6th anniversary in 5 days", 6, ContactSourceAddressBook},
            {"Bob", "Birthday in 17 days", std::nullopt, ContactSourceKinlink},
            {"Party", "In 47 days", std::nullopt, EventSourceNone},
            {"Zed", "Graduation (16th) in 3 months", 16, ContactSourceManual},
            {"Bob", "Birthday in 8 months", std::nullopt, ContactSourceKinlink},
            {"Christmas", "In 9 months", std::nullopt, EventSourceNone},
        };
        std::vector<std::tuple<std::string, std::string, std::optional<int>, int>> got;
        for (const auto& section : fromValues.sections)
            for (const auto& row : section.rows)
                got.emplace_back(row.name, row.details, row.age, row.source);
        EXPECT_EQ(got, want);
    }
}

// Texts of every size, small ones filling block after block and some
// larger than a block, joined from pieces or not: each view reads its text
// back, after more were added and after the store moved.
TEST(TextStore, ViewsKeepTheirTextsAcrossBlocksAndMoves) {
    morvaines::TextStore store;
    std::vector<std::pair<std::string, std::string_view>> kept;
    for (int i = 0; i < 40000; ++i) {
        std::string text = "text " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 23), 'x');
        if (i % 10000 == 7)
            text += std::string(300 * 1024 + static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
        const std::size_t half = text.size() / 2;
        const std::string_view view =
            i % 2 ? store.add(text)
                  : store.add({std::string_view(text).substr(0, half), std::string_view(text).substr(half)});
        kept.emplace_back(std::move(text), view);
    }
    EXPECT_EQ(store.add("").size(), 0u);
    const morvaines::TextStore moved = std::move(store);
    for (const auto& [text, view] : kept)
        ASSERT_EQ(view, text);
}

} // namespace
