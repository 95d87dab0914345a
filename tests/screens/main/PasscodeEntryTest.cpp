// The passcode screen driven as a person types into it: the four operations
// step by step, what it refuses, the failed-attempt texts and waits, the
// slide between panes on the virtual clock, the status line's drawing.

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationBar.h"
#include "screens/main/PasscodeControllerLabel.h"
#include "tests/screens/main/PasscodeFixture.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/AnimationsTestApi.h"
#include "tests/support/ui/ViewCounters.h"

#include <vector>

namespace apptest {
namespace {

using morvaines::PasscodeCheck;
using morvaines::SettingsPasscodeEntryViewController;
using Entry = SettingsPasscodeEntryViewController;

// Passes every question to the store and writes down what the screen stores.
class RecordingSource : public morvaines::SettingsPasscodeEntryViewControllerDataSource {
public:
    // Holds the store that every question below is forwarded to, so the screen sees its real
    // passcode, checks and waits.
    explicit RecordingSource(std::shared_ptr<morvaines::PasscodeStore> store) : store_(std::move(store)) {}
    // Appended in call order; each case of the step-by-step test clears it before showing a new
    // screen.
    std::vector<std::string> stored; // "nil" for a removal

    bool settingsPasscodeEntryViewControllerHasPasscode(Entry* e) override {
        return store_->settingsPasscodeEntryViewControllerHasPasscode(e);
    }
    PasscodeCheck settingsPasscodeEntryViewControllerCheckPasscode(Entry* e,
                                                                   const std::string& code) override {
        return store_->settingsPasscodeEntryViewControllerCheckPasscode(e, code);
    }
    std::optional<fnd::Error> settingsPasscodeEntryViewControllerPasscodeProblem(Entry* e) override {
        return store_->settingsPasscodeEntryViewControllerPasscodeProblem(e);
    }
    double settingsPasscodeEntryViewControllerWaitBeforeNextAttempt(Entry* e) override {
        return store_->settingsPasscodeEntryViewControllerWaitBeforeNextAttempt(e);
    }
    fnd::Status
    settingsPasscodeEntryViewControllerSetPasscode(Entry* e,
                                                   const std::optional<std::string>& code) override {
        // Recorded before forwarding, so a call shows up here whatever the store answers.
        stored.push_back(code.value_or("nil"));
        return store_->settingsPasscodeEntryViewControllerSetPasscode(e, code);
    }

private:
    std::shared_ptr<morvaines::PasscodeStore> store_;
};

// Counts the two callbacks; tests reset the counters themselves where a loop reuses the delegate.
class RecordingDelegate : public morvaines::SettingsPasscodeEntryViewControllerDelegate {
public:
    int authorized = 0;
    int cancelled = 0;
    void settingsPasscodeEntryViewControllerDidAuthorize(Entry&) override { ++authorized; }
    void settingsPasscodeEntryViewControllerCancelled(Entry&) override { ++cancelled; }
};

class PasscodeEntryTest : public PasscodeFixture {
protected:
    void SetUp() override {
        PasscodeFixture::SetUp();
        source_ = std::make_shared<RecordingSource>(store_);
        delegate_ = std::make_shared<RecordingDelegate>();
    }
    // Each call builds a fresh screen in entry_ over source_ and only then attaches the delegate,
    // so earlier screens no longer report to the test.
    std::shared_ptr<Entry> show(int operation) {
        showEntry(operation, source_);
        entry_->setDelegate(delegate_);
        return entry_;
    }

