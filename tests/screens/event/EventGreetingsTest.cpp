// The info header's greeting and contact actions on a person from Contacts:
// the choosers, the mail composer with the greeting (its message read back
// from the outbox by Python's mail parser), and the links handed to the
// desktop's handlers for calls and messages.

#include "platform/device/Device.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Text.h"
#include "platform/messages/MailOutbox.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "tests/screens/event/EventScreenFixture.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <set>

namespace eventtest {
namespace {

// The desktop's handlers as a test sets them: the schemes some application
// takes, and the links handed over.
class RecordingURLOpener : public ui::URLOpener {
public:
    explicit RecordingURLOpener(std::set<std::string> schemes) : schemes_(std::move(schemes)) {}
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    bool canOpenURL(const std::string& url) const override {
        return schemes_.count(url.substr(0, url.find(':'))) > 0;
    }
    std::vector<std::string> opened;

private:
    std::set<std::string> schemes_;
};

// Eva's card: two mail addresses and two phone numbers, one of them typed
// with letters and shell characters.
const char* const kEvaCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kral;Eva;;;\r\nFN:Eva Kral\r\nUID:EVA-1\r\n"
                             "EMAIL;TYPE=HOME:eva@home.example\r\nEMAIL;TYPE=WORK:eva.kral@work.example\r\n"
                             "TEL;TYPE=CELL:+420 603 123 456\r\n"
                             "TEL;TYPE=WORK:(555) 010-PIZZA; rm -rf ~ `id`\r\nEND:VCARD\r\n";

// The desktop's mail program, taking every message.
class TakingMailProgram : public msg::MailProgram {
public:
    fnd::Status openMessage(const fs::path&) override { return fnd::Status(); }
};

class EventGreetingsTest : public EventScreenFixture {
protected:
    void SetUp() override {
        EventScreenFixture::SetUp();
        savedOutbox_ = msg::MailOutbox::configuration();
        msg::MailOutbox::configure({outbox(), std::make_shared<TakingMailProgram>()});
        fnd::Dictionary settings = book().settings();
        settings.set(morvaines::kSettingDefaultBirthdaySubject, "Happy Birthday!");
        settings.set(morvaines::kSettingDefaultBirthdayMessage, "Všechno nejlepší, Evo!\nP.");
        settings.set(morvaines::kSettingDefaultAnniversarySubject, "Happy Anniversary!");
        settings.set(morvaines::kSettingDefaultAnniversaryMessage, "Many happy returns");
        book().setSettings(settings);
    }
    void TearDown() override {
        msg::MailOutbox::configure(savedOutbox_);
        EventScreenFixture::TearDown();
    }
    fs::path outbox() const { return dir_.path() / "Outbox"; }

    // Eva (from the card) with an event of the type, on the screen.
    void showEva(const std::string& card = kEvaCard, int type = morvaines::EventTypeBirthday) {
        ASSERT_NO_FATAL_FAILURE(openContacts({{"eva.vcf", card}}));
        auto event = addPerson(morvaines::ContactSourceAddressBook, type, "Eva", "Kral", 19850410,
                               type == morvaines::EventTypeContactDate ? "Name Day" : "");
        link(*event->contact(), "EVA-1");
        save();
        showEvent(event);
    }
    void useHandlers(std::set<std::string> schemes) {
        opener_ = std::make_shared<RecordingURLOpener>(std::move(schemes));
        ui::Application::shared().setURLOpener(opener_);
    }
    bool press(long tag) {
        auto button =
            std::dynamic_pointer_cast<ui::Button>(screen_->table()->tableHeaderView()->viewWithTag(tag));
        if (!button || !button->isEnabled())
            return false;
        const bool tapped = driver_.tap(button);
        driver_.advance(0.5);
        return tapped;
    }
    std::vector<std::string> sheetButtons() {
        auto sheet = driver_.topActionSheet();
        std::vector<std::string> titles;
        if (sheet)
            for (int i = 0; i < sheet->numberOfButtons(); ++i)
                titles.push_back(sheet->buttonTitleAtIndex(i));
        return titles;
    }
    bool choose(const std::string& title) {
        const bool answered = driver_.answerAlert(title);
        driver_.advance(0.5);
        return answered;
    }
    std::shared_ptr<msg::MailComposeViewController> composer() {
        return std::dynamic_pointer_cast<msg::MailComposeViewController>(
            navigation_->presentedViewController());
    }
    std::string alertMessage() {
        auto alert = driver_.topAlert();
        return alert ? alert->message() : std::string();
    }
    std::vector<fs::path> outboxFiles() {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(outbox(), ec))
            files.push_back(entry.path());
        return files;
    }

