#include "model/ContactDetails.h"

#include "model/ContactsMap.h"
#include "model/ModelTypes.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "tests/model/ModelTestSupport.h"

using namespace morvaines;
namespace fs = std::filesystem;

namespace {

// Anna in two linked sources ("Local" selected, "Hidden" not, "Work"
// selected), a contact linked to her Local card.
class ContactDetailsTest : public modeltest::ContactsStoreFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ContactsStoreFixture::SetUp());
        local_ = addSource(std::nullopt, contacts::kSourceTypeLocal);
        hidden_ = addSource(std::string("Hidden"), contacts::kSourceTypeExchange);
        work_ = addSource(std::string("Work"), contacts::kSourceTypeExchange);
    }

    void write(contacts::RecordID source, const std::string& properties) {
        testsupport::writeFile(db_->snapshot()->source(source)->path / "anna.vcf",
                               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Novák;Anna;;;\r\nUID:anna\r\n" + properties +
                                   "END:VCARD\r\n");
    }

    // Reads the files, links a contact to Anna's Local card.
    std::shared_ptr<Contact> linkedContact() {
        db_->reloadIfChanged();
        book_ = contacts::AddressBook::create(db_).value();
        auto contact = makeContact(ContactSourceAddressBook, "Anna", "Novák");
        map_.setRecordID(book_->peopleInSource(local_).front()->recordID(), *contact->contactID());
        return contact;
    }

    ContactDetailsReader reader() { return ContactDetailsReader(*book_, map_, selection_); }

    std::shared_ptr<contacts::AddressBook> book_;
    contacts::RecordID local_ = 0, hidden_ = 0, work_ = 0;
    ContactsMap map_;
    SourceSelection selection_{fnd::Value(false)};
    void selectLocalAndWork() {
        selection_ = SourceSelection(
            fnd::Value(fnd::Array{addressBookGroupEntry(contacts::kSourceTypeLocal, local_, std::nullopt),
                                  addressBookGroupEntry(contacts::kSourceTypeExchange, work_, "Work")}));
    }
};

TEST_F(ContactDetailsTest, PhonesAndMailsAcrossLinkedPeopleWithoutRepeats) {
    write(local_, "TEL;TYPE=CELL:+420 (601) 234-567\r\n"
                  "EMAIL;TYPE=HOME:Anna@example.org\r\n"
                  "EMAIL:\r\n"
                  "item1.EMAIL:anna.novakova@example.org\r\nitem1.X-ABLabel:Školní\r\n");
    write(hidden_, "TEL:999\r\nEMAIL:hidden@example.org\r\n");
    write(work_, "TEL;TYPE=WORK:420601234567\r\n"
                 "TEL;TYPE=WORK:+420 222 333 444\r\n"
                 "EMAIL;TYPE=WORK:anna@example.org\r\n"
                 "EMAIL;TYPE=WORK:anna.nováková@example.org\r\n");
    selectLocalAndWork();
    auto contact = linkedContact();
    auto details = reader();

    auto phones = details.getPhoneNumbers(*contact);
    ASSERT_EQ(phones.size(), 2u)
        << "numbers equal in their digits count once; unselected sources don't count";
    EXPECT_EQ(phones[0], (ContactPhoneNumber{"Mobile", "+420 (601) 234-567"}));
    EXPECT_EQ(phones[1], (ContactPhoneNumber{"Work", "+420 222 333 444"}));

    auto mails = details.getEmailAddresses(*contact);
    std::vector<std::string> texts;
    for (const auto& m : mails)
        texts.push_back(m.email);
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Anna@example.org", "anna.novakova@example.org", "anna@example.org"}))
        << "letter case counts, diacritics do not; empty values are dropped";
    EXPECT_EQ(mails[0].label, "Home");
    EXPECT_EQ(mails[1].label, "Školní");

    auto messages = details.getMessagingAddresses(*contact);
    ASSERT_EQ(messages.size(), phones.size() + mails.size());
    EXPECT_EQ(messages.front(), (ContactMessageAddress{"Mobile", "+420 (601) 234-567"}));
    EXPECT_EQ(messages.back(), (ContactMessageAddress{mails.back().label, mails.back().email}));
}

TEST_F(ContactDetailsTest, PostalAddressLines) {
    struct Case {
        contacts::PostalAddress address;
        ContactAddress lines;
    } cases[] = {
        {{"Dlouhá 12\nByt 4", "Praha", "", "110 00", "Czech Republic", "cz"},
         {"", "Dlouhá 12", "Byt 4", "Praha, 110 00 "}},
        {{"  1 Main St \n", "Springfield", "IL", "62701", "", ""},
         {"", "1 Main St", "Springfield, IL 62701 ", ""}},
        {{"A\nB\nC", "", "", "123", "", ""}, {"", "A", "B", "123 "}},
        {{"", "Praha", "", "", "", ""}, {"", "", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContactDetailsReader::addressLines(c.address), c.lines) << c.address.street;
}

TEST_F(ContactDetailsTest, AddressesRepeatByFirstLineIgnoringDiacritics) {
    write(local_, "ADR;TYPE=HOME:;;Dlouhá 12\\nByt 4;Praha;;110 00;\r\nADR;TYPE=WORK:;;;Brno;;;\r\n");
    write(work_, "ADR;TYPE=WORK:;;Dlouha 12;Praha;;;\r\nADR;TYPE=WORK:;;Na Příkopě 1;Praha;;;\r\n");
    selectLocalAndWork();
    auto contact = linkedContact();
    auto addresses = reader().getMailingAddresses(*contact);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], (ContactAddress{"Home", "Dlouhá 12", "Byt 4", "Praha, 110 00 "}));
    EXPECT_EQ(addresses[1].address1, "Na Příkopě 1");
}

TEST_F(ContactDetailsTest, NothingForOtherSourcesUnlinkedContactsAndPeopleGone) {
    write(local_, "TEL:123\r\n");
    selectLocalAndWork();
    auto contact = linkedContact();
    EXPECT_EQ(reader().getPhoneNumbers(*contact).size(), 1u);

    auto manual = makeContact(ContactSourceManual, "Anna", "Novák");
    map_.setRecordID(map_.recordIDForContact(*contact), *manual->contactID());
    EXPECT_TRUE(reader().getPhoneNumbers(*manual).empty());

    auto unlinked = makeContact(ContactSourceAddressBook, "Bob", "Smith");
    EXPECT_TRUE(reader().getMessagingAddresses(*unlinked).empty());

    map_.setRecordID(424242, *contact->contactID());
    EXPECT_TRUE(reader().getMailingAddresses(*contact).empty());
}

} // namespace