    std::shared_ptr<RecordingSource> source_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(PasscodeEntryTest, EachOperationStepByStep) {
    struct Step {
        std::string typed;
        std::string prompt;
        std::string status;
        int paneIndex;
        // The recorded stores concatenated with no separator: "1234", "nil" for a removal, or
        // empty while nothing was stored.
        std::string stored; // what the screen stored so far, joined
        int authorized;
    };
    struct Case {
        const char* name;
        int operation;
        bool passcodeSet; // 4071 is stored
        std::vector<Step> steps;
    };
    const std::string enter = "Enter your passcode";
    const std::string newOne = "Enter your new passcode";
    const std::string mismatch = "Passcode did not match.  Try again.";
    // Operations by number: 0 enter, 1 set, 2 turn off, 3 change. In "set, repetition differs",
    // 1234 then 5678 moves to pane 2 with the mismatch text, and 2468 twice then stores "2468" on
    // pane 3.
    const Case cases[] = {
        {"enter, wrong then right",
         0,
         true,
         {{"0000", enter, "1 Failed Passcode Attempt", 0, "", 0},
          {"1111", enter, "2 Failed Passcode Attempts", 0, "", 0},
          {"4071", enter, "Passcode accepted", 0, "", 1}}},
        {"set",
         1,
         false,
         {{"1234", "Re-enter your passcode", "", 1, "", 0},
          {"1234", "Re-enter your passcode", "", 1, "1234", 0}}},
        {"set, repetition differs",
         1,
         false,
         {{"1234", "Re-enter your passcode", "", 1, "", 0},
          {"5678", enter, mismatch, 2, "", 0},
          {"2468", "Re-enter your passcode", "", 3, "", 0},
          {"2468", "Re-enter your passcode", "", 3, "2468", 0}}},
        {"turn off",
         2,
         true,
         {{"9999", enter, "1 Failed Passcode Attempt", 0, "", 0},
          {"4071", enter, "1 Failed Passcode Attempt", 0, "nil", 0}}},
        {"change",
         3,
         true,
         {{"0000", "Enter your old passcode", "1 Failed Passcode Attempt", 0, "", 0},
          {"4071", newOne, "", 1, "", 0},
          {"1111", "Re-enter your new passcode", "", 2, "", 0},
          {"2222", newOne, mismatch, 3, "", 0},
          {"3333", "Re-enter your new passcode", "", 4, "", 0},
          {"3333", "Re-enter your new passcode", "", 4, "3333", 0}}},
        {"change with nothing stored",
         3,
         false,
         {{"1234", "Re-enter your new passcode", "", 1, "", 0},
          {"1234", "Re-enter your new passcode", "", 1, "1234", 0}}},
    };
    // Every case starts from a known store (4071 or none), empty recordings and a zero authorized
    // count; cancelled is not reset here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            store_->setPasscodeInSystem(c.passcodeSet ? std::optional<std::string>("4071") : std::nullopt));
        source_->stored.clear();
        delegate_->authorized = 0;
        show(c.operation);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.typed);
            type(step.typed);
            // Advancing by one slide lets any pane change finish before the pane index and labels
            // are read.
            advance(Entry::kSlideDuration);
            EXPECT_EQ(prompt(), step.prompt);
            EXPECT_EQ(status(), step.status);
            EXPECT_EQ(entry_->paneIndex(), step.paneIndex);
            std::string stored;
            for (const auto& s : source_->stored)
                stored += s;
            EXPECT_EQ(stored, step.stored);
            EXPECT_EQ(delegate_->authorized, step.authorized);
        }
        // Once the screen is done (or between steps) no fifth digit is held.
        EXPECT_LE(entry_->textField()->text().size(), 4u);
    }
    // The stores really happened: the last case's passcode is the one set.
    EXPECT_EQ(store_->checkPasscode("1234").outcome, PasscodeCheck::Outcome::Correct);
}

// Operation 0 offers no way out; the other three show a Cancel button as the right bar item, and
// tapping it reports one cancellation.
TEST_F(PasscodeEntryTest, TitlesPromptsAndTheWayOut) {
    ASSERT_TRUE(store_->setPasscodeInSystem("4071"));
    struct Case {
        int operation;
        const char* title;
        const char* prompt;
        bool cancel;
    };
    for (const Case& c : {Case{0, "Enter Passcode", "Enter your passcode", false},
                          Case{1, "Set Passcode", "Enter a passcode", true},
                          Case{2, "Turn off Passcode", "Enter your passcode", true},
                          Case{3, "Change Passcode", "Enter your old passcode", true}}) {
        SCOPED_TRACE(c.title);
        // Reset per case so the expectation of exactly one cancellation holds for each operation.
        delegate_->cancelled = 0;
        show(c.operation);
        EXPECT_EQ(entry_->navigationItem().title(), c.title);
        EXPECT_EQ(prompt(), c.prompt);
        auto cancel = driver_.findByTitle("Cancel");
        EXPECT_EQ(cancel != nullptr, c.cancel);
        if (cancel) {
            EXPECT_EQ(entry_->navigationItem().rightBarButtonItem()->customView(), cancel);
            ASSERT_TRUE(driver_.tap(cancel));
            EXPECT_EQ(delegate_->cancelled, 1);
        }
        // The hidden field takes the digits from the number pad.
        EXPECT_TRUE(entry_->textField()->isFirstResponder());
        EXPECT_TRUE(entry_->textField()->isHidden());
        EXPECT_EQ(entry_->textField()->keyboardType(), ui::KeyboardType::NumberPad);
    }
    // A title given before the screen loads stays (the lock shows the application's name).
    entry_ = std::make_shared<Entry>();
    entry_->navigationItem().setTitle("Morvaines+");
    // No delegate is attached; only loading the view matters here.
    entry_->setDataSource(source_);
    (void)entry_->view();
    EXPECT_EQ(entry_->navigationItem().title(), "Morvaines+");
}