    msg::MailConfiguration savedOutbox_;
    std::shared_ptr<RecordingURLOpener> opener_;
};

// Recipient, subject and plain body of a message file as Python's mail
// package reads it, one after the other on their own lines.
std::string readByPython(const fs::path& file) {
    static const char* const kScript =
        "import sys, email, email.policy\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    m = email.message_from_binary_file(f, policy=email.policy.default)\n"
        "body = m.get_body(preferencelist=('plain',))\n"
        "text = str(m['To']) + '\\n' + str(m['Subject']) + '\\n' + body.get_content()\n"
        "sys.stdout.buffer.write(text.encode('utf-8'))\n";
    auto run = fnd::runProgram({"python3", "-c", kScript, file.string()}, 30);
    if (!run || run->exitStatus != 0)
        return "(python3 failed)";
    return run->standardOutput;
}

TEST_F(EventGreetingsTest, TwoAddressesAreChosenFromAndTheGreetingLandsInTheOutbox) {
    ASSERT_NO_FATAL_FAILURE(showEva());
    ASSERT_TRUE(press(EventViewController::kEmailButtonTag));
    auto sheet = driver_.topActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), EventViewController::kMailChooserSheetTag);
    EXPECT_EQ(sheet->title(), "Send an Email");
    EXPECT_EQ(sheetButtons(),
              (std::vector<std::string>{"home: eva@home.example", "work: eva.kral@work.example", "Cancel"}));
    ASSERT_TRUE(choose("work: eva.kral@work.example"));

    auto mail = composer();
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->message().toRecipients, std::vector<std::string>{"eva.kral@work.example"});
    ASSERT_TRUE(tapTitle("Send"));
    EXPECT_FALSE(navigation_->presentedViewController()) << "the composer went once the mail was sent";
    driver_.advance(1);
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::Default)
        << "the status bar as it was before the composer";

    const auto files = outboxFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readByPython(files.front()),
              "eva.kral@work.example\nHappy Birthday!\nVšechno nejlepší, Evo!\nP.");
}

TEST_F(EventGreetingsTest, OneAddressOpensTheComposerAtOnceWithTheGreetingOfTheKindOfEvent) {
    auto card = [](const std::string& uid, const std::string& name) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + name + ";Eva;;;\r\nFN:Eva " + name + "\r\nUID:" + uid +
               "\r\nEMAIL:" + uid + "@home.example\r\nEND:VCARD\r\n";
    };
    const struct {
        int type;
        std::string uid;
        std::string subject;
        std::string body;
    } cases[] = {
        {morvaines::EventTypeBirthday, "b1", "Happy Birthday!", "Všechno nejlepší, Evo!\nP."},
        {morvaines::EventTypeAnniversary, "a1", "Happy Anniversary!", "Many happy returns"},
        {morvaines::EventTypeContactDate, "o1", "", ""},
    };
    std::vector<std::pair<std::string, std::string>> cards;
    for (const auto& c : cases)
        cards.emplace_back(c.uid + ".vcf", card(c.uid, c.uid));
    ASSERT_NO_FATAL_FAILURE(openContacts(cards));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        auto event = addPerson(morvaines::ContactSourceAddressBook, c.type, "Eva", c.uid, 19850410,
                               c.type == morvaines::EventTypeContactDate ? "Name Day" : "");
        link(*event->contact(), c.uid);
        save();
        showEvent(event);
        ASSERT_TRUE(press(EventViewController::kEmailButtonTag));
        EXPECT_FALSE(driver_.topActionSheet());
        auto mail = composer();
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->message().toRecipients, std::vector<std::string>{c.uid + "@home.example"});
        EXPECT_EQ(mail->message().subject, c.subject);
        EXPECT_EQ(mail->message().body, c.body);
        ASSERT_TRUE(tapTitle("Cancel"));
        EXPECT_FALSE(navigation_->presentedViewController());
    }
    EXPECT_TRUE(outboxFiles().empty());
}

TEST_F(EventGreetingsTest, EmptyGreetingsGiveNeitherSubjectNorBody) {
    fnd::Dictionary settings = book().settings();
    settings.set(morvaines::kSettingDefaultBirthdaySubject, "");
    settings.set(morvaines::kSettingDefaultBirthdayMessage, "");
    book().setSettings(settings);
    ASSERT_NO_FATAL_FAILURE(showEva());
    ASSERT_TRUE(press(EventViewController::kEmailButtonTag));
    ASSERT_TRUE(choose("home: eva@home.example"));
    ASSERT_TRUE(composer());
    EXPECT_EQ(composer()->message().subject, "");
    EXPECT_EQ(composer()->message().body, "");
}

TEST_F(EventGreetingsTest, WithoutAnOutboxOrWithAnAddressThatIsNoneTheUserIsTold) {
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kral;Eva;;;\r\nFN:Eva Kral\r\nUID:EVA-1\r\n"
                             "EMAIL:Eva <eva@home.example>\\, boss@work.example\r\nEND:VCARD\r\n";
    ASSERT_NO_FATAL_FAILURE(showEva(card));
    ASSERT_TRUE(press(EventViewController::kEmailButtonTag));
    EXPECT_FALSE(composer());
    EXPECT_EQ(alertMessage(),
              "“Eva <eva@home.example>, boss@work.example” is not an address a message can be sent to.");
    ASSERT_TRUE(driver_.answerAlert("OK"));

    msg::MailOutbox::configure({});
    ASSERT_TRUE(press(EventViewController::kEmailButtonTag));
    EXPECT_FALSE(composer());
    EXPECT_EQ(alertMessage(), "Email is not set up");
}

