#include "screens/main/SettingsPasscodeEntryViewController.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "screens/main/PasscodeControllerLabel.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/GroupedTableViewSection.h"
#include "widgets/NavigationBarTitle.h"

#include <algorithm>
#include <cmath>

namespace morvaines {

namespace {

const gfx::Color kBackgroundColor = gfx::Color::fromRGBA255(214, 219, 227);
const gfx::Color kAcceptedColor(0, 0.5, 0);
const gfx::Color kFailedColor(0.75, 0, 0);

constexpr double kPaneWidth = 320;
constexpr double kPaneHeight = 220;
constexpr double kTabletPaneWidth = 540;
constexpr double kTabletPaneHeight = 288;
constexpr double kTallViewExtra = 88;
constexpr double kBoxWidth = 61;
constexpr double kBoxHeight = 53;
constexpr double kBoxRowWidth = 274;
constexpr double kBoxStep = 71;
constexpr double kCellLift = 4;
constexpr double kPromptAboveBoxes = 48;
constexpr double kLabelInset = 25;
constexpr double kPromptHeight = 30;
constexpr int kDigits = 4;

struct OperationTexts {
    const char* titleKey;
    const char* title;
    const char* promptKey;
    const char* prompt;
};

OperationTexts operationTexts(int operation) {
    switch (operation) {
    case PasscodeOperationSet:
        return {"SetPasscodeTitle", "Set Passcode", "EnterAPasscode", "Enter a passcode"};
    case PasscodeOperationTurnOff:
        return {"TurnOffPasscodeTitle", "Turn off Passcode", "EnterYourPasscode", "Enter your passcode"};
    case PasscodeOperationChange:
        return {"ChangePasscodeTitle", "Change Passcode", "EnterYourOldPasscode", "Enter your old passcode"};
    default:
        return {"EnterPasscodeTitle", "Enter Passcode", "EnterYourPasscode", "Enter your passcode"};
    }
}

// The status line's looks.
void showAlertStatus(PasscodeControllerLabel& status, const std::string& message,
                     const gfx::Color& alertColor) {
    status.setText(message);
    status.setFont(gfx::Font("PTSans-Bold", 14));
    status.setTextColor(gfx::Color::white());
    status.setShadowColor(gfx::Color::black());
    status.setAlertColor(alertColor);
}

void showPlainStatus(PasscodeControllerLabel& status, const std::string& message) {
    status.setText(message);
    status.setFont(gfx::Font("PTSans-Regular", 14));
    status.setTextColor(kGroupedTableTextColor);
    status.setShadowColor(gfx::Color::white(1, 0.5));
    status.setAlertColor(std::nullopt);
}

bool allDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

SettingsPasscodeEntryViewController::SettingsPasscodeEntryViewController() {
    if (dev::isPad())
        setContentSizeForViewInPopover(gfx::Size(320, 416));
}

SettingsPasscodeEntryViewController::~SettingsPasscodeEntryViewController() {
    auto& loop = fnd::RunLoop::main();
    for (std::uint64_t id : pending_)
        loop.cancelPerform(id);
    if (waitUpdate_)
        loop.cancelPerform(waitUpdate_);
}

void SettingsPasscodeEntryViewController::performAfter(double delay, std::function<void()> task) {
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    auto id = std::make_shared<std::uint64_t>(0);
    *id = fnd::RunLoop::main().performAfter(delay, [weak, id, task = std::move(task)] {
        auto self = std::static_pointer_cast<SettingsPasscodeEntryViewController>(weak.lock());
        if (!self)
            return;
        std::erase(self->pending_, *id);
        task();
    });
    pending_.push_back(*id);
}

// --- Panes -------------------------------------------------------------------------------

std::shared_ptr<ui::View> SettingsPasscodeEntryViewController::currentPane() const {
    return paneIndex_ % 2 ? pane2_ : pane1_;
}

std::shared_ptr<ui::View> SettingsPasscodeEntryViewController::nextPane() const {
    return paneIndex_ % 2 ? pane1_ : pane2_;
}

std::shared_ptr<ui::Label> SettingsPasscodeEntryViewController::promptLabel(ui::View& pane) {
    return std::dynamic_pointer_cast<ui::Label>(pane.viewWithTag(kPromptTag));
}

std::shared_ptr<PasscodeControllerLabel> SettingsPasscodeEntryViewController::statusLabel(ui::View& pane) {
    return std::dynamic_pointer_cast<PasscodeControllerLabel>(pane.viewWithTag(kStatusTag));
}

std::shared_ptr<ui::TextField> SettingsPasscodeEntryViewController::digitBox(ui::View& pane, int index) {
    return std::dynamic_pointer_cast<ui::TextField>(pane.viewWithTag(kFirstDigitTag + index));
}

std::shared_ptr<ui::View> SettingsPasscodeEntryViewController::createPane() {
    auto pane = std::make_shared<ui::View>(gfx::Rect(0, 0, kPaneWidth, kPaneHeight));
    pane->setBackgroundColor(kBackgroundColor);
    for (int i = 0; i < kDigits; ++i) {
        auto box = createPasscodeTextBlock(kFirstDigitTag + i);
        // The drawn box stands right behind its digit.
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
        cell->setPosition(GroupedTableViewCellPositionSingle);
        cell->setTag(kDigitCellTag);
        cell->setUserInteractionEnabled(false);
        pane->addSubview(cell);
        pane->addSubview(box);
    }

    auto prompt = std::make_shared<ui::Label>();
    prompt->setTag(kPromptTag);
    prompt->setFont(gfx::Font("PTSans-Bold", 18));
    prompt->setTextAlignment(ui::TextAlignment::Center);
    prompt->setTextColor(kGroupedTableTextColor);
    prompt->setShadowColor(gfx::Color::white(1, 0.5));
    prompt->setShadowOffset(gfx::Size(0, 1));
    prompt->setBackgroundColor(kBackgroundColor);
    pane->addSubview(prompt);

    auto status = std::make_shared<PasscodeControllerLabel>();
    status->setTag(kStatusTag);
    status->setFont(gfx::Font("PTSans-Regular", 14));
    status->setTextColor(kGroupedTableTextColor);
    status->setShadowColor(gfx::Color::white(1, 0.5));
    status->setBackgroundColor(gfx::Color::clear());
    pane->addSubview(status);
    return pane;
}

std::shared_ptr<ui::TextField> SettingsPasscodeEntryViewController::createPasscodeTextBlock(long tag) {
    auto box = std::make_shared<ui::TextField>(gfx::Rect(0, 0, kBoxWidth, kBoxHeight));
    box->setTag(tag);
    box->setBorderStyle(ui::TextBorderStyle::None);
    box->setTextColor(gfx::Color::black());
    box->setTextAlignment(ui::TextAlignment::Center);
    box->setFont(gfx::Font::system(32));
    box->setSecureTextEntry(true);
    box->setBackgroundColor(gfx::Color::clear());
    box->setKeyboardType(ui::KeyboardType::NumberPad);
    box->setUserInteractionEnabled(false);
    box->setClipsToBounds(false);
    return box;
}

void SettingsPasscodeEntryViewController::layoutPane(ui::View& pane) {
    const bool large = dev::isPad() && operation_ == PasscodeOperationEnter;
    const double width = large ? kTabletPaneWidth : kPaneWidth;
    double height = large ? kTabletPaneHeight : kPaneHeight;
    if (isViewLoaded() && view()->bounds().height() > 480)
        height += kTallViewExtra;
    height -= 20;
    const double x = &pane == nextPane().get() ? width : 0;
    pane.setFrame(gfx::Rect(x, 0, width, height));

    const double boxY = (height - kBoxHeight) / 2;
    double boxX = (width - kBoxRowWidth) / 2;
    // The cells lie in the pane in the order of their boxes.
    std::vector<std::shared_ptr<ui::View>> cells;
    for (const auto& sub : pane.subviews())
        if (sub->tag() == kDigitCellTag)
            cells.push_back(sub);
    for (int i = 0; i < kDigits; ++i, boxX += kBoxStep) {
        const gfx::Rect frame(boxX, boxY, kBoxWidth, kBoxHeight);
        if (auto box = digitBox(pane, i))
            box->setFrame(frame);
        if (i < static_cast<int>(cells.size()))
            cells[i]->setFrame(frame.offsetBy(0, -kCellLift));
    }
    if (auto prompt = promptLabel(pane))
        prompt->setFrame(
            gfx::Rect(kLabelInset, boxY - kPromptAboveBoxes, width - 2 * kLabelInset, kPromptHeight));
    if (auto status = statusLabel(pane)) {
        const double top = boxY + kBoxHeight;
        status->setFrame(gfx::Rect(kLabelInset, top, width - 2 * kLabelInset, height - top));
    }
}

void SettingsPasscodeEntryViewController::clearPane(ui::View& pane) {
    if (auto prompt = promptLabel(pane))
        prompt->setText("");
    if (auto status = statusLabel(pane)) {
        status->setText("");
        status->setAlertColor(std::nullopt);
    }
    for (int i = 0; i < kDigits; ++i)
        if (auto box = digitBox(pane, i))
            box->setText("");
}

void SettingsPasscodeEntryViewController::clearTextFields() {
    if (auto pane = currentPane())
        for (int i = 0; i < kDigits; ++i)
            if (auto box = digitBox(*pane, i))
                box->setText("");
}

double SettingsPasscodeEntryViewController::paneWidth() const {
    if (dev::isPad())
        return kTabletPaneWidth;
    return portraitOrientation_ ? 320 : 480;
}

void SettingsPasscodeEntryViewController::moveToNextPane() {
    auto leaving = currentPane();
    auto coming = nextPane();
    const double width = paneWidth();
    // The incoming pane starts at the right edge even when a slide is still
    // under way; the digits typed from now on are its own.
    coming->setFrame(
        gfx::Rect(width, coming->frame().y(), coming->frame().width(), coming->frame().height()));
    ++paneIndex_;
    const int slide = paneIndex_;
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    ui::animate(
        kSlideDuration, 0, ui::AnimationOptions::CurveEaseInOut,
        [&] {
            leaving->setFrame(
                gfx::Rect(-width, leaving->frame().y(), leaving->frame().width(), leaving->frame().height()));
            coming->setFrame(
                gfx::Rect(0, coming->frame().y(), coming->frame().width(), coming->frame().height()));
        },
        [weak, slide](bool finished) {
            auto self = std::static_pointer_cast<SettingsPasscodeEntryViewController>(weak.lock());
            if (self && self->paneIndex_ == slide)
                self->paneAnimationStopped(finished);
        });
}

void SettingsPasscodeEntryViewController::paneAnimationStopped(bool) {
    // The pane that left waits at the right for the next step.
    auto left = nextPane();
    left->setFrame(gfx::Rect(paneWidth(), left->frame().y(), left->frame().width(), left->frame().height()));
}

// --- Steps -------------------------------------------------------------------------------

void SettingsPasscodeEntryViewController::displayFailedPasscodeAttempt(ui::View& pane) {
    ++failedAttempts_;
    const std::string message = fnd::formatLocalizedCount(
        "FailedPasscodeAttempts", failedAttempts_, "%d Failed Passcode Attempt",
        "%d Failed Passcode Attempts", kPasscodeStringsTable, {fnd::Value(failedAttempts_)});
    if (auto status = statusLabel(pane))
        showAlertStatus(*status, message, kFailedColor);
    textField_->setText("");
    performAfter(kClearDigitsDelay, [this] { clearTextFields(); });
}

void SettingsPasscodeEntryViewController::showNextStep(const std::string& prompt, const std::string& status) {
    auto next = nextPane();
    clearPane(*next);
    if (auto label = promptLabel(*next))
        label->setText(prompt);
    if (!status.empty())
        if (auto label = statusLabel(*next))
            showPlainStatus(*label, status);
    moveToNextPane();
    textField_->setText("");
}

bool SettingsPasscodeEntryViewController::showCheckProblem(const PasscodeCheck& check) {
    switch (check.outcome) {
    case PasscodeCheck::Outcome::Unreadable:
        if (check.error)
            fnd::log(fnd::LogLevel::Error,
                     "The stored passcode can't be read: " + check.error->localizedDescription());
        if (auto status = statusLabel(*currentPane()))
            showAlertStatus(*status, passcodeText("PasscodeUnreadable", "The passcode can't be read"),
                            kFailedColor);
        break;
    case PasscodeCheck::Outcome::Waiting:
        beginWait(check.wait);
        break;
    default:
        return false;
    }
    textField_->setText("");
    performAfter(kClearDigitsDelay, [this] { clearTextFields(); });
    return true;
}

void SettingsPasscodeEntryViewController::beginWait(double seconds) {
    if (seconds <= 0)
        return;
    auto prompt = promptLabel(*currentPane());
    if (!waiting() && prompt)
        promptBeforeWait_ = prompt->text();
    waitUntil_ = fnd::RunLoop::main().time() + seconds;
    updateWait();
}

void SettingsPasscodeEntryViewController::updateWait() {
    auto& loop = fnd::RunLoop::main();
    if (waitUpdate_)
        loop.cancelPerform(std::exchange(waitUpdate_, 0));
    if (!waitUntil_)
        return;
    auto prompt = promptLabel(*currentPane());
    const double remaining = *waitUntil_ - loop.time();
    if (remaining <= 0) {
        waitUntil_.reset();
        if (prompt)
            prompt->setText(promptBeforeWait_);
        return;
    }
    const int minutes = static_cast<int>(std::ceil(remaining / 60));
    if (prompt)
        prompt->setText(fnd::formatLocalizedCount("TryAgainInMinutes", minutes, "Try again in %d minute",
                                                  "Try again in %d minutes", kPasscodeStringsTable,
                                                  {fnd::Value(minutes)}));
    // Again when the count of minutes drops (or the wait ends).
    const double next = remaining - (minutes - 1) * 60.0;
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    waitUpdate_ = loop.performAfter(next, [weak] {
        if (auto self = std::static_pointer_cast<SettingsPasscodeEntryViewController>(weak.lock())) {
            self->waitUpdate_ = 0;
            self->updateWait();
        }
    });
}

void SettingsPasscodeEntryViewController::authorized() {
    if (auto d = delegate())
        d->settingsPasscodeEntryViewControllerDidAuthorize(*this);
}

void SettingsPasscodeEntryViewController::cancelPressed() {
    if (auto d = delegate())
        d->settingsPasscodeEntryViewControllerCancelled(*this);
}

void SettingsPasscodeEntryViewController::getFocusBack() {
    if (textField_)
        textField_->becomeFirstResponder();
}

// --- View life-cycle ---------------------------------------------------------------------

void SettingsPasscodeEntryViewController::loadView() {
    auto view = std::make_shared<ui::View>(dev::Screen::main().applicationFrame());
    setView(view);
}

void SettingsPasscodeEntryViewController::viewDidLoad() {
    const int orientation = ui::Application::shared().statusBarOrientation();
    portraitOrientation_ = orientation == static_cast<int>(ui::InterfaceOrientation::Portrait) ||
                           orientation == static_cast<int>(ui::InterfaceOrientation::PortraitUpsideDown);
    auto view = this->view();
    view->setBackgroundColor(kBackgroundColor);
    view->setAutoresizingMask(ui::Autoresizing::FlexibleSize);

    auto source = dataSource();
    needsOldPasscode_ = operation_ == PasscodeOperationChange && source &&
                        source->settingsPasscodeEntryViewControllerHasPasscode(this);

    const OperationTexts texts = operationTexts(operation_);
    std::string title = navigationItem().title();
    if (title.empty()) {
        title = passcodeText(texts.titleKey, texts.title);
        navigationItem().setTitle(title);
    }
    auto titleView = std::make_shared<NavigationBarTitle>();
    titleView->setTitle(title);
    titleView->sizeToFit();
    navigationItem().setTitleView(titleView);

    if (operation_ != PasscodeOperationEnter) {
        auto cancel = std::make_shared<ui::Button>();
        cancel->setTitle(passcodeText("CancelButtonTitle", "Cancel"));
        setMorvainesButtonStyle(*cancel, ButtonStyleButtonItem);
        sizeToFitForMorvaines(*cancel);
        auto weak = std::weak_ptr<ViewController>(weak_from_this());
        cancel->addAction(
            [weak](ui::Control&) {
                if (auto self = std::static_pointer_cast<SettingsPasscodeEntryViewController>(weak.lock()))
                    self->cancelPressed();
            },
            ui::ControlEvent::TouchUpInside);
        auto item = ui::BarButtonItem::withCustomView(cancel);
        if (dev::isPad())
            navigationItem().setLeftBarButtonItem(item);
        else
            navigationItem().setRightBarButtonItem(item);
    }

    pane1_ = createPane();
    pane2_ = createPane();
    view->addSubview(pane1_);
    view->addSubview(pane2_);

    textField_ = std::make_shared<ui::TextField>(gfx::Rect());
    textField_->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(
        std::static_pointer_cast<SettingsPasscodeEntryViewController>(shared_from_this())));
    textField_->setKeyboardType(ui::KeyboardType::NumberPad);
    textField_->setHidden(true);
    view->addSubview(textField_);