// A paste is taken or refused as a whole: any character other than 0 to 9 refuses it, including
// digits from other scripts and a backspace character.
TEST_F(PasscodeEntryTest, OnlyDigitsReachTheFieldAndDeletingClearsBoxes) {
    ASSERT_TRUE(store_->setPasscodeInSystem("4071"));
    show(0);
    auto field = entry_->textField();
    for (const char* refused : {"a", " ", "1a", "\b", "٣", "１"})
        EXPECT_FALSE(driver_.paste(field, refused)) << refused;
    EXPECT_EQ(field->text(), "");
    // type returns how many digits the field took; boxes shows X for each held digit and _ for
    // each empty box.
    EXPECT_EQ(type("40"), 2u);
    EXPECT_EQ(boxes(), "XX__");
    // More digits than the boxes hold never arrive.
    EXPECT_FALSE(driver_.paste(field, "712"));
    // Returns the one character removed, leaving "4" and one filled box.
    EXPECT_EQ(driver_.backspace(field), 1u);
    EXPECT_EQ(field->text(), "4");
    EXPECT_EQ(boxes(), "X___");
    // The three digits complete 4071, which is checked at once.
    EXPECT_EQ(type("071"), 3u);
    EXPECT_EQ(status(), "Passcode accepted");
    // Done: nothing more is taken, even before the screen goes.
    EXPECT_EQ(type("1"), 0u);
    // Authorization reaches the delegate only after this delay.
    advance(Entry::kAuthorizeDelay);
    EXPECT_EQ(delegate_->authorized, 1);
}

TEST_F(PasscodeEntryTest, WrongEntryIsShownThenItsBoxesEmpty) {
    ASSERT_TRUE(store_->setPasscodeInSystem("4071"));
    show(0);
    // The three counted digits plus the refused fourth make one wrong entry.
    EXPECT_EQ(type("0000"), 3u); // the fourth is refused: the field empties
    EXPECT_EQ(entry_->textField()->text(), "");
    EXPECT_EQ(boxes(), "XXXX");
    // statusLabel reads the label from a pane; after a wrong entry it carries a dark red alert
    // colour behind white bold text.
    auto statusLabel = Entry::statusLabel(*entry_->currentPane());
    EXPECT_EQ(statusLabel->alertColor(), gfx::Color(0.75, 0, 0));
    EXPECT_EQ(statusLabel->font(), gfx::Font("PTSans-Bold", 14));
    EXPECT_EQ(statusLabel->textColor(), gfx::Color::white());
    // The boxes stay filled until exactly the clear delay: still full 0.01 s before it, empty at
    // it.
    advance(Entry::kClearDigitsDelay - 0.01);
    EXPECT_EQ(boxes(), "XXXX");
    advance(0.01);
    EXPECT_EQ(boxes(), "____");
    EXPECT_EQ(entry_->failedAttempts(), 1);
}

// Five wrong entries bring a one-minute wait in which typing is refused; one more after it brings
// five minutes. 61 s into those 300, the 239 s left read as 4 minutes.
TEST_F(PasscodeEntryTest, RepeatedFailuresMakeTheScreenWaitAcrossScreens) {
    ASSERT_TRUE(store_->setPasscodeInSystem("4071"));
    show(0);
    for (int i = 0; i < 5; ++i)
        type("0000");
    EXPECT_EQ(status(), "5 Failed Passcode Attempts");
    EXPECT_EQ(prompt(), "Try again in 1 minute");
    EXPECT_EQ(type("4071"), 0u);
    advance(60);
    EXPECT_EQ(prompt(), "Enter your passcode");
    type("1111");
    EXPECT_EQ(prompt(), "Try again in 5 minutes");
    advance(61);
    EXPECT_EQ(prompt(), "Try again in 4 minutes");

    // The lock raised again: its own count starts at 0, the wait goes on.
    show(0);
    // The new screen counts its own failures from zero, while the wait comes from the store and
    // carries over.
    EXPECT_EQ(entry_->failedAttempts(), 0);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(prompt(), "Try again in 4 minutes");
    EXPECT_EQ(type("4071"), 0u);
    // 240 s covers the 239 s still left of the wait.
    advance(4 * 60);
    EXPECT_EQ(prompt(), "Enter your passcode");
    EXPECT_EQ(type("4071"), 4u);
    advance(Entry::kAuthorizeDelay);
    EXPECT_EQ(delegate_->authorized, 1);
}