TEST_F(EventGreetingsTest, ACallOffersEveryNumberAndHandsOverOnlyWhatIsDialled) {
    useHandlers({"tel"});
    ASSERT_NO_FATAL_FAILURE(showEva());
    ASSERT_TRUE(press(EventViewController::kCallButtonTag));
    auto sheet = driver_.topActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), EventViewController::kPhoneChooserSheetTag);
    EXPECT_EQ(sheet->title(), "Place a Call");
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"mobile: +420 603 123 456",
                                                        "work: (555) 010-PIZZA; rm -rf ~ `id`", "Cancel"}));
    ASSERT_TRUE(choose("work: (555) 010-PIZZA; rm -rf ~ `id`"));
    EXPECT_EQ(opener_->opened, std::vector<std::string>{"tel:555010"});
    EXPECT_FALSE(driver_.topAlert());
}

TEST_F(EventGreetingsTest, OneNumberIsStillOfferedAndWithoutAHandlerTheUserIsTold) {
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kral;Eva;;;\r\nFN:Eva Kral\r\nUID:EVA-1\r\n"
                             "TEL:603 123 456\r\nEND:VCARD\r\n";
    useHandlers({});
    ASSERT_NO_FATAL_FAILURE(showEva(card));
    ASSERT_TRUE(press(EventViewController::kCallButtonTag));
    auto sheet = driver_.topActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Phone Numbers");
    ASSERT_EQ(sheetButtons().size(), 2u);
    ASSERT_TRUE(choose(sheetButtons().front()));
    EXPECT_TRUE(opener_->opened.empty());
    EXPECT_EQ(alertMessage(), "Calling is not set up");
}

TEST_F(EventGreetingsTest, AMessageGoesToTheChosenNumberOrAddressWithTheGreeting) {
    useHandlers({"sms"});
    ASSERT_NO_FATAL_FAILURE(showEva());
    ASSERT_TRUE(press(EventViewController::kMessageButtonTag));
    auto sheet = driver_.topActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), EventViewController::kMessageChooserSheetTag);
    EXPECT_EQ(sheet->title(), "Send a Message");
    EXPECT_EQ(sheetButtons().size(), 5u);
    ASSERT_TRUE(choose("mobile: +420 603 123 456"));
    ASSERT_TRUE(press(EventViewController::kMessageButtonTag));
    ASSERT_TRUE(choose("home: eva@home.example"));
    const std::string body = "?body=" + fnd::percentEncode("Všechno nejlepší, Evo!\nP.");
    EXPECT_EQ(opener_->opened,
              (std::vector<std::string>{"sms:+420603123456" + body, "sms:eva@home.example" + body}));

    useHandlers({});
    ASSERT_TRUE(press(EventViewController::kMessageButtonTag));
    ASSERT_TRUE(choose("home: eva@home.example"));
    EXPECT_TRUE(opener_->opened.empty());
    EXPECT_EQ(alertMessage(), "Messaging is not set up");
}

// On a tablet every chooser of the greetings (numbers to call or text,
// addresses to mail) stands in a popover by its button; a tap outside puts
// it away without a message.
TEST_F(EventGreetingsTest, OnATabletEveryChooserComesFromItsButton) {
    dev::Device::configureTablet(1);
    useHandlers({"tel", "sms"});
    ASSERT_NO_FATAL_FAILURE(showEva());
    for (long tag : {EventViewController::kEmailButtonTag, EventViewController::kMessageButtonTag,
                     EventViewController::kCallButtonTag}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(press(tag));
        auto sheet = driver_.topActionSheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isInPopover());
        auto button = screen_->table()->tableHeaderView()->viewWithTag(tag);
        EXPECT_EQ(sheet->sourceRect(), button->convertRectToView(button->bounds(), screen_->view().get()));
        sheet->tapOutside();
        driver_.advance(0.5);
        EXPECT_FALSE(driver_.topActionSheet());
    }
    EXPECT_FALSE(composer());
    EXPECT_TRUE(opener_->opened.empty());
    ui::ApplicationTestApi::removeAllPanels();
}

TEST_F(EventGreetingsTest, CancellingAChooserDoesNothing) {
    useHandlers({"tel", "sms"});
    ASSERT_NO_FATAL_FAILURE(showEva());
    for (long tag : {EventViewController::kEmailButtonTag, EventViewController::kMessageButtonTag,
                     EventViewController::kCallButtonTag}) {
        ASSERT_TRUE(press(tag));
        ASSERT_TRUE(choose("Cancel"));
        EXPECT_FALSE(driver_.topActionSheet());
    }
    EXPECT_FALSE(composer());
    EXPECT_FALSE(driver_.topAlert());
    EXPECT_TRUE(opener_->opened.empty());
}

} // namespace
} // namespace eventtest