    if (auto prompt = promptLabel(*pane1_))
        prompt->setText(passcodeText(texts.promptKey, texts.prompt));

    if (dev::isPad()) {
        auto focus = std::make_shared<ui::Button>(view->bounds());
        focus->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        auto weak = std::weak_ptr<ViewController>(weak_from_this());
        focus->addAction(
            [weak](ui::Control&) {
                if (auto self = std::static_pointer_cast<SettingsPasscodeEntryViewController>(weak.lock()))
                    self->getFocusBack();
            },
            ui::ControlEvent::TouchDown);
        view->addSubview(focus);
    }

    // What the screen must say before anything is typed, when it checks the
    // stored passcode: that it can't be read, or that a wait runs.
    const bool checksStored =
        operation_ == PasscodeOperationEnter || operation_ == PasscodeOperationTurnOff || needsOldPasscode_;
    if (source && checksStored) {
        if (auto problem = source->settingsPasscodeEntryViewControllerPasscodeProblem(this)) {
            PasscodeCheck unreadable;
            unreadable.outcome = PasscodeCheck::Outcome::Unreadable;
            unreadable.error = problem;
            showCheckProblem(unreadable);
        }
        beginWait(source->settingsPasscodeEntryViewControllerWaitBeforeNextAttempt(this));
    }
}

void SettingsPasscodeEntryViewController::viewWillAppear(bool) {
    layoutPane(*pane1_);
    layoutPane(*pane2_);
    // The number pad comes up with the screen: at once when the view is in
    // its window already, else as soon as it is (on the loop's next turn).
    if (view()->window()) {
        textField_->becomeFirstResponder();
        return;
    }
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    fnd::RunLoop::main().post([weak] {
        if (auto self = std::static_pointer_cast<SettingsPasscodeEntryViewController>(weak.lock()))
            if (self->view()->window() && !self->textField_->isFirstResponder())
                self->textField_->becomeFirstResponder();
    });
}

void SettingsPasscodeEntryViewController::viewDidAppear(bool) {
    if (!textField_->isFirstResponder())
        textField_->becomeFirstResponder();
}

bool SettingsPasscodeEntryViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) const {
    return dev::isPad() || o == ui::InterfaceOrientation::Portrait;
}