// Takes every entry for a wrong one, then asks for a wait of `waitMinutes`.
class WrongEveryTimeSource : public morvaines::SettingsPasscodeEntryViewControllerDataSource {
public:
    // Turned into seconds in the third value of each check result.
    int waitMinutes = 0;

    bool settingsPasscodeEntryViewControllerHasPasscode(Entry*) override { return true; }
    PasscodeCheck settingsPasscodeEntryViewControllerCheckPasscode(Entry*, const std::string&) override {
        // Every check answers Wrong, with no second value and a wait of waitMinutes minutes.
        return {PasscodeCheck::Outcome::Wrong, std::nullopt, waitMinutes * 60.0};
    }
    // No wait before the next attempt, so each new screen takes digits at once.
    double settingsPasscodeEntryViewControllerWaitBeforeNextAttempt(Entry*) override { return 0; }
    fnd::Status settingsPasscodeEntryViewControllerSetPasscode(Entry*,
                                                               const std::optional<std::string>&) override {
        // A default Status is returned and nothing is kept.
        return {};
    }
};

// The count of failed attempts and the minutes of a wait read in the plural
// form their number takes in the language: Czech says 1 neúspěšný pokus, 2
// to 4 neúspěšné pokusy, 5 and more (21 and 22 too) neúspěšných pokusů;
// English 1 attempt and 2 or more attempts.
TEST_F(PasscodeEntryTest, CountsReadInTheirLanguagesPluralForm) {
    // Counts 1, 2, 4, 5, 21 and 22 cover each Czech plural form and the English singular and
    // plural.
    const struct Case {
        int count;
        const char* czechAttempts;
        const char* czechWait;
        const char* englishAttempts;
        const char* englishWait;
    } cases[] = {
        {1, "1 neúspěšný pokus", "Zkuste to znovu za 1 minutu", "1 Failed Passcode Attempt",
         "Try again in 1 minute"},
        {2, "2 neúspěšné pokusy", "Zkuste to znovu za 2 minuty", "2 Failed Passcode Attempts",
         "Try again in 2 minutes"},
        {4, "4 neúspěšné pokusy", "Zkuste to znovu za 4 minuty", "4 Failed Passcode Attempts",
         "Try again in 4 minutes"},
        {5, "5 neúspěšných pokusů", "Zkuste to znovu za 5 minut", "5 Failed Passcode Attempts",
         "Try again in 5 minutes"},
        {21, "21 neúspěšných pokusů", "Zkuste to znovu za 21 minut", "21 Failed Passcode Attempts",
         "Try again in 21 minutes"},
        {22, "22 neúspěšných pokusů", "Zkuste to znovu za 22 minut", "22 Failed Passcode Attempts",
         "Try again in 22 minutes"},
    };
    // One source serves both languages; its waitMinutes is set before each screen.
    auto wrong = std::make_shared<WrongEveryTimeSource>();
    for (const bool czech : {true, false}) {
        SCOPED_TRACE(czech ? "cs" : "en");
        // The fixed test environment with only the locale and language switched, set before the
        // screens are shown so their texts use it.
        fnd::Environment env = testsupport::fixedEnvironment();
        env.locale = czech ? "cs_CZ" : "en_US";
        env.languages = {czech ? "cs" : "en"};
        fnd::setEnvironment(env);

        // Wrong entries one after another, the status line counting them.
        wrong->waitMinutes = 0;
        showEntry(0, wrong);
        // Failures carry across cases on one screen: going from 5 to 21 types only 16 more wrong
        // entries.
        int failed = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.count);
            for (; failed < c.count; ++failed)
                ASSERT_EQ(type("0000"), 3u);
            EXPECT_EQ(status(), czech ? c.czechAttempts : c.englishAttempts);
        }
        // A wrong entry that makes the screen wait that many minutes.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.count);
            wrong->waitMinutes = c.count;
            // A fresh screen per wait, so the previous case's wait does not block typing.
            showEntry(0, wrong);
            type("0000");
            EXPECT_EQ(prompt(), czech ? c.czechWait : c.englishWait);
        }
    }
}

TEST_F(PasscodeEntryTest, UnreadablePasscodeIsSaidAndNeverOpens) {
    ASSERT_TRUE(store_->setPasscodeInSystem("4071"));
    // Reads from the keychain fail from here on, until the failures are cleared below.
    keychain_->injectFailure(testsupport::FailingKeychain::Operation::CopyMatching,
                             sec::kKeychainInteractionNotAllowed, 1000);
    show(0);
    // The problem is shown as soon as the screen appears, before anything is typed.
    EXPECT_EQ(status(), "The passcode can't be read");
    for (const char* code : {"4071", "0000"}) {
        type(code);
        advance(1);
        EXPECT_EQ(status(), "The passcode can't be read");
    }
    EXPECT_EQ(delegate_->authorized, 0);
    // Entries that could not be checked neither authorize nor count as failed attempts.
    EXPECT_EQ(entry_->failedAttempts(), 0);
    // Once the keychain answers again, the passcode opens.
    keychain_->clearInjectedFailures();
    type("4071");
    advance(Entry::kAuthorizeDelay);
    EXPECT_EQ(delegate_->authorized, 1);
}

TEST_F(PasscodeEntryTest, PanesSlideLeftOnTheClockAndWaitAtTheRight) {
    // Configures a phone that is tall and the single-scale setting; the second pane waits to the
    // right at x 320.
    dev::Device::configurePhone(true, 1);
    show(1);
    auto first = entry_->pane1();
    auto second = entry_->pane2();
    // A tall phone: the pane fits above the keyboard; four boxes in a row.
    EXPECT_EQ(first->frame(), gfx::Rect(0, 0, 320, 288));
    EXPECT_EQ(second->frame().x(), 320);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Entry::digitBox(*first, i)->frame(), gfx::Rect(23 + 71 * i, 117.5, 61, 53)) << i;
    // The prompt ends at 99.5 above the boxes (117.5 to 170.5); the status label runs from 170.5
    // to the pane's bottom at 288.
    EXPECT_EQ(Entry::promptLabel(*first)->frame(), gfx::Rect(25, 69.5, 270, 30));
    EXPECT_EQ(Entry::statusLabel(*first)->frame(), gfx::Rect(25, 170.5, 270, 117.5));

    ui::AnimationsTestApi::clearLog();
    // The animation start, from which the panes' presented positions are sampled.
    const double start = fnd::RunLoop::main().time();
    type("1234");
    ASSERT_FALSE(ui::AnimationsTestApi::log().empty());
    EXPECT_EQ(ui::AnimationsTestApi::log().back().duration, Entry::kSlideDuration);
    // Bits 16 and 17 of the options hold the timing curve, which must be ease in-out.
    EXPECT_EQ(ui::AnimationsTestApi::log().back().options & (3u << 16), ui::AnimationOptions::CurveEaseInOut);
    // Half way each pane is half way (ease in-out is symmetric); early on
    // the incoming one lags behind a linear pace (a slow start).
    auto shownX = [&](const std::shared_ptr<ui::View>& pane, double at) {
        // The presented centre x less half the 320-wide pane gives the pane's left edge.
        return std::get<gfx::Point>(pane->presentedValue(ui::AnimatedProperty::Center, at)).x - 160;
    };
    EXPECT_NEAR(shownX(second, start + 0.125), 160, 1);
    EXPECT_NEAR(shownX(first, start + 0.125), -160, 1);
    // A linear slide would have moved 0.05 / 0.25 of 320, that is 64, leaving the edge at 256; a
    // slow start keeps it further right.
    EXPECT_GT(shownX(second, start + 0.05), 320 - 0.05 / 0.25 * 320);
    EXPECT_EQ(entry_->currentPane(), second);
    // After the slide the new pane sits at 0 and the old one is parked at 320, ready to slide in
    // again.
    advance(Entry::kSlideDuration);
    EXPECT_EQ(second->frame().x(), 0);
    EXPECT_EQ(first->frame().x(), 320);

    // A short phone: a shorter pane.
    dev::Device::configurePhone(false, 1);
    show(1);
    // 200 high instead of the tall phone's 288.
    EXPECT_EQ(entry_->pane1()->frame(), gfx::Rect(0, 0, 320, 200));
    // The tablet's lock: a wide pane.
    dev::Device::configureTablet(1);
    show(0);
    // The tablet pane is 540 wide rather than the phone's 320.
    EXPECT_EQ(entry_->pane1()->frame().width(), 540);
}