// --- The state machine -------------------------------------------------------------------

bool SettingsPasscodeEntryViewController::shouldChangeCharactersInRange(ui::TextField& field,
                                                                        ui::TextRange range,
                                                                        const std::string& replacement) {
    // Digits only (a deletion is an empty replacement), none while a wait
    // runs or once the screen is done, and never more than four.
    if (!allDigits(replacement) || waiting() || done_)
        return false;
    std::string entry = field.text();
    const std::size_t from = ui::byteOffset(entry, range.location);
    const std::size_t to = ui::byteOffset(entry, range.end());
    if (from > entry.size() || to < from)
        return false;
    entry.replace(from, to - from, replacement);
    const std::size_t count = ui::characterCount(entry);
    if (count > kDigits)
        return false;

    auto pane = currentPane();
    for (int i = 0; i < kDigits; ++i)
        if (auto box = digitBox(*pane, i))
            box->setText(static_cast<std::size_t>(i) < count ? "X" : "");
    if (count < kDigits)
        return true;
    return fourDigitsEntered(entry);
}

bool SettingsPasscodeEntryViewController::fourDigitsEntered(const std::string& code) {
    auto source = dataSource();
    if (!source)
        return false;
    auto pane = currentPane();

    // Checks the entry against the stored passcode; true when it is right,
    // else the screen shows why not.
    auto checkStored = [&] {
        const PasscodeCheck check = source->settingsPasscodeEntryViewControllerCheckPasscode(this, code);
        if (check.outcome == PasscodeCheck::Outcome::Correct)
            return true;
        if (check.outcome == PasscodeCheck::Outcome::Wrong) {
            displayFailedPasscodeAttempt(*pane);
            beginWait(check.wait);
        } else {
            showCheckProblem(check);
        }
        return false;
    };
    // The two entries of a new passcode.
    auto newPasscode = [&](const std::string& repeatPrompt, const std::string& restartPrompt) {
        if (!passcode_) {
            passcode_ = code;
            showNextStep(repeatPrompt);
            return false;
        }
        if (*passcode_ == code) {
            passcode_.reset();
            done_ = true;
            (void)source->settingsPasscodeEntryViewControllerSetPasscode(this, code);
            return true;
        }
        passcode_.reset();
        showNextStep(restartPrompt,
                     passcodeText("PasscodeDidNotMatch", "Passcode did not match.  Try again."));
        return false;
    };

    switch (operation_) {
    case PasscodeOperationEnter:
        if (!checkStored())
            return false;
        if (auto status = statusLabel(*pane))
            showAlertStatus(*status, passcodeText("PasswordIsCorrect", "Passcode accepted"), kAcceptedColor);
        done_ = true;
        performAfter(kAuthorizeDelay, [this] { authorized(); });
        return true;
    case PasscodeOperationSet:
        return newPasscode(passcodeText("ReenterYourPasscode", "Re-enter your passcode"),
                           passcodeText("EnterYourPasscode", "Enter your passcode"));
    case PasscodeOperationTurnOff:
        if (!checkStored())
            return false;
        done_ = true;
        (void)source->settingsPasscodeEntryViewControllerSetPasscode(this, std::nullopt);
        return true;
    case PasscodeOperationChange:
        if (needsOldPasscode_) {
            if (!checkStored())
                return false;
            needsOldPasscode_ = false;
            showNextStep(passcodeText("EnterYourNewPasscode", "Enter your new passcode"));
            return false;
        }
        return newPasscode(passcodeText("ReenterYourNewPasscode", "Re-enter your new passcode"),
                           passcodeText("EnterYourNewPasscode", "Enter your new passcode"));
    default:
        return false;
    }
}

} // namespace morvaines