// --- The status line ---------------------------------------------------------------------------

TEST(PasscodeControllerLabelTest, DrawsTheAlertBoxOnlyWithAColourAndText) {
    // Each drawing below goes to a RecordingContext of the same 270 by 117 size as the label.
    morvaines::PasscodeControllerLabel label(gfx::Rect(0, 0, 270, 117));
    label.setText("2 Failed Passcode Attempts");
    label.setFont(gfx::Font("PTSans-Bold", 14));
    label.setTextColor(gfx::Color::white());
    label.setShadowColor(gfx::Color::black());

    gfx::RecordingContext plain(gfx::Size(270, 117));
    label.drawRect(plain, label.bounds());
    // Without an alert colour no box is filled, only the text is drawn.
    EXPECT_TRUE(plain.callsNamed("fillPath").empty());
    ASSERT_EQ(plain.texts().size(), 1u);
    const gfx::RecordedText& text = plain.texts()[0];
    EXPECT_EQ(text.color, gfx::Color::white());
    ASSERT_TRUE(text.shadow);
    EXPECT_EQ(text.shadow->offset, gfx::Size(0, 1));
    EXPECT_EQ(text.shadow->blur, 0);
    // The shadow is drawn black at 0.35 alpha, not the fully opaque black that was set.
    EXPECT_EQ(text.shadow->color, gfx::Color::black(0.35));
    EXPECT_EQ(text.lineBreakMode, gfx::LineBreakMode::TailTruncation);
    // Centred in the bounds.
    const gfx::Rect area = label.textRect();
    // Half of 270 and of 117: the text rect is centred both ways.
    EXPECT_NEAR(area.midX(), 135, 0.01);
    EXPECT_NEAR(area.midY(), 58.5, 0.01);

    label.setAlertColor(gfx::Color(0.75, 0, 0));
    gfx::RecordingContext boxed(gfx::Size(270, 117));
    label.drawRect(boxed, label.bounds());
    // The box grows the text rect by 15 on the left and right and 6 on the top and bottom.
    EXPECT_EQ(label.alertRect(), area.insetBy(-15, -6));
    ASSERT_EQ(boxed.callsNamed("fillPath").size(), 1u);
    EXPECT_EQ(boxed.callsNamed("drawLinearGradient").size(), 1u);
    ASSERT_EQ(boxed.callsNamed("strokePath").size(), 1u);
    const std::string calls = boxed.transcript();
    // The box is filled before its gradient, and its outline is stroked before the text goes on
    // top.
    EXPECT_LT(calls.find("fillPath"), calls.find("drawLinearGradient"));
    EXPECT_LT(calls.find("strokePath"), calls.find("drawTextLayout"));

    // Nothing at all without text.
    label.setText("");
    gfx::RecordingContext empty(gfx::Size(270, 117));
    label.drawRect(empty, label.bounds());
    // With empty text nothing is drawn, box included, though the alert colour is still set.
    EXPECT_TRUE(empty.calls().empty());
}

TEST(PasscodeControllerLabelTest, RedrawsOnlyForAChange) {
    morvaines::PasscodeControllerLabel label(gfx::Rect(0, 0, 100, 40));
    // ViewCounters counts how often the label asks to be redrawn.
    testsupport::ViewCounters counts(label);
    label.setText("a");
    label.setAlertColor(gfx::Color(0, 0.5, 0));
    // The baseline after the first text and colour; the same values set again must not add to it.
    const int before = counts.setNeedsDisplayCount();
    label.setText("a");
    label.setAlertColor(gfx::Color(0, 0.5, 0));
    label.setFont(label.font());
    label.setFrame(gfx::Rect(0, 0, 100, 40));
    label.setFrame(gfx::Rect(5, 5, 100, 40)); // moved, same size
    EXPECT_EQ(counts.setNeedsDisplayCount(), before);
    label.setText("b");
    label.setAlertColor(std::nullopt);
    label.setFrame(gfx::Rect(0, 0, 120, 40));
    // Three redraws: a new text, the alert colour removed, and a frame whose size changed.
    EXPECT_EQ(counts.setNeedsDisplayCount(), before + 3);
}

} // namespace
} // namespace apptest
